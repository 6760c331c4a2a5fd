// The keyboard: field movement in the entry line and the table of page-wide commands, which each
// unit fills with its own keys (the entry line's: F3, bands, modes, views, search, Esc).
import { $ } from '../core/elements.js';
import { tellWatchers } from '../core/state.js';
import { boxClosers, guarded, showTab, viewShown } from '../core/screen.js';
import { editId } from './editing.js';
import { SELECT_ON_FOCUS, clearForm, cycleBand, cycleMode, endEdit, splitReport } from './entry.js';
import { previewQso } from './preview.js';
import { applyCursor, listClick, listCur, listDblClick, listKey, listMode, listWatch, searchKey, setListCur, setListMode } from './list.js';

export const FIELDS = ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'name', 'qth', 'comment'];
export const TEXTF = ['name', 'qth', 'comment'];

export function moveField(id, dir) {
  const i = FIELDS.indexOf(id);
  if (i < 0) return;
  if (id === 'rstr') splitReport($('rstr'), $('rn'));
  if (id === 'rsts') splitReport($('rsts'), $('sn'));
  $(FIELDS[(i + dir + FIELDS.length) % FIELDS.length]).focus();
}

function fClear() {
  if (!viewShown(1)) showTab(1);
  tellWatchers(boxClosers);
  if (editId !== null) endEdit();
  clearForm();
  setListMode(false);
  setListCur(null);
  applyCursor(false);
  $('call').focus();
}

// Stage four: the entry line moves between its fields with the space bar, not Tab.
function entryKey(e) {
  const id = e.target.id;
  if (!FIELDS.includes(id) || e.ctrlKey || e.altKey) return;
  if (e.key === 'Tab') {
    e.preventDefault();
  } else if (e.key === ' ' && (!TEXTF.includes(id) || e.target.value === '')) {
    e.preventDefault();
    moveField(id, e.shiftKey ? -1 : 1);
  }
}

// Stage five, the document: the page-wide commands, [test(e), act(e)], tried in order; the first
// whose test holds acts and takes the key. Each unit adds its own keys from its start-up.
export const keyCommands = [];
// Told (e) on every Esc that no command took, in order; they take nothing, and each may act.
const escWatchers = [];
// Told (e) on every Esc before any other handler sees the key, whatever has the focus and
// whatever box or overlay is open: each unit that sends (CW, a voice message) stops here. They
// take nothing: the same press goes on to do its other job (close the box, end an edit).
export const stopWatchers = [];

// Stage zero, at the window in the capture phase: nothing the page does with Esc can come first.
function stopKey(e) {
  if (e.key === 'Escape') tellWatchers(stopWatchers, e);
}

function globalKey(e) {
  const cmd = keyCommands.find(([test]) => test(e));
  if (cmd) {
    e.preventDefault();
    cmd[1](e);
    return;
  }
  if (e.key === 'Escape') tellWatchers(escWatchers, e);
}

// Ctrl (or Cmd) and one letter, without Alt or Shift.
export function ctrlLetter(e, letter) {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === letter;
}

// A key pressed alone, without Alt, Ctrl or Cmd.
export function plainKey(e) {
  return !e.altKey && !e.ctrlKey && !e.metaKey;
}

export function focusInArea() {
  const focus = document.activeElement;
  return !!focus && focus.tagName === 'TEXTAREA';
}

// The entry line's own commands: clearing, band and mode, views, the search field, and Esc.
function entryKeys() {
  keyCommands.push(
    [(e) => e.key === 'F3' && plainKey(e), () => fClear()],
    [(e) => e.altKey && !e.ctrlKey && e.code === 'KeyB', (e) => cycleBand(e.shiftKey ? -1 : 1)],
    [(e) => e.altKey && !e.ctrlKey && e.code === 'KeyM', (e) => cycleMode(e.shiftKey ? -1 : 1)],
    [(e) => e.altKey && /^[1-7]$/.test(e.key), (e) => showTab(Number(e.key))],
    [(e) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f' && viewShown(1), () => {
      $('search').focus();
      $('search').select();
    }],
  );
  escWatchers.push(() => {
    if (!viewShown(1)) return;
    if (editId !== null) {
      endEdit();
      clearForm();
    }
    setListMode(false);
    setListCur(null);
    applyCursor(false);
    $('call').focus();
  });
}

export function keysInit() {
  addEventListener('keydown', guarded(stopKey), true);
  entryKeys();
  document.addEventListener('keydown', guarded(globalKey));
  const form = $('entry');
  form.addEventListener('keydown', guarded(entryKey));
  $('rsts').addEventListener('blur', guarded(() => splitReport($('rsts'), $('sn'))));
  $('rstr').addEventListener('blur', guarded(() => splitReport($('rstr'), $('rn'))));
  for (const id of SELECT_ON_FOCUS) $(id).addEventListener('focus', guarded((e) => e.target.select()));
  form.addEventListener('input', guarded(() => previewQso()));
  form.addEventListener('change', guarded(() => previewQso()));
  $('search').addEventListener('keydown', guarded(searchKey));
  $('tscroll').addEventListener('keydown', guarded(listKey));
  $('list').addEventListener('click', guarded(listClick));
  $('list').addEventListener('dblclick', guarded(listDblClick));
  listWatch();
}
