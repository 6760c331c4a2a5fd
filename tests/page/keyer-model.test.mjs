// The keyer through Web Serial against a model, with fast-check: random sequences of what the
// operator does (macros, queued text, speed keys, Esc with the suggestion box open or shut, mode
// changes, disconnecting and connecting again, unplugging, new line settings) drive one page on a
// fake port and a fake clock, and every run is checked against what must always hold:
// - after every stop both lines are at rest at once, and nothing is keyed until the next sending;
// - no element or gap is shorter than its length (1 ms less at most: the player arms its timers
//   1 ms early, since a browser's fire late), and an element is exactly a dot or a dash;
// - PTT comes its lead before the first element and goes its tail after the last;
// - in the end the run is over and both lines are at rest.
// The texts use E and T only (one element per character) with a character gap of three dots, so
// every key-up inside a run is at least three dots long.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { fileUrl, launchBrowser, openPage, stateText } from '../support/harness.mjs';
import { fakeSerialScript } from '../support/keyer.mjs';

const RUNS = 150;
// Early arming: a change may come this much before its time.
const EARLY = 1;

const MACROS = ['E T', 'TE ET', 'EEE', 'TTT', 'T %T0,3 %G', 'E', 'T', 'ET', 'TE'];
const BASE = {
  wpm: 30, wmin: 20, wmax: 60, cgap: 3, wgap: 7, weight: 50, lead: 30, tail: 40, line: 'DTR', inv: false,
  ptt: 'RTS', pinv: false, native: false, rep: 0.3,
  macros: MACROS.map((t, i) => ({ n: 'M' + i, t })),
};
const LOCATORS = ['OZ1A JO65AA 20240101', 'OZ1B JO65AB 20240101', 'SM7A JO60AA 20240101'].join('\r\n');

let browser;
let page;
before(async () => {
  browser = await launchBrowser();
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await ctx.addInitScript(...fakeSerialScript({ granted: true }));
  await ctx.clock.install({ time: 1e12 });
  page = await openPage(browser, { url: fileUrl(), context: ctx, storage: stateText({ mode: 'CW', band: '2m', keyer: BASE }) });
  await page.clock.pauseAt(1e12 + 3600e3);
  await page.clock.runFor(200);
  await page.setInputFiles('#cwfile', { name: 'CW.txt', mimeType: 'text/plain', buffer: Buffer.from(LOCATORS) });
  for (let i = 0; i < 50 && !(await page.evaluate(() => kordel.cw.lines.length)); i++) await page.clock.runFor(100);
  assert.ok(await page.evaluate(() => kordel.ckPort === fakeSerial.port), 'the granted port is open');
});
after(async () => { await browser?.close(); });

// ---- the model's view of the lines ----

function pttUsed(k) {
  return k.ptt !== 'NONE' && k.ptt !== k.line && k.line !== 'BEGGE';
}

function rest(k) {
  const key = k.inv ? 1 : 0;
  const lv = { d: k.line === 'RTS' ? 0 : key, r: k.line === 'DTR' ? 0 : key };
  if (pttUsed(k)) lv[k.ptt === 'DTR' ? 'd' : 'r'] = k.pinv ? 1 : 0;
  return lv;
}

const keyDown = (x, k) => ((k.line === 'RTS' ? x.r : x.d) === 1) !== k.inv;
const pttOn = (x, k) => pttUsed(k) && ((k.ptt === 'DTR' ? x.d : x.r) === 1) !== k.pinv;

// ---- the page ----

const rec = () => page.evaluate(() => fakeSerial.rec.map(({ t, d, r }) => ({ t, d, r })));
const at = () => page.evaluate(() => fakeSerial.rec.length);

// Each run starts from the same page state: nothing sending, the port open, the base settings,
// mode CW, the focus in the call field, and an empty record.
async function reset() {
  await page.evaluate(() => { kordel.ckStop(); kordel.sgHide(); document.getElementById('loc').value = ''; });
  await page.clock.runFor(300);
  await page.evaluate((k) => {
    fakeSerial.port.gone = false;
    kordel.state.keyer = JSON.parse(JSON.stringify(k));
    kordel.ckFillFields();
    if (kordel.state.mode !== 'CW') { document.getElementById('mode').value = 'CW'; kordel.modeChanged(); }
    kordel.ckConnect();
  }, BASE);
  await page.clock.runFor(100);
  await page.focus('#call');
  await page.evaluate(() => { fakeSerial.rec.length = 0; kordel.setText('ck_stat', ''); });
}

// What the page said and did during one run, in order: { i: index into the record when the
// command began, kind, k: the settings after it, wpm }.
class Run {
  constructor() {
    this.log = [];
    this.k = { ...BASE };
    this.connected = true;
  }
  note(i, kind, extra = {}) {
    this.log.push({ i, kind, k: { ...this.k }, ...extra });
  }
}

// ---- the commands ----

class Macro {
  constructor(n) { this.n = n; }
  check() { return true; }
  async run(m, run) {
    run.note(await at(), 'send', { cut: true });
    await page.keyboard.press('F' + (4 + this.n));
  }
  toString() { return `F${4 + this.n}`; }
}

class Queue {
  constructor(text) { this.text = text; }
  check() { return true; }
  async run(m, run) {
    run.note(await at(), 'send', { cut: false });
    await page.evaluate((t) => kordel.ckSend(t, true), this.text);
  }
  toString() { return `queue ${this.text}`; }
}

class Speed {
  constructor(up) { this.up = up; }
  check() { return true; }
  async run(m, run) {
    await page.focus('#call');
    await page.keyboard.press(this.up ? 'PageUp' : 'PageDown');
    run.k.wpm = await page.evaluate(() => kordel.state.keyer.wpm);
    run.note(await at(), 'speed');
  }
  toString() { return this.up ? 'PgUp' : 'PgDn'; }
}

// Esc, in the call field or in the locator field with its suggestion box open: the box closes
// with the same press.
class Esc {
  constructor(box) { this.box = box; }
  check() { return true; }
  async run(m, run) {
    if (this.box) {
      await page.evaluate(() => document.getElementById('loc').blur());
      await page.focus('#loc');
      await page.keyboard.type('JO');
      assert.equal(await page.evaluate(() => document.getElementById('sugg').hidden), false, 'the suggestion box is open');
    } else {
      await page.focus('#call');
    }
    const busy = await page.evaluate(() => kordel.ckBusy());
    run.note(await at(), busy ? 'stop' : 'esc');
    await page.keyboard.press('Escape');
    if (this.box) assert.equal(await page.evaluate(() => document.getElementById('sugg').hidden), true, 'the box closed on the same Esc');
    await page.evaluate(() => { document.getElementById('loc').value = ''; });
    await page.focus('#call');
  }
  toString() { return this.box ? 'Esc in the box' : 'Esc'; }
}

class Mode {
  constructor(how) { this.how = how; }
  check() { return true; }
  async run(m, run) {
    const busy = await page.evaluate(() => kordel.ckBusy());
    const i = await at();
    if (this.how === 'altm') await page.keyboard.press('Alt+M');
    else await page.evaluate((v) => { document.getElementById('mode').value = v; kordel.modeChanged(); }, this.how);
    const mode = await page.evaluate(() => kordel.state.mode);
    run.note(i, busy && mode !== 'CW' ? 'stop' : 'mode');
  }
  toString() { return this.how === 'altm' ? 'Alt+M' : `mode ${this.how}`; }
}

class Disconnect {
  check() { return true; }
  async run(m, run) {
    const i = await at();
    await page.evaluate(() => { kordel.ckDisconnect(); });
    run.note(i, 'stop');
    await page.clock.runFor(100);
    run.connected = false;
    run.note(await at(), 'gone');
  }
  toString() { return 'Afbryd'; }
}

class Unplug {
  check() { return true; }
  async run(m, run) {
    run.note(await at(), 'gone');
    await page.evaluate(() => fakeSerial.unplug());
    run.connected = false;
  }
  toString() { return 'unplug'; }
}

class Connect {
  check() { return true; }
  async run(m, run) {
    // Connecting again releases the port in use first: a stop when something was sending.
    const busy = await page.evaluate(() => kordel.ckBusy());
    run.note(await at(), busy && run.connected ? 'stop' : 'connect');
    await page.evaluate(() => { fakeSerial.port.gone = false; kordel.ckConnect(); });
    await page.clock.runFor(50);
    run.connected = true;
    run.note(await at(), 'connect');
  }
  toString() { return 'Forbind port'; }
}

// A new wiring through the card's fields, as the operator changes them.
class Lines {
  constructor(id, value) { this.id = id; this.value = value; }
  check() { return true; }
  async run(m, run) {
    const busy = await page.evaluate(() => kordel.ckBusy());
    const i = await at();
    await page.evaluate(([id, value]) => {
      const el = document.getElementById(id);
      if (el.type === 'checkbox') el.checked = value; else el.value = value;
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, [this.id, this.value]);
    const member = { ck_line: 'line', ck_inv: 'inv', ck_ptt: 'ptt', ck_pinv: 'pinv' }[this.id];
    run.k[member] = this.value;
    // Resting the lines with the new wiring is a stop whether or not anything was sending.
    run.note(i, 'stop');
    await page.clock.runFor(0);
  }
  toString() { return `${this.id}=${this.value}`; }
}

class Wait {
  constructor(ms) { this.ms = ms; }
  check() { return true; }
  async run() { await page.clock.runFor(this.ms); }
  toString() { return `wait ${this.ms}`; }
}

const commands = [
  fc.integer({ min: 0, max: 6 }).map((n) => new Macro(n)),
  fc.constantFrom('E', 'T', 'TE ET').map((t) => new Queue(t)),
  fc.boolean().map((up) => new Speed(up)),
  fc.boolean().map((box) => new Esc(box)),
  fc.constantFrom('altm', 'SSB', 'CW').map((how) => new Mode(how)),
  fc.constant(new Disconnect()),
  fc.constant(new Unplug()),
  fc.constant(new Connect()),
  fc.constantFrom(['ck_inv', true], ['ck_inv', false], ['ck_ptt', 'NONE'], ['ck_ptt', 'RTS'], ['ck_ptt', 'DTR'],
    ['ck_line', 'RTS'], ['ck_line', 'DTR'], ['ck_pinv', true]).map(([id, v]) => new Lines(id, v)),
  fc.integer({ min: 0, max: 400 }).map((ms) => new Wait(ms)),
  fc.integer({ min: 0, max: 400 }).map((ms) => new Wait(ms)),
];

// ---- the checks ----

// The record cut into stretches between the commands' indexes, each with the settings in force.
function settingsAt(log, i) {
  let k = BASE;
  for (const e of log) if (e.i <= i) k = e.k;
  return k;
}

// Whether the port was there when change i was asked.
function connectedAt(log, i) {
  let on = true;
  for (const e of log) if (e.i <= i && (e.kind === 'gone' || e.kind === 'connect')) on = e.kind === 'connect';
  return on;
}

// After every stop, up to the next sending: every change is the resting levels, and the lines
// are at rest at once (when the port is there to take them).
function checkStops(log, r) {
  log.forEach((e, n) => {
    if (e.kind !== 'stop') return;
    const next = log.slice(n + 1).find((x) => x.kind === 'send' || x.kind === 'connect');
    const end = next ? next.i : r.length;
    const want = rest(e.k);
    for (let i = e.i; i < end; i++) {
      const k = settingsAt(log, i);
      assert.deepEqual({ d: r[i].d, r: r[i].r }, rest(k), `change ${i} after the stop at ${e.i} is not at rest`);
    }
    const after = log[n + 1];
    const settled = after ? after.i : r.length;
    const last = r[settled - 1];
    if (last && connectedAt(log, e.i) && !log.some((x) => x.kind === 'gone' && x.i >= e.i && x.i <= settled)) {
      assert.deepEqual({ d: last.d, r: last.r }, want, `the lines are not at rest right after the stop at ${e.i}`);
    }
  });
}

// Nothing reaches a port that is gone, until it is connected again.
function checkGone(log, r) {
  log.forEach((e, n) => {
    if (e.kind !== 'gone') return;
    const next = log.slice(n + 1).find((x) => x.kind === 'connect');
    const end = next ? next.i : r.length;
    assert.equal(end - e.i, 0, `changes after the port went at ${e.i}`);
  });
}

// Element and gap lengths, PTT lead and tail.
function checkLengths(log, r) {
  const cutBetween = (a, b) => log.some((e) => e.i > a && e.i <= b && (e.kind === 'stop' || e.kind === 'gone' || e.kind === 'lines' || e.kind === 'connect' || (e.kind === 'send' && e.cut)));
  let downAt = -1; // index of the change that keyed the element now down
  let upAt = -1; // index of the change that ended the last element
  let pttAt = -1; // index of the change that raised PTT
  for (let i = 0; i < r.length; i++) {
    const k = settingsAt(log, i);
    const prevK = settingsAt(log, i - 1);
    const down = keyDown(r[i], k);
    const wasDown = i > 0 && keyDown(r[i - 1], prevK);
    const ptt = pttOn(r[i], k);
    const wasPtt = i > 0 && pttOn(r[i - 1], prevK);
    if (ptt && !wasPtt) pttAt = i;
    if (down && !wasDown) {
      if (upAt >= 0 && !cutBetween(upAt, i)) {
        const fastest = Math.max(...log.filter((e) => e.i <= i).map((e) => e.k.wpm), settingsAt(log, upAt).wpm);
        const gap = r[i].t - r[upAt].t;
        assert.ok(gap >= 3 * 1200 / fastest - EARLY, `gap of ${gap} ms before change ${i}: shorter than three dots at ${fastest} WPM`);
      }
      if (pttUsed(k) && pttAt >= 0 && (upAt < pttAt) && !cutBetween(pttAt, i)) {
        assert.ok(r[i].t - r[pttAt].t >= k.lead - EARLY, `PTT only ${r[i].t - r[pttAt].t} ms before the first element at ${i}`);
      }
      downAt = i;
    }
    if (!down && wasDown) {
      if (!cutBetween(downAt, i)) {
        const dot = 1200 / settingsAt(log, downAt).wpm;
        const len = r[i].t - r[downAt].t;
        assert.ok(Math.abs(len - dot) <= EARLY || Math.abs(len - 3 * dot) <= EARLY,
          `element ${downAt}..${i} of ${len} ms is neither a dot nor a dash of ${dot} ms`);
      }
      upAt = i;
    }
    // A stop rests the key and PTT in one change, noted just before that change.
    if (!ptt && wasPtt && upAt >= 0 && !cutBetween(upAt - 1, i) && pttUsed(prevK) && pttUsed(k)) {
      assert.ok(r[i].t - r[upAt].t >= k.tail - EARLY, `PTT off ${r[i].t - r[upAt].t} ms after the last element at ${i}`);
    }
  }
}

async function play(cmds) {
  await reset();
  const run = new Run();
  await fc.asyncModelRun(() => ({ model: {}, real: run }), cmds);
  // The end: a last Esc ends a repeat, and the run is let finish.
  const busy = await page.evaluate(() => kordel.ckBusy());
  run.note(await at(), busy ? 'stop' : 'esc');
  await page.keyboard.press('Escape');
  await page.clock.runFor(1500);
  const r = await rec();
  try {
    checkStops(run.log, r);
    checkGone(run.log, r);
    checkLengths(run.log, r);
  } catch (e) {
    // What fast-check prints with the shrunk sequence: the commands as the record saw them, and the record.
    e.message += '\ncommands: ' + JSON.stringify(run.log.map(({ i, kind, k }) => [i, kind, k.wpm])) +
      '\nrecord: ' + JSON.stringify(r.map(({ t, d, r }) => [t, d, r]));
    throw e;
  }
  const end = await page.evaluate(() => ({ running: kordel.ckRunning, queued: kordel.ckQueue.length }));
  assert.deepEqual(end, { running: false, queued: 0 });
  if (run.connected && r.length) assert.deepEqual({ d: r.at(-1).d, r: r.at(-1).r }, rest(run.k), 'at rest in the end');
  assert.deepEqual(page.pageErrors, []);
}

describe('the keyer on Web Serial against its model', () => {
  // Sequences that failed on the keyer before a stop rested both lines at once and before the
  // suggestion box let Esc stop sending. The first is as fast-check shrunk it (PTT held for its
  // tail after "Afbryd"). The other two aim at the owed gap: at 30 WPM with lead 30 and tail 40,
  // F9 keys one E from 30 to 70 ms and owes its character gap; "E" queued in the tail is taken
  // from the queue at 110 ms and waits out the owed gap until 230: Esc at 170 falls in that gap,
  // and the E must not be keyed at 230.
  const fixed = [
    [new Macro(0), new Disconnect()],
    [new Macro(5), new Wait(80), new Queue('E'), new Wait(90), new Esc(false)],
    [new Macro(5), new Wait(80), new Queue('E'), new Wait(90), new Esc(true)],
  ];
  for (const cmds of fixed) test(`fixed case: ${cmds.join(', ')}`, () => play(cmds));

  test(`random operator sequences (${RUNS} runs)`, async () => {
    await fc.assert(fc.asyncProperty(fc.commands(commands, { maxCommands: 14 }), play), { numRuns: RUNS, includeErrorInReport: true });
  });
});
