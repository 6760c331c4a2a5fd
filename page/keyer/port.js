// The keyer's port in its two forms (a Web Serial port or the host's), connecting and
// disconnecting by hand and automatically, and which player a run starts.
import { state } from '../core/state.js';
import { hasApi, hostProbed } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { ckLevels } from './morse.js';
import { ckBusy, ckIsNative, ckPort, ckQueue, ckRunning, setCkPort, setCkReset } from './run.js';
import { ckDiagLine, ckInfo, ckStat } from './status.js';
import { ckCancelRep, ckPortLost } from './cancel.js';
import { cwApi, ckLevelQuery } from './host-api.js';
import { ckRestLines, ckStop } from './stop.js';
import { ckRunSerial } from './transport-serial.js';
import { CK_POLL_MS, ckHostWatch, ckRunHost } from './transport-host.js';

const CK_COM_RE = /^COM\d{1,3}$/;

function ckHasSerial() {
  return typeof navigator !== 'undefined' && !!navigator.serial;
}

// Which player runs follows the port connected when the run starts.
export function ckRun() {
  if (ckRunning) return;
  setCkReset(false); // nothing is playing that could be interrupted
  if (ckIsNative()) ckRunHost();
  else ckRunSerial();
}

export async function ckConnect() {
  try {
    const k = state.keyer;
    if (k.native && hasApi) {
      // A Web Serial port in use goes first, at rest: the host's port replaces it.
      await ckRelease();
      await ckConnectNative();
      return;
    }
    if (!ckHasSerial()) {
      ckStat('Web Serial findes ikke i denne browser. Brug Edge eller Chrome på en pc.');
      return;
    }
    // The chooser first: cancelling it leaves the port in use as it was.
    let port;
    try {
      port = await navigator.serial.requestPort();
    } catch (e) {
      ckInfo();
      ckStat(e && e.name === 'NotFoundError' ? 'Ingen port valgt.' : 'Kunne ikke åbne porten (er den i brug i et andet program?).');
      return;
    }
    await ckRelease();
    try {
      await ckOpen(port);
      ckStat('Port forbundet. Tastelinje: ' + k.line + '.');
    } catch (e) {
      setCkPort(null);
      ckInfo();
      ckStat('Kunne ikke åbne porten (er den i brug i et andet program?).');
      ckDiagLine('Browserens svar: ' + (e && e.message ? e.message : String(e)), true);
    }
  } catch (e) {
    console.error(e);
  }
}

export async function ckConnectNative() {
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
    ckStat('Kunne ikke åbne ' + name + ' (er den i brug i et andet program, fx TUCNAK?).');
    ckDiagLine('Programmets svar: ' + (text.trim() || 'HTTP ' + reply.status), true);
    return;
  }
  setCkPort({ native: true, name, setSignals() { return Promise.resolve(); }, close() { return cwApi('cw-close'); } });
  ckHostWatch();
  ckInfo();
  ckStat('Forbundet til ' + name + ' via programmet (præcis timing). Tastelinje: ' + k.line + '.');
}

// Takes a Web Serial port into use with both lines at rest at once, the one the settings do not
// use included: a port opens with DTR and RTS asserted, which on the usual interface is PTT.
export async function ckOpen(port) {
  await port.open({ baudRate: 9600 });
  setCkPort(port);
  await ckRestLines();
  ckInfo();
}

// Closes the connected port, failures ignored, and forgets it.
async function ckForget() {
  const port = ckPort;
  setCkPort(null);
  if (!port) return;
  try {
    await port.close();
  } catch (e) { /* already gone */ }
}

// Lines at rest before the port goes: the run is stopped and its end awaited, then both lines
// are set to their resting levels, and only then is the port closed.
export async function ckDisconnect() {
  await ckRelease();
  ckStat('Port afbrudt.');
  ckInfo();
}

// The port in use is given up safely, whichever transport it is: sending stops, the run ends,
// both lines rest, and only then is the port closed. Before every new connection too, so that
// no port is left open (and perhaps keyed) behind the one that replaces it.
async function ckRelease() {
  if (ckBusy()) ckStop();
  await ckRunOver();
  if (!ckPort) return;
  await ckRestLines();
  await ckForget();
}

// Resolves when no player runs.
async function ckRunOver() {
  while (ckRunning) await new Promise((resolve) => setTimeout(resolve, CK_POLL_MS));
}

// The host has gone, and the port it had open with it: the player stops and the keyer forgets
// that port without asking the host to close it. The host's return connects it again.
export function ckHostGone() {
  if (!ckIsNative()) return;
  ckPortLost('Programmet svarer ikke. Porten forbindes igen, når det svarer.');
}

// Leaving the page: nothing can be awaited any more. The host sets its lines to rest before it
// closes the port; a Web Serial port is asked for rest and closed by the browser.
export function ckLeave() {
  ckCancelRep();
  ckQueue.length = 0;
  if (ckIsNative()) {
    cwApi('cw-close', undefined, true).catch(() => {});
  } else if (ckPort) {
    ckRestLines().catch(() => {});
  }
}

// After the presence probe found the host: connect through it unless a port is connected.
export function ckAutoConnect() {
  const k = state.keyer;
  if (ckPort || !k.native || !String(k.com || '').trim()) return;
  ckConnectNative().catch((e) => console.error(e));
}

// At start-up: a port the operator granted before is opened at once; an unplugged one is forgotten.
export function ckSerialAuto() {
  if (!ckHasSerial()) {
    ckStat('Web Serial findes ikke her. Brug Edge eller Chrome på pc for at taste radioen.');
    return;
  }
  navigator.serial.addEventListener('disconnect', guarded((e) => {
    // Another device going away leaves the connected port (or the host's) alone.
    const gone = e && e.target;
    if (gone && gone !== navigator.serial && gone !== ckPort) return;
    if (ckIsNative()) return; // the host's port is not a Web Serial one
    ckPortLost('Porten blev afbrudt.');
  }));
  ckSerialGranted().catch(() => { /* left for the operator to connect */ });
}

// A granted port is opened only when keying goes through Web Serial: with the host chosen and
// present, the host's port is the one in use, and a Web Serial port opened beside it would stay
// open (with its lines as the driver left them) for the whole session.
async function ckSerialGranted() {
  if (state.keyer.native) await hostProbed;
  if (state.keyer.native && hasApi) return;
  const ports = await navigator.serial.getPorts();
  if (!ports || !ports.length || ckPort) return;
  await ckOpen(ports[0]);
  ckStat('Port forbundet automatisk.');
}

