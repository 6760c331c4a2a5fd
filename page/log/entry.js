// The entry line: band and mode, reports and serial numbers, the duplicate line, editing an
// earlier QSO, and saving a QSO into the log.
import { BANDS, DEFFREQ, DIGITAL, VHF, bandFromFreq, fmtDate, fmtTime, newId, qsoKey, utcParts } from '../core/tables.js';
import { $, setText } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { save, state, storageOk, storageRefreshers, tellWatchers } from '../core/state.js';
import { applyLayout, guarded, layoutWatchers, showTab } from '../core/screen.js';
import { EDIBAND, fullLoc, is10 } from '../contest/rules.js';
import { classWatchers, modesFor } from '../contest/classes.js';
import { updateTestHint } from '../contest/calendar.js';
import { NO_FIGURES, findDupe } from '../contest/scoring.js';
import { activeScore, mapBand, refreshStats, setMapBand, stationQsos } from '../contest/stats.js';
import { editId, selBand, selMode, setEditId } from './editing.js';
import { previewQso } from './preview.js';
import { editStarters, render } from './list.js';

// The editing state lives below the entry line, its preview and the list; the units above take it from here.
let entryBefore = null; // while an edit is open: the active band and the frequency the entry line showed before it
export let locUser = false;
export function setLocUser(v) { locUser = v; } // the locator field holds what the operator typed, not a proposal

// Told () after the operator changed the call field.
export const callWatchers = [];
// Told (call, locator as typed) after the entry line saved a QSO into the log.
export const qsoWatchers = [];

const CLEARED = ['call', 'name', 'qth', 'loc', 'comment', 'rn'];

// Units that follow the entry line are told after the active band or mode changed, with the
// cause: 'key' when the operator chose it (Alt+B, Alt+M, the lists), 'freq' when a frequency
// moved the band. A unit that changes them itself passes a cause of its own, so that it is not
// told its own change as the operator's. An edit changes the edited QSO only: nobody is told.
export const bandWatchers = [];
export const modeWatchers = [];
// Told the text when the operator commits a changed frequency field (Enter, or leaving it),
// outside an edit.
export const freqWatchers = [];
// The frequency field's text before the operator typed in it: a commit that leaves it so is no
// change. Taken on focus and on every commit, and whenever the page itself writes the field.
let freqBase = '';
export const SELECT_ON_FOCUS = ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'freq'];

function setOptions(sel, values) {
  sel.replaceChildren(...values.map((v) => new Option(v, v)));
}

export function fillSelects() {
  setOptions($('band'), BANDS.map((b) => b.name));
  setOptions($('mode'), modesFor(state.band));
}

export function refreshModes() {
  const sel = $('mode');
  const want = modesFor(selBand());
  const have = [...sel.options].map((o) => o.value);
  if (have.length === want.length && have.every((m, i) => m === want[i])) return false;
  const cur = sel.value;
  setOptions(sel, want);
  sel.value = want.includes(cur) ? cur : 'SSB';
  if (sel.value !== state.mode && editId === null) {
    state.mode = sel.value;
    save();
  }
  return true;
}

// The page writes the frequency field: what it shows now is no change of the operator's.
export function setFreq(text) {
  $('freq').value = text;
  freqBase = text.trim();
}

function applyBandFreq() {
  const b = selBand();
  setFreq(state.freqs[b] || DEFFREQ[b] || '');
}

export function bandChanged(keepFreq) {
  if (editId !== null) {
    editBandChanged(keepFreq);
    return;
  }
  const band = selBand();
  const changed = band !== state.band;
  if (!keepFreq) applyBandFreq();
  if (changed) {
    state.band = band;
    save();
    logMsg('Aktivt bånd: ' + band + (EDIBAND[band] ? ' (' + EDIBAND[band] + ')' : ''));
  }
  state.edi.band = band;
  setMapBand(null);
  if (refreshModes()) setRstDefault();
  updateTestHint();
  nextSn();
  checkDupe();
  previewQso();
  render();
  if (changed) tellWatchers(bandWatchers, band, keepFreq ? 'freq' : 'key');
}

// In an edit the band, its modes and the frequency are the edited QSO's: the active band, its
// remembered frequency, the reports, the number and the units that follow the entry line are
// left as they were.
function editBandChanged(keepFreq) {
  if (!keepFreq) applyBandFreq();
  refreshModes();
  updateTestHint();
  checkDupe();
  previewQso();
  render();
}

export function modeChanged(cause = 'key') {
  if (editId === null) activeModeChanged(cause);
  checkDupe();
  previewQso();
}

function activeModeChanged(cause) {
  const mode = selMode();
  setRstDefault();
  if (mode === state.mode) return;
  state.mode = mode;
  save();
  logMsg('Mode: ' + mode);
  tellWatchers(modeWatchers, mode, cause);
}

export function cycleBand(dir) {
  const sel = $('band');
  const i = VHF.indexOf(sel.value);
  sel.value = i < 0 ? '6m' : VHF[(i + dir + VHF.length) % VHF.length];
  bandChanged();
}

export function cycleMode(dir) {
  const sel = $('mode');
  const n = sel.options.length;
  if (!n) return;
  sel.selectedIndex = (((sel.selectedIndex + dir) % n) + n) % n;
  modeChanged();
}

export function defRst(mode) {
  if (mode === 'CW') return '559';
  return DIGITAL.includes(mode) ? '' : '59';
}

// How many leading digits of a combined report are the report; 0: never split.
export function rstLen(mode) {
  if (mode === 'CW') return 3;
  return ['SSB', 'FM', 'AM'].includes(mode) ? 2 : 0;
}

function setRstDefault() {
  const r = defRst(selMode());
  $('rsts').value = r;
  $('rstr').value = r;
}

// 56001 typed as the report is report 56 and number 001.
export function splitReport(r, n) {
  const text = r.value.replace(/\s+/g, '');
  const len = rstLen(selMode());
  if (!len || !/^\d+$/.test(text) || text.length <= len) return;
  r.value = text.slice(0, len);
  n.value = text.slice(len);
}

export function nextSn() {
  const band = selBand();
  let n = 1;
  for (const q of state.qsos) if (q.band === band) n++;
  $('sn').value = String(n).padStart(3, '0');
}

function setDupeLine(text, cls) {
  const line = $('dupe');
  line.textContent = text;
  line.className = cls ? 'dupe ' + cls : 'dupe';
}

export function checkDupe() {
  const call = $('call').value.trim().toUpperCase();
  if (!call) {
    setDupeLine('', '');
    return;
  }
  const band = selBand();
  const mode = selMode();
  // A dupe is a QSO with the same station, so only the station's QSOs are looked at.
  const station = stationQsos(call);
  const dupe = findDupe(station, band, mode, call, editId);
  if (dupe) {
    setDupeLine('Dupe: ' + dupe.call + ' er allerede logget på ' + (dupe.band || '?') + (is10(band) ? ' i ' + mode : '') +
      ' kl. ' + fmtTime(dupe.time || '') + ' UTC. Tæller 0 point.', 'bad');
    return;
  }
  const earlier = station.filter((q) => q.id !== editId);
  if (!earlier.length) {
    setDupeLine('Ny station i loggen', 'ok');
    return;
  }
  const last = earlier[0];
  setDupeLine('Kørt ' + earlier.length + ' gang' + (earlier.length > 1 ? 'e' : '') + ' før. Sidst ' + fmtDate(last.date || '') +
    ' på ' + (last.band || '?') + ' ' + (last.mode || '') + (last.name ? ' (' + last.name + ')' : ''), 'ok');
  // Hints only: a placeholder is never saved.
  if (!$('name').value && last.name) $('name').placeholder = last.name;
  if (!$('qth').value && last.qth) $('qth').placeholder = last.qth;
}

// The part of clearing that saving shares: the fields of one contact and their hints.
function emptyEntry() {
  for (const id of CLEARED) $(id).value = '';
  $('loc').placeholder = 'JO65';
  for (const id of ['name', 'qth', 'comment']) $(id).placeholder = '';
  setDupeLine('', '');
  locUser = false;
  setText('cwhint', '');
}

export function clearForm() {
  emptyEntry();
  if (editId === null) setRstDefault();
  nextSn();
  previewQso();
}

export function startEdit(q) {
  if (editId === null) entryBefore = { band: state.band, freq: $('freq').value };
  setEditId(q.id);
  $('call').value = q.call || '';
  setFreq(q.freq || '');
  if (q.band && BANDS.some((b) => b.name === q.band)) $('band').value = q.band;
  refreshModes();
  const sel = $('mode');
  // A mode of an imported or older log stays offered until the list is next rebuilt.
  if (q.mode && ![...sel.options].some((o) => o.value === q.mode)) sel.add(new Option(q.mode, q.mode));
  if (q.mode) sel.value = q.mode;
  for (const id of ['rsts', 'rstr', 'loc', 'name', 'qth', 'comment', 'sn', 'rn']) $(id).value = q[id] || '';
  $('ed_date').value = q.date ? fmtDate(q.date) : '';
  $('ed_time').value = q.time ? fmtTime(q.time.length === 4 ? q.time + '00' : q.time) : '';
  locUser = true;
  setText('cwhint', '');
  $('editrow').hidden = false;
  $('editbanner').hidden = false;
  $('cancelEdit').hidden = false;
  $('saveBtn').textContent = 'Gem ændringer';
  showTab(1);
  checkDupe();
  previewQso();
  render();
  $('call').focus();
}

export function endEdit() {
  setEditId(null);
  $('editrow').hidden = true;
  $('editbanner').hidden = true;
  $('cancelEdit').hidden = true;
  $('saveBtn').textContent = 'Gem QSO';
  restoreEntryLine();
  setRstDefault();
  render();
}

// The entry line as the edit found it: the active band with its modes, the active mode, and the
// frequency it showed (the band's own when another window changed the active band meanwhile).
function restoreEntryLine() {
  if (selBand() !== state.band) {
    $('band').value = state.band;
    setOptions($('mode'), modesFor(selBand()));
    updateTestHint();
  }
  const sel = $('mode');
  sel.value = state.mode || 'SSB';
  if (!sel.value) sel.value = 'SSB';
  if (sel.value !== state.mode) { // the class of the band changed meanwhile: as refreshModes does
    state.mode = sel.value;
    save();
  }
  if (entryBefore && entryBefore.band === state.band) setFreq(entryBefore.freq);
  else applyBandFreq();
  entryBefore = null;
}

// Newest first by date and time; a stable sort keeps equal keys in their order.
export function sortLog() {
  state.qsos.sort((a, b) => {
    const ka = qsoKey(a);
    const kb = qsoKey(b);
    return ka < kb ? 1 : ka > kb ? -1 : 0;
  });
}

export function fieldText(id) {
  return $(id).value.trim();
}

// Called right after render(): the figures it computed for the list are the current ones.
function saveMessage(q, replaced) {
  const f = activeScore().figs[q.id] || NO_FIGURES;
  let text = (replaced ? 'Rettet ' : 'Gemt ') + q.call + (q.loc ? ' ' + q.loc : '') + ' ';
  if (f.flg === 'D') text += 'DUPE, 0 point';
  else if (f.pts > 0) text += f.pts + ' point';
  else if (f.flg === '!') text += 'mangler gyldig locator';
  if (f.flg === 'N') text += ' · nyt felt';
  logMsg(text.trim(), f.flg === 'D' || f.flg === '!' ? 'warn' : '');
}

export function addQso(e) {
  if (e) e.preventDefault();
  splitReport($('rstr'), $('rn'));
  splitReport($('rsts'), $('sn'));
  const call = fieldText('call').toUpperCase();
  if (!call) return;
  const now = utcParts(new Date());
  const locTyped = fieldText('loc').toUpperCase();
  const q = {
    id: newId(), call, date: now.date, time: now.time, freq: fieldText('freq').replace(',', '.'),
    band: selBand(), mode: selMode(), rsts: fieldText('rsts'), rstr: fieldText('rstr'), loc: fullLoc(locTyped),
    name: fieldText('name'), qth: fieldText('qth'), comment: fieldText('comment'), sn: fieldText('sn'), rn: fieldText('rn'),
  };
  state.my.call = fieldText('mycall').toUpperCase();
  state.my.loc = fieldText('myloc').toUpperCase();
  let replaced = false;
  if (editId !== null) {
    const i = state.qsos.findIndex((x) => x.id === editId);
    if (i >= 0) {
      const old = state.qsos[i];
      const d = $('ed_date').value.replace(/-/g, '');
      const t = $('ed_time').value.replace(/:/g, '');
      q.id = old.id;
      q.date = d.length === 8 ? d : old.date;
      q.time = t.length >= 4 ? (t + '00').slice(0, 6) : old.time;
      state.qsos[i] = q;
      sortLog();
      replaced = true;
    } else {
      state.qsos.unshift(q); // deleted while it was being edited: it comes back as a new QSO
    }
    endEdit();
  } else {
    state.qsos.unshift(q);
  }
  save();
  tellWatchers(qsoWatchers, call, locTyped);
  emptyEntry();
  setRstDefault();
  nextSn();
  setMapBand(null);
  render();
  saveMessage(q, replaced);
  previewQso();
  $('call').focus();
}

function callInput() {
  const c = $('call');
  const up = c.value.toUpperCase();
  if (up !== c.value) {
    const a = c.selectionStart;
    const b = c.selectionEnd;
    c.value = up;
    c.setSelectionRange(a, b);
  }
  checkDupe();
  tellWatchers(callWatchers);
}

export function freqInput() {
  const band = bandFromFreq($('freq').value);
  if (band) {
    $('band').value = band;
    bandChanged(true);
  }
  checkDupe();
}

// The frequency in the field becomes its band's remembered one; gives the field's text.
export function rememberFreq() {
  const text = fieldText('freq');
  state.freqs[selBand()] = text;
  save();
  return text;
}

// Enter, or leaving the field. Text as it was is no commit, and Enter followed by leaving the
// field is one. In an edit the frequency is the edited QSO's, saved with it.
function freqCommit() {
  const text = fieldText('freq');
  if (text === freqBase) return;
  freqBase = text;
  if (editId === null) tellWatchers(freqWatchers, rememberFreq());
}

// Enter commits the field without leaving it.
function freqKey(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  freqCommit();
}

function stationChanged(id, key) {
  state.my[key] = fieldText(id).toUpperCase();
  save();
  refreshStats();
}

// Another window saved and this one took its state over: show it all again, but leave alone
// what the operator is typing here (the entry fields, an open edit, a focused field).
function refreshScreen() {
  const focus = document.activeElement;
  for (const [id, v] of [['mycall', state.my.call], ['myloc', state.my.loc]]) {
    if ($(id) !== focus) $(id).value = v || '';
  }
  $('layout').value = state.layout;
  if (editId === null) {
    $('band').value = state.band || '2m';
    setOptions($('mode'), modesFor(selBand()));
    $('mode').value = state.mode || 'SSB';
    if (!selMode()) $('mode').value = 'SSB';
    if ($('freq') !== focus) applyBandFreq();
    if ($('sn') !== focus) nextSn();
  }
  applyLayout();
  updateTestHint();
  checkDupe();
  previewQso();
}

// Fills the entry line from the loaded state and wires its fields.
export function entryInit() {
  fillSelects();
  $('mycall').value = state.my.call || '';
  $('myloc').value = state.my.loc || '';
  $('band').value = state.band || '2m';
  setOptions($('mode'), modesFor(selBand()));
  $('mode').value = state.mode || 'SSB';
  applyBandFreq();
  setRstDefault();
  state.edi.band = selBand();
  nextSn();
  if (!storageOk) setText('timenote', 'Loggen kan ikke gemmes i denne visning. Eksportér ADIF, før du lukker siden.');

  const form = $('entry');
  form.addEventListener('submit', guarded(addQso));
  $('call').addEventListener('input', guarded(callInput));
  $('band').addEventListener('change', guarded(() => bandChanged()));
  $('mode').addEventListener('change', guarded(() => modeChanged()));
  $('freq').addEventListener('input', guarded(freqInput));
  $('freq').addEventListener('keydown', guarded(freqKey));
  $('freq').addEventListener('change', guarded(freqCommit));
  $('freq').addEventListener('focus', guarded(() => { freqBase = fieldText('freq'); }));
  $('mycall').addEventListener('change', guarded(() => stationChanged('mycall', 'call')));
  $('myloc').addEventListener('change', guarded(() => stationChanged('myloc', 'loc')));
  $('myloc').addEventListener('input', guarded(() => refreshStats()));
  $('search').addEventListener('input', guarded(render));
  classWatchers.push(() => refreshModes());
  layoutWatchers.push(() => render());
  editStarters.push((q) => startEdit(q));
  storageRefreshers.push(() => refreshScreen());
  $('cancelEdit').addEventListener('click', guarded(() => {
    endEdit();
    clearForm();
  }));
}
