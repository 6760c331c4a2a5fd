// Rig control, end to end: Hamlib's dummy radio (rigctld -m 1) on a loopback port, driven with
// rigctl as an operator's radio would be turned, and the page following it through the real
// host; what the operator types going back to the radio; transverters; rigctld gone, answering
// garbage and back; the host gone and back. Requests to /api/rig are watched on their way out.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import net from 'node:net';
import { promisify } from 'node:util';
import { launchBrowser, messages, openPage, qso, sleep, startHost, stateText, tempDir, valueOf } from '../support/harness.mjs';

const run = promisify(execFile);
const WAIT = 5000; // the poll runs every 500 ms; this leaves room for a busy machine

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

// The dummy radio, listening on loopback only; resolves once it takes connections.
async function startRig(port) {
  const child = spawn('rigctld', ['-m', '1', '-T', '127.0.0.1', '-t', String(port)], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const end = Date.now() + WAIT;
  while (!(await accepts(port))) {
    if (child.exitCode !== null || Date.now() > end) throw new Error('rigctld did not start on port ' + port);
    await sleep(50);
  }
  return { async stop() { child.kill('SIGKILL'); await exited; } };
}

let rigPort;
let rig;
let dir;
let host;
let browser;
before(async () => {
  rigPort = await freePort();
  rig = await startRig(rigPort);
  dir = tempDir();
  host = await startHost({ dir });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.stop();
  await rig?.stop();
});

// rigctl on the same rigctld, as a digital-mode program sharing the radio would use it.
async function rigctl(...args) {
  const { stdout } = await run('rigctl', ['-m', '2', '-r', '127.0.0.1:' + rigPort, ...args]);
  return stdout.trim();
}

// Waits until rigctl's command reads want in its first line (m reads the mode, then the passband).
async function radioReads(cmd, want) {
  const end = Date.now() + WAIT;
  let got;
  while ((got = (await rigctl(cmd)).split('\n')[0]) !== want) {
    if (Date.now() > end) assert.fail(`rigctl ${cmd} reads ${got}, not ${want}`);
    await sleep(100);
  }
}

const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: WAIT });

const entryShows = (page, freq, band, mode) => until(page, ([f, b, m]) =>
  document.getElementById('freq').value === f && document.getElementById('band').value === b && (m === undefined || document.getElementById('mode').value === m), [freq, band, mode]);

// A page with rig control on at the dummy radio, by default once the card shows the radio.
// page.sets holds every setting sent to the radio ("freq=…" or "mode=…"); page.asked counts the
// requests to the route, page.replies its answers.
async function open(s = {}, { connected = true } = {}) {
  const page = await openPage(browser, {
    storage: stateText({ rig: { on: true, host: '127.0.0.1', port: rigPort, xv: {} }, ...s }),
  });
  page.sets = [];
  page.asked = 0;
  page.replies = 0;
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname !== '/api/rig') return;
    page.asked++;
    for (const k of ['freq', 'mode']) if (u.searchParams.has(k)) page.sets.push(k + '=' + u.searchParams.get(k));
  });
  page.on('response', (r) => { if (new URL(r.url()).pathname === '/api/rig') page.replies++; });
  if (connected) await until(page, () => document.getElementById('rig_msg').textContent.startsWith('Forbundet til rigctld'));
  return page;
}

// Waits for n more answers of the route: the page has polled the radio that often since.
async function polls(page, n = 3) {
  const want = page.replies + n;
  const end = Date.now() + WAIT;
  while (page.replies < want) {
    if (Date.now() > end) assert.fail('the page stopped polling the radio');
    await sleep(20);
  }
}

// Types a frequency into the field as the operator does (focus selects its text), then a key.
async function typeFreq(page, text, key = 'Enter') {
  await page.click('#freq');
  await page.evaluate(() => document.getElementById('freq').select());
  await page.keyboard.type(text);
  await page.keyboard.press(key);
}

async function logQso(page, call) {
  await page.click('#call');
  await page.keyboard.type(call);
  await page.keyboard.press('Enter');
  await until(page, (call) => kordel.state.qsos[0]?.call === call, call);
}

describe('the log follows the radio', () => {
  test('frequency and mode set on the radio reach the entry line and the QSO logged then, and nothing goes back', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m', mode: 'SSB' });
    await entryShows(page, '144.3', '2m', 'SSB');

    await rigctl('F', '432200000');
    await entryShows(page, '432.2', '70cm');
    await rigctl('M', 'CW', '500');
    await entryShows(page, '432.2', '70cm', 'CW');
    assert.ok((await messages(page)).includes('Aktivt bånd: 70cm (432 MHz)'));

    await logQso(page, 'OZ1ABC');
    const adif = await page.evaluate(() => kordel.adif());
    assert.match(adif, /<CALL:6>OZ1ABC <QSO_DATE:8>\d{8} <TIME_ON:6>\d{6} <BAND:4>70cm <FREQ:5>432\.2 <MODE:2>CW /);
    assert.match(await page.evaluate(() => kordel.csv()), /;OZ1ABC;432\.2;70cm;CW;/);
    assert.equal(await page.evaluate(() => kordel.state.freqs['70cm']), '432.2', 'the band remembers where the radio was');
    assert.deepEqual(page.sets, [], 'a change that came from the radio is never sent back to it');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('rigctld mode names on the entry line', async () => {
    const page = await open({ rig: { on: false } }, { connected: false });
    const cases = [
      ['USB', ['SSB', 'CW', 'DIGI'], 'SSB'], ['LSB', ['SSB', 'CW', 'DIGI'], 'SSB'],
      ['CW', ['SSB', 'CW', 'DIGI'], 'CW'], ['CWR', ['SSB', 'CW', 'DIGI'], 'CW'],
      ['PKTUSB', ['SSB', 'CW', 'DIGI'], 'DIGI'], ['PKTLSB', ['SSB', 'CW', 'DIGI'], 'DIGI'], ['RTTY', ['SSB', 'CW', 'DIGI'], 'DIGI'],
      ['FM', ['SSB', 'CW', 'FM', 'DIGI'], 'FM'], ['FM', ['SSB', 'CW', 'DIGI'], ''], ['AM', ['SSB', 'CW', 'DIGI'], ''],
      ['WFM', ['SSB', 'CW', 'DIGI'], ''], ['', ['SSB', 'CW', 'DIGI'], ''],
    ];
    const got = await page.evaluate((cases) => cases.map(([m, offered]) => kordel.rigEntryMode(m, offered)), cases);
    assert.deepEqual(got, cases.map((c) => c[2]));
    await page.context().close();
  });

  test('a reading outside every band is shown on the card only', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    await rigctl('F', '146500000');
    await until(page, () => document.getElementById('rig_msg').textContent.includes('146.500 MHz, USB. Det er uden for alle bånd'));
    assert.equal(await valueOf(page, 'freq'), '144.3');
    assert.equal(await page.evaluate(() => kordel.state.freqs['2m']), '144.3', 'no band remembers it');
    await page.click('#call');
    await page.keyboard.press('Alt+B');
    await page.keyboard.press('Shift+Alt+B');
    await radioReads('f', '144300000');
    assert.deepEqual(page.sets, ['freq=432000000', 'freq=144300000']);
    await page.context().close();
  });

  test('the entry line is held while the operator types a frequency or edits a QSO, and follows afterwards', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m', qsos: [qso('SM7XYZ', { freq: '144.390', band: '2m' })] });
    await entryShows(page, '144.3', '2m');

    await page.click('#freq');
    await page.keyboard.type('144.2');
    await rigctl('F', '145500000');
    await polls(page);
    assert.equal(await valueOf(page, 'freq'), '144.2', 'a field being typed in is left alone');
    await page.keyboard.press('Enter'); // and what the operator typed wins
    await radioReads('f', '144200000');
    await page.click('#call');
    await rigctl('F', '145500000');
    await entryShows(page, '145.5', '2m');

    await page.dblclick('#list .qrow');
    await until(page, () => kordel.editId !== null);
    await rigctl('F', '432200000');
    await polls(page);
    assert.equal(await valueOf(page, 'freq'), '144.390', 'the edited QSO keeps its frequency');
    assert.equal(await valueOf(page, 'band'), '2m');
    await page.keyboard.press('Escape');
    await entryShows(page, '432.2', '70cm');
    await page.context().close();
  });
});

describe('editing an earlier QSO', () => {
  test('its frequency, band and mode change the QSO only: nothing reaches the radio and the entry line stays', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m', mode: 'SSB', freqs: { '70cm': '432.150' }, qsos: [qso('SM7XYZ', { freq: '144.390', band: '2m', mode: 'SSB' })] });
    await entryShows(page, '144.3', '2m', 'SSB');
    await page.dblclick('#list .qrow');
    await until(page, () => kordel.editId !== null);

    await typeFreq(page, '144.250'); // Enter
    await typeFreq(page, '432.100', 'Tab'); // the band follows the typed frequency
    await page.selectOption('#band', '23cm');
    await page.selectOption('#mode', 'CW');
    await page.click('#call');
    await page.keyboard.press('Alt+B');
    await page.keyboard.press('Alt+M');
    await typeFreq(page, '3400.100');
    assert.deepEqual([await valueOf(page, 'band'), await valueOf(page, 'mode')], ['9cm', 'DIGI']);
    await polls(page);
    assert.deepEqual(page.sets, [], 'nothing is sent to the radio');
    assert.equal(await rigctl('f'), '144300000');
    assert.equal((await rigctl('m')).split('\n')[0], 'USB');
    assert.deepEqual(await page.evaluate(() => [kordel.state.band, kordel.state.mode, kordel.state.freqs['2m'], kordel.state.freqs['70cm'], kordel.state.freqs['9cm']]),
      ['2m', 'SSB', '144.3', '432.150', undefined], 'the active band, mode and their frequencies are as they were');
    assert.equal((await messages(page)).filter((m) => /^(Aktivt bånd|Mode):/.test(m)).length, 0);

    await page.press('#call', 'Enter');
    assert.deepEqual(await page.evaluate(() => [kordel.state.qsos[0].freq, kordel.state.qsos[0].band, kordel.state.qsos[0].mode]), ['3400.100', '9cm', 'DIGI']);
    assert.deepEqual([await valueOf(page, 'freq'), await valueOf(page, 'band'), await valueOf(page, 'mode')], ['144.3', '2m', 'SSB'],
      'the entry line is back as the edit found it');
    await polls(page);
    assert.deepEqual(page.sets, []);
    assert.equal(await rigctl('f'), '144300000');
    await page.context().close();
  });
});

describe('transverters', () => {
  test('the offset of the active band is added when the sum lies in the band; typing takes it off again', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    await page.click('#tab6');
    await page.fill('#rig_xv input[data-band="23cm"]', '1152,0');
    await page.press('#rig_xv input[data-band="23cm"]', 'Tab');
    assert.deepEqual(await page.evaluate(() => kordel.state.rig.xv), { '23cm': 1152 });
    assert.equal(await page.inputValue('#rig_xv input[data-band="23cm"]'), '1152');

    // Choosing 23cm tunes the radio to the band's frequency less the offset: 1296 - 1152.
    await page.selectOption('#band', '23cm');
    await radioReads('f', '144000000');
    await rigctl('F', '144300000');
    await entryShows(page, '1296.3', '23cm');

    await typeFreq(page, '1296.200');
    await radioReads('f', '144200000');
    await page.keyboard.press('Tab');
    await polls(page);
    assert.equal(await valueOf(page, 'freq'), '1296.200', 'the radio tuned as asked moves nothing');

    // 432.2 + 1152 lies outside 23cm: the radio's own frequency moves the log to 70cm.
    await rigctl('F', '432200000');
    await entryShows(page, '432.2', '70cm');
    assert.deepEqual(page.sets, ['freq=144000000', 'freq=144200000']);
    await page.context().close();
  });

  test('frequencies to the kHz and back', async () => {
    const page = await open({ rig: { on: false } }, { connected: false });
    const xv = { '23cm': 1152, '6m': 22, '3cm': 10224 };
    const toLog = [
      [144300000, '23cm', '1296.3'], [432200000, '23cm', '432.2'], [144300000, '2m', '144.3'],
      [28150000, '6m', '50.15'], [144300499, '2m', '144.3'], [144300500, '2m', '144.301'], [144000000, '3cm', '10368'], [144000000, '1.2cm', '144'],
    ];
    assert.deepEqual(await page.evaluate(([c, xv]) => c.map(([hz, band]) => kordel.rigLogFreq(hz, band, xv)), [toLog, xv]), toLog.map((c) => c[2]));
    const toRadio = [['1296,2', 144200000], ['144.300', 144300000], ['50.15', 28150000], ['1310', 1310000000], ['abc', 0], ['', 0], ['-5', 0]];
    assert.deepEqual(await page.evaluate(([c, xv]) => c.map(([t]) => kordel.rigRadioHz(t, xv)), [toRadio, xv]), toRadio.map((c) => c[1]));
    await page.context().close();
  });
});

describe('the radio follows the log', () => {
  test('a committed frequency, Alt+B and Alt+M go to the radio, each once', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m', mode: 'SSB', freqs: { '70cm': '432.150' } });
    await entryShows(page, '144.3', '2m');

    await typeFreq(page, '144.310');
    await radioReads('f', '144310000');
    await page.keyboard.press('Tab'); // leaving after Enter commits nothing new
    await typeFreq(page, '144,250', 'Tab');
    await radioReads('f', '144250000');

    await page.click('#call');
    await page.keyboard.press('Alt+B');
    await radioReads('f', '432150000');
    await page.keyboard.press('Alt+M');
    await radioReads('m', 'CW');
    await page.keyboard.press('Alt+M');
    await radioReads('m', 'PKTUSB');
    await polls(page);
    assert.deepEqual(page.sets, ['freq=144310000', 'freq=144250000', 'freq=432150000', 'mode=CW', 'mode=PKTUSB']);
    assert.equal(await valueOf(page, 'mode'), 'DIGI');
    await page.context().close();
  });

  test('a refusal by the radio is said once, and the log stays with the radio', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    // The dummy radio takes every frequency; the host's answer for a radio that refuses stands in.
    await page.route(/\/api\/rig\?.*freq=/, (route) => route.fulfill({ status: 502, contentType: 'text/plain; charset=utf-8', body: 'refused -9\n' }));
    await typeFreq(page, '145.000');
    await until(page, () => [...document.querySelectorAll('#msgs > div')].some((d) => d.textContent.includes('Radioen afviste')));
    await polls(page);
    const refusals = (await messages(page)).filter((m) => m.startsWith('Radioen afviste'));
    assert.deepEqual(refusals, ['Radioen afviste frekvensen 145.000 MHz.']);
    assert.match(await page.textContent('#rig_diag'), /: 502 refused -9$/, 'the host\'s words go to the diagnostics line');
    assert.match(await page.textContent('#rig_msg'), /^Forbundet til rigctld/, 'a refusal is no lost connection');
    await page.click('#call');
    await entryShows(page, '144.3', '2m');
    await page.context().close();
  });
});

describe('failures', () => {
  test('rigctld stopped: said once, the log works untouched, and it is followed again once back', async () => {
    await rigctl('F', '144300000', 'M', 'USB', '0');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    await rig.stop();
    const gone = 'Ingen forbindelse til rigctld på 127.0.0.1:' + rigPort;
    await until(page, (gone) => document.getElementById('rig_msg').textContent.startsWith(gone) && document.getElementById('rig_msg').classList.contains('warn'), gone);
    await polls(page);
    assert.equal((await messages(page)).filter((m) => m.startsWith(gone)).length, 1, 'the operator is told once');

    await typeFreq(page, '144.390', 'Tab');
    await logQso(page, 'SM7XYZ');
    assert.equal(await page.evaluate(() => kordel.state.qsos[0].freq), '144.390');
    await polls(page);
    assert.equal(await valueOf(page, 'freq'), '144.390');

    rig = await startRig(rigPort);
    await rigctl('F', '432200000');
    await entryShows(page, '432.2', '70cm');
    assert.ok((await messages(page)).includes('Forbindelsen til rigctld på 127.0.0.1:' + rigPort + ' er genoprettet.'));
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a rigctld refusing to read the frequency: a refusal said once, on one connection over 20 polls', async () => {
    let connections = 0;
    let reads = 0;
    const refusing = net.createServer((s) => {
      connections++;
      s.on('error', () => {});
      let buf = '';
      s.on('data', (d) => {
        buf += d;
        for (let i; (i = buf.indexOf('\n')) >= 0; buf = buf.slice(i + 1)) {
          if (buf.slice(0, i) === 'f') reads++;
          s.write('RPRT -5\n');
        }
      });
    });
    await new Promise((resolve) => refusing.listen(0, '127.0.0.1', resolve));
    try {
      const page = await open({ band: '2m', rig: { on: true, host: '127.0.0.1', port: refusing.address().port } }, { connected: false });
      const refused = 'Radioen afviser at oplyse frekvens og mode til rigctld på 127.0.0.1:' + refusing.address().port + '.';
      await until(page, (t) => document.getElementById('rig_msg').textContent.startsWith(t), refused);
      const end = Date.now() + 30000;
      while (reads < 20) {
        if (Date.now() > end) assert.fail('the page stopped polling');
        await sleep(50);
      }
      assert.equal(connections, 1, 'one connection, kept through every refusal');
      assert.equal((await messages(page)).filter((m) => m.startsWith(refused)).length, 1, 'the operator is told once');
      assert.match(await page.textContent('#rig_diag'), /: 502 refused -5$/);
      assert.equal(await valueOf(page, 'freq'), '144');
      await page.context().close();
    } finally {
      refusing.close();
    }
  });

  test('a program answering garbage at the address typed on the card: the card says so, nothing moves', async () => {
    const garbage = net.createServer((s) => {
      s.on('error', () => {});
      s.on('data', () => s.write('hello there\n'));
    });
    await new Promise((resolve) => garbage.listen(0, '127.0.0.1', resolve));
    try {
      const page = await open({ band: '2m', rig: { on: true, host: '127.0.0.1', port: garbage.address().port } }, { connected: false });
      await page.click('#tab6');
      await until(page, () => document.getElementById('rig_msg').textContent.startsWith('Svaret fra rigctld på 127.0.0.1:'));
      assert.match(await page.textContent('#rig_diag'), /: 502 bad answer$/);
      assert.equal(await valueOf(page, 'rig_addr'), '127.0.0.1:' + garbage.address().port);
      assert.equal(await valueOf(page, 'freq'), '144');

      // An address the card cannot take is refused there, and the stored one stays.
      await page.fill('#rig_addr', '127.0.0.1:70000');
      await page.press('#rig_addr', 'Tab');
      assert.equal(await valueOf(page, 'rig_addr'), '127.0.0.1:' + garbage.address().port);
      assert.ok((await messages(page)).includes('Skriv rigctld-adressen som IP-adresse og port, fx 127.0.0.1:4532.'));

      await rigctl('F', '432200000');
      await page.fill('#rig_addr', '127.0.0.1:' + rigPort);
      await page.press('#rig_addr', 'Tab');
      await entryShows(page, '432.2', '70cm');
      assert.equal(await page.evaluate(() => kordel.state.rig.port), rigPort);
      await page.context().close();
    } finally {
      garbage.close();
    }
  });

  test('rig control off: nothing is asked and nothing moves', async () => {
    await rigctl('F', '144300000');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    await page.click('#tab6');
    await page.selectOption('#rig_on', '0');
    await until(page, () => document.getElementById('rig_msg').textContent === 'Rig-styring er slået fra.');
    const asked = page.asked;
    await rigctl('F', '432200000');
    await sleep(1500); // three poll intervals
    assert.equal(page.asked, asked);
    assert.equal(await valueOf(page, 'freq'), '144.3');
    await page.click('#tab1');
    await typeFreq(page, '144.250');
    await sleep(500);
    assert.deepEqual(page.sets, []);
    assert.equal(await rigctl('f'), '432200000');
    await page.context().close();
  });
});

describe('settings', () => {
  test('stored settings are repaired at load; the card shows them', async () => {
    const page = await open({ rig: { on: 'yes', host: '8.8.8.8.8', port: 99999, xv: { '23cm': 1152, '2m': 'x', '20m': 5, '3cm': 0 } } }, { connected: false });
    assert.deepEqual(await page.evaluate(() => kordel.state.rig), { on: false, host: '127.0.0.1', port: 4532, xv: { '23cm': 1152 } });
    assert.equal(await valueOf(page, 'rig_addr'), '127.0.0.1:4532');
    assert.equal(await valueOf(page, 'rig_on'), '0');
    assert.equal(await page.inputValue('#rig_xv input[data-band="23cm"]'), '1152');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#rig_xv input')].map((f) => f.dataset.band)), ['6m', '4m', '2m', '70cm', '23cm', '13cm', '9cm', '6cm', '3cm', '1.2cm']);

    const cases = [
      [undefined, { on: false, host: '127.0.0.1', port: 4532, xv: {} }],
      [null, { on: false, host: '127.0.0.1', port: 4532, xv: {} }],
      [{ on: true, host: '192.168.1.20', port: 4533, xv: { '6m': 22 } }, { on: true, host: '192.168.1.20', port: 4533, xv: { '6m': 22 } }],
      [{ on: true, host: '192.168.1.300', port: '4532', xv: [] }, { on: true, host: '127.0.0.1', port: 4532, xv: {} }],
    ];
    const got = await page.evaluate((cases) => cases.map(([r]) => {
      kordel.state.rig = r;
      kordel.rigDefaults();
      return kordel.state.rig;
    }), cases);
    assert.deepEqual(got, cases.map((c) => c[1]));

    const addrs = [
      ['127.0.0.1:4532', { host: '127.0.0.1', port: 4532 }], [' 10.0.0.5 ', { host: '10.0.0.5', port: 4532 }], ['', { host: '127.0.0.1', port: 4532 }],
      ['localhost:4532', null], ['127.0.0.1:0', null], ['127.0.0.1:65536', null], ['256.1.1.1', null], ['127.0.0.1:45x', null],
    ];
    assert.deepEqual(await page.evaluate((a) => a.map(([t]) => kordel.rigParseAddr(t)), addrs), addrs.map((c) => c[1]));
    await page.context().close();
  });
});

describe('the host gone', () => {
  test('the poll pauses while the host is gone and follows the radio again when it is back', async () => {
    await rigctl('F', '144300000');
    const page = await open({ band: '2m' });
    await entryShows(page, '144.3', '2m');
    await host.stop();
    await until(page, () => document.getElementById('rig_msg').textContent.startsWith('Programmet svarer ikke'));
    const asked = page.asked;
    await rigctl('F', '432200000');
    await sleep(1500);
    assert.equal(page.asked, asked, 'nothing asks for the radio while the host is gone');
    assert.equal(await valueOf(page, 'freq'), '144.3');

    host = await startHost({ dir });
    await page.waitForFunction(() => document.getElementById('freq').value === '432.2' && document.getElementById('band').value === '70cm', null, { timeout: 20000 });
    await page.context().close();
  });
});
