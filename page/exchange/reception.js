// Reception from digital-mode programs through the host: the setup card, the 700 ms poll that
// merges received QSOs, and the dupe alarm (red layer and the letter D) for a worked station.
import { bandFromFreq, isObject, newId, qsoKey } from '../core/tables.js';
import { $, newEl } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { changedStretch } from '../core/logstore.js';
import { bandRepairers, isBool, portOk, repairSetting, save, state, storageRefreshers } from '../core/state.js';
import { API_MARK, hasApi, hostFailed } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { dupKey } from '../contest/rules.js';
import { selBand } from '../log/editing.js';
import { adifParse, adifQso, importKey } from './adif.js';
import { imRefresh } from './files.js';

const UDP_POLL_MS = 700;
const UDP_DEFAULT_PORT = 2237;
const ALARM_SHOW_MS = 2200;
const ALARM_FADE_MS = 650;
const ALARM_WPM = 20;
const ALARM_HZ = 700;
const ALARM_GAIN = 0.35;
const ALARM_RAMP_S = 0.005;

export let udpBusy = false; // a poll request is under way
// The number of the last received text merged here. Each poll says it, and only then does the
// host let go of the texts up to it: a reply lost on the way, or a page reloaded before it merged
// one, loses no QSO (a text that comes again is skipped as already in the log).
export let udpAck = 0;
export let udpStatN = -1; // the status count last acted on
export let udpLastAlarm = '';
export function setUdpLastAlarm(v) { udpLastAlarm = v; } // DX call and band last examined, joined by "|"
export let alarmCtx = null;
export let alarmT = null;

// ---- the settings ----

// Completes and repairs state.udp when the page state is read: reception and the alarm on, the
// port WSJT-X sends to by default.
function udpDefaults() {
  if (!isObject(state.udp)) state.udp = { on: true, port: UDP_DEFAULT_PORT };
  repairSetting(state.udp, 'on', isBool, true, 'UDP-modtagelse');
  repairSetting(state.udp, 'port', portOk, UDP_DEFAULT_PORT, 'UDP-port');
  repairSetting(state.udp, 'dupe', isBool, true, 'dublet-alarm');
}
bandRepairers.push(() => udpDefaults());

// ---- the poll ----

function udpAskedPort() {
  return state.udp.on ? state.udp.port : 0;
}

export async function udpPoll() {
  if (!hasApi || udpBusy || !isObject(state.udp)) return;
  const on = !!state.udp.on;
  const port = udpAskedPort();
  udpBusy = true;
  let reply;
  try {
    let r;
    try {
      r = await fetch('/api/udp?port=' + port + '&ack=' + udpAck, { method: 'POST', headers: { 'X-Kordel': API_MARK } });
    } catch (e) {
      hostFailed(); // no answer at all: the host may have gone
      return;
    }
    reply = await r.json();
  } catch (e) {
    return; // the next tick asks again
  } finally {
    udpBusy = false;
  }
  if (!isObject(reply)) return;
  try {
    udpDupeCheck(reply.status);
    udpShowState(reply, on, port);
    const seq = Number.isSafeInteger(reply.seq) && reply.seq >= 0 ? reply.seq : null;
    udpMerge(Array.isArray(reply.items) ? reply.items : [], seq);
    if (seq !== null) udpAck = seq;
  } catch (e) {
    console.error(e);
  }
}

function udpShowState(reply, on, port) {
  const line = $('udp_msg');
  const error = typeof reply.error === 'string' ? reply.error : '';
  let text = 'Lytter på 127.0.0.1:' + reply.port + '.';
  if (!on) text = 'Modtagelse er slået fra.';
  else if (error) text = 'Kunne ikke lytte på port ' + port + ': ' + error + ' (bruges porten af et andet program? Prøv en anden port.)';
  line.textContent = text;
  line.classList.toggle('warn', on && !!error);
}

function udpCalls(recs) {
  const calls = [];
  for (const rec of recs) {
    const call = (rec.CALL || '').trim().toUpperCase();
    if (call) calls.push(call);
  }
  return calls;
}

// The id of the k-th QSO of the received text numbered n. Every window of the page that merges
// that text gives its QSO the same id, so two windows polling at once keep it once, not twice.
// The "-" keeps these ids apart from those of typed QSOs, which are letters and digits only.
function udpQsoId(n, k) {
  return n.toString(36) + '-' + k.toString(36);
}

// The import keys and ids of the log, kept between polls and brought up to date from the stretch
// of the log that changed since the last poll: a poll's merge looks at what it received, not at
// the whole log (records are replaced, never edited in place).
let udpIndex = { list: [], keys: new Map(), ids: new Map() };

function udpCount(table, key, by) {
  const n = (table.get(key) || 0) + by;
  if (n > 0) table.set(key, n);
  else table.delete(key);
}

function udpLogIndex() {
  const { list, keys, ids } = udpIndex;
  const now = state.qsos;
  const { p, s } = changedStretch(list, now);
  if (p === list.length && p === now.length) return udpIndex;
  for (let i = p; i < list.length - s; i++) {
    udpCount(keys, importKey(list[i]), -1);
    udpCount(ids, list[i].id, -1);
  }
  for (let i = p; i < now.length - s; i++) {
    udpCount(keys, importKey(now[i]), 1);
    udpCount(ids, now[i].id, 1);
  }
  udpIndex.list = now.slice();
  return udpIndex;
}

// Where a QSO goes in the log, newest first: after every QSO as new as it, as sorting the log
// with the QSO added at its end would place it.
function udpPlace(q) {
  const key = qsoKey(q);
  const log = state.qsos;
  let lo = 0;
  let hi = log.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (qsoKey(log[mid]) >= key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// One received text merged into the log by the import's rules: a record whose import key is in
// the log already is skipped, each new QSO goes to its place. n: the text's number, which names
// its QSOs (the host numbers texts one by one), or null. Gives the counts added and skipped.
function udpMergeText(recs, n) {
  const { keys, ids } = udpLogIndex();
  const c = { add: 0, dup: 0 };
  for (const [k, rec] of recs.entries()) {
    const q = adifQso(rec);
    if (!q) continue;
    const key = importKey(q);
    if (keys.has(key)) {
      c.dup++;
      continue;
    }
    if (n !== null) q.id = udpQsoId(n, k);
    while (ids.has(q.id)) q.id = newId();
    udpCount(keys, key, 1);
    udpCount(ids, q.id, 1);
    state.qsos.splice(udpPlace(q), 0, q);
    c.add++;
  }
  udpIndex.list = state.qsos.slice();
  return c;
}

// The received texts, merged one after the other. last: the number of the last text, or null.
export function udpMerge(items, last = null) {
  let add = 0;
  let dup = 0;
  const calls = [];
  items.forEach((text, i) => {
    if (typeof text !== 'string') return;
    const recs = adifParse(text);
    const c = udpMergeText(recs, last === null ? null : last - (items.length - 1 - i));
    add += c.add;
    dup += c.dup;
    if (c.add) calls.push(...udpCalls(recs));
  });
  if (add) {
    imRefresh();
    logMsg('Modtaget fra WSJT-X/UDP: ' + calls.slice(-3).join(', ') + (add > 1 ? ' (' + add + ' QSO)' : ''));
  } else if (dup) {
    logMsg('Modtaget fra UDP: QSO fandtes allerede.');
  }
}

// ---- the dupe alarm ----

// Worked on the band by the one dupe rule; on 10 m only a DIGI QSO counts, as the station
// selected in a digital-mode program is worked in DIGI.
function udpWorked(call, band) {
  const key = dupKey(band, 'DIGI', call);
  return state.qsos.some((q) => q.band === band && dupKey(q.band, q.mode, q.call) === key);
}

export function udpDupeCheck(status) {
  if (!isObject(status) || status.n === udpStatN) return;
  udpStatN = status.n;
  const dx = String(status.dx ?? '').trim().toUpperCase();
  if (!dx) {
    udpLastAlarm = '';
    return;
  }
  const dial = Number(status.dial);
  const band = (dial > 0 && bandFromFreq(dial / 1e6)) || selBand();
  // One selection is examined once, whether or not it raises the alarm.
  if (dx + '|' + band === udpLastAlarm) return;
  udpLastAlarm = dx + '|' + band;
  if (!state.udp.dupe) return;
  if (udpWorked(dx, band)) dupeAlarm(dx);
}

export function dupeAlarm(call) {
  const layer = $('dupealarm');
  layer.replaceChildren('DUBLET', newEl('br'), newEl('span', 'who', call + ' er allerede kørt'));
  layer.classList.remove('fading');
  layer.hidden = false;
  clearTimeout(alarmT);
  alarmT = setTimeout(() => {
    layer.classList.add('fading');
    alarmT = setTimeout(() => {
      layer.hidden = true;
      layer.classList.remove('fading');
      alarmT = null;
    }, ALARM_FADE_MS);
  }, ALARM_SHOW_MS);
  dupeBeep();
}

// The letter D (dah dit dit) at 20 WPM on a 700 Hz tone, each tone ramped to avoid clicks.
export function dupeBeep() {
  try {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    if (!alarmCtx) alarmCtx = new Ctx();
    if (alarmCtx.state === 'suspended') alarmCtx.resume().catch(() => {});
    const unit = 1.2 / ALARM_WPM;
    let t = alarmCtx.currentTime + 0.05;
    for (const units of [3, 1, 1]) {
      const end = t + units * unit;
      const osc = alarmCtx.createOscillator();
      const gain = alarmCtx.createGain();
      osc.type = 'sine';
      osc.frequency.value = ALARM_HZ;
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(ALARM_GAIN, t + ALARM_RAMP_S);
      gain.gain.setValueAtTime(ALARM_GAIN, end - ALARM_RAMP_S);
      gain.gain.linearRampToValueAtTime(0, end);
      osc.connect(gain);
      gain.connect(alarmCtx.destination);
      osc.start(t);
      osc.stop(end + 0.01);
      t = end + unit;
    }
  } catch (e) { /* no sound: the red layer stands alone */ }
}

// ---- the setup card ----

function udpFill() {
  const focus = document.activeElement;
  $('udp_on').value = state.udp.on ? '1' : '0';
  $('udp_dupe').value = state.udp.dupe ? '1' : '0';
  if ($('udp_port') !== focus) $('udp_port').value = String(state.udp.port);
}

function udpPortChanged() {
  const field = $('udp_port');
  const text = field.value.trim();
  const port = /^\d{1,5}$/.test(text) ? Number(text) : 0;
  if (!portOk(port)) {
    field.value = String(state.udp.port);
    return;
  }
  field.value = String(port);
  state.udp.port = port;
  save();
  udpPoll();
}

export function udpInit() {
  udpFill();
  $('udp_on').addEventListener('change', guarded(() => {
    state.udp.on = $('udp_on').value === '1';
    save();
    udpPoll();
  }));
  $('udp_port').addEventListener('change', guarded(udpPortChanged));
  $('udp_dupe').addEventListener('change', guarded(() => {
    state.udp.dupe = $('udp_dupe').value === '1';
    save();
  }));
  $('udp_dupetest').addEventListener('click', guarded(() => dupeAlarm('TEST')));
  storageRefreshers.push(udpFill);
  setInterval(udpPoll, UDP_POLL_MS);
}
