// What the operator does with the keyer: send, queue, repeat and change speed, what follows the
// end of a run, the function key bar and the CW text window.
import { $, newEl, setText } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { save, state } from '../core/state.js';
import { guarded } from '../core/screen.js';
import { ckExpandWith, ckLevels, ckRepeatDirectives, ckSegments, ckShown } from './morse.js';
import { ckBusy, ckIsNative, ckPort, ckQueue, ckRep, ckRunning, ckTimer, ckWake, setCkRep, setCkReset, setCkTimer } from './run.js';
import { ckInfo, ckShowDiag, ckStat } from './status.js';
import { ckCancelRep } from './cancel.js';
import { ckHostStop } from './host-api.js';
import { ckKey } from './serial-lines.js';
import { ckStop } from './stop.js';
import { ckRun } from './port.js';
import { rotorTurn } from './rotor.js';

// The entry line and the own station as %c, %m, %r, %n and %l read them now.
function ckFieldValues() {
  return {
    call: $('call').value.trim().toUpperCase(),
    my: (state.my && state.my.call) || '',
    rst: $('rsts').value.trim(),
    sn: $('sn').value.trim(),
    loc: (state.my && state.my.loc) || '',
    cut: !!state.keyer.cut,
  };
}

export function ckExpand(text) {
  return ckExpandWith(text, ckFieldValues());
}

export function ckSend(text, queue) {
  const mode = state.mode;
  if (mode !== 'CW') {
    const msg = 'Mode er ' + (mode || '?') + '. Skift til CW (Alt+M) for at sende CW.';
    ckStat(msg);
    logMsg(msg, 'warn');
    return false;
  }
  const k = state.keyer;
  ckCancelRep();
  const { repeat, pause, clean } = ckRepeatDirectives(String(text), k.rep);
  const expanded = ckExpand(clean);
  if (!ckSegments(expanded).length) return false;
  if (!ckPort) {
    ckStat('Ingen port forbundet. Tryk Forbind port under 7:CW-keyer.');
    return false;
  }
  if (!queue && ckRunning) {
    ckQueue.length = 0;
    ckKey(false);
    setCkReset(true);
    if (ckWake) ckWake();
  }
  const shown = ckShown(expanded);
  if (repeat) setCkRep({ text: clean, pause });
  setText('fstat', 'sender ' + k.wpm + ' WPM: ' + shown + (repeat ? ' (gentager, Esc stopper)' : ''));
  ckStat('Sender ' + k.wpm + ' WPM: ' + shown + (repeat ? '. Gentager med ' + pause + ' s pause. Esc stopper.' : ''));
  ckPlay(clean);
  return true;
}

export function ckPlay(clean) {
  const segs = ckSegments(ckExpand(clean));
  if (!segs.length) return;
  ckQueue.push(...segs);
  ckRun();
}

// Each repetition starts its pause when the run before it has ended, PTT released. A repeat
// ends as soon as CW cannot be sent: the mode is no longer CW, or no port is connected.
export function ckSchedule() {
  if (!ckRep || ckQueue.length || ckTimer) return;
  if (!ckRepeatMayGoOn()) return;
  const rep = ckRep;
  setCkTimer(setTimeout(() => {
    setCkTimer(null);
    if (ckRep === rep && ckRepeatMayGoOn()) ckPlay(rep.text);
  }, rep.pause * 1000));
}

// After every run, whichever player it was (told through ckRunEndWatchers). Text that arrived
// while the host player sent its last stop found the player still running: it starts a run of
// its own now; else the repeat's pause begins.
export function ckNextRun() {
  ckInfo();
  if (ckQueue.length) ckRun();
  else ckSchedule();
  setTimeout(ckShowDiag, 300);
}

// False, with the repeat ended and the reason shown, when CW cannot be sent now.
function ckRepeatMayGoOn() {
  if (state.mode !== 'CW') {
    ckCancelRep('Gentagelse stoppet: mode er ' + (state.mode || '?') + '.');
    return false;
  }
  if (!ckPort) {
    ckCancelRep('Gentagelse stoppet: ingen port forbundet.');
    return false;
  }
  return true;
}

// Esc, before any other handler: sending stops; `ckEscStopped` names the press that did it, so
// that the CW text window does not also close on it.
let ckEscStopped = null;
export function ckEscStop(e) {
  if (!ckBusy()) {
    // The port through the host is shared: a message another window plays stops here too, which
    // no status the page last heard could tell for sure.
    if (ckIsNative()) ckHostStop(ckLevels(false, false));
    return;
  }
  ckStop();
  ckEscStopped = e;
}

export function ckWpm(delta) {
  const k = state.keyer;
  k.wpm = Math.min(k.wmax, Math.max(k.wmin, k.wpm + delta));
  save();
  ckRefresh();
}

export function ckRefresh() {
  const wpm = String(state.keyer.wpm);
  setText('ck_wpm', wpm);
  setText('cwp_wpm', wpm);
  const field = $('ck_wpm_in');
  if (field && field !== document.activeElement) field.value = wpm;
}

// ---- the function key bar ----

function ckBarButton(text, act, title) {
  const b = newEl('button', '', text);
  b.type = 'button';
  b.dataset.act = act;
  if (title) b.title = title;
  return b;
}

export function ckBar() {
  const bar = $('fbar');
  const keys = state.keyer.macros.map((m, i) => ckBarButton('F' + (i + 4) + ' ' + m.n, 'm' + i, m.t));
  bar.replaceChildren(
    ...keys,
    newEl('span', 'fb-lbl', 'WPM'),
    ckBarButton('−', 'slower', 'Langsommere (PgDn)'),
    Object.assign(newEl('b', '', String(state.keyer.wpm)), { id: 'ck_wpm' }),
    ckBarButton('+', 'faster', 'Hurtigere (PgUp)'),
    ckBarButton('Stop', 'stop'),
    ckBarButton('CW-tekst', 'pop', 'Skriv fri CW-tekst (Ctrl+K)'),
    ckBarButton('Drej ant.', 'rotor', 'Drej antennen mod locatoren (Ctrl+A)'),
    Object.assign(newEl('span', 'fb-stat', ''), { id: 'fstat' }),
  );
  ckInfo();
}

export function ckBarClick(e) {
  const b = e.target.closest('button[data-act]');
  if (!b) return;
  const act = b.dataset.act;
  if (act === 'pop') {
    popToggle(true);
    return;
  }
  if (act[0] === 'm') {
    const macro = state.keyer.macros[Number(act.slice(1))];
    if (macro) ckSend(macro.t, false);
  } else if (act === 'slower' || act === 'faster') {
    ckWpm(act === 'faster' ? 1 : -1);
  } else if (act === 'stop') {
    ckStop();
  } else if (act === 'rotor') {
    rotorTurn();
  }
  $('call').focus();
}

// ---- the CW text window ----

function popShown() {
  return !$('cwpop').hidden;
}

export function popToggle(open) {
  const show = open === undefined ? !popShown() : !!open;
  $('cwpop').hidden = !show;
  if (show) {
    ckRefresh();
    // After the current event, so that the key that opened it does not land in the text.
    setTimeout(() => $('cwp_txt').focus(), 0);
  } else {
    $('call').focus();
  }
}

export function popSend() {
  const area = $('cwp_txt');
  const text = area.value.replace(/\s*[\r\n]+\s*/g, ' ').trim();
  if (text && ckSend(text, true)) area.value = '';
  area.focus();
}

// Upper case as it is typed, the caret kept where it was.
function popInput() {
  const area = $('cwp_txt');
  const up = area.value.toUpperCase();
  if (up === area.value) return;
  const a = area.selectionStart;
  const b = area.selectionEnd;
  area.value = up;
  area.setSelectionRange(a, b);
}

function popKey(e) {
  if (e.key === 'Enter') {
    e.preventDefault();
    e.stopPropagation();
    if (!e.ctrlKey) popSend();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    // The press that stopped sending (the page's first Esc handler did) leaves the window open.
    if (ckEscStopped === e) return;
    if (ckBusy()) ckStop();
    else popToggle(false);
  }
}

export function popInit() {
  const area = $('cwp_txt');
  area.addEventListener('input', guarded(popInput));
  area.addEventListener('keydown', guarded(popKey));
  $('cwp_close').addEventListener('click', guarded(() => popToggle(false)));
  $('cwp_send').addEventListener('click', guarded(popSend));
  $('cwp_clear').addEventListener('click', guarded(() => {
    area.value = '';
    area.focus();
  }));
  $('cwp_stop').addEventListener('click', guarded(() => {
    ckStop();
    area.focus();
  }));
  $('cwp_slower').addEventListener('click', guarded(() => ckWpm(-1)));
  $('cwp_faster').addEventListener('click', guarded(() => ckWpm(1)));
}
