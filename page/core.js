// The page's core: the page state and its storage, the band and mode tables, time helpers and
// the running clock, host presence, and the start-up. Every other unit reads `state` at the
// moment of use and calls save() after every change.
'use strict';

const APP_VER = '1.0 rev. 28';
const APP_DATE = '2026-12-01';

const STORE_KEY = 'kordel-light-v1';

const BANDS = [
  ['160m', 1.8, 2.0], ['80m', 3.5, 4.0], ['60m', 5.25, 5.45], ['40m', 7.0, 7.3],
  ['30m', 10.1, 10.15], ['20m', 14.0, 14.35], ['17m', 18.068, 18.168], ['15m', 21.0, 21.45],
  ['12m', 24.89, 24.99], ['10m', 28.0, 29.7], ['6m', 50.0, 54.0], ['4m', 70.0, 70.5],
  ['2m', 144.0, 146.0], ['70cm', 430.0, 440.0], ['23cm', 1240.0, 1300.0], ['13cm', 2300.0, 2450.0],
  ['9cm', 3300.0, 3500.0], ['6cm', 5650.0, 5850.0], ['3cm', 10000.0, 10500.0], ['1.2cm', 24000.0, 24250.0],
].map(([name, lo, hi]) => ({ name, lo, hi }));

const MODES = ['SSB', 'CW', 'DIGI'];
const DIGITAL = ['DIGI', 'FT8', 'FT4', 'RTTY', 'PSK31', 'JT65'];

function defaultState() {
  return {
    qsos: [],
    my: { call: '', loc: '' },
    edi: {},
    map: { extra: [] },
    freqs: {},
    layout: 'tucnak',
    // keyer, rotor and udp are put in by load()
  };
}

let state = defaultState();

// ---- storage ----

// Probed once when the script starts: a page whose storage fails keeps its log in memory only.
const storageOk = (() => {
  try {
    localStorage.setItem('t', '1');
    localStorage.removeItem('t');
    return true;
  } catch (e) {
    return false;
  }
})();

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A stored text replaces the state only when it parses to an object holding a list of QSOs.
function adoptStored(text) {
  if (typeof text !== 'string') return false;
  let o;
  try {
    o = JSON.parse(text);
  } catch (e) {
    return false;
  }
  if (!isObject(o) || !Array.isArray(o.qsos)) return false;
  state = o;
  return true;
}

// Brings a stored state of any earlier version up to the current shape.
function repairState() {
  if (!isObject(state.edi)) state.edi = {};
  if (!isObject(state.map)) state.map = { extra: [] };
  if (!isObject(state.freqs)) state.freqs = {};
  if (!isObject(state.my)) state.my = { call: '', loc: '' };
  ckDefaults();
  if (!isObject(state.rotor)) state.rotor = { host: '127.0.0.1', port: 12000 };
  if (!['tac', 'wintest', 'win'].includes(state.layout)) state.layout = 'tucnak';
  const offered = modesFor(state.band);
  if (!offered.includes(state.mode)) {
    const m = state.mode;
    state.mode = (!m || m === 'FM' || m === 'AM') ? 'SSB' : 'DIGI';
  }
  if (!isObject(state.udp)) state.udp = { on: true, port: 2237 };
  if (state.udp.dupe === undefined) state.udp.dupe = true;
}

function load() {
  if (storageOk) {
    try {
      adoptStored(localStorage.getItem(STORE_KEY));
    } catch (e) { /* unreadable storage: the defaults stay */ }
  }
  repairState();
}

function save() {
  if (!storageOk) return;
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(state));
  } catch (e) { /* storage full: the state in the page is intact, the next save tries again */ }
}

// Another window of this page saved: its copy is the newest (it saves every change at once),
// so this window takes it over instead of overwriting it with its own older copy.
function onStorage(ev) {
  if (ev.key !== STORE_KEY || ev.storageArea !== localStorage) return;
  if (!adoptStored(ev.newValue)) return;
  repairState();
  refreshFromStorage();
}

// What a window shows again after taking over another window's state. The screen adds to it.
const storageRefreshers = [];
function refreshFromStorage() {
  for (const fn of storageRefreshers) {
    try {
      fn();
    } catch (e) {
      console.error(e);
    }
  }
}

// ---- QSO ids ----

// Milliseconds in base 36 and four base-36 digits of a random fraction: two QSOs logged in the
// same millisecond still differ.
function newId() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 6);
}

// ---- bands ----

function bandFromFreq(f) {
  let v = f;
  if (typeof f === 'string') {
    const m = /^[+-]?(\d+\.?\d*|\.\d+)/.exec(f.trim().replace(',', '.'));
    v = m ? parseFloat(m[0]) : NaN;
  } else if (typeof f !== 'number') {
    v = NaN;
  }
  if (!(v > 0)) return '';
  const row = BANDS.find((b) => v >= b.lo && v <= b.hi);
  return row ? row.name : '';
}

// ---- time ----

function pad(n) {
  return n < 10 ? '0' + n : String(n);
}

function utcParts(d) {
  return {
    date: d.getUTCFullYear() + pad(d.getUTCMonth() + 1) + pad(d.getUTCDate()),
    time: pad(d.getUTCHours()) + pad(d.getUTCMinutes()) + pad(d.getUTCSeconds()),
  };
}

function fmtDate(s) {
  s = String(s);
  return s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8);
}

function fmtTime(s) {
  s = String(s);
  const hm = s.slice(0, 2) + ':' + s.slice(2, 4);
  return s.length > 4 ? hm + ':' + s.slice(4, 6) : hm;
}

function isTac() {
  return state.layout === 'tac';
}

function tstr(t) {
  const hm = fmtTime(t).slice(0, 5);
  return isTac() ? hm.replace(':', '.') : hm;
}

function stamp() {
  return utcParts(new Date()).date;
}

function tick() {
  const { date, time } = utcParts(new Date());
  setText('utc', fmtTime(time));
  setText('utcdate', fmtDate(date));
  setText('in_qtr', tstr(time));
}

// ---- host presence ----

let hasApi = false;
const API_MARK = 'K';

// Once at start-up: the host answers /api/ping; a page opened any other way gets no answer.
async function probeHost() {
  try {
    const r = await fetch('/api/ping');
    if (!r.ok) return;
  } catch (e) {
    return;
  }
  hasApi = true;
  const btn = document.getElementById('openEdiDir');
  if (btn) btn.hidden = false;
  if (typeof ckAutoConnect === 'function') setTimeout(ckAutoConnect, 300);
}

// ---- DOM helpers ----

function $(id) {
  return document.getElementById(id);
}

function setText(id, text) {
  const el = $(id);
  if (el) el.textContent = text;
}

// ---- screen: views, message line, help, layouts, version texts ----

const TAB_COUNT = 7;
const MSG_LINES = 4;

function viewShown(n) {
  const v = $('v' + n);
  return !!v && !v.hidden;
}

function showTab(n) {
  for (let i = 1; i <= TAB_COUNT; i++) {
    $('v' + i).hidden = i !== n;
    $('tab' + i).classList.toggle('on', i === n);
  }
  // After the current event, so that the key or click that switched does not land in the field.
  if (n === 1) setTimeout(() => $('call').focus(), 0);
  if (n === 2 && typeof renderMap === 'function') renderMap();
}

function newEl(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function logMsg(text, cls) {
  const box = $('msgs');
  const d = new Date();
  box.appendChild(newEl('div', cls || '', pad(d.getHours()) + ':' + pad(d.getMinutes()) + ' ' + text));
  while (box.children.length > MSG_LINES) box.firstElementChild.remove();
}

// A card's status line shows a text and empties itself after ms, unless a newer text replaced it
// in the meantime: the newer text's timer takes over.
const statusTimers = {};
function showStatus(id, text, ms) {
  setText(id, text);
  clearTimeout(statusTimers[id]);
  statusTimers[id] = setTimeout(() => {
    if ($(id) && $(id).textContent === text) setText(id, '');
  }, ms);
}

function say(text) {
  logMsg(text);
  showStatus('msg', text, 5000);
}

// For copying by hand when a download or the clipboard fails.
function showText(text) {
  const out = $('out');
  out.hidden = false;
  out.value = text;
  out.focus();
  out.select();
}

function helpOpen() {
  return !$('help').hidden;
}

function helpToggle(open) {
  const show = open === undefined ? !helpOpen() : !!open;
  if (show === helpOpen()) return;
  if (show) {
    if (typeof sgHide === 'function') sgHide();
    $('hfind').value = '';
    helpFilter();
    $('help').hidden = false;
    setTimeout(() => {
      $('hbox').scrollTop = 0;
      $('hbox').focus();
    }, 0);
    return;
  }
  $('help').hidden = true;
  if (viewShown(1)) $('call').focus();
  else if (document.activeElement) document.activeElement.blur();
}

function helpFilter() {
  const term = $('hfind').value.trim().toLowerCase();
  for (const s of document.querySelectorAll('#hbox .hs')) {
    s.hidden = term !== '' && !s.textContent.toLowerCase().includes(term);
  }
}

// Stage one of every key press: while the help is open no page command may run, and typing
// goes into the help's filter.
function helpKey(e) {
  if (e.key === 'F1' && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    e.stopImmediatePropagation();
    helpToggle();
    return;
  }
  if (!helpOpen()) return;
  const find = $('hfind');
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopImmediatePropagation();
    helpToggle(false);
    return;
  }
  if (e.key === 'Tab' && e.target !== find) return;
  e.stopImmediatePropagation();
  if (e.target !== find && e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) find.focus();
}

function helpInit() {
  const box = $('hbox');
  const nav = $('hnav');
  for (const s of box.querySelectorAll('.hs')) {
    const a = newEl('button', 'hlink', s.querySelector('h3').textContent);
    a.type = 'button';
    a.addEventListener('click', () => {
      $('hfind').value = '';
      helpFilter();
      // 90 px short, so the heading comes to rest just below the box's fixed head.
      box.scrollTop = s.offsetTop - 90;
    });
    nav.appendChild(a);
  }
  $('helpBtn').addEventListener('click', () => helpToggle(true));
  $('hclose').addEventListener('click', () => helpToggle(false));
  $('hfind').addEventListener('input', helpFilter);
  $('help').addEventListener('mousedown', (e) => {
    if (e.target === $('help')) helpToggle(false);
  });
  window.addEventListener('keydown', helpKey, true);
}

const LAYOUT_CLASS = { tac: 'lay-tac', wintest: 'lay-wt', win: 'lay-win' };
const COLUMNS = ['QTR', 'CALL', 'MODE', 'RST-S-NR', 'RST-R-NR', 'LOC', 'PTS/QRB', 'QTF', 'FLG', 'REMARK'];

function fillLabels(id, texts) {
  $(id).replaceChildren(...texts.map((t) => newEl('span', '', t)));
}

function applyLayout() {
  for (const node of [document.documentElement, document.body]) {
    for (const [key, cls] of Object.entries(LAYOUT_CLASS)) node.classList.toggle(cls, state.layout === key);
  }
  fillLabels('qhead', COLUMNS);
  fillLabels('qlab', [...COLUMNS.slice(0, 9), 'NAVN / QTH / KOMMENTAR']);
  tick();
  render();
  if (typeof mapRedraw === 'function') mapRedraw();
}

function layoutInit() {
  verInit();
  const sel = $('layout');
  sel.value = state.layout;
  sel.addEventListener('change', () => {
    state.layout = LAYOUT_CLASS[sel.value] ? sel.value : 'tucnak';
    save();
    applyLayout();
  });
  applyLayout();
}

function verInit() {
  document.title = 'Kordel Contester ' + APP_VER;
  for (const lbl of document.querySelectorAll('.verlbl')) lbl.textContent = 'ver. ' + APP_VER;
  setText('verline', 'Denne udgave: version ' + APP_VER + ' (' + APP_DATE + '). Revisionsnummeret stiger for hver ny udgave.');
}

// ---- entry line: band and mode, reports, serial numbers, the duplicate line, editing, saving ----

let editId = null; // the QSO being edited, or null while entering new ones
let locUser = false; // the locator field holds what the operator typed, not a proposal

const VHF = ['6m', '4m', '2m', '70cm', '23cm', '13cm', '9cm', '6cm', '3cm', '1.2cm'];
const DEFFREQ = {
  '160m': '1.8', '80m': '3.5', '60m': '5.3', '40m': '7.0', '30m': '10.1', '20m': '14.0', '17m': '18.1',
  '15m': '21.0', '12m': '24.9', '10m': '28.0', '6m': '50', '4m': '70', '2m': '144', '70cm': '432',
  '23cm': '1296', '13cm': '2320', '9cm': '3400', '6cm': '5760', '3cm': '10368', '1.2cm': '24048',
};
const CLEARED = ['call', 'name', 'qth', 'loc', 'comment', 'rn'];
const SELECT_ON_FOCUS = ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'freq'];

function selBand() {
  return $('band').value;
}

function selMode() {
  return $('mode').value;
}

function setOptions(sel, values) {
  sel.replaceChildren(...values.map((v) => new Option(v, v)));
}

function fillSelects() {
  setOptions($('band'), BANDS.map((b) => b.name));
  setOptions($('mode'), modesFor(state.band));
}

function refreshModes() {
  const sel = $('mode');
  const want = modesFor(selBand());
  const have = [...sel.options].map((o) => o.value);
  if (have.length === want.length && have.every((m, i) => m === want[i])) return false;
  const cur = sel.value;
  setOptions(sel, want);
  sel.value = want.includes(cur) ? cur : 'SSB';
  if (sel.value !== state.mode) {
    state.mode = sel.value;
    save();
  }
  return true;
}

function applyBandFreq() {
  const b = selBand();
  $('freq').value = state.freqs[b] || DEFFREQ[b] || '';
}

function bandChanged(keepFreq) {
  const band = selBand();
  if (!keepFreq) applyBandFreq();
  if (band !== state.band) {
    state.band = band;
    save();
    logMsg('Aktivt bånd: ' + band + (EDIBAND[band] ? ' (' + EDIBAND[band] + ')' : ''));
  }
  state.edi.band = band;
  mapBand = null;
  if (refreshModes() && editId === null) setRstDefault();
  updateTestHint();
  if (editId === null) nextSn();
  checkDupe();
  previewQso();
  render();
}

function modeChanged() {
  const mode = selMode();
  if (mode !== state.mode) {
    state.mode = mode;
    save();
    logMsg('Mode: ' + mode);
  }
  if (editId === null) setRstDefault();
  checkDupe();
  previewQso();
}

function cycleBand(dir) {
  const sel = $('band');
  const i = VHF.indexOf(sel.value);
  sel.value = i < 0 ? '6m' : VHF[(i + dir + VHF.length) % VHF.length];
  bandChanged();
}

function cycleMode(dir) {
  const sel = $('mode');
  const n = sel.options.length;
  if (!n) return;
  sel.selectedIndex = (((sel.selectedIndex + dir) % n) + n) % n;
  modeChanged();
}

function defRst(mode) {
  if (mode === 'CW') return '559';
  return DIGITAL.includes(mode) ? '' : '59';
}

// How many leading digits of a combined report are the report; 0: never split.
function rstLen(mode) {
  if (mode === 'CW') return 3;
  return ['SSB', 'FM', 'AM'].includes(mode) ? 2 : 0;
}

function setRstDefault() {
  const r = defRst(selMode());
  $('rsts').value = r;
  $('rstr').value = r;
}

// 56001 typed as the report is report 56 and number 001.
function splitReport(r, n) {
  const text = r.value.replace(/\s+/g, '');
  const len = rstLen(selMode());
  if (!len || !/^\d+$/.test(text) || text.length <= len) return;
  r.value = text.slice(0, len);
  n.value = text.slice(len);
}

function nextSn() {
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

function checkDupe() {
  const call = $('call').value.trim().toUpperCase();
  if (!call) {
    setDupeLine('', '');
    return;
  }
  const band = selBand();
  const mode = selMode();
  const base = baseCall(call);
  const earlier = state.qsos.filter((q) => q.id !== editId && baseCall(q.call) === base);
  const dupe = earlier.find((q) => q.band && q.band === band && (!is10(band) || q.mode === mode));
  if (dupe) {
    setDupeLine('Dupe: ' + dupe.call + ' er allerede logget på ' + (dupe.band || '?') + (is10(band) ? ' i ' + mode : '') +
      ' kl. ' + fmtTime(dupe.time || '') + ' UTC. Tæller 0 point.', 'bad');
    return;
  }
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

function clearForm() {
  emptyEntry();
  if (editId === null) setRstDefault();
  nextSn();
  previewQso();
}

function startEdit(q) {
  editId = q.id;
  $('call').value = q.call || '';
  $('freq').value = q.freq || '';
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

function endEdit() {
  editId = null;
  $('editrow').hidden = true;
  $('editbanner').hidden = true;
  $('cancelEdit').hidden = true;
  $('saveBtn').textContent = 'Gem QSO';
  const sel = $('mode');
  sel.value = state.mode || 'SSB';
  if (!sel.value) sel.value = 'SSB';
  setRstDefault();
  render();
}

// Newest first by date and time; a stable sort keeps equal keys in their order.
function qsoKey(q) {
  return (q.date || '') + (q.time || '').padEnd(6, '0');
}

function sortLog() {
  state.qsos.sort((a, b) => {
    const ka = qsoKey(a);
    const kb = qsoKey(b);
    return ka < kb ? 1 : ka > kb ? -1 : 0;
  });
}

function fieldText(id) {
  return $(id).value.trim();
}

// Called right after render(): the figures it computed for the list are the current ones.
function saveMessage(q, replaced) {
  const f = (listFigures || qsoCalc())[q.id] || NO_FIGURES;
  let text = (replaced ? 'Rettet ' : 'Gemt ') + q.call + (q.loc ? ' ' + q.loc : '') + ' ';
  if (f.flg === 'D') text += 'DUPE, 0 point';
  else if (f.pts > 0) text += f.pts + ' point';
  else if (f.flg === '!') text += 'mangler gyldig locator';
  if (f.flg === 'N') text += ' · nyt felt';
  logMsg(text.trim(), f.flg === 'D' || f.flg === '!' ? 'warn' : '');
}

function addQso(e) {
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
  if (typeof cwUpdate === 'function') cwUpdate(call, locTyped);
  emptyEntry();
  setRstDefault();
  nextSn();
  mapBand = null;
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
  if (typeof cwSuggest === 'function') cwSuggest();
  if (typeof ckCancelRep === 'function') ckCancelRep('Gentagelse stoppet.');
  if (typeof sgCalls === 'function') sgCalls();
}

function freqInput() {
  const band = bandFromFreq($('freq').value);
  if (band) {
    $('band').value = band;
    bandChanged(true);
  }
  checkDupe();
}

function freqCommit() {
  state.freqs[selBand()] = fieldText('freq');
  save();
}

function stationChanged(id, key) {
  state.my[key] = fieldText(id).toUpperCase();
  save();
  refreshStats();
}

function entryInit() {
  const form = $('entry');
  form.addEventListener('submit', addQso);
  $('call').addEventListener('input', callInput);
  $('band').addEventListener('change', () => bandChanged());
  $('mode').addEventListener('change', modeChanged);
  $('freq').addEventListener('input', freqInput);
  $('freq').addEventListener('change', freqCommit);
  $('mycall').addEventListener('change', () => stationChanged('mycall', 'call'));
  $('myloc').addEventListener('change', () => stationChanged('myloc', 'loc'));
  $('search').addEventListener('input', render);
}

// ---- log list: render, search, rows, delete, list cursor mode ----

const LIST_MAX = 1000;
const DELETE_ARM_MS = 3500;
const NO_FIGURES = { pts: 0, km: 0, qtf: null, flg: '' };

let shownIds = [];
let rowEls = {};
let listMode = false;
let listCur = null;
let pendingDel = null;

// A QSO record is replaced whenever it changes, never changed in place, so what is derived
// from one record alone (its search text, its row) is kept per record between renders.
let searchCache = new WeakMap();
let rowCache = new WeakMap();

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

// The QSO figures of the last render(), or null when it listed nothing; valid until the log changes.
let listFigures = null;

function render() {
  shownIds = [];
  rowEls = {};
  refreshEdiBands();
  refreshStats();
  const term = $('search').value.trim().toLowerCase();
  const band = selBand();
  const inBand = state.qsos.filter((q) => !q.band || q.band === band);
  const listed = term ? inBand.filter((q) => searchText(q).includes(term)) : inBand;
  setText('count', (listed.length === inBand.length ? '' : listed.length + ' af ') + inBand.length + ' QSO på ' + band);
  const rows = [];
  listFigures = null;
  if (!listed.length) {
    rows.push(newEl('div', 'empty', inBand.length ? 'Ingen QSO matcher søgningen.'
      : 'Ingen QSO endnu. Skriv et kaldesignal i linjen nederst og tryk Enter.'));
  } else {
    listFigures = qsoCalc();
    for (const q of listed.slice(0, LIST_MAX)) {
      const row = listRow(q, listFigures[q.id] || NO_FIGURES);
      rows.push(row);
      shownIds.push(q.id);
      rowEls[q.id] = row;
    }
    if (listed.length > LIST_MAX) rows.push(newEl('div', 'empty', 'Viser de seneste 1000. Brug søgning eller eksport for resten.'));
  }
  placeRows($('list'), rows);
  if (listMode && !(listCur in rowEls)) {
    listMode = false;
    listCur = null;
  }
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

function listClick(e) {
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
    if (q) startEdit(q);
    return;
  }
  listMode = true;
  listCur = id;
  applyCursor(false);
  $('tscroll').focus({ preventScroll: true });
}

function listDblClick(e) {
  const row = e.target.closest('.qrow');
  if (!row || e.target.closest('button')) return;
  const q = qsoById(row.dataset.id);
  if (q) startEdit(q);
}

function enterList() {
  if (!shownIds.length) return false;
  listMode = true;
  listCur = editId !== null && editId in rowEls ? editId : shownIds[0];
  applyCursor(true);
  $('tscroll').focus();
  return true;
}

function applyCursor(scroll) {
  for (const r of $('list').querySelectorAll('.cursor')) r.classList.remove('cursor');
  if (!listMode) return;
  const row = rowEls[listCur];
  if (!row) return;
  row.classList.add('cursor');
  if (scroll) row.scrollIntoView({ block: 'nearest' });
}

function leaveList() {
  listMode = false;
  listCur = null;
  applyCursor(false);
  $('call').focus();
}

const LIST_STEPS = { ArrowUp: -1, ArrowDown: 1, PageUp: -10, PageDown: 10 };

function listKey(e) {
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
    if (q) startEdit(q);
    return;
  }
  const last = shownIds.length - 1;
  let i = shownIds.indexOf(listCur);
  if (e.key in LIST_STEPS) i += LIST_STEPS[e.key];
  else if (e.key === 'Home') i = 0;
  else if (e.key === 'End') i = last;
  else return;
  e.preventDefault();
  e.stopPropagation();
  listCur = shownIds[Math.max(0, Math.min(last, i))];
  applyCursor(true);
}

function searchKey(e) {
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

// ---- keyboard: entry line keys, global commands ----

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
  if (typeof sgHide === 'function') sgHide();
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

function keyerBusy() {
  return typeof ckBusy === 'function' && ckBusy();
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
    act = () => { if (typeof popToggle === 'function') popToggle(); };
  } else if (ctl && !e.altKey && !e.shiftKey && lk === 'a' && viewShown(1) && focus !== $('search') && !inArea) {
    act = () => { if (typeof rotorTurn === 'function') rotorTurn(); };
  } else if (k === 'F3' && fx) {
    act = fClear;
  } else if (/^F([4-9]|1[0-2])$/.test(k) && fx) {
    const macro = state.keyer.macros[Number(k.slice(1)) - 4];
    act = () => { if (typeof ckSend === 'function' && macro) ckSend(macro.t, false); };
  } else if ((k === 'PageUp' || k === 'PageDown') && !e.altKey && !e.ctrlKey && !listMode &&
      !(focus && (focus.tagName === 'SELECT' || inArea || focus === $('tscroll')))) {
    act = () => { if (typeof ckWpm === 'function') ckWpm(k === 'PageUp' ? 1 : -1); };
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
  if (keyerBusy() && typeof ckStop === 'function') ckStop();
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
  document.addEventListener('keydown', globalKey);
  const form = $('entry');
  form.addEventListener('keydown', entryKey);
  $('rsts').addEventListener('blur', () => splitReport($('rsts'), $('sn')));
  $('rstr').addEventListener('blur', () => splitReport($('rstr'), $('rn')));
  for (const id of SELECT_ON_FOCUS) $(id).addEventListener('focus', (e) => e.target.select());
  form.addEventListener('input', () => previewQso());
  form.addEventListener('change', () => previewQso());
  $('search').addEventListener('keydown', searchKey);
  $('tscroll').addEventListener('keydown', listKey);
  $('list').addEventListener('click', listClick);
  $('list').addEventListener('dblclick', listDblClick);
}

// ---- two windows ----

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

// ---- start-up ----

// Set-ups of the units that come later; each runs once it exists.
function setUp(name) {
  const fn = window[name];
  if (typeof fn === 'function') fn();
}

function init() {
  fillSelects();
  load();
  $('mycall').value = state.my.call || '';
  $('myloc').value = state.my.loc || '';
  $('band').value = state.band || '2m';
  setOptions($('mode'), modesFor(selBand()));
  $('mode').value = state.mode || 'SSB';
  applyBandFreq();
  setRstDefault();
  state.edi.band = selBand();

  entryInit();

  initEdi();
  probeHost();
  setUp('cwInit');
  setUp('ckInit');
  setUp('sgInit');
  helpInit();
  layoutInit();

  setUp('renderArchive');
  setUp('mapInit');
  $('myloc').addEventListener('input', () => refreshStats());
  setUp('exInit');
  setUp('imInit');
  setUp('udpInit');
  $('cancelEdit').addEventListener('click', () => {
    endEdit();
    clearForm();
  });

  if (!storageOk) setText('timenote', 'Loggen kan ikke gemmes i denne visning. Eksportér ADIF, før du lukker siden.');
  nextSn();
  tick();
  setInterval(tick, 1000);
  render();

  updateTestHint();
  renderCal();
  setInterval(() => {
    updateTestHint();
    renderCal();
  }, 60000);
  $('testhint').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-band]');
    if (!b) return;
    $('band').value = b.dataset.band;
    bandChanged();
    $('call').focus();
  });

  for (let i = 1; i <= TAB_COUNT; i++) $('tab' + i).addEventListener('click', () => showTab(i));

  keysInit();
  previewQso();

  const ready = state.my.call && state.my.loc;
  showTab(ready ? 1 : 6);
  logMsg('Kordel Contester er klar. Alt+B skifter bånd, Alt+M skifter mode, Alt+1 til Alt+7 skifter fane. F1 viser hjælp, F4 til F12 sender CW, F3 rydder indtastningen, Ctrl+K åbner CW-tekstvinduet.');
  if (!ready) logMsg('Udfyld dit kaldesignal og locator under 6:Opsætning.', 'warn');

  addEventListener('storage', onStorage);
  storageRefreshers.push(refreshScreen);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
else init();
