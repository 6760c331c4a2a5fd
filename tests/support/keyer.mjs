// Keyer test support: an independent Morse timing model to compare the page's lists with, a fake
// Web Serial port that records every signal change with its time, and /dev/ttyS0 helpers.
import { spawn } from 'node:child_process';
import fs from 'node:fs';

const CODES = {
  A: '.-', B: '-...', C: '-.-.', D: '-..', E: '.', F: '..-.', G: '--.', H: '....', I: '..', J: '.---', K: '-.-', L: '.-..',
  M: '--', N: '-.', O: '---', P: '.--.', Q: '--.-', R: '.-.', S: '...', T: '-', U: '..-', V: '...-', W: '.--', X: '-..-',
  Y: '-.--', Z: '--..', 0: '-----', 1: '.----', 2: '..---', 3: '...--', 4: '....-', 5: '.....', 6: '-....', 7: '--...',
  8: '---..', 9: '----.',
};

// The key event list for plain letters, digits and blanks at weight 50, key on DTR and PTT on RTS,
// nothing inverted, counted element by element: each element and each gap is one event, a gap
// after a gap included (the host skips those), up to the last element; then key up and PTT off.
export function plainEvents(text, { wpm, cgap, wgap, lead, tail }) {
  const dot = 1200 / wpm;
  const stretches = []; // [key down, length in dots]
  for (const ch of text) {
    if (ch === ' ') {
      if (stretches.length) stretches.push([false, Math.max(0, wgap - cgap)]);
      continue;
    }
    for (const el of CODES[ch]) stretches.push([true, el === '-' ? 3 : 1], [false, 1]);
    stretches.push([false, cgap - 1]);
  }
  const last = stretches.map(([on]) => on).lastIndexOf(true);
  const out = [{ t: 0, d: 0, r: 1 }];
  let t = lead;
  for (const [on, dots] of stretches.slice(0, last + 1)) {
    out.push({ t, d: on ? 1 : 0, r: 1 });
    t += dots * dot;
  }
  out.push({ t, d: 0, r: 1 }, { t: t + tail, d: 0, r: 0 });
  return out;
}

// Only the changes of level: what a port (or an ear) can tell apart.
export function changes(events) {
  const out = [];
  for (const e of events) {
    const last = out[out.length - 1];
    if (!last || last.d !== e.d || last.r !== e.r) out.push({ t: e.t, d: e.d, r: e.r });
  }
  return out;
}

export function assertNear(actual, expected, eps, what) {
  if (!(Math.abs(actual - expected) <= eps)) throw new Error(`${what}: ${actual} is not within ${eps} of ${expected}`);
}

// Installed with page.addInitScript before the page's own scripts run. window.fakeSerial.rec
// holds { t, d, r } after every setSignals call, t from performance.now(); `granted` says whether
// the page finds the port among the granted ones at start.
export function fakeSerialScript({ granted = true } = {}) {
  return [({ granted }) => {
    const rec = [];
    const lines = { d: null, r: null };
    class FakePort extends EventTarget {
      constructor() {
        super();
        this.opened = false;
        this.gone = false;
        this.delay = 0;
      }
      async open(options) {
        if (this.gone) throw new DOMException('The device has been lost.', 'NetworkError');
        this.opened = true;
        this.baudRate = options.baudRate;
      }
      async close() {
        this.opened = false;
        this.closedAt = performance.now();
      }
      async setSignals(s) {
        const t = performance.now();
        if (this.gone || !this.opened) throw new DOMException('The port is closed.', 'InvalidStateError');
        if ('dataTerminalReady' in s) lines.d = s.dataTerminalReady ? 1 : 0;
        if ('requestToSend' in s) lines.r = s.requestToSend ? 1 : 0;
        rec.push({ t, d: lines.d, r: lines.r, sig: { ...s } });
        if (this.delay) await new Promise((r) => setTimeout(r, this.delay));
      }
    }
    const port = new FakePort();
    const serial = new EventTarget();
    serial.granted = granted;
    serial.cancel = false;
    serial.getPorts = async () => (serial.granted ? [port] : []);
    serial.requestPort = async () => {
      if (serial.cancel) throw new DOMException('No port selected by the user.', 'NotFoundError');
      return port;
    };
    Object.defineProperty(navigator, 'serial', { value: serial, configurable: true });
    window.fakeSerial = {
      port, serial, rec,
      unplug() {
        port.gone = true;
        const e = new Event('disconnect');
        Object.defineProperty(e, 'target', { value: port });
        serial.dispatchEvent(e);
      },
    };
  }, { granted }];
}

// ---- /dev/ttyS0 ----

export function ttyUsable() {
  try {
    fs.accessSync('/dev/ttyS0', fs.constants.R_OK | fs.constants.W_OK);
    return ttyLines() !== '';
  } catch (e) {
    return false;
  }
}

// "DTR" and "RTS" as the serial driver reports them for ttyS0, e.g. "DTR-", "-RTS", "--".
export function ttyLines() {
  let text = '';
  try {
    text = fs.readFileSync('/proc/tty/driver/serial', 'utf8');
  } catch (e) {
    return '';
  }
  const line = text.split('\n').find((l) => l.startsWith('0:'));
  if (!line) return '';
  return (/[| ]DTR/.test(line) ? 'DTR' : '-') + (/[| ]RTS/.test(line) ? 'RTS' : '-');
}

// Host tests and benchmarks on this machine take turns on the one port through this lock.
export function lockTty() {
  const child = spawn('flock', ['/tmp/kordel-ttyS0.lock', 'sh', '-c', 'echo locked; exec cat'], { stdio: ['pipe', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', () => resolve(() => child.stdin.end()));
  });
}
