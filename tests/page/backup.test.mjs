// The copy of the log on disk: after typed, edited, deleted, imported and received QSOs the host's
// "Backup" folder holds the page's ADIF export byte for byte; it outlives a cleared log, a new
// contest starts a new file, a failing copy warns once, and a full browser storage still gets one.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';
import { browser, fileUrl, fillStorage, host, messages, openPage, qso, sleep, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const backupDir = () => path.join(host.dir, 'Backup');
const OLD = '20261101'; // older than any QSO typed today, so it names the file
const FILE = 'kordel-' + OLD + '.adi';

function readCopy(name = FILE) {
  try {
    return fs.readFileSync(path.join(backupDir(), name), 'utf8');
  } catch (e) {
    return null;
  }
}

// Waits until the file on disk is the page's ADIF export (generous: copies come 2 s apart).
async function copyMatches(page, name = FILE) {
  const end = Date.now() + 15000;
  let want;
  while (Date.now() < end) {
    want = await page.evaluate(() => adif());
    if (readCopy(name) === want) return want;
    await sleep(100);
  }
  assert.equal(readCopy(name), want, name);
  return want;
}

async function type(page, call) {
  await page.click('#tab1');
  await page.fill('#call', call);
  await page.press('#call', 'Enter');
}

function send(port, text) {
  const s = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => s.send(Buffer.from(text), port, '127.0.0.1', (e) => { s.close(); if (e) reject(e); else resolve(); }));
}

function freePort() {
  const s = dgram.createSocket('udp4');
  return new Promise((resolve) => s.bind(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); }));
}

const start = () => stateText({ qsos: [qso('OZ1OLD', { date: OLD, time: '190000' }), qso('OZ2OLD', { date: OLD, time: '191000', name: 'Jens' })] });

describe('the copy on disk', () => {
  test('follows typed, edited, deleted, imported and received QSOs, and outlives a cleared log', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const port = await freePort();
    const page = await openPage(browser, { storage: stateText({ ...JSON.parse(start()), udp: { on: true, port, dupe: true } }) });
    await copyMatches(page); // the log as it stands, once at start
    await page.waitForFunction(() => $('bk_msg').textContent.startsWith('Seneste kopi kl. '));
    const card = await textOf(page, 'bk_msg');
    assert.match(card, /^Seneste kopi kl\. \d\d:\d\d:\d\d: .*Backup.kordel-20261101\.adi$/);

    await type(page, 'OZ3NEW');
    assert.match(await copyMatches(page), /<CALL:6>OZ3NEW /);

    await page.dblclick('#list .qrow:has-text("OZ2OLD")');
    await page.fill('#name', 'Hans');
    await page.press('#name', 'Enter');
    assert.match(await copyMatches(page), /<NAME:4>Hans /);

    await page.click('#list .qrow:has-text("OZ1OLD") button[data-act="del"]');
    await page.click('#list .qrow:has-text("OZ1OLD") button[data-act="del"]');
    assert.doesNotMatch(await copyMatches(page), /OZ1OLD/);

    await page.click('#tab4');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#imAdif')]);
    await chooser.setFiles([{ name: 'a.adi', mimeType: 'text/plain', buffer: Buffer.from('<CALL:5>SM5AB <QSO_DATE:8>20261102 <TIME_ON:4>1900 <BAND:2>2m <EOR>') }]);
    await page.waitForFunction(() => state.qsos.some((q) => q.call === 'SM5AB'));
    assert.match(await copyMatches(page), /<CALL:5>SM5AB /);

    await page.waitForFunction((p) => $('udp_msg').textContent === 'Lytter på 127.0.0.1:' + p + '.', port);
    await send(port, '<call:5>LA9XX <qso_date:8>20261102 <time_on:4>2000 <band:2>2m <mode:3>FT8 <eor>');
    await page.waitForFunction(() => state.qsos.some((q) => q.call === 'LA9XX'));
    assert.match(await copyMatches(page), /<CALL:5>LA9XX .*<APP_KORDEL_MODE:4>DIGI /);

    // Emptied, the log writes nothing: the last copy stays as it was.
    const last = readCopy();
    await page.click('#clear');
    await page.click('#clear');
    assert.deepEqual(await page.evaluate(() => state.qsos), []);
    await sleep(2600);
    assert.equal(readCopy(), last);
    assert.deepEqual(fs.readdirSync(backupDir()), [FILE]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a new contest starts a new file and leaves the old one', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const page = await openPage(browser, { storage: start() });
    const old = await copyMatches(page);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await type(page, 'OZ9NEW');
    const today = await page.evaluate(() => state.qsos[0].date);
    const fresh = await copyMatches(page, 'kordel-' + today + '.adi');
    assert.match(fresh, /OZ9NEW/);
    assert.doesNotMatch(fresh, /OZ1OLD/);
    assert.equal(readCopy(), old);
    await page.context().close();
  });

  test('a failing copy warns once, the card tells of it, and the next good copy says so', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    fs.writeFileSync(backupDir(), 'a file where the folder should be');
    const page = await openPage(browser, { storage: start() });
    await page.waitForFunction(() => $('bk_msg').textContent.startsWith('Kopien kunne ikke gemmes kl. '));
    assert.ok(await page.evaluate(() => $('bk_msg').classList.contains('warn')));
    await type(page, 'OZ3NEW');
    await sleep(2600);
    await type(page, 'OZ4NEW');
    await sleep(2600);
    const warnings = (await messages(page)).filter((m) => m.startsWith('Kopien af loggen kunne ikke gemmes i mappen Backup: '));
    assert.equal(warnings.length, 1, 'warned once, not at every save');
    assert.match(warnings[0], /\. Tag en ADIF-eksport\.$/);

    fs.rmSync(backupDir());
    await type(page, 'OZ5NEW');
    assert.match(await copyMatches(page), /OZ5NEW/);
    // The file is on disk before the host's reply reaches the page, which then says so.
    await page.waitForFunction(() => $('bk_msg').textContent.startsWith('Seneste kopi kl. '));
    assert.ok((await messages(page)).includes('Kopien af loggen gemmes igen i mappen Backup.'));
    await page.context().close();
  });

  test('with the browser storage full, a QSO still reaches the copy on disk', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const page = await openPage(browser, { storage: start() });
    await copyMatches(page);
    await fillStorage(page);
    await type(page, 'OZ3FULL');
    assert.equal(await page.evaluate(() => !$('savewarn').hidden), true);
    assert.match(await copyMatches(page), /OZ3FULL/);
    assert.doesNotMatch(await page.evaluate(() => JSON.stringify(storedState())), /OZ3FULL/);
    await page.context().close();
  });

  test('without the host the card says the copy needs the program', async () => {
    const page = await openPage(browser, { url: fileUrl() });
    await page.waitForFunction(() => $('bk_msg').textContent !== '');
    assert.equal(await textOf(page, 'bk_msg'), 'Kopien på disken kræver exe-versionen af programmet.');
    await page.context().close();
  });
});
