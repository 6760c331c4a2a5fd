// The keyer card (view 7): its setting fields with their ranges and repairs, the macro editor,
// the buttons and the free-text field; and the keyer's start-up.
import { $, newEl } from '../core/elements.js';
import { save, state, storageRefreshers } from '../core/state.js';
import { hostWatchers } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { bandWatchers, callWatchers, modeWatchers } from '../log/entry.js';
import { listMode } from '../log/list.js';
import { ctrlLetter, keyCommands, plainKey, stopWatchers } from '../log/keys.js';
import { CK_REP_MAX, ckDefaults } from './settings.js';
import { ckBusy, ckPort, ckRunEndWatchers } from './run.js';
import { ckStat } from './status.js';
import { ckCancelRep } from './cancel.js';
import { ckModeCheck, ckRestLines, ckStop } from './stop.js';
import { ckAutoConnect, ckConnect, ckDisconnect, ckHostGone, ckLeave, ckSerialAuto } from './port.js';
import { ckBar, ckBarClick, ckEscStop, ckNextRun, ckRefresh, ckSend, ckWpm, popInit, popToggle } from './control.js';

// The leading whole number of a field, or the leading decimal number (a comma counts as the
// point); NaN when the field does not start with one.
function ckLeadingNumber(text, whole) {
  const m = (whole ? /^\s*[+-]?\d+/ : /^\s*[+-]?(\d+([.,]\d*)?|[.,]\d+)/).exec(text);
  return m ? parseFloat(m[0].replace(',', '.')) : NaN;
}

const ckIsHalf = (v) => Number.isInteger(v * 2);

// id: [member, whole number, the range check, whether a refused value gives the field the
// stored value back]
const CK_NUMBERS = {
  ck_wpm_in: ['wpm', true, (v) => v >= 5 && v <= 60, true],
  ck_weight: ['weight', true, (v) => v >= 30 && v <= 70, true],
  ck_wmin: ['wmin', true, (v, k) => v >= 5 && v <= k.wmax, true],
  ck_wmax: ['wmax', true, (v, k) => v >= k.wmin && v <= 60, true],
  sn_wpm: ['snwpm', true, (v) => v >= 5 && v <= 60, true],
  cw_cgap: ['cgap', false, (v) => v >= 3 && v <= 12 && ckIsHalf(v), true],
  cw_wgap: ['wgap', false, (v) => v >= 7 && v <= 24 && ckIsHalf(v), true],
  ck_lead: ['lead', true, (v) => v >= 0 && v <= 1000, false],
  ck_tail: ['tail', true, (v) => v >= 0 && v <= 1000, false],
  ck_rep: ['rep', false, (v) => v >= 0 && v <= CK_REP_MAX, false],
};
const CK_CHECKS = { ck_native: 'native', ck_inv: 'inv', ck_pinv: 'pinv', ck_cut: 'cut' };

// The field that has the focus keeps what the operator is typing.
export function ckFillFields() {
  const k = state.keyer;
  const put = (id, prop, v) => {
    if ($(id) !== document.activeElement) $(id)[prop] = v;
  };
  for (const [id, [member]] of Object.entries(CK_NUMBERS)) put(id, 'value', String(k[member]));
  for (const [id, member] of Object.entries(CK_CHECKS)) put(id, 'checked', !!k[member]);
  put('ck_com', 'value', k.com);
  put('ck_line', 'value', k.line);
  put('ck_ptt', 'value', k.ptt);
}

// The value of a number field if it is valid now, else null.
function ckFieldNumber(id) {
  const [, whole, ok] = CK_NUMBERS[id];
  const v = ckLeadingNumber($(id).value, whole);
  return Number.isFinite(v) && ok(v, state.keyer) ? v : null;
}

function ckNumberChanged(id) {
  const [member, , , restore] = CK_NUMBERS[id];
  const k = state.keyer;
  const v = ckFieldNumber(id);
  if (v === null) {
    if (restore) $(id).value = String(k[member]);
    if (id === 'ck_wpm_in') ckRefresh();
    return;
  }
  k[member] = v;
  if (id === 'cw_cgap' && k.wgap < k.cgap + 3) {
    k.wgap = Math.max(7, k.cgap + 3);
    $('cw_wgap').value = String(k.wgap);
  }
  save();
  if (id === 'ck_wpm_in') ckRefresh();
}

// Already while it is typed, a valid speed goes to the bar and the window.
function ckWpmTyped() {
  const v = ckFieldNumber('ck_wpm_in');
  if (v === null || v === state.keyer.wpm) return;
  state.keyer.wpm = v;
  save();
  ckRefresh();
}

function ckWarnSameLine() {
  const k = state.keyer;
  if (k.ptt !== 'NONE' && k.ptt === k.line) ckStat('PTT og tast bruger samme linje. Vælg en anden linje til PTT.');
}

async function ckNativeChanged() {
  const on = $('ck_native').checked;
  state.keyer.native = on;
  save();
  if (ckPort) await ckDisconnect();
  ckStat(on ? 'Tastning via programmet. Tryk Forbind port.' : 'Tastning via browserens serielle port (mindre præcis). Tryk Forbind port.');
}

function ckSettingChanged(e) {
  const id = e.target.id;
  const k = state.keyer;
  if (CK_NUMBERS[id]) {
    ckNumberChanged(id);
    return;
  }
  if (id === 'ck_native') {
    ckNativeChanged().catch((err) => console.error(err));
    return;
  }
  if (CK_CHECKS[id]) {
    k[CK_CHECKS[id]] = e.target.checked;
  } else if (id === 'ck_com') {
    k.com = e.target.value.trim().toUpperCase();
    e.target.value = k.com;
  } else if (id === 'ck_line' || id === 'ck_ptt') {
    k[id === 'ck_line' ? 'line' : 'ptt'] = e.target.value;
  } else {
    return;
  }
  save();
  if (CK_LINE_SETTINGS.includes(id)) ckLinesChanged();
  if (id === 'ck_ptt' || id === 'ck_line') ckWarnSameLine();
}

const CK_LINE_SETTINGS = ['ck_inv', 'ck_line', 'ck_pinv', 'ck_ptt'];

// The lines take a new setting at once, both at rest, through either port; a line no longer
// used drops with them. Sending with the old wiring ends through the same stop as Esc.
function ckLinesChanged() {
  if (ckBusy()) ckStop();
  else ckRestLines();
}

function ckMacroEditor() {
  const box = $('ck_macros');
  const head = newEl('div', 'ckmrow ckmhead');
  head.append(newEl('span', '', 'Knap'), newEl('span', '', 'Tekst'));
  const rows = state.keyer.macros.map((m, i) => {
    const row = newEl('div', 'ckmrow');
    const name = newEl('input');
    name.maxLength = 16;
    name.value = m.n;
    name.dataset.i = i;
    name.dataset.f = 'n';
    name.setAttribute('aria-label', 'F' + (i + 4) + ' navn');
    const text = newEl('input');
    text.value = m.t;
    text.dataset.i = i;
    text.dataset.f = 't';
    text.spellcheck = false;
    text.setAttribute('aria-label', 'F' + (i + 4) + ' tekst');
    row.append(newEl('span', 'ckmkey', 'F' + (i + 4)), name, text);
    return row;
  });
  box.replaceChildren(head, ...rows);
}

function ckMacroInput(e) {
  const f = e.target.dataset.f;
  const macro = state.keyer.macros[Number(e.target.dataset.i)];
  if (!macro || (f !== 'n' && f !== 't')) return;
  state.keyer.macros[Number(e.target.dataset.i)] = { ...macro, [f]: e.target.value };
  save();
  ckBar();
  ckRefresh();
}

function ckFreeKey(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  ckSend(e.target.value, false);
}

// Another window saved: its keyer settings are shown here too.
function ckRefreshFromStorage() {
  ckFillFields();
  ckMacroEditor();
  ckBar();
  ckRefresh();
}

// The keyer's keys: the CW text window, the macros on F4 to F12, the speed on Page Up and Page
// Down (not while the list cursor or a list or text box has them), and Esc stops sending.
function ckKeys() {
  keyCommands.push(
    [(e) => ctrlLetter(e, 'k'), () => popToggle()],
    [(e) => /^F([4-9]|1[0-2])$/.test(e.key) && plainKey(e), (e) => {
      const macro = state.keyer.macros[Number(e.key.slice(1)) - 4];
      if (macro) ckSend(macro.t, false);
    }],
    [(e) => (e.key === 'PageUp' || e.key === 'PageDown') && !e.altKey && !e.ctrlKey && !listMode && !ckKeepsPaging(),
      (e) => ckWpm(e.key === 'PageUp' ? 1 : -1)],
  );
  stopWatchers.push(ckEscStop);
}

function ckKeepsPaging() {
  const focus = document.activeElement;
  return !!focus && (focus.tagName === 'SELECT' || focus.tagName === 'TEXTAREA' || focus === $('tscroll'));
}

export function ckInit() {
  ckRunEndWatchers.push(() => ckNextRun());
  ckKeys();
  ckDefaults();
  ckFillFields();
  ckMacroEditor();
  const card = $('ckcard');
  card.addEventListener('change', guarded(ckSettingChanged));
  $('ck_wpm_in').addEventListener('input', guarded(ckWpmTyped));
  $('ck_macros').addEventListener('input', guarded(ckMacroInput));
  $('ck_free').addEventListener('keydown', guarded(ckFreeKey));
  $('ck_conn').addEventListener('click', guarded(ckConnect));
  $('ck_disc').addEventListener('click', guarded(() => ckDisconnect().catch((err) => console.error(err))));
  $('ck_test').addEventListener('click', guarded(() => ckSend('VVV', false)));
  $('ck_stop').addEventListener('click', guarded(() => ckStop()));
  $('fbar').addEventListener('click', guarded(ckBarClick));
  popInit();
  ckBar();
  ckRefresh();
  storageRefreshers.push(ckRefreshFromStorage);
  callWatchers.push(() => ckCancelRep('Gentagelse stoppet.'));
  // Sending ends the moment the mode leaves CW, whatever moved it.
  modeWatchers.push(ckModeCheck);
  bandWatchers.push(ckModeCheck);
  storageRefreshers.push(ckModeCheck);
  hostWatchers.push((up) => (up ? setTimeout(ckAutoConnect, 300) : ckHostGone()));
  addEventListener('pagehide', guarded(ckLeave));
  ckSerialAuto();
}
