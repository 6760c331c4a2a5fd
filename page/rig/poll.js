// The log follows the radio: rigctld read through the host every 500 ms while rig control is on
// and the host answers, the card's status line, and the rule that puts the radio's frequency
// (through a band's transverter) and mode on the entry line.
import { bandFromFreq, freqMHz, isObject, pad } from '../core/tables.js';
import { $, setText } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { state } from '../core/state.js';
import { API_MARK, hasApi, hostFailed, hostLost } from '../core/host.js';
import { modesFor } from '../contest/classes.js';
import { editId, selBand, selMode } from '../log/editing.js';
import { fieldText, freqInput, modeChanged, rememberFreq, setFreq } from '../log/entry.js';
import { rigAddrText } from './settings.js';

export const RIG_POLL_MS = 500;
// A reading below this is no frequency any radio is tuned to (rigctld says 0 for a radio that
// has not told it yet): it is not put anywhere.
const RIG_LOWEST_HZ = 500;

// rigctld's mode names and the entry mode each stands for; FM and AM only where the band offers them.
const RIG_TO_ENTRY = {
  USB: 'SSB', LSB: 'SSB', CW: 'CW', CWR: 'CW',
  PKTUSB: 'DIGI', PKTLSB: 'DIGI', PKTFM: 'DIGI', PKTFMN: 'DIGI', PKTAM: 'DIGI', RTTY: 'DIGI', RTTYR: 'DIGI', PSK: 'DIGI', PSKR: 'DIGI',
  FM: 'FM', AM: 'AM',
};

export let rigBusy = false; // a poll is under way
export let rigTuning = 0;
export function setRigTuning(v) { rigTuning = v; } // settings sent to the radio and not yet answered
// Rises whenever a reading under way may be out of date (a setting sent, the address changed): a
// poll that began before it is dropped, so it cannot move the entry line back.
export let rigGen = 0;
export function setRigGen(v) { rigGen = v; }
export let rigSeen = null;
export function setRigSeen(v) { rigSeen = v; } // the radio's reading the entry line follows: { hz, mode }; null: none yet
let rigWasHeld = false; // the entry line was held at the last reading: the next one is put on it afresh
export let rigFailing = false;
export function setRigFailing(v) { rigFailing = v; } // rigctld could not be reached at the last request
export let rigTrouble = '';
export function setRigTrouble(v) { rigTrouble = v; } // what the operator was last told is wrong with the radio; '' once it answers

// ---- the radio's reading on the entry line ----

// The log's frequency text for the radio's hz, to the kHz: through the active band's
// transverter when that lands in the band, else the radio's own frequency.
export function rigLogFreq(hz, band, xv) {
  const khz = Math.round(hz / 1000);
  const off = Math.round((xv[band] || 0) * 1000);
  if (off && bandFromFreq((khz + off) / 1000) === band) return String((khz + off) / 1000);
  return String(khz / 1000);
}

// The entry mode for rigctld's mode text, or '' to leave the entry mode alone.
export function rigEntryMode(rigMode, offered) {
  const m = RIG_TO_ENTRY[String(rigMode).toUpperCase()];
  return m && offered.includes(m) ? m : '';
}

// The operator is typing a frequency or editing an earlier QSO: the entry line is theirs.
function rigHeld() {
  return editId !== null || document.activeElement === $('freq');
}

// The log's frequency text for a reading, or '' when it lies outside every band: such a reading
// is shown on the card only, so that no band remembers it and Alt+B never sends it back.
function rigInBand(hz) {
  const text = rigLogFreq(hz, selBand(), state.rig.xv);
  return bandFromFreq(text) ? text : '';
}

// As if the operator typed it (the band follows, the dupe line refreshes), and remembered for
// the band; a field that already holds this frequency is left as written.
function rigFreqToLog(hz) {
  const text = rigInBand(hz);
  if (!text || freqMHz(fieldText('freq')) === Number(text)) return;
  setFreq(text);
  freqInput();
  rememberFreq();
}

function rigModeToLog(rigMode) {
  const mode = rigEntryMode(rigMode, modesFor(selBand()));
  if (!mode || mode === selMode()) return;
  $('mode').value = mode;
  modeChanged('rig');
}

// A change of the radio moves the entry line; while it is held, the change waits, and the
// reading after it is put on the line whole.
function rigFollow(reading) {
  if (rigHeld()) {
    rigWasHeld = true;
    return;
  }
  const fresh = !rigSeen || rigWasHeld;
  rigWasHeld = false;
  if (fresh || reading.hz !== rigSeen.hz) rigFreqToLog(reading.hz);
  if (fresh || reading.mode !== rigSeen.mode) rigModeToLog(reading.mode);
  rigSeen = reading;
}

// ---- the route ----

// One request to the host's route: { reading: { hz, mode } }, { status, error } with the host's
// text, or null when the host did not answer at all (it may have gone: host presence decides).
// The mode is the radio's own text, whatever it is (D-STAR, or empty).
export async function rigAsk(params) {
  const q = new URLSearchParams({ host: state.rig.host, port: String(state.rig.port), ...params });
  let r;
  try {
    r = await fetch('/api/rig?' + q, { method: 'POST', headers: { 'X-Kordel': API_MARK } });
  } catch (e) {
    hostFailed();
    return null;
  }
  try {
    if (!r.ok) return { status: r.status, error: (await r.text()).trim() };
    const o = await r.json();
    if (isObject(o) && Number.isFinite(o.freq) && o.freq >= 0 && typeof o.mode === 'string') {
      return { reading: { hz: o.freq, mode: o.mode } };
    }
  } catch (e) { /* an unreadable reply: as below */ }
  return { status: r.status, error: 'bad reply' };
}

// ---- the status line ----

function rigStatus(text, warn = false) {
  const line = $('rig_msg');
  if (line.textContent !== text) line.textContent = text;
  line.classList.toggle('warn', warn);
}

// What the status line says while no reading comes: off, no host, or waiting for the first one.
export function rigIdleStatus() {
  if (!state.rig.on) rigStatus('Rig-styring er slået fra.');
  else if (hostLost) rigStatus('Programmet svarer ikke. Rig-styringen holder pause, til det svarer igen.', true);
  else if (!hasApi) rigStatus('Rig-styring kræver exe-versionen af programmet.', true);
  else rigStatus('Forbinder til rigctld på ' + rigAddrText() + ' …');
}

// The host's own words for the last failure, for whoever looks into it; the operator reads Danish.
export function rigDiag(status, error) {
  const d = new Date();
  setText('rig_diag', status ? 'Seneste fejl kl. ' + pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()) +
    ': ' + status + ' ' + error : '');
}

// A refusal by rigctld (the radio could not say) is an answer: the connection is fine.
export function rigRefusal(status, error) {
  return status === 502 && error.startsWith('refused');
}

function rigFailText(status, error) {
  const at = 'rigctld på ' + rigAddrText();
  const meanwhile = ' Loggen virker som før; der prøves igen af sig selv.';
  if (status === 400 && error === 'bad host') {
    return 'rigctld-adressen ' + state.rig.host + ' afvises: kun denne computer (127.x.x.x) og det lokale net (10.x.x.x, 172.16-31.x.x, 192.168.x.x) kan bruges.';
  }
  if (rigRefusal(status, error)) return 'Radioen afviser at oplyse frekvens og mode til ' + at + '.' + meanwhile;
  if (status === 502 && error === 'timeout') return 'Radioen svarer ikke ' + at + ' i tide.' + meanwhile;
  if (error === 'bad answer' || error === 'bad reply') return 'Svaret fra ' + at + ' kan ikke forstås.' + meanwhile;
  return 'Ingen forbindelse til ' + at + '.' + meanwhile;
}

// The operator is told once what is wrong, and again only when it changes; the card says so
// until the radio answers.
function rigTell(text) {
  if (text !== rigTrouble) logMsg(text, 'warn');
  rigTrouble = text;
  rigStatus(text, true);
}

// rigctld answered: a failure before it is over, and the status line shows the radio as it is,
// a reading outside every band and a mode the log does not know included. A reading below
// RIG_LOWEST_HZ is no frequency: false, and it is not to be followed.
export function rigAnswered(reading) {
  if (rigFailing) logMsg('Forbindelsen til rigctld på ' + rigAddrText() + ' er genoprettet.');
  rigFailing = false;
  if (reading.hz < RIG_LOWEST_HZ) {
    rigTell('Radioen melder frekvensen ' + reading.hz + ' Hz gennem rigctld på ' + rigAddrText() + '. Den bruges ikke; loggen bliver, hvor den er.');
    return false;
  }
  rigTrouble = '';
  const outside = rigInBand(reading.hz) ? '' : ' Det er uden for alle bånd, så loggens frekvens bliver, hvor den er.';
  rigStatus('Forbundet til rigctld på ' + rigAddrText() + '. Radioen står på ' + (Math.round(reading.hz / 1000) / 1000).toFixed(3) +
    ' MHz' + (reading.mode ? ', ' + reading.mode : '') + '.' + outside);
  return true;
}

// Nothing on the entry line moves while rigctld fails, and the first reading after it is put on
// it afresh. A refusal leaves the connection as it was.
export function rigFailed(status, error) {
  rigDiag(status, error);
  rigTell(rigFailText(status, error));
  rigSeen = null;
  if (!rigRefusal(status, error)) rigFailing = true;
}

// ---- the poll ----

export async function rigPoll() {
  if (!state.rig.on || !hasApi) {
    rigIdleStatus();
    return;
  }
  if (rigBusy) return;
  rigBusy = true;
  const gen = rigGen;
  let res;
  try {
    res = await rigAsk({});
  } finally {
    rigBusy = false;
  }
  if (!res || !state.rig.on || gen !== rigGen || rigTuning) return;
  if (!res.reading) {
    rigFailed(res.status, res.error);
    return;
  }
  if (rigAnswered(res.reading)) rigFollow(res.reading);
}

// The host gone: the poll pauses (it asks only while the host answers) and the card says why.
// The host back: asked at once, and its first reading is put on the entry line afresh.
export function rigHostChanged(up) {
  rigSeen = null;
  if (up) rigPoll();
  else rigIdleStatus();
}
