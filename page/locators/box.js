// The suggestion box `sugg` above the call and locator fields: showing and placing it, taking a
// row, and its keys and mouse, which come before the entry line's own keys.
import { $, newEl } from '../core/elements.js';
import { boxClosers, guarded } from '../core/screen.js';
import { callWatchers, locUser, setLocUser } from '../log/entry.js';
import { sg, sgCallRows, sgDrillRows, sgLocRows } from './rank.js';

const SG_GAP = 3;
const SG_EDGE = 4;
let sgRefocus = false; // the locator field gets the focus back: its list stays as it is

export function sgHide() {
  sg.items = [];
  sg.cur = -1;
  sg.input = null;
  sg.view = 'list';
  sg.key = null;
  sg.keep = false;
  const box = $('sugg');
  if (!box || box.hidden) return;
  box.hidden = true;
}

// A fresh list: nothing selected, scrolled to its start.
function sgList(view, key, res) {
  sg.view = view;
  sg.key = key;
  sg.items = res.items;
  sg.head = res.head;
  sg.cur = -1;
  sgRender(true);
}

export function sgShow(input, kind, res) {
  sg.input = input;
  sg.kind = kind;
  sgList('list', null, res);
}

export function sgCalls() {
  const res = sgCallRows($('call').value.trim().toUpperCase());
  if (res) sgShow($('call'), 'call', res);
  else sgHide();
}

export function sgLoc() {
  const res = sgLocRows($('loc').value.trim().toUpperCase(), $('call').value.trim().toUpperCase());
  if (res) sgShow($('loc'), 'loc', res);
  else sgHide();
}

// The calls of one locator prefix, in place of the locator list of the same field.
export function sgDrill(key) {
  sgList('drill', key, sgDrillRows(key));
}

// Fills the rows element by element, reusing those already there: a keystroke changes texts
// instead of building the list anew.
function sgFillRows(rows) {
  const have = rows.children;
  sg.items.forEach((it, i) => {
    let r = have[i];
    if (!r) {
      r = newEl('div', 'sgrow');
      r.dataset.i = String(i);
      r.append(newEl('b'), newEl('span'));
      rows.appendChild(r);
    }
    r.className = 'sgrow';
    if (r.firstChild.textContent !== it.t) r.firstChild.textContent = it.t;
    if (r.lastChild.textContent !== it.s) r.lastChild.textContent = it.s;
  });
  while (rows.children.length > sg.items.length) rows.lastChild.remove();
}

// fresh: new rows, scrolled to the first (next to the field). Otherwise only the selection moves,
// and the scroll position stays except to bring the selected row into view.
export function sgRender(fresh) {
  const box = $('sugg');
  const rows = $('sg_rows');
  if (fresh) {
    $('sg_head').textContent = sg.head;
    sgFillRows(rows);
    box.hidden = false;
    sgPlace();
    rows.scrollTop = 0;
    return;
  }
  const old = rows.querySelector('.sgrow.sel');
  if (old) old.classList.remove('sel');
  const now = rows.children[sg.cur];
  if (now) {
    now.classList.add('sel');
    now.scrollIntoView({ block: 'nearest' });
  }
}

// The lower edge 3 px above the field; the left edge at the field's, kept inside the window.
function sgPlace() {
  const box = $('sugg');
  if (box.hidden || !sg.input) return;
  const f = sg.input.getBoundingClientRect();
  const w = box.offsetWidth;
  const left = Math.max(SG_EDGE, Math.min(f.left, innerWidth - SG_EDGE - w));
  box.style.left = left + 'px';
  box.style.bottom = (innerHeight - f.top + SG_GAP) + 'px';
}

function sgPut(id, value) {
  const el = $(id);
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

// Takes row i; gives the id of the field to move to, or null when the box stays open.
export function sgAccept(i) {
  const it = sg.items[i];
  if (!it) return null;
  if (it.act === 'back') {
    sgLoc();
    return null;
  }
  if (it.act === 'drill') {
    sgDrill(it.key);
    return null;
  }
  let next = 'rsts';
  if (it.act === 'use') {
    sgPut('loc', it.loc);
    next = 'name';
  } else {
    setLocUser(false);
    sgPut('call', it.call);
    if (it.act === 'pick') sgPut('loc', it.loc);
  }
  sgHide(); // after the inputs, which may have opened a list of their own
  return next;
}

// Space takes the selected row and lets the key go on to move to the next field.
function sgSpace() {
  const it = sg.items[sg.cur];
  if (it.act === 'back') sgHide();
  else if (it.act === 'drill') {
    sg.items[sg.cur] = { t: it.key, s: '', act: 'use', loc: it.key };
    sgAccept(sg.cur);
  } else sgAccept(sg.cur);
}

function sgMove(step) {
  sg.cur = Math.max(-1, Math.min(sg.items.length - 1, sg.cur + step));
  sgRender(false);
}

// Before the entry line's keys: only while the box is shown for the focused field.
function sgKey(e) {
  if (sg.input !== e.target || e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return;
  const k = e.key;
  const row = sg.items[sg.cur];
  if (k === 'ArrowUp') sgMove(1);
  else if (k === 'ArrowDown' && sg.cur >= 0) sgMove(-1);
  else if (k === 'ArrowRight' && row && row.act === 'drill') sgDrill(row.key);
  else if (k === 'ArrowLeft' && row && sg.view === 'drill') sgLoc();
  else if (k === 'Enter' && row) {
    const next = sgAccept(sg.cur);
    if (next) $(next).focus();
  } else if (k === ' ' && !e.shiftKey && row) {
    sgSpace();
    return; // the entry line moves on to the next field as for any space
  } else if (k === 'Escape') {
    if (sg.view === 'drill') sgLoc();
    else sgHide();
  } else return;
  e.preventDefault();
  e.stopPropagation();
}

// A press on a row takes it without the field losing the focus; a press elsewhere in the box
// (its head, its scroll bar) keeps the box open.
function sgMouseDown(e) {
  e.preventDefault();
  const row = e.target.closest('.sgrow');
  if (!row) {
    sg.keep = true;
    setTimeout(() => { sg.keep = false; }, 0);
    return;
  }
  if (e.button !== 0) return;
  const next = sgAccept(Number(row.dataset.i));
  if (next) $(next).focus();
}

function sgBlur(e) {
  if (sg.input !== e.target) return;
  if (!sg.keep) {
    sgHide();
    return;
  }
  // The press in the box took the focus after all: give it back where the caret was.
  sg.keep = false;
  const f = e.target;
  const a = f.selectionStart;
  const b = f.selectionEnd;
  setTimeout(() => {
    sgRefocus = true;
    f.focus();
    sgRefocus = false;
    f.setSelectionRange(a, b);
  }, 0);
}

// One tick after the focus, unless keys typed meanwhile have already opened the list (input
// goes before timers when the machine is busy): rebuilding it would drop their selection.
function sgLocFocus() {
  if (sgRefocus) return;
  setTimeout(() => {
    const loc = $('loc');
    if (document.activeElement === loc && sg.input !== loc) sgLoc();
  }, 0);
}

export function sgInit() {
  for (const id of ['call', 'loc']) {
    $(id).addEventListener('keydown', guarded(sgKey));
    $(id).addEventListener('blur', guarded(sgBlur));
  }
  $('loc').addEventListener('input', guarded(sgLoc));
  $('loc').addEventListener('focus', guarded(sgLocFocus));
  $('sugg').addEventListener('mousedown', guarded(sgMouseDown));
  // A saved QSO empties the fields without an input: its list goes with it.
  $('entry').addEventListener('submit', guarded(sgHide));
  addEventListener('resize', guarded(sgPlace));
  callWatchers.push(() => sgCalls());
  boxClosers.push(() => sgHide());
}
