// Reception from digital-mode programs, end to end: the real host listens where the setup card
// says, WSJT-X datagrams sent from here reach the log, and a selected station already worked
// raises the dupe alarm (the red layer and the letter D, heard through a recording audio context).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { ORIGIN, browser, fileUrl, messages, openPage, qso, sleep, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

// ---- WSJT-X datagrams, QDataStream big-endian, schema 2 ----

const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
const u64 = (n) => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(n)); return b; };
const u8 = (n) => Buffer.from([n]);
const utf8 = (s) => { if (s === null) return u32(0xffffffff); const b = Buffer.from(s, 'utf8'); return Buffer.concat([u32(b.length), b]); };
const header = (type) => Buffer.concat([u32(0xadbccbda), u32(2), u32(type)]);

function statusMessage({ dial, dx, mode = 'FT8' }) {
  return Buffer.concat([
    header(1), utf8('WSJT-X'), u64(dial), utf8(mode), utf8(dx), utf8('-10'), utf8(mode),
    u8(0), u8(0), u8(1), u32(1500), u32(1520), utf8('OZ1XYZ'), utf8('JO65AA'), utf8(''),
    u8(0), utf8(null), u8(0), u8(0), u32(0xffffffff), u32(0xffffffff), utf8('Default'), utf8(''),
  ]);
}

function loggedAdif(text) {
  return Buffer.concat([header(12), utf8('WSJT-X'), utf8(text)]);
}

// A record as WSJT-X logs it.
function wsjtxRecord(call, { time = '190000', band = '2m', freq = '144.174000', grid = 'JO55' } = {}) {
  return `<call:${call.length}>${call} <gridsquare:${grid.length}>${grid} <mode:3>FT8 <rst_sent:3>-10 <rst_rcvd:3>-12 ` +
    `<qso_date:8>20261201 <time_on:6>${time} <qso_date_off:8>20261201 <time_off:6>${time} <band:${band.length}>${band} ` +
    `<freq:${freq.length}>${freq} <station_callsign:6>OZ1XYZ <my_gridsquare:6>JO65AA <EOR>`;
}
const wsjtxLog = (...records) => '\n<adif_ver:5>3.1.0\n<programid:6>WSJT-X\n<EOH>\n' + records.join('\n');

function send(port, datagram) {
  const s = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => s.send(datagram, port, '127.0.0.1', (e) => { s.close(); if (e) reject(e); else resolve(); }));
}

// A port nobody listens on now.
function freePort() {
  const s = dgram.createSocket('udp4');
  return new Promise((resolve) => s.bind(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); }));
}

function holdPort(port) {
  const s = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => { s.once('error', reject); s.bind(port, '127.0.0.1', () => resolve(s)); });
}

// Counts the host's replies and records every tone the page starts, without a sound card.
function instrument() {
  window.udpReplies = 0;
  const fetch0 = window.fetch;
  // While held, polls fail before they reach the host, so the host's queue fills.
  window.holdUdp = false;
  window.fetch = (...a) => {
    const udp = String(a[0]).startsWith('/api/udp');
    if (udp && window.holdUdp) return Promise.reject(new Error('held'));
    return fetch0(...a).then((r) => { if (udp) window.udpReplies++; return r; });
  };
  window.tones = [];
  class Param {
    constructor() { this.events = []; this.value = 0; }
    setValueAtTime(v, t) { this.events.push(['set', v, t]); }
    linearRampToValueAtTime(v, t) { this.events.push(['ramp', v, t]); }
  }
  window.AudioContext = class {
    constructor() { this.currentTime = 10; this.state = 'running'; this.destination = {}; }
    resume() { return Promise.resolve(); }
    createGain() { return { gain: new Param(), connect() {} }; }
    createOscillator() {
      const o = { type: '', frequency: new Param(), gainNode: null, connect(g) { this.gainNode = g; }, start(t) { this.t0 = t; }, stop(t) { this.t1 = t; } };
      window.tones.push(o);
      return o;
    }
  };
}

// Texts that an earlier test's page merged but had not yet acknowledged when it closed wait in
// the host's queue; a poll without an acknowledgement takes them, as it always did.
async function drainHost() {
  const r = await fetch(ORIGIN + '/api/udp', { method: 'POST', headers: { 'X-Kordel': 'K' } });
  assert.equal(r.status, 200);
}

// The page with reception switched on in the setup card, as the operator does, at a free port.
// The host keeps the last station status of earlier tests: a selection cleared here starts each
// test afresh, and what that stale status raised is not counted.
async function receiving(s = {}, context) {
  const port = await freePort();
  await drainHost();
  context ??= await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await context.addInitScript(instrument);
  const page = await openPage(browser, { context, storage: stateText({ udp: { on: false, port, dupe: true }, ...s }) });
  await page.click('#tab6');
  await page.waitForFunction(() => document.getElementById('udp_msg').textContent === 'Modtagelse er slået fra.');
  await page.selectOption('#udp_on', '1');
  await page.waitForFunction((p) => document.getElementById('udp_msg').textContent === 'Lytter på 127.0.0.1:' + p + '.', port);
  await select(page, port, '', 0);
  await page.evaluate(() => { window.tones = []; });
  return { page, port };
}

const calls = (page) => page.evaluate(() => kordel.state.qsos.map((q) => q.call));
const beeps = async (page) => (await page.evaluate(() => window.tones.length)) / 3;
const alarmText = (page) => page.evaluate(() => (document.getElementById('dupealarm').hidden ? null : document.getElementById('dupealarm').textContent));

// Sends a Status message and waits until the page has acted on it.
async function select(page, port, dx, dial) {
  const n = await page.evaluate(() => kordel.udpStatN);
  await send(port, statusMessage({ dx, dial }));
  await page.waitForFunction((n) => kordel.udpStatN !== n, n);
}

describe('received QSOs', () => {
  test('a logged QSO appears within two polls with its message; a repeat is reported as already there', async () => {
    const { page, port } = await receiving({ qsos: [qso('OZ9OLD', { time: '180000' })] });
    const before = await page.evaluate(() => window.udpReplies);
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'OZ1ABC'));
    assert.ok((await page.evaluate(() => window.udpReplies)) - before <= 2, 'taken by the first or second poll');
    const q = await page.evaluate(() => kordel.state.qsos[0]);
    assert.deepEqual([q.call, q.date, q.time, q.band, q.mode, q.freq, q.loc, q.rsts, q.rstr], ['OZ1ABC', '20261201', '190000', '2m', 'DIGI', '144.174000', 'JO55', '-10', '-12']);
    assert.equal((await messages(page)).at(-1), 'Modtaget fra WSJT-X/UDP: OZ1ABC');
    assert.equal(await page.evaluate(() => kordel.storedState().qsos[0].call), 'OZ1ABC', 'saved');
    assert.equal(await page.evaluate(() => document.getElementById('sn').value), '003');

    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    await page.waitForFunction(() => [...document.getElementById('msgs').children].at(-1).textContent.endsWith('Modtaget fra UDP: QSO fandtes allerede.'));
    assert.deepEqual(await calls(page), ['OZ1ABC', 'OZ9OLD']);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('four QSOs in one poll give one message with the last three calls and the count', async () => {
    const { page, port } = await receiving();
    await page.evaluate(() => { window.holdUdp = true; });
    await sleep(800); // a poll under way when the hold began has ended
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1AAA', { time: '190000' }), wsjtxRecord('OZ1BBB', { time: '190100' }))));
    // A program that sends plain ADIF text, one record per datagram.
    await send(port, Buffer.from(wsjtxRecord('oz1ccc', { time: '190200' })));
    await send(port, loggedAdif(wsjtxRecord('OZ1DDD', { time: '190300' })));
    await sleep(200);
    await page.evaluate(() => { window.holdUdp = false; });
    await page.waitForFunction(() => kordel.state.qsos.length === 4);
    const received = (await messages(page)).filter((m) => m.startsWith('Modtaget'));
    assert.deepEqual(received, ['Modtaget fra WSJT-X/UDP: OZ1BBB, OZ1CCC, OZ1DDD (4 QSO)']);
    await page.context().close();
  });

  test('a QSO arriving while the operator types or edits leaves the entry line alone', async () => {
    const old = qso('OZ9OLD', { time: '180000', sn: '007' });
    const { page, port } = await receiving({ qsos: [old] });
    await page.click('#tab1');
    await page.dblclick('#list .qrow');
    await page.click('#call');
    await page.keyboard.press('End');
    await page.keyboard.type('/P');
    await page.keyboard.press('ArrowLeft');
    const entry = () => page.evaluate(() => ({
      edit: kordel.editId, focus: document.activeElement.id, caret: document.getElementById('call').selectionStart,
      fields: ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'name', 'qth', 'comment'].map((id) => document.getElementById(id).value),
    }));
    const was = await entry();
    assert.equal(was.fields[0], 'OZ9OLD/P');
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    await page.waitForFunction(() => kordel.state.qsos.length === 2);
    assert.deepEqual(await entry(), was);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('sn').value), '003', 'the next number counts the received QSO');
    await page.context().close();
  });

  test('setting the port, a port already taken, and turning reception off', async () => {
    const { page, port } = await receiving();
    const held = await holdPort(await freePort());
    const heldPort = held.address().port;
    await page.fill('#udp_port', String(heldPort));
    await page.press('#udp_port', 'Enter');
    await page.waitForFunction((p) => document.getElementById('udp_msg').textContent.startsWith('Kunne ikke lytte på port ' + p + ': '), heldPort);
    const text = await textOf(page, 'udp_msg');
    assert.match(text, / \(bruges porten af et andet program\? Prøv en anden port\.\)$/);
    assert.ok(text.length > ('Kunne ikke lytte på port ' + heldPort + ':  (bruges porten af et andet program? Prøv en anden port.)').length, 'with the system message');
    assert.ok(await page.evaluate(() => document.getElementById('udp_msg').classList.contains('warn')));
    await new Promise((r) => held.close(r));
    await page.waitForFunction((p) => document.getElementById('udp_msg').textContent === 'Lytter på 127.0.0.1:' + p + '.', heldPort);
    assert.ok(!(await page.evaluate(() => document.getElementById('udp_msg').classList.contains('warn'))));

    for (const bad of ['0', '65536', '12.5']) {
      await page.fill('#udp_port', bad);
      await page.press('#udp_port', 'Enter');
      assert.equal(await page.inputValue('#udp_port'), String(heldPort), bad);
    }
    assert.equal(await page.evaluate(() => kordel.storedState().udp.port), heldPort);

    await page.selectOption('#udp_on', '0');
    await page.waitForFunction(() => document.getElementById('udp_msg').textContent === 'Modtagelse er slået fra.');
    const socket = await holdPort(heldPort);
    await new Promise((r) => socket.close(r));
    assert.deepEqual(await page.evaluate(() => kordel.state.udp), { on: false, port: heldPort, dupe: true });
    assert.notEqual(port, heldPort);
    await page.context().close();
  });

  test('a stored port outside 1 to 65535 comes back as 2237 with a message, and reception works there', async () => {
    await drainHost();
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    const page = await openPage(browser, { context, storage: stateText({ udp: { on: true, port: 99999, dupe: true } }) });
    assert.equal(await page.evaluate(() => kordel.state.udp.port), 2237);
    assert.ok((await messages(page)).includes('Gemte indstillinger uden for det tilladte er sat til standard: UDP-port 99999 → 2237.'));
    await page.click('#tab6');
    assert.equal(await page.inputValue('#udp_port'), '2237');
    await page.waitForFunction(() => document.getElementById('udp_msg').textContent === 'Lytter på 127.0.0.1:2237.');
    await send(2237, loggedAdif(wsjtxLog(wsjtxRecord('OZ5REP'))));
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'OZ5REP'));
    assert.equal(await page.evaluate(() => kordel.storedState().udp.port), 2237, 'the repaired port is saved with the log');
    await context.close();
  });

  test('a reply lost on the way loses no QSO: the next poll brings it again', async () => {
    const { page, port } = await receiving();
    const dropped = [];
    // The host answers, then the reply never reaches the page, as when a connection breaks.
    await page.route('**/api/udp*', async (route) => {
      const reply = await route.fetch();
      const body = await reply.json();
      if (!dropped.length && body.items.length) {
        dropped.push({ url: route.request().url(), body });
        return route.abort('connectionreset');
      }
      return route.fulfill({ response: reply, json: body });
    });
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'OZ1ABC'));
    assert.equal(dropped.length, 1);
    assert.match(dropped[0].body.items[0], /OZ1ABC/, 'the host had handed it out');
    assert.deepEqual(await calls(page), ['OZ1ABC']);
    // Once merged, the next poll acknowledges it and the host lets it go.
    const ack = await page.evaluate(() => kordel.udpAck);
    assert.equal(ack, dropped[0].body.seq);
    await page.waitForFunction((a) => kordel.udpAck === a && !kordel.udpBusy, ack);
    await page.unroute('**/api/udp*');
    await sleep(1600);
    assert.deepEqual(await calls(page), ['OZ1ABC']);
    assert.deepEqual((await messages(page)).filter((m) => m.startsWith('Modtaget')), ['Modtaget fra WSJT-X/UDP: OZ1ABC']);
    await page.context().close();
  });

  test('a page reloaded before it acknowledged a QSO gets it again and keeps it once', async () => {
    const { page, port } = await receiving();
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'OZ1ABC'));
    // No poll reaches the host any more: the acknowledgement never arrives.
    await page.route('**/api/udp*', (route) => route.abort());
    await page.reload();
    await page.unroute('**/api/udp*');
    await page.waitForFunction(() => [...document.getElementById('msgs').children].some((d) => d.textContent.endsWith('Modtaget fra UDP: QSO fandtes allerede.')));
    assert.deepEqual(await calls(page), ['OZ1ABC']);
    await page.context().close();
  });

  test('two windows that receive the same QSO at once keep it once', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    const { page: a, port } = await receiving({}, context);
    const b = await openPage(browser, { context });
    await b.waitForFunction((p) => document.getElementById('udp_msg').textContent === 'Lytter på 127.0.0.1:' + p + '.', port);
    // Both windows' replies carrying the QSO are held until each has one, then given at once:
    // each merges it before it can see what the other saved.
    const held = [];
    await context.route('**/api/udp*', async (route) => {
      const reply = await route.fetch();
      const body = await reply.json();
      if (held.length < 2 && body.items.length) {
        held.push(() => route.fulfill({ response: reply, json: body }));
        if (held.length === 2) await Promise.all(held.map((give) => give()));
        return;
      }
      await route.fulfill({ response: reply, json: body });
    });
    await send(port, loggedAdif(wsjtxLog(wsjtxRecord('OZ1ABC'))));
    for (const p of [a, b]) await p.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'OZ1ABC'));
    assert.equal(held.length, 2);
    await sleep(1000);
    for (const p of [a, b]) assert.deepEqual(await calls(p), ['OZ1ABC']);
    await b.close();
    await a.reload();
    assert.deepEqual(await calls(a), ['OZ1ABC']);
    await context.close();
  });

  test('without the host nothing is polled', async () => {
    const page = await openPage(browser, { url: fileUrl() });
    await sleep(1000);
    assert.equal(await textOf(page, 'udp_msg'), '');
    assert.equal(await page.evaluate(() => kordel.udpBusy || kordel.udpStatN !== -1), false);
    await page.context().close();
  });
});

describe('dupe alarm', () => {
  const worked = [
    qso('OZ1ABC/P', { time: '190000', band: '2m' }),
    qso('SM5XYZ', { time: '191000', band: '10m', mode: 'SSB', freq: '28.450' }),
    qso('DL1AAA', { time: '192000', band: '10m', mode: 'DIGI', freq: '28.074' }),
  ];

  test('a worked station raises the alarm once per selection, by band and base call', async () => {
    const { page, port } = await receiving({ qsos: worked });
    await select(page, port, 'oz1abc', 144174000);
    assert.equal(await alarmText(page), 'DUBLETOZ1ABC er allerede kørt');
    assert.equal(await beeps(page), 1);
    await select(page, port, 'OZ1ABC', 144174000);
    await select(page, port, ' OZ1ABC ', 144175000);
    assert.equal(await beeps(page), 1, 'the same selection again raises nothing');
    await select(page, port, 'OZ2NEW', 144174000);
    await select(page, port, 'OZ1ABC', 144174000);
    assert.equal(await beeps(page), 2, 'another station and back raises it again');
    await select(page, port, '', 144174000);
    await select(page, port, 'OZ1ABC', 144174000);
    assert.equal(await beeps(page), 3, 'a cleared selection and back raises it again');

    await select(page, port, 'OZ1ABC', 432174000);
    assert.equal(await beeps(page), 3, 'not worked on 70 cm');
    // Dial 0: the active band of the entry line decides.
    await select(page, port, 'OZ1ABC', 0);
    assert.equal(await beeps(page), 4, 'the active band is 2m');
    await select(page, port, 'SM5XYZ', 28074000);
    assert.equal(await beeps(page), 4, 'on 10 m a QSO in SSB does not count');
    await select(page, port, 'DL1AAA', 28074000);
    assert.equal(await beeps(page), 5, 'on 10 m a QSO in DIGI counts');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('the status count decides: the same status twice acts once, even after the log changed', async () => {
    const { page } = await receiving({ qsos: worked });
    await page.evaluate(() => {
      kordel.udpDupeCheck({ n: 1000, dial: 144174000, dx: 'OZ9NEW' });
      kordel.state.qsos = [...kordel.state.qsos, { ...kordel.state.qsos[0], id: 'x', call: 'OZ9NEW' }];
      kordel.udpLastAlarm = '';
      kordel.udpDupeCheck({ n: 1000, dial: 144174000, dx: 'OZ9NEW' });
    });
    assert.equal(await beeps(page), 0);
    await page.context().close();
  });

  test('switched off, the alarm stays quiet, also for the station selected when it is switched on', async () => {
    const { page, port } = await receiving({ qsos: worked });
    await page.selectOption('#udp_dupe', '0');
    await select(page, port, 'OZ1ABC', 144174000);
    assert.equal(await beeps(page), 0);
    assert.equal(await alarmText(page), null);
    await page.selectOption('#udp_dupe', '1');
    await select(page, port, 'OZ1ABC', 144174000);
    assert.equal(await beeps(page), 0);
    assert.equal(await page.evaluate(() => kordel.storedState().udp.dupe), true);
    await page.click('#udp_dupetest');
    assert.equal(await alarmText(page), 'DUBLETTEST er allerede kørt');
    await page.context().close();
  });
});

describe('the alarm itself', () => {
  test('the layer shows, fades and hides; a new alarm restarts it; clicks reach the page beneath', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    await context.addInitScript(instrument);
    await context.clock.install({ time: new Date('2026-12-01T19:00:00Z') });
    const page = await openPage(browser, { context, storage: stateText() });
    await page.click('#tab6');
    await page.click('#udp_dupetest');
    const phase = () => page.evaluate(() => (document.getElementById('dupealarm').hidden ? 'hidden' : document.getElementById('dupealarm').classList.contains('fading') ? 'fading' : 'shown'));
    assert.equal(await phase(), 'shown');
    await page.clock.runFor(2100);
    assert.equal(await phase(), 'shown');
    await page.click('#udp_dupetest');
    await page.clock.runFor(2100);
    assert.equal(await phase(), 'shown', 'the second alarm restarted the sequence');
    await page.clock.runFor(200);
    assert.equal(await phase(), 'fading');
    await page.clock.runFor(700);
    assert.equal(await phase(), 'hidden');

    await page.evaluate(() => kordel.dupeAlarm('<img src=x onerror="window.hit=1">'));
    assert.equal(await page.evaluate(() => document.getElementById('dupealarm').querySelectorAll('img').length), 0);
    assert.equal(await alarmText(page), 'DUBLET<img src=x onerror="window.hit=1"> er allerede kørt');
    await page.click('#tab1');
    assert.ok(await page.evaluate(() => !document.getElementById('v1').hidden), 'the tab under the layer took the click');
    const style = await page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('dupealarm'));
      return [s.position, s.pointerEvents, s.backgroundColor];
    });
    assert.deepEqual(style, ['fixed', 'none', 'rgba(220, 0, 0, 0.5)']);
    await page.context().close();
  });

  test('the beep is the letter D at 20 WPM on 700 Hz with 5 ms ramps', async () => {
    const context = await browser.newContext();
    await context.addInitScript(instrument);
    const page = await openPage(browser, { context, storage: stateText() });
    const tones = await page.evaluate(() => {
      kordel.dupeBeep();
      return window.tones.map((o) => ({ type: o.type, hz: o.frequency.value, t0: o.t0, t1: o.t1, gain: o.gainNode.gain.events }));
    });
    const r = (x) => Math.round(x * 1e6) / 1e6;
    const want = [[10.05, 0.18], [10.29, 0.06], [10.41, 0.06]];
    assert.equal(tones.length, 3);
    tones.forEach((t, i) => {
      const [start, len] = want[i];
      const end = start + len;
      assert.equal(t.type, 'sine');
      assert.equal(t.hz, 700);
      assert.equal(r(t.t0), r(start));
      assert.equal(r(t.t1), r(end + 0.01));
      assert.deepEqual(t.gain.map(([k, v, at]) => [k, v, r(at)]), [['set', 0, r(start)], ['ramp', 0.35, r(start + 0.005)], ['set', 0.35, r(end - 0.005)], ['ramp', 0, r(end)]]);
    });
    await page.context().close();
  });
});
