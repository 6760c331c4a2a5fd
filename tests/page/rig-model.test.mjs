// The rig unit against random operator sequences: radio readings (out of every band, 0 Hz and
// below 500 Hz among them), rigctld's errors, frequencies committed changed and unchanged, Alt+B,
// Alt+M, the band and mode lists, and edits of earlier QSOs changing their frequency, band and
// mode. What must hold after every step: the radio is tuned only by an operator's commit outside
// an edit, and only to what the operator chose; an edit leaves the entry line's band, mode and
// frequency as they were; a reading outside every band is never stored; the operator reads no
// host text. /api/rig is answered by a stand-in radio in this process that records every setting
// sent, and the page's clock stands still, so the poll runs only when a step asks for it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { ORIGIN, launchBrowser, qso, startHost, stateText } from '../support/harness.mjs';

// Generated sequences per property, each of up to MAX_STEPS steps; RIG_MODEL_RUNS searches deeper.
const RUNS = Number(process.env.RIG_MODEL_RUNS) || 50;
const MAX_STEPS = 14;

const SEED = stateText({
  band: '2m', mode: 'SSB', freqs: { '70cm': '432.150' },
  rig: { on: true, host: '127.0.0.1', port: 4532, xv: {} },
  qsos: [
    qso('OZ1AAA', { band: '2m', mode: 'SSB', freq: '144.390', time: '190000' }),
    qso('SM7BBB', { band: '70cm', mode: 'CW', freq: '432.050', time: '185000' }),
    qso('LA8CCC', { band: '23cm', mode: 'FT8', freq: '1296.170', time: '184000' }),
  ],
});

let host;
let browser;
let page;
// The radio behind the stand-in rigctld, the settings that reached it, and the next poll's error.
const radio = { hz: 144300000, mode: 'USB', sets: [], error: null };

before(async () => {
  host = await startHost({ env: { KORDEL_IDLE_SECONDS: '3600' } }); // the paused clock sends no heartbeat
  browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await context.clock.install();
  await context.clock.pauseAt(new Date('2026-12-16T19:05:30Z'));
  // Each run starts from the same stored state, written before the page's own scripts run.
  await context.addInitScript(() => {
    const seed = sessionStorage.getItem('rig-model-seed');
    if (seed === null) return;
    sessionStorage.removeItem('rig-model-seed');
    localStorage.clear();
    localStorage.setItem('kordel-light-v1', seed);
  });
  page = await context.newPage();
  page.pageErrors = [];
  page.on('pageerror', (e) => page.pageErrors.push(e));
  await page.route(/\/api\/rig\?/, (route) => {
    const q = new URL(route.request().url()).searchParams;
    if (q.has('freq')) radio.sets.push('freq=' + q.get('freq'));
    if (q.has('mode')) radio.sets.push('mode=' + q.get('mode'));
    if (radio.error && !q.has('freq') && !q.has('mode')) {
      const [status, body] = radio.error;
      radio.error = null;
      return route.fulfill({ status, contentType: 'text/plain; charset=utf-8', body: body + '\n' });
    }
    if (q.has('freq')) radio.hz = Number(q.get('freq'));
    if (q.has('mode')) radio.mode = q.get('mode');
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ freq: radio.hz, mode: radio.mode, passband: 0 }) });
  });
  await page.goto(ORIGIN + '/');
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

// Waits, without the page's timers (they stand still), until no request to the rig route is
// under way; then gives the entry line, the active band, mode and frequencies, and the messages.
function look() {
  return page.evaluate(async () => {
    const turn = () => new Promise((resolve) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => resolve();
      c.port2.postMessage(0);
    });
    for (let i = 0; !(typeof kordel.rigBusy !== 'undefined' && kordel.hasApi && !kordel.rigBusy && !kordel.rigTuning); i++) {
      if (i > 2e6) throw new Error('a request to the rig route never ended');
      await turn();
    }
    return {
      band: kordel.selBand(), mode: kordel.selMode(), freq: document.getElementById('freq').value, editing: kordel.editId !== null,
      state: { band: kordel.state.band, mode: kordel.state.mode, freqs: { ...kordel.state.freqs } },
      msgs: [...document.querySelectorAll('#msgs > div')].map((d) => d.textContent.slice(6)),
      card: document.getElementById('rig_msg').textContent,
    };
  });
}

async function fresh() {
  Object.assign(radio, { hz: 144300000, mode: 'USB', sets: [], error: null });
  await page.evaluate((seed) => sessionStorage.setItem('rig-model-seed', seed), SEED);
  await page.reload();
  await look();
  radio.sets = []; // the first reading after the start only follows the radio
}

const BAND_LIMITS = {
  '160m': [1.8, 2], '80m': [3.5, 4], '60m': [5.25, 5.45], '40m': [7, 7.3], '30m': [10.1, 10.15], '20m': [14, 14.35],
  '17m': [18.068, 18.168], '15m': [21, 21.45], '12m': [24.89, 24.99], '10m': [28, 29.7], '6m': [50, 54], '4m': [70, 70.5],
  '2m': [144, 146], '70cm': [430, 440], '23cm': [1240, 1300], '13cm': [2300, 2450], '9cm': [3300, 3500],
  '6cm': [5650, 5850], '3cm': [10000, 10500], '1.2cm': [24000, 24250],
};
const VHF = ['6m', '4m', '2m', '70cm', '23cm', '13cm', '9cm', '6cm', '3cm', '1.2cm'];

function mhzOf(text) {
  const t = String(text).trim().replace(',', '.');
  return /^\d+(\.\d*)?$/.test(t) ? parseFloat(t) : NaN;
}
function bandOf(text) {
  const mhz = mhzOf(text);
  return Object.keys(BAND_LIMITS).find((b) => mhz >= BAND_LIMITS[b][0] && mhz <= BAND_LIMITS[b][1]) || '';
}
// What the radio is told for a frequency the operator chose (no transverter in these runs).
function freqSet(text) {
  const mhz = mhzOf(text);
  return mhz > 0 ? ['freq=' + Math.round(mhz * 1e6)] : [];
}
// rigctld's mode for an entry mode: SSB is lower sideband below 10 MHz, except on 60 m.
function modeSet(mode, freqText) {
  const mhz = mhzOf(freqText);
  const rig = mode === 'SSB' ? (mhz < 10 && bandOf(freqText) !== '60m' ? 'LSB' : 'USB') : { CW: 'CW', DIGI: 'PKTUSB', FM: 'FM', AM: 'AM' }[mode];
  return rig ? ['mode=' + rig] : [];
}

// Runs one step and checks what must hold after any step; `expect` gives the settings the step
// may send, from the entry line before and after it.
async function step(m, act, expect) {
  const before = await look();
  const sent = radio.sets.length;
  await act();
  const now = await look();
  const got = radio.sets.slice(sent);
  if (m.edit || now.editing) {
    assert.deepEqual(got, [], 'an edit sends nothing to the radio');
    assert.deepEqual(now.state, m.edit ? m.edit.state : before.state, 'an edit leaves the entry line\'s band, mode and frequencies alone');
  } else {
    assert.deepEqual(got, expect ? expect(before, now) : [], 'the radio is tuned only to what the operator chose');
  }
  for (const msg of now.msgs) assert.doesNotMatch(msg, /refused|timeout|unreachable|bad (answer|reply)/, 'the host\'s own text stays off the message line');
  assert.deepEqual(page.pageErrors, []);
  return { before, now };
}

class Reading {
  constructor(hz, mode) { Object.assign(this, { hz, mode }); }
  check() { return true; }
  async run(m) {
    const { before, now } = await step(m, async () => {
      radio.hz = this.hz;
      radio.mode = this.mode;
      await page.evaluate(() => kordel.rigPoll());
    });
    const text = String(Math.round(this.hz / 1000) / 1000);
    if (this.hz < 500) assert.match(now.card, /^Radioen melder frekvensen \d+ Hz .*Den bruges ikke/, 'the operator is told');
    if (this.hz < 500 || !bandOf(text)) {
      assert.equal(now.freq, before.freq, 'a reading outside every band or below 500 Hz stays off the entry line');
      assert.deepEqual(now.state.freqs, before.state.freqs, 'and is never stored as a band\'s frequency');
    } else if (now.freq !== before.freq) {
      assert.equal(mhzOf(now.freq), mhzOf(text), 'the entry line moves only to the radio\'s reading');
    }
  }
  toString() { return `Reading(${this.hz}, '${this.mode}')`; }
}

class RigError {
  constructor(status, body) { Object.assign(this, { status, body }); }
  check() { return true; }
  async run(m) {
    const { before, now } = await step(m, async () => {
      radio.error = [this.status, this.body];
      await page.evaluate(() => kordel.rigPoll());
    });
    assert.deepEqual([now.band, now.mode, now.freq], [before.band, before.mode, before.freq], 'a failing rigctld moves nothing');
  }
  toString() { return `RigError(${this.status}, '${this.body}')`; }
}

// The operator types a frequency and commits it with Enter or by leaving the field with Tab.
class TypeFreq {
  constructor(text, key) { Object.assign(this, { text, key }); }
  check() { return true; }
  async run(m) {
    await step(m, async () => {
      await page.focus('#freq');
      await page.keyboard.press('End');
      await page.keyboard.press('Shift+Home');
      if (this.text) await page.keyboard.type(this.text);
      else await page.keyboard.press('Delete');
      await page.keyboard.press(this.key);
    }, (before) => (this.text.trim() === before.freq.trim() ? [] : freqSet(this.text)));
  }
  toString() { return `TypeFreq('${this.text}', '${this.key}')`; }
}

// Enter in the frequency field, or leaving it, without changing its text.
class FreqUnchanged {
  constructor(key) { this.key = key; }
  check() { return true; }
  async run(m) {
    await step(m, async () => {
      await page.focus('#freq');
      await page.keyboard.press(this.key);
    });
  }
  toString() { return `FreqUnchanged('${this.key}')`; }
}

function bandExpect(before, now) {
  if (now.state.band === before.state.band) return [];
  return bandOf(now.freq) === now.band ? freqSet(now.freq) : [];
}

function modeExpect(before, now) {
  return now.state.mode === before.state.mode ? [] : modeSet(now.mode, now.freq);
}

class AltKey {
  constructor(letter, back) { Object.assign(this, { letter, back }); }
  check() { return true; }
  async run(m) {
    const { before, now } = await step(m, () => page.keyboard.press((this.back ? 'Alt+Shift+' : 'Alt+') + this.letter),
      this.letter === 'B' ? bandExpect : modeExpect);
    if (this.letter === 'B') {
      const i = VHF.indexOf(before.band);
      assert.equal(now.band, i < 0 ? '6m' : VHF[(i + (this.back ? -1 : 1) + VHF.length) % VHF.length]);
    }
  }
  toString() { return `AltKey('${this.letter}', ${this.back})`; }
}

class ChooseBand {
  constructor(band) { this.band = band; }
  check() { return true; }
  async run(m) {
    await step(m, () => page.selectOption('#band', this.band), bandExpect);
  }
  toString() { return `ChooseBand('${this.band}')`; }
}

class ChooseMode {
  constructor(mode) { this.mode = mode; }
  check() { return true; }
  async run(m) {
    const offered = await page.evaluate((mode) => [...document.getElementById('mode').options].some((o) => o.value === mode), this.mode);
    if (!offered) return;
    await step(m, () => page.selectOption('#mode', this.mode), modeExpect);
  }
  toString() { return `ChooseMode('${this.mode}')`; }
}

// An earlier QSO opened for editing, as "Ret" on its row does.
class StartEdit {
  constructor(index) { this.index = index; }
  check() { return true; }
  async run(m) {
    const before = await look();
    await step(m, () => page.evaluate((i) => kordel.startEdit(kordel.state.qsos[i % kordel.state.qsos.length]), this.index));
    if (!m.edit) m.edit = before;
  }
  toString() { return `StartEdit(${this.index})`; }
}

class EndEdit {
  constructor(how) { this.how = how; }
  check(m) { return !!m.edit; }
  async run(m) {
    const { now } = await step(m, async () => {
      if (this.how === 'save') await page.press('#call', 'Enter');
      else if (this.how === 'cancel') await page.click('#cancelEdit');
      else await page.keyboard.press('Escape');
    });
    assert.equal(now.editing, false);
    assert.deepEqual([now.band, now.mode, now.freq], [m.edit.band, m.edit.mode, m.edit.freq], 'the entry line is back as it was before the edit');
    m.edit = null;
  }
  toString() { return `EndEdit('${this.how}')`; }
}

const kHz = (lo, hi) => fc.integer({ min: lo, max: hi }).map((k) => (k / 1000).toFixed(3));
const freqText = fc.oneof(
  kHz(144000, 146000), kHz(430000, 440000),
  fc.constantFrom('144.300', '144,310', '1296.2', '50.15', '7.074', '5.357', '3.573', '146.5', '500', 'abc', ''),
);
const readingHz = fc.oneof(
  fc.integer({ min: 144000, max: 146000 }).map((k) => k * 1000),
  fc.constantFrom(432200000, 1296200000, 50150000, 7074000, 5357000, 146500000, 500000000, 12000000, 0, 1, 499, 500),
);
const commands = [
  fc.tuple(readingHz, fc.constantFrom('USB', 'LSB', 'CW', 'PKTUSB', 'FM', 'AM', 'WFM', 'D-STAR', 'NXDN-N', '')).map(([hz, mode]) => new Reading(hz, mode)),
  fc.constantFrom([502, 'timeout'], [502, 'refused -5'], [502, 'unreachable: Connection refused'], [502, 'bad answer'], [400, 'bad host'])
    .map(([status, body]) => new RigError(status, body)),
  fc.tuple(freqText, fc.constantFrom('Enter', 'Tab')).map(([text, key]) => new TypeFreq(text, key)),
  fc.constantFrom('Enter', 'Tab').map((key) => new FreqUnchanged(key)),
  fc.tuple(fc.constantFrom('B', 'M'), fc.boolean()).map(([letter, back]) => new AltKey(letter, back)),
  fc.constantFrom('2m', '70cm', '23cm', '6m', '40m', '60m').map((band) => new ChooseBand(band)),
  fc.constantFrom('SSB', 'CW', 'DIGI', 'FM').map((mode) => new ChooseMode(mode)),
  fc.nat(2).map((i) => new StartEdit(i)),
  fc.constantFrom('esc', 'cancel', 'save').map((how) => new EndEdit(how)),
];

async function play(cmds) {
  await fresh();
  await fc.asyncModelRun(() => ({ model: { edit: null }, real: {} }), cmds);
}

// Sequences that once failed, each shrunk to its shortest story.
const ONCE_FAILED = [
  [new FreqUnchanged('Enter')], // Enter on an unchanged frequency tuned the radio
  [new TypeFreq('144.000', 'Enter'), new StartEdit(0)], // an edit opened from the frequency field sent the QSO's frequency
  [new StartEdit(0), new AltKey('B', false)], // Alt+B in an edit tuned the radio and moved the entry line
  [new StartEdit(0), new ChooseBand('23cm')], // so did the band list
  [new RigError(502, 'timeout')], // the host's own text on the message line
  [new Reading(146500000, 'USB')], // a reading outside every band became the band's frequency
  [new ChooseBand('60m'), new AltKey('M', false), new AltKey('M', true)], // SSB on 60 m went out as LSB
];

describe('the radio is tuned only by the operator', () => {
  test('sequences that once failed', async () => {
    for (const cmds of ONCE_FAILED) await play(cmds);
  });

  test(`random sequences of readings, errors, commits, keys and edits (${RUNS} runs)`, async () => {
    await fc.assert(fc.asyncProperty(fc.commands(commands, { maxCommands: MAX_STEPS }), play), { numRuns: RUNS });
  });
});
