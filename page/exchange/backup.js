// The copy of the log on disk: after each change of the log the host writes the page's ADIF
// export into the folder "Backup" next to the program, at most once every 2 s, and the setup card tells when.
'use strict';

const BK_GAP_MS = 2000;

let bkDirty = false; // the log changed since the last copy was made
let bkBusy = false; // a copy is on its way to the host
let bkTimer = null;
let bkLastAt = -Infinity; // when the last copy was sent (performance.now)
let bkSent = ''; // file name and text of the last good copy: an unchanged log is not sent again
let bkFailed = false; // the last copy failed; the operator was warned once

// "kordel-" and the oldest QSO's date: a new contest starts a file of its own. Empty for an
// empty log, which writes nothing and leaves the last copy as it is.
function bkName(qsos) {
  let oldest = '';
  for (const q of qsos) {
    const d = String(q.date ?? '');
    if (/^\d{8}$/.test(d) && (!oldest || d < oldest)) oldest = d;
  }
  return oldest ? 'kordel-' + oldest + '.adi' : '';
}

function bkChanged() {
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
  const name = bkName(state.qsos);
  if (!name) return;
  const text = adif();
  if (name + '\n' + text === bkSent) return;
  bkBusy = true;
  bkLastAt = performance.now();
  let path = null;
  let error = '';
  try {
    const r = await fetch('/api/backup?name=' + encodeURIComponent(name), {
      method: 'POST', headers: { 'X-Kordel': API_MARK }, body: text,
    });
    const reply = await r.text();
    if (r.ok) path = String(JSON.parse(reply).path ?? '');
    else error = reply.trim() || 'HTTP ' + r.status;
  } catch (e) {
    error = (e && e.message) || String(e);
    bkDirty = true; // no answer: the copy is made again when the host is back
    hostFailed();
  } finally {
    bkBusy = false;
  }
  if (path !== null) bkDone(name, text, path);
  else bkFail(error);
  bkKick();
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

function bkDone(name, text, path) {
  bkSent = name + '\n' + text;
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

// Waits for the presence probe: without the host there is no copy on disk. With it, the log as
// it stands is copied once at start, so a change made just before the page last closed is kept too.
function bkInit() {
  logWatchers.push(bkChanged);
  hostWatchers.push((up) => {
    if (up) bkKick(); // a copy of the log held back while the host was gone
  });
  return hostProbed.then(() => {
    if (!hasApi) {
      bkShow('Kopien på disken kræver exe-versionen af programmet.', false);
      return;
    }
    bkShow('Ingen kopi gemt endnu.', false);
    bkChanged();
  });
}
