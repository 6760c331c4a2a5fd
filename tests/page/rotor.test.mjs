// The rotor, the page's side: Ctrl+A after typing a locator sends PstRotator's datagram through
// the real host to a UDP socket standing in for the rotor program, with the great-circle bearing
// from the own locator; the rotor card's fields and the messages for what cannot be sent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { browser, fileUrl, messages, openPage, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

// The rotor program: every datagram it receives, in order.
let rotor;
const received = [];
before(async () => {
  rotor = dgram.createSocket('udp4');
  rotor.on('message', (m) => received.push(m.toString('latin1')));
  await new Promise((resolve) => rotor.bind(0, '127.0.0.1', resolve));
});
after(() => rotor?.close());

async function nextDatagram(timeoutMs = 3000) {
  const end = Date.now() + timeoutMs;
  while (!received.length) {
    if (Date.now() > end) throw new Error('no datagram reached the rotor program');
    await new Promise((r) => setTimeout(r, 10));
  }
  return received.shift();
}

// The middle of a locator's subsquare (a square alone: its subsquare MM), worked out from the
// grid's definition: fields of 20° × 10°, squares of 2° × 1°, subsquares of 5' × 2.5'.
function centre(loc) {
  const s = (loc.length === 4 ? loc + 'MM' : loc).toUpperCase();
  const n = (i, base) => s.charCodeAt(i) - base.charCodeAt(0);
  const lon = n(0, 'A') * 20 + n(2, '0') * 2 + (n(4, 'A') + 0.5) / 12 - 180;
  const lat = n(1, 'A') * 10 + n(3, '0') + (n(5, 'A') + 0.5) / 24 - 90;
  return [lat, lon];
}

function greatCircleBearing(from, to) {
  const rad = Math.PI / 180;
  const [f1, l1] = centre(from).map((x) => x * rad);
  const [f2, l2] = centre(to).map((x) => x * rad);
  const y = Math.sin(l2 - l1) * Math.cos(f2);
  const x = Math.cos(f1) * Math.sin(f2) - Math.sin(f1) * Math.cos(f2) * Math.cos(l2 - l1);
  return ((Math.atan2(y, x) / rad) + 360) % 360;
}

async function open(s = {}) {
  const page = await openPage(browser, {
    storage: stateText({ my: { call: 'OZ1ABC', loc: 'JO65HP' }, rotor: { host: '127.0.0.1', port: rotor.address().port }, ...s }),
  });
  page.rotorUrls = [];
  await page.route(/\/api\/rotor/, (route) => {
    page.rotorUrls.push(route.request().url());
    return route.continue();
  });
  return page;
}

async function turnTo(page, loc) {
  await page.fill('#loc', '');
  await page.focus('#loc');
  await page.keyboard.type(loc);
  await page.keyboard.press('Control+A');
}

describe('turning the antenna', () => {
  test('Ctrl+A sends the great-circle bearing from the own locator to the typed one', async () => {
    const page = await open();
    received.length = 0;
    for (const loc of ['jo75', 'IO91WM', 'KP20LE', 'JN58TD', 'JO65HQ', 'FN31PR']) {
      await turnTo(page, loc);
      const msg = await nextDatagram();
      const m = /^<PST><AZIMUTH>(\d+\.\d)<\/AZIMUTH><\/PST>$/.exec(msg);
      assert.ok(m, msg);
      const want = greatCircleBearing('JO65HP', loc);
      assert.ok(Math.abs(Number(m[1]) - want) <= 0.05 + 1e-9, `${loc}: sent ${m[1]}, the bearing is ${want}`);
      const full = loc.length === 4 ? loc.toUpperCase() + 'MM' : loc.toUpperCase();
      const text = `Antennen drejes mod ${Math.round(Number(m[1]))}° (${full}).`;
      await page.waitForFunction((t) => document.getElementById('rt_msg').textContent === t, text);
      assert.equal((await messages(page)).at(-1), text);
    }
    const url = new URL(page.rotorUrls[0]);
    assert.match(url.searchParams.get('az'), /^\d+(\.\d)?$/, 'the shortest decimal, at most one decimal');
    assert.equal(url.searchParams.get('host'), '127.0.0.1');
    assert.equal(url.searchParams.get('port'), String(rotor.address().port));
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('what cannot be sent is said', async () => {
    const page = await open();
    // [set-up, text]
    const cases = [
      [async () => turnTo(page, 'XX12'), 'Indtast en gyldig locator, før antennen kan drejes.'],
      [async () => turnTo(page, ''), 'Indtast en gyldig locator, før antennen kan drejes.'],
      [async () => { await page.evaluate(() => { document.getElementById('myloc').value = ''; kordel.state.my.loc = ''; }); await turnTo(page, 'JO75'); }, 'Udfyld din egen locator under 6:Opsætning.'],
      [async () => {
        await page.evaluate(() => { document.getElementById('myloc').value = 'JO65HP'; });
        await page.click('#tab6');
        await page.fill('#rt_host', 'localhost');
        await page.focus('#rt_port');
        await page.click('#tab1');
        await turnTo(page, 'JO75');
      }, `Kunne ikke sende til PstRotator (localhost:${rotor.address().port}).`],
    ];
    for (const [setUp, text] of cases) {
      await page.evaluate(() => kordel.setText('rt_msg', ''));
      await setUp();
      await page.waitForFunction(() => document.getElementById('rt_msg').textContent !== '');
      assert.equal(await textOf(page, 'rt_msg'), text);
    }
    await page.context().close();
  });

  test('the page without the host says that the rotor needs it', async () => {
    const page = await openPage(browser, { url: fileUrl(), storage: stateText({ my: { call: 'OZ1ABC', loc: 'JO65HP' } }) });
    await turnTo(page, 'JO75');
    assert.equal(await textOf(page, 'rt_msg'), 'Antennestyring kræver exe-versionen af programmet.');
    await page.context().close();
  });
});

describe('the rotor card', () => {
  test('fields show the settings; changes are stored with their fallbacks; the test button turns', async () => {
    const page = await open();
    await page.click('#tab6');
    assert.deepEqual([await valueOf(page, 'rt_host'), await valueOf(page, 'rt_port')], ['127.0.0.1', String(rotor.address().port)]);
    const stored = () => page.evaluate(() => kordel.storedState().rotor);
    await page.fill('#rt_port', '70000');
    await page.fill('#rt_host', '');
    await page.focus('#rt_test');
    assert.deepEqual(await stored(), { host: '127.0.0.1', port: 12000 });
    assert.deepEqual([await valueOf(page, 'rt_host'), await valueOf(page, 'rt_port')], ['', '70000'], 'the fields are not rewritten');
    await page.fill('#rt_port', ` ${rotor.address().port}x`);
    await page.focus('#rt_test');
    assert.equal((await stored()).port, rotor.address().port);
    await page.evaluate(() => { document.getElementById('loc').value = 'jo75'; });
    received.length = 0;
    await page.click('#rt_test');
    assert.match(await nextDatagram(), /^<PST><AZIMUTH>\d+\.\d<\/AZIMUTH><\/PST>$/);
    await page.waitForFunction(() => document.getElementById('rt_msg').textContent.startsWith('Antennen drejes mod '));
    await page.context().close();
  });
});
