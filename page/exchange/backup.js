// The copy of the log on disk: after each change of the log the host writes the page's ADIF
// export into the folder "Backup" next to the program, at most once every 2 s, and the setup card
// tells when. Each contest has a copy of its own, and a log that lost QSOs it never deleted does
// not replace its copy: the operator takes them back from it, or keeps the log as it is.
import { isObject, pad, utcParts } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { forgetUnread, logWatchers, state, storageOk, unreadKept, unreadWatchers } from '../core/state.js';
import { API_MARK, hasApi, hostFailed, hostProbed, hostWatchers } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { adif, adifImport } from './adif.js';
import { imRefresh } from './files.js';

const BK_GAP_MS = 2000;
// Which copy the log's contest writes, kept apart from the log so that a damaged log still finds
// it: { name, anchor (id of the QSO the name was made from), count (QSOs in the copy), at (when),
// held (kept from a shorter log until the operator chooses), ended (the log was emptied), used
// (names of earlier contests' copies, never written again) }.
export const BK_KEY = 'kordel-backup-v1';
const BK_USED_MAX = 200;

let bkDirty = false; // the log changed since the last copy was made
let bkBusy = false; // a copy is on its way to the host
let bkTimer = null;
let bkLastAt = -Infinity; // when the last copy was sent (performance.now)
let bkSent = ''; // file name and text of the last good copy: an unchanged log is not sent again
let bkFailed = false; // the last copy failed; the operator was warned once
let bkMemory = null; // the record, where local storage cannot keep it
export let bkHeld = '';
export function setBkHeld(v) { bkHeld = v; } // the copy held back from a shorter log, told once; empty when none is

// ---- which copy ----

function bkRecord() {
  if (!storageOk) return bkMemory;
  try {
    const r = JSON.parse(localStorage.getItem(BK_KEY));
    return isObject(r) && typeof r.name === 'string' && r.name ? r : bkMemory;
  } catch (e) {
    return bkMemory;
  }
}

function bkKeep(r) {
  bkMemory = r;
  if (!storageOk) return r;
  try {
    localStorage.setItem(BK_KEY, JSON.stringify(r));
  } catch (e) { /* storage full: this page remembers it, and a reload names the copy from the log again */ }
  return r;
}

// "kordel-", the date, the hour and minute and the call of the contest's first QSO: readable, and
// a contest started later the same day begins with another QSO, so it never shares a copy.
// Null for a log without a dated QSO, which writes nothing and leaves the last copy as it is.
export function bkName(qsos) {
  let first = null;
  for (const q of qsos) {
    const d = String(q.date ?? '');
    if (!/^\d{8}$/.test(d)) continue;
    const key = d + String(q.time ?? '');
    if (!first || key < first.key) first = { key, q };
  }
  if (!first) return null;
  const q = first.q;
  const hhmm = (String(q.time ?? '').replace(/\D/g, '') + '0000').slice(0, 4);
  const call = String(q.call ?? '').toUpperCase().replace(/[^A-Z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 20);
  return { name: 'kordel-' + q.date + '-' + hhmm + (call ? '-' + call : '') + '.adi', anchor: String(q.id) };
}

function bkGone() {
  return (isObject(state.sync) && isObject(state.sync.gone)) ? state.sync.gone : {};
}

// The QSO the copy was named from was deleted by the operator (not merely missing: unread, or
// storage cleared).
function bkAnchorDeleted(r, qsos) {
  return bkGone()[r.anchor] !== undefined && !qsos.some((q) => q.id === r.anchor);
}

// The log still holds most of the QSOs it held at the last change: the contest goes on. A new
// contest or an opened archived log holds none of them (or the odd one logged meanwhile).
function bkGoesOn(before, qsos) {
  const ids = new Set();
  for (const q of qsos) ids.add(q.id);
  let kept = 0;
  for (const q of before) if (ids.has(q.id)) kept++;
  return kept * 2 > before.length;
}

export let bkLastLog = [];
export function setBkLastLog(v) { bkLastLog = v; } // the log at the last change seen here

// The record of the log as it is now. Deleting the contest's first QSO moves the name's anchor to
// the next one; emptying the log (clearing it, a new contest) ends the contest, and replacing it
// (an archived log opened) ends it too: the next QSO, or the other log, begins a copy of its own.
export function bkFollow() {
  const qsos = state.qsos;
  let r = bkRecord();
  if (r && !r.ended && bkAnchorDeleted(r, qsos)) {
    if (!qsos.length) r = bkKeep({ ...r, ended: true, held: false });
    else if (bkGoesOn(bkLastLog, qsos)) r = bkKeep({ ...r, anchor: bkName(qsos)?.anchor ?? r.anchor });
    else r = bkBegin(r, qsos);
    if (!r || r.ended || r.count === 0) bkWithdrawOffer();
  }
  bkLastLog = qsos;
  if (qsos.length && (!r || r.ended)) r = bkBegin(r, qsos);
  return r;
}

// A new contest's record; a name an earlier contest's copy had gets the time as well, so no copy
// is shared.
function bkBegin(previous, qsos = state.qsos) {
  const named = bkName(qsos);
  if (!named) return null;
  const used = previous ? [...(Array.isArray(previous.used) ? previous.used : []), previous.name].slice(-BK_USED_MAX) : [];
  let name = named.name;
  if (used.includes(name)) name = name.replace(/\.adi$/, '-' + utcParts(new Date()).time + '.adi');
  return bkKeep({ name, anchor: named.anchor, count: 0, at: 0, used });
}

// QSOs deleted since the copy was made: their marks are newer than it.
function bkDeletedSince(at) {
  let n = 0;
  for (const mark of Object.values(bkGone())) if (mark >= at) n++;
  return n;
}

// When a copy is made: a deletion marked later is newer than the copy (marks may run ahead of the clock).
function bkMarkNow() {
  let at = Date.now();
  for (const mark of Object.values(bkGone())) if (mark > at) at = mark;
  return at;
}

// Why the log may not replace its copy, or '' when it may: the copy holds QSOs the log has lost
// without the operator deleting them. Once held, a copy stays held until the operator has chosen,
// however many QSOs are logged meanwhile.
export function bkShortfall(r, qsos) {
  if (r.held) return 'held';
  if (!qsos.some((q) => q.id === r.anchor)) return 'missing'; // and not deleted: bkFollow saw to that
  if (qsos.length + bkDeletedSince(r.at) < r.count) return 'fewer';
  return '';
}

// ---- making the copy ----

function bkChanged() {
  bkFollow();
  bkDirty = true;
  bkKick();
}

// The first change after a quiet spell is copied at once, later ones together 2 s after the last copy.
function bkKick() {
  if (!hasApi || !bkDirty || bkBusy || bkTimer !== null) return;
  bkTimer = setTimeout(() => {
    bkTimer = null;
    bkSend().catch((e) => console.error(e));
  }, Math.max(0, bkLastAt + BK_GAP_MS - performance.now()));
}

async function bkSend() {
  bkDirty = false;
  const qsos = state.qsos;
  const r = bkFollow();
  if (!qsos.length || !r) return;
  if (bkShortfall(r, qsos)) {
    bkHold(r, qsos.length);
    return;
  }
  const name = r.name;
  const text = adif();
  if (name + '\n' + text === bkSent) return;
  const at = bkMarkNow();
  bkBusy = true;
  bkLastAt = performance.now();
  let path = null;
  let error = '';
  try {
    const reply = await bkPost('/api/backup?name=' + encodeURIComponent(name), text);
    if (reply.ok) path = String(JSON.parse(reply.text).path ?? '');
    else error = reply.text.trim() || 'HTTP ' + reply.status;
  } catch (e) {
    error = (e && e.message) || String(e);
    bkDirty = true; // no answer: the copy is made again when the host is back
    hostFailed();
  } finally {
    bkBusy = false;
  }
  if (path !== null) bkDone(name, text, path, { ...r, count: qsos.length, at });
  else bkFail(error);
  bkKick();
}

async function bkPost(url, body) {
  const r = await fetch(url, { method: 'POST', headers: { 'X-Kordel': API_MARK }, body });
  return { ok: r.ok, status: r.status, text: await r.text() };
}

function bkClock() {
  const d = new Date();
  return pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
}

function bkShow(text, warn) {
  const line = $('bk_msg');
  line.textContent = text;
  line.classList.toggle('warn', warn);
}

function bkDone(name, text, path, r) {
  bkSent = name + '\n' + text;
  // Another contest may have begun, or the copy been held, while it was on its way: that record stays.
  const now = bkRecord();
  if (now?.name === name && !now.held) bkKeep(r);
  bkShow('Seneste kopi kl. ' + bkClock() + ': ' + path, false);
  if (bkFailed) logMsg('Kopien af loggen gemmes igen i mappen Backup.');
  bkFailed = false;
}

// Warned once; the next change of the log tries again, and the card tells of each failure.
function bkFail(error) {
  bkShow('Kopien kunne ikke gemmes kl. ' + bkClock() + ': ' + error, true);
  if (!bkFailed) logMsg('Kopien af loggen kunne ikke gemmes i mappen Backup: ' + error + '. Tag en ADIF-eksport.', 'warn');
  bkFailed = true;
}

// ---- a log that lost QSOs ----

// The copy stays as it is until the operator has chosen: take the QSOs back, or keep the log.
// A held copy stays held when the log has as many QSOs again (logged since, or written back by
// another window), or lacks only the copy's first QSO: it is then told that the log lacked some.
export function bkHold(r, n) {
  if (!r.held) bkKeep({ ...r, held: true });
  bkShow('Kopien ' + r.name + ' holdes tilbage: den har ' + r.count + ' QSO, loggen ' + n + '.', true);
  const fewer = n < r.count;
  // An offer to take back QSOs that could not be read says why: it stays as it is.
  if (bkUnread && !$('bk_offer').hidden) $('bk_keep').hidden = false;
  else bkOffer((fewer ? 'Loggen har færre QSO (' + n + ') end kopien på disken (' + r.count + ')' : 'Loggen har manglet QSO fra kopien på disken') +
    ', uden at de er slettet. Kopien ' + r.name + ' røres ikke, før du har valgt.', true);
  if (bkHeld === r.name) return;
  bkHeld = r.name;
  logMsg((fewer ? 'Loggen har færre QSO end kopien på disken' : 'Loggen har manglet QSO fra kopien på disken') +
    ', uden at de er slettet. Kopien ' + r.name + ' bevares, til du vælger.', 'warn');
}

let bkUnread = 0; // QSOs the log's storage could not read at start, until they are taken back

// Told by the log's storage at start with the QSOs it could not read (the message line has said
// how many): where the host keeps a copy on disk, the operator is offered them back from it.
function bkUnreadAtStart(n) {
  if (!(n > 0)) return;
  hostProbed.then(() => {
    if (hasApi) bkOfferTakeBack(n);
  }).catch((e) => console.error(e));
}

// n stored QSOs could not be read. They can be taken back from the contest's copy on disk.
function bkOfferTakeBack(n) {
  bkUnread = n;
  const r = bkRecord();
  if (r && !r.held) bkKeep({ ...r, held: true });
  bkOffer(bkUnreadText(n), !!r);
}

function bkUnreadText(n) {
  return n + ' QSO kunne ikke læses fra browserens lager. De kan hentes tilbage fra kopien på disken.';
}

// The offer under the message line, with its buttons reachable by Tab. Keeping the log as it is
// is offered only where a copy is held back.
function bkOffer(text, keep) {
  $('bk_offertext').textContent = text + ' ';
  if (keep) $('bk_keep').hidden = false;
  $('bk_offer').hidden = false;
}

// The contest the offer was about has been archived, cleared or replaced: its copy no longer
// holds this log's QSOs, and taking them back would put the old contest's into the new one.
function bkWithdrawOffer() {
  bkUnread = 0;
  if (!$('bk_offer').hidden) bkOfferDone();
}

function bkOfferDone() {
  $('bk_offer').hidden = true;
  $('bk_keep').hidden = true;
  bkHeld = '';
}

// The contest's copy read back through the host and merged by the importer: a QSO the log holds
// already (same call, date, time and band) is not added again.
async function bkTakeBack() {
  await hostProbed;
  if (!hasApi) {
    logMsg('Kopien på disken kræver exe-versionen af programmet.', 'warn');
    return;
  }
  const r = bkRecord() || bkName(state.qsos);
  if (!r) {
    logMsg('Der er ingen kopi på disken af denne log.', 'warn');
    return;
  }
  let reply;
  try {
    reply = await bkPost('/api/backup-read?name=' + encodeURIComponent(r.name), '');
  } catch (e) {
    logMsg('Kopien kunne ikke læses, fordi programmet ikke svarer. Prøv igen.', 'warn');
    return;
  }
  if (reply.status === 404) {
    logMsg('Kopien ' + r.name + ' findes ikke i mappen Backup.', 'warn');
    return;
  }
  if (!reply.ok) {
    logMsg('Kopien ' + r.name + ' kunne ikke læses: ' + (reply.text.trim() || 'HTTP ' + reply.status) + '.', 'warn');
    return;
  }
  let text;
  try {
    text = String(JSON.parse(reply.text).text ?? '');
  } catch (e) {
    logMsg('Kopien ' + r.name + ' kunne ikke læses: svaret fra programmet var ikke helt.', 'warn');
    return;
  }
  const sum = adifImport(text);
  // The copy's first QSO came back under an id of its own: the contest goes on in the same copy.
  const named = bkName(state.qsos);
  if (bkRecord() && named) bkKeep({ ...bkRecord(), anchor: named.anchor, held: false });
  bkOfferDone();
  if (sum.add) imRefresh();
  else bkChanged();
  logMsg('Hentede ' + sum.add + ' QSO tilbage fra kopien ' + r.name + '. ' + sum.dup + ' fandtes allerede i loggen.');
  bkForgetUnread(sum.add);
}

// The unread pieces kept aside go once the copy has brought back at least as many QSOs as they
// held; a copy that brought fewer leaves them where they are, and the operator hears so.
function bkForgetUnread(added) {
  if (!bkUnread) return;
  if (added >= bkUnread) {
    bkUnread = 0;
    forgetUnread();
    return;
  }
  logMsg('Kopien havde ikke alle ' + bkUnread + ' QSO.' + (unreadKept() ? ' Det ulæselige er stadig lagt til side i browserens lager.' : ''), 'warn');
}

// The operator keeps the shorter log: from now on it is copied under a name of its own, and the
// held copy stays on disk untouched.
function bkKeepLog() {
  const was = bkRecord();
  const r = bkBegin(was);
  bkOfferDone();
  if (!r) return;
  logMsg('Loggen gemmes nu i kopien ' + r.name + '. Den tidligere kopi ' + (was ? was.name + ' ' : '') + 'ligger urørt i mappen Backup.');
  bkChanged();
}

// Waits for the presence probe: without the host there is no copy on disk. With it, the log as
// it stands is copied once at start, so a change made just before the page last closed is kept too.
export function bkInit() {
  bkLastLog = state.qsos;
  logWatchers.push(bkChanged);
  unreadWatchers.push(bkUnreadAtStart);
  hostWatchers.push((up) => {
    if (up) bkKick(); // a copy of the log held back while the host was gone
  });
  $('bk_take').addEventListener('click', guarded(bkTakeBack));
  $('bk_keep').addEventListener('click', guarded(bkKeepLog));
  return hostProbed.then(() => {
    if (!hasApi) {
      bkShow('Kopien på disken kræver exe-versionen af programmet.', false);
      return;
    }
    bkShow('Ingen kopi gemt endnu.', false);
    bkChanged();
  });
}
