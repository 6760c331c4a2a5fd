// The keyer's port in its two forms (a Web Serial port or the host's), connecting and
// disconnecting by hand and automatically, the segment queue, and the timing diagnostics line.
'use strict';

let ckPort = null; // a Web Serial port, the host port object, or null
const ckQueue = []; // segments waiting to be played
let ckRunning = false;
let ckReset = false; // an interruption was asked: the player restarts with what is queued now
let ckWake = null; // while a player waits: ends the wait at once
let ckStops = 0; // counts stops, so that a player awaiting a request sees one that came meanwhile
let ckDiag = { late: 0, sig: 0, q: 0, n: 0, err: '' };

const CK_COM_RE = /^COM\d{1,3}$/;

// A POST to the host's service with the marker header; rejects when the host cannot be reached.
function cwApi(path, body) {
  const init = { method: 'POST', headers: { 'X-Kordel': API_MARK } };
  if (body !== undefined) init.body = body;
  return fetch('/api/' + path, init);
}

function ckLevelQuery(l) {
  return 'd=' + l.d + '&r=' + l.r;
}

function ckIsNative() {
  return !!ckPort && ckPort.native === true;
}

function ckHasSerial() {
  return typeof navigator !== 'undefined' && !!navigator.serial;
}

// Which player runs follows the port connected when the run starts.
function ckRun() {
  if (ckRunning) return;
  ckReset = false; // nothing is playing that could be interrupted
  if (ckIsNative()) ckRunHost();
  else ckRunSerial();
}

// The end of every run, whichever player it was. Text that arrived while the host player sent
// its last stop found the player still running: it starts a run of its own now.
function ckRunEnded() {
  ckRunning = false;
  ckInfo();
  if (ckQueue.length) ckRun();
  else ckSchedule();
  setTimeout(ckShowDiag, 300);
}

async function ckConnect() {
  try {
    const k = state.keyer;
    if (k.native && hasApi) {
      await ckConnectNative();
      return;
    }
    if (!ckHasSerial()) {
      ckStat('Web Serial findes ikke i denne browser. Brug Edge eller Chrome på en pc.');
      return;
    }
    if (ckPort) await ckForget();
    try {
      await ckOpen(await navigator.serial.requestPort());
      ckStat('Port forbundet. Tastelinje: ' + k.line + '.');
    } catch (e) {
      ckPort = null;
      ckInfo();
      ckStat(e && e.name === 'NotFoundError' ? 'Ingen port valgt.' : 'Kunne ikke åbne porten (er den i brug i et andet program?).');
    }
  } catch (e) {
    console.error(e);
  }
}

async function ckConnectNative() {
  const k = state.keyer;
  const name = String(k.com || '').trim().toUpperCase();
  if (!CK_COM_RE.test(name)) {
    ckStat('Skriv COM-portens navn (fx COM12) i feltet "COM-port til tastning".');
    return;
  }
  let reply;
  let text = '';
  try {
    reply = await cwApi('cw-open?port=' + name + '&' + ckLevelQuery(ckLevels(false, false)));
    if (!reply.ok) text = await reply.text();
  } catch (e) {
    ckStat('Kunne ikke kontakte programmet.');
    return;
  }
  if (!reply.ok) {
    ckStat('Kunne ikke åbne ' + name + ': ' + text.trim() + ' (er den i brug i et andet program, fx TUCNAK?)');
    return;
  }
  ckPort = { native: true, name, setSignals() { return Promise.resolve(); }, close() { return cwApi('cw-close'); } };
  ckInfo();
  ckStat('Forbundet til ' + name + ' via programmet (præcis timing). Tastelinje: ' + k.line + '.');
}

// Takes a Web Serial port into use with the lines at rest.
async function ckOpen(port) {
  await port.open({ baudRate: 9600 });
  ckPort = port;
  ckKey(false);
  ckPtt(false);
  ckInfo();
}

// Closes the connected port, failures ignored, and forgets it.
async function ckForget() {
  const port = ckPort;
  ckPort = null;
  if (!port) return;
  try {
    await port.close();
  } catch (e) { /* already gone */ }
}

async function ckDisconnect() {
  ckStop();
  await ckForget();
  ckStat('Port afbrudt.');
  ckInfo();
}

// The host has gone, and the port it had open with it: the player stops and the keyer forgets
// that port without asking the host to close it. The host's return connects it again.
function ckHostGone() {
  if (!ckIsNative()) return;
  ckPort = null;
  ckStop();
  ckStat('Programmet svarer ikke. Porten forbindes igen, når det svarer.');
}

// After the presence probe found the host: connect through it unless a port is connected.
function ckAutoConnect() {
  const k = state.keyer;
  if (ckPort || !k.native || !String(k.com || '').trim()) return;
  ckConnectNative().catch((e) => console.error(e));
}

// At start-up: a port the operator granted before is opened at once; an unplugged one is forgotten.
function ckSerialAuto() {
  if (!ckHasSerial()) {
    ckStat('Web Serial findes ikke her. Brug Edge eller Chrome på pc for at taste radioen.');
    return;
  }
  navigator.serial.addEventListener('disconnect', guarded((e) => {
    // Another device going away leaves the connected port (or the host's) alone.
    const gone = e && e.target;
    if (gone && gone !== navigator.serial && gone !== ckPort) return;
    ckPort = null;
    ckInfo();
    ckStat('Porten blev afbrudt.');
  }));
  Promise.resolve(navigator.serial.getPorts()).then(async (ports) => {
    if (!ports || !ports.length || ckPort) return;
    await ckOpen(ports[0]);
    ckStat('Port forbundet automatisk.');
  }).catch(() => { /* left for the operator to connect */ });
}

function ckDiagText() {
  const d = ckDiag;
  let text;
  let warn;
  if (ckIsNative()) {
    warn = d.late > 3;
    text = 'Timing sidste afsendelse (tastning i programmet): største forsinkelse ' + d.late.toFixed(1) + ' ms' +
      (warn ? '. Højere end forventet.' : '. Det er fint.');
  } else {
    warn = d.late > 8 || d.sig > 8 || d.q > 8;
    text = 'Timing sidste afsendelse: største forsinkelse i programmet ' + Math.round(d.late) + ' ms, porten svarede maks. på ' +
      Math.round(d.sig) + ' ms, ventetid i kø maks. ' + Math.round(d.q) + ' ms' +
      (warn ? '. Høje tal (over ca. 8 ms) giver ujævn CW, ofte pga. travl pc eller langsom USB-adapter.' : '. Det er fint.');
  }
  if (d.err) {
    text += ' FEJL på seriel port: ' + d.err + ' (PTT/tast kan være ikke aktiveret).';
    warn = true;
  }
  return { text, warn };
}

function ckShowDiag() {
  if (!ckDiag.n) return;
  const { text, warn } = ckDiagText();
  const line = $('ck_diag');
  line.textContent = text;
  line.classList.toggle('warn', warn);
}
