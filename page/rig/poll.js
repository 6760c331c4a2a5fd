// The log follows the radio: rigctld read through the host every 500 ms while rig control is on
// and the host answers, the card's status line, and the rule that puts the radio's frequency
// (through a band's transverter) and mode on the entry line.
'use strict';

const RIG_POLL_MS = 500;

// rigctld's mode names and the entry mode each stands for; FM and AM only where the band offers them.
const RIG_TO_ENTRY = {
  USB: 'SSB', LSB: 'SSB', CW: 'CW', CWR: 'CW',
  PKTUSB: 'DIGI', PKTLSB: 'DIGI', PKTFM: 'DIGI', PKTFMN: 'DIGI', PKTAM: 'DIGI', RTTY: 'DIGI', RTTYR: 'DIGI', PSK: 'DIGI', PSKR: 'DIGI',
  FM: 'FM', AM: 'AM',
};

let rigBusy = false; // a poll is under way
let rigTuning = 0; // settings sent to the radio and not yet answered
// Rises whenever a reading under way may be out of date (a setting sent, the address changed): a
// poll that began before it is dropped, so it cannot move the entry line back.
let rigGen = 0;
let rigSeen = null; // the radio's reading the entry line follows: { hz, mode }; null: none yet
let rigWasHeld = false; // the entry line was held at the last reading: the next one is put on it afresh
let rigFailing = false; // rigctld could not be reached at the last request

// ---- the radio's reading on the entry line ----

// The log's frequency text for the radio's hz, to the kHz: through the active band's
// transverter when that lands in the band, else the radio's own frequency.
function rigLogFreq(hz, band, xv) {
  const khz = Math.round(hz / 1000);
  const off = Math.round((xv[band] || 0) * 1000);
  if (off && bandFromFreq((khz + off) / 1000) === band) return String((khz + off) / 1000);
  return String(khz / 1000);
}

// The entry mode for rigctld's mode text, or '' to leave the entry mode alone.
function rigEntryMode(rigMode, offered) {
  const m = RIG_TO_ENTRY[String(rigMode).toUpperCase()];
  return m && offered.includes(m) ? m : '';
}

// The operator is typing a frequency or editing an earlier QSO: the entry line is theirs.
function rigHeld() {
  return editId !== null || document.activeElement === $('freq');
}

// As if the operator typed it (the band follows, the dupe line refreshes), and remembered for
// the band; a field that already holds this frequency is left as written.
function rigFreqToLog(hz) {
  const text = rigLogFreq(hz, selBand(), state.rig.xv);
  if (freqMHz(fieldText('freq')) === Number(text)) return;
  $('freq').value = text;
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
async function rigAsk(params) {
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
    if (isObject(o) && Number.isFinite(o.freq) && o.freq > 0 && typeof o.mode === 'string') {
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
function rigIdleStatus() {
  if (!state.rig.on) rigStatus('Rig-styring er slået fra.');
  else if (hostLost) rigStatus('Programmet svarer ikke. Rig-styringen holder pause, til det svarer igen.', true);
  else if (!hasApi) rigStatus('Rig-styring kræver exe-versionen af programmet.', true);
  else rigStatus('Forbinder til rigctld på ' + rigAddrText() + ' …');
}

function rigFailText(status, error) {
  if (status === 400 && error === 'bad host') {
    return 'rigctld-adressen ' + state.rig.host + ' afvises: kun denne computer (127.x.x.x) og det lokale net (10.x.x.x, 172.16-31.x.x, 192.168.x.x) kan bruges.';
  }
  return 'Ingen forbindelse til rigctld på ' + rigAddrText() + ' (' + error + '). Loggen virker som før; der prøves igen af sig selv.';
}

// rigctld answered: a failure before it is over, and the status line shows the radio.
function rigAnswered(reading) {
  if (rigFailing) logMsg('Forbindelsen til rigctld på ' + rigAddrText() + ' er genoprettet.');
  rigFailing = false;
  rigStatus('Forbundet til rigctld på ' + rigAddrText() + '. Radioen står på ' + (Math.round(reading.hz / 1000) / 1000).toFixed(3) +
    ' MHz, ' + reading.mode + '.');
}

// The operator is told once when rigctld stops answering; the card says so until it answers.
// Nothing on the entry line moves meanwhile, and the first reading after it is put on it afresh.
function rigFailed(status, error) {
  const text = rigFailText(status, error);
  if (!rigFailing) logMsg(text, 'warn');
  rigFailing = true;
  rigSeen = null;
  rigStatus(text, true);
}

// ---- the poll ----

async function rigPoll() {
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
  rigAnswered(res.reading);
  rigFollow(res.reading);
}

// The host gone: the poll pauses (it asks only while the host answers) and the card says why.
// The host back: asked at once, and its first reading is put on the entry line afresh.
function rigHostChanged(up) {
  rigSeen = null;
  if (up) rigPoll();
  else rigIdleStatus();
}
