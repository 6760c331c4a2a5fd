// The log list of the active band: rows kept per record between renders and laid out only in
// and near the visible part of the list, search, the delete confirmation and the list cursor mode.
import { fmtDate, fmtTime } from '../core/tables.js';
import { $, newEl, setText } from '../core/elements.js';
import { save, state } from '../core/state.js';
import { cancelIdle, guarded, isTac, tstr, whenIdle } from '../core/screen.js';
import { NO_FIGURES } from '../contest/scoring.js';
import { activeScore, refreshStats } from '../contest/stats.js';
import { refreshEdiBands } from '../contest/edi-card.js';
import { editId, selBand } from './editing.js';

// The entry line takes a QSO the operator chose in the list to edit through this hook (filled by
// its start-up): told (q).
export const editStarters = [];

function chooseForEdit(q) {
  for (const f of editStarters) f(q);
}

const LIST_MAX = 1000;
const DELETE_ARM_MS = 3500;

// The ids of the listed rows in list order, and the elements of those laid out (id -> row).
export let shownIds = [];
export let rowEls = {};
export let listMode = false;
export function setListMode(v) { listMode = v; }
export let listCur = null;
export function setListCur(v) { listCur = v; }
export let pendingDel = null;

// A QSO record is replaced whenever it changes, never changed in place, so what is derived
// from one record alone (its search text, its row) is kept per record between renders.
let searchCache = new WeakMap();
export let rowCache = new WeakMap();
export function setRowCache(v) { rowCache = v; }

function searchText(q) {
  let text = searchCache.get(q);
  if (text !== undefined) return text;
  const t = q.time || '';
  text = [q.call, q.name, q.qth, q.band, q.mode, q.loc, q.comment, q.freq, q.rsts, q.rstr, q.sn, q.rn,
    q.date ? fmtDate(q.date) : '', t ? fmtTime(t.length === 4 ? t + '00' : t) : '']
    .map((x) => x || '').join(' ').toLowerCase();
  searchCache.set(q, text);
  return text;
}

function ptsCell(f) {
  if (isTac()) return f.flg === 'D' ? '0' : f.km > 0 ? String(f.pts) : '-';
  if (f.flg === 'D') return '0' + (f.km > 0 ? '/' + f.km : '');
  return f.km > 0 ? f.pts + '/' + f.km : '-';
}

function reportCell(rst, nr) {
  return (rst || '-') + ' ' + (nr || '');
}

function qsoRow(q, f) {
  const row = newEl('div', 'qgrid qrow');
  row.dataset.id = q.id;
  row.title = fmtDate(q.date || '') + ' ' + fmtTime(q.time || '') + ' UTC';
  const remark = [q.name, q.qth, q.comment].filter((x) => x && x.trim()).join(' · ');
  const del = newEl('button', pendingDel === q.id ? 'lnk warn' : 'lnk', pendingDel === q.id ? 'Bekræft' : 'Slet');
  del.type = 'button';
  del.dataset.act = 'del';
  const edit = newEl('button', 'lnk', 'Ret');
  edit.type = 'button';
  edit.dataset.act = 'edit';
  const rmk = newEl('span', 'c-rmk');
  rmk.append(newEl('span', 'rmk', remark), edit, del);
  row.append(
    newEl('span', 'c-qtr', tstr(q.time || '')),
    newEl('b', 'c-call', q.call || ''),
    newEl('span', 'c-mode', q.mode || ''),
    newEl('span', 'c-rst', reportCell(q.rsts, q.sn)),
    newEl('span', 'c-rst', reportCell(q.rstr, q.rn)),
    newEl('span', 'c-loc', q.loc || ''),
    newEl('span', 'c-pts', ptsCell(f)),
    newEl('span', 'c-qtf', f.qtf === null || f.qtf === undefined ? '' : String(f.qtf)),
    newEl('span', 'c-flg f-' + (f.flg || 'x'), f.flg || ''),
    rmk,
  );
  return row;
}

// The row of a record as last built, unless its figures, the layout or its delete button changed.
function listRow(q, f) {
  const tac = isTac();
  const pend = pendingDel === q.id;
  const c = rowCache.get(q);
  let row;
  if (c && c.tac === tac && c.pend === pend && c.f.pts === f.pts && c.f.km === f.km && c.f.qtf === f.qtf && c.f.flg === f.flg) {
    row = c.row;
  } else {
    row = qsoRow(q, f);
    rowCache.set(q, { row, f, tac, pend });
  }
  row.classList.toggle('sel', q.id === editId);
  row.classList.toggle('cursor', listMode && q.id === listCur);
  return row;
}

// Makes the list hold exactly these rows in this order, moving as few elements as it can: a
// narrower search only removes rows, a wider one only inserts them.
function placeRows(list, rows) {
  const keep = new Set(rows);
  let cur = list.firstChild;
  for (const row of rows) {
    while (cur && !keep.has(cur)) {
      const gone = cur;
      cur = cur.nextSibling;
      gone.remove();
    }
    if (cur === row) cur = cur.nextSibling;
    else list.insertBefore(row, cur);
  }
  while (cur) {
    const gone = cur;
    cur = cur.nextSibling;
    gone.remove();
  }
}

// The last search: the log (by its scoring pass, which is made anew whenever a record changes),
// the band, the term and what it listed. A term that holds the last one can only list fewer, so
// a keystroke that lengthens the term looks only at what the last one listed.
let lastSearch = { pass: null, band: '', term: '', inBand: [], listed: [] };

function searchLog(term, band) {
  const last = lastSearch;
  const same = last.pass === shownScore && last.band === band;
  const inBand = same ? last.inBand : state.qsos.filter((q) => !q.band || q.band === band);
  if (!same) makeTextsWhenIdle(inBand);
  let listed = inBand;
  if (term) {
    const from = same && last.term && term.includes(last.term) ? last.listed : inBand;
    listed = from.filter((q) => searchText(q).includes(term));
  }
  lastSearch = { pass: shownScore, band, term, inBand, listed };
  return { inBand, listed };
}

// The search texts of the records a search would look at are made while the page is idle, so that
// the first keystroke after a log was loaded or opened finds them made; after a QSO is logged only
// its own text is new.
let idleTexts = 0;

function makeTextsWhenIdle(recs) {
  if (idleTexts) cancelIdle(idleTexts);
  let next = 0;
  const step = (deadline) => {
    idleTexts = 0;
    while (next < recs.length && deadline.timeRemaining() > 1) {
      const end = Math.min(recs.length, next + 100);
      for (; next < end; next++) searchText(recs[next]);
    }
    if (next < recs.length) idleTexts = whenIdle(step);
  };
  idleTexts = whenIdle(step);
}

// The scoring pass the score boxes, the EDI card and the map were last refreshed for.
let shownScore = null;

// What the last render listed, in list order (`shownIds` holds their ids), each id's place in
// it, and the lines that follow the rows (the closing line, or the text of an empty list).
let listRecs = [];
let shownAt = new Map();
let listTail = [];

// Draws the list of the active band. The score boxes, the EDI card's band list and the map are
// refreshed only when the scoring pass is new (the log, the band, the own locator or a class
// changed), not when the search text or the cursor moved.
export function render() {
  if (activeScore() !== shownScore) {
    refreshEdiBands();
    refreshStats();
    shownScore = activeScore();
  }
  const term = $('search').value.trim().toLowerCase();
  const band = selBand();
  const { inBand, listed } = searchLog(term, band);
  setText('count', (listed.length === inBand.length ? '' : listed.length + ' af ') + inBand.length + ' QSO på ' + band);
  listRecs = listed.length > LIST_MAX ? listed.slice(0, LIST_MAX) : listed;
  shownIds = listRecs.map((q) => q.id);
  shownAt = new Map(shownIds.map((id, i) => [id, i]));
  if (!listed.length) {
    listTail = [newEl('div', 'empty', inBand.length ? 'Ingen QSO matcher søgningen.'
      : 'Ingen QSO endnu. Skriv et kaldesignal i linjen nederst og tryk Enter.')];
  } else {
    listTail = listed.length > LIST_MAX ? [newEl('div', 'empty', 'Viser de seneste 1000. Brug søgning eller eksport for resten.')] : [];
  }
  fillList(true);
  if (listMode && !shownAt.has(listCur)) {
    listMode = false;
    listCur = null;
  }
}

// ---- the laid-out part of the list ----
// Only the listed rows in and near the visible part of #tscroll exist as elements; the list's
// top padding and the gap element below them stand in for the others at the height of one row,
// so the scrollbar and the scroll position are those of the whole list.

// Rows laid out beyond each edge of the visible part, in screens; the rows laid out while the
// list is hidden or the row height not yet known; how long rows left for an idle moment may wait.
const LIST_SPARE_SCREENS = 1;
const LIST_LAY_MIN = 40;
const LIST_IDLE_MS = 200;

// The height of one row as measured from two laid-out rows, for the layout it was measured in.
// Rows are one line each, so every row has it.
let rowSize = { layout: null, px: 0 };
let listGap = null;
let idleFill = 0;

function rowPx() {
  if (rowSize.layout === state.layout && rowSize.px > 0) return rowSize.px;
  const a = $('list').firstElementChild;
  const b = a && a.nextElementSibling;
  if (!a || !b || !a.classList.contains('qrow') || !b.classList.contains('qrow')) return 0;
  const px = b.getBoundingClientRect().top - a.getBoundingClientRect().top;
  if (px <= 0) return 0;
  rowSize = { layout: state.layout, px };
  return px;
}

// The rows #tscroll shows, [first, last), and the rows in one screen of it; null while no row
// height is known.
function rowsInSight() {
  const h = rowPx();
  if (!h) return null;
  const box = $('tscroll');
  const listTop = $('list').getBoundingClientRect().top - box.getBoundingClientRect().top - box.clientTop + box.scrollTop;
  const y = Math.max(0, box.scrollTop - listTop);
  const place = (i) => Math.max(0, Math.min(listRecs.length, i));
  return { first: place(Math.floor(y / h)), last: place(Math.ceil((y + box.clientHeight) / h)), screen: screenRows(h) };
}

// The rows to lay out, [from, to): those in sight and a screen of them either side, or the first
// ones while no row height is known. A quick window (a render's) takes rows beyond those in sight
// only where they are laid out already and leaves the others for an idle moment, so a keystroke
// that changes every row lays out one screen of them.
function rowWindow(quick) {
  const n = listRecs.length;
  const sight = rowsInSight();
  if (!sight) return [0, Math.min(n, LIST_LAY_MIN)];
  const spare = sight.screen * LIST_SPARE_SCREENS;
  const from = Math.max(0, sight.first - spare);
  const to = Math.min(n, sight.last + spare);
  if (!quick) return [from, to];
  const list = $('list');
  const laid = (i) => rowCache.get(listRecs[i])?.row.parentNode === list;
  let a = sight.first;
  while (a > from && laid(a - 1)) a--;
  let b = sight.last;
  while (b < to && laid(b)) b++;
  if (a > from || b < to) fillWhenIdle();
  return [a, b];
}

function fillWhenIdle() {
  if (idleFill) return;
  idleFill = whenIdle(() => {
    idleFill = 0;
    fillList(false);
    // Their layout too is done now, not in the frame of the operator's next key.
    void $('list').offsetHeight;
  }, { timeout: LIST_IDLE_MS });
}

// Rows in one screen of #tscroll, of rows h px high.
function screenRows(h) {
  const px = $('tscroll').clientHeight;
  return px ? Math.ceil(px / h) : LIST_LAY_MIN;
}

// Lays out the rows about row i, wherever the list is scrolled, so that it can be brought into view.
function layAround(i) {
  const h = rowPx();
  const screen = h ? screenRows(h) : LIST_LAY_MIN;
  layRows(Math.max(0, i - screen), Math.min(listRecs.length, i + screen + 1));
}

function layRows(from, to) {
  if (!listGap) listGap = newEl('div', 'qgap');
  const h = rowSize.px;
  const rows = [];
  rowEls = {};
  for (let i = from; i < to; i++) {
    const q = listRecs[i];
    const row = listRow(q, shownScore.figs[q.id] || NO_FIGURES);
    rows.push(row);
    rowEls[q.id] = row;
  }
  const list = $('list');
  list.style.paddingTop = from * h + 'px';
  listGap.style.height = (listRecs.length - to) * h + 'px';
  placeRows(list, [...rows, listGap, ...listTail]);
}

// Lays out the rows for the present scroll position (quick: see rowWindow). Without a known row
// height it lays out the first rows, measures them and lays out again.
function fillList(quick) {
  const known = rowPx() > 0;
  layRows(...rowWindow(quick));
  if (!known && rowPx()) layRows(...rowWindow(quick));
}

export function listWatch() {
  const box = $('tscroll');
  box.addEventListener('scroll', guarded(() => fillList(false)), { passive: true });
  // A new size: the view shown again (a hidden list keeps its scroll position), the window resized.
  new ResizeObserver(guarded(() => fillList(false))).observe(box);
}

function deleteClick(id) {
  if (pendingDel === id) {
    pendingDel = null;
    state.qsos = state.qsos.filter((q) => q.id !== id);
    save();
    render();
    return;
  }
  pendingDel = id;
  render();
  setTimeout(() => {
    if (pendingDel !== id) return;
    pendingDel = null;
    render();
  }, DELETE_ARM_MS);
}

function qsoById(id) {
  return state.qsos.find((q) => q.id === id);
}

export function listClick(e) {
  const row = e.target.closest('.qrow');
  if (!row) return;
  const id = row.dataset.id;
  const act = e.target.closest('button') ? e.target.closest('button').dataset.act : '';
  if (act === 'del') {
    deleteClick(id);
    return;
  }
  const q = qsoById(id);
  if (act === 'edit') {
    if (q) chooseForEdit(q);
    return;
  }
  listMode = true;
  listCur = id;
  applyCursor(false);
  $('tscroll').focus({ preventScroll: true });
}

export function listDblClick(e) {
  const row = e.target.closest('.qrow');
  if (!row || e.target.closest('button')) return;
  const q = qsoById(row.dataset.id);
  if (q) chooseForEdit(q);
}

export function enterList() {
  if (!shownIds.length) return false;
  listMode = true;
  listCur = editId !== null && shownAt.has(editId) ? editId : shownIds[0];
  applyCursor(true);
  $('tscroll').focus();
  return true;
}

export function applyCursor(scroll) {
  for (const r of $('list').querySelectorAll('.cursor')) r.classList.remove('cursor');
  if (!listMode || !shownAt.has(listCur)) return;
  if (scroll && !(listCur in rowEls)) layAround(shownAt.get(listCur));
  const row = rowEls[listCur];
  if (!row) return;
  row.classList.add('cursor');
  if (!scroll) return;
  row.scrollIntoView({ block: 'nearest' });
  fillList(false);
}

function leaveList() {
  listMode = false;
  listCur = null;
  applyCursor(false);
  $('call').focus();
}

const LIST_STEPS = { ArrowUp: -1, ArrowDown: 1, PageUp: -10, PageDown: 10 };

export function listKey(e) {
  if (!listMode) return;
  if (e.key === 'Escape') {
    e.stopPropagation();
    leaveList();
    return;
  }
  if (e.key === 'Enter') {
    e.preventDefault();
    e.stopPropagation();
    listMode = false;
    const q = qsoById(listCur);
    applyCursor(false);
    if (q) chooseForEdit(q);
    return;
  }
  const last = shownIds.length - 1;
  let i = shownAt.get(listCur) ?? -1;
  if (e.key in LIST_STEPS) i += LIST_STEPS[e.key];
  else if (e.key === 'Home') i = 0;
  else if (e.key === 'End') i = last;
  else return;
  e.preventDefault();
  e.stopPropagation();
  listCur = shownIds[Math.max(0, Math.min(last, i))];
  applyCursor(true);
}

export function searchKey(e) {
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    $('search').value = '';
    render();
    $('call').focus();
  } else if (e.key === 'ArrowDown' || e.key === 'Enter') {
    e.preventDefault();
    enterList();
  }
}
