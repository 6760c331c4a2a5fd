// The keyboard: field movement in the entry line and the page-wide commands (bands, modes,
// views, macros, Esc).
'use strict';

const FIELDS = ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'name', 'qth', 'comment'];
const TEXTF = ['name', 'qth', 'comment'];

function moveField(id, dir) {
  const i = FIELDS.indexOf(id);
  if (i < 0) return;
  if (id === 'rstr') splitReport($('rstr'), $('rn'));
  if (id === 'rsts') splitReport($('rsts'), $('sn'));
  $(FIELDS[(i + dir + FIELDS.length) % FIELDS.length]).focus();
}

function fClear() {
  if (!viewShown(1)) showTab(1);
  sgHide();
  if (editId !== null) endEdit();
  clearForm();
  listMode = false;
  listCur = null;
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

// Stage five, the document: the first matching command acts and takes the key.
function globalKey(e) {
  const k = e.key;
  const lk = k.length === 1 ? k.toLowerCase() : k;
  const ctl = e.ctrlKey || e.metaKey;
  const fx = !e.altKey && !e.ctrlKey && !e.metaKey;
  const focus = document.activeElement;
  const inArea = focus && focus.tagName === 'TEXTAREA';
  let act = null;
  if (ctl && !e.altKey && !e.shiftKey && lk === 'k') {
    act = () => popToggle();
  } else if (ctl && !e.altKey && !e.shiftKey && lk === 'a' && viewShown(1) && focus !== $('search') && !inArea) {
    act = () => rotorTurn();
  } else if (k === 'F3' && fx) {
    act = fClear;
  } else if (/^F([4-9]|1[0-2])$/.test(k) && fx) {
    const macro = state.keyer.macros[Number(k.slice(1)) - 4];
    act = () => { if (macro) ckSend(macro.t, false); };
  } else if ((k === 'PageUp' || k === 'PageDown') && !e.altKey && !e.ctrlKey && !listMode &&
      !(focus && (focus.tagName === 'SELECT' || inArea || focus === $('tscroll')))) {
    act = () => ckWpm(k === 'PageUp' ? 1 : -1);
  } else if (e.altKey && !e.ctrlKey && e.code === 'KeyB') {
    act = () => cycleBand(e.shiftKey ? -1 : 1);
  } else if (e.altKey && !e.ctrlKey && e.code === 'KeyM') {
    act = () => cycleMode(e.shiftKey ? -1 : 1);
  } else if (e.altKey && /^[1-7]$/.test(k)) {
    act = () => showTab(Number(k));
  } else if (ctl && !e.altKey && lk === 'f' && viewShown(1)) {
    act = () => {
      $('search').focus();
      $('search').select();
    };
  }
  if (act) {
    e.preventDefault();
    act();
    return;
  }
  if (k !== 'Escape') return;
  // The two Esc rows suppress nothing, and both may act on one press.
  if (ckBusy()) ckStop();
  if (!viewShown(1)) return;
  if (editId !== null) {
    endEdit();
    clearForm();
  }
  listMode = false;
  listCur = null;
  applyCursor(false);
  $('call').focus();
}

function keysInit() {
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
}
