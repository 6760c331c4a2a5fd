// The copy of the log on disk: after typed, edited, deleted, imported and received QSOs the host's
// "Backup" folder holds the page's ADIF export byte for byte; it outlives a cleared log, a new
// contest starts a new file (also on the same day), a log that lost QSOs it never deleted leaves its
// copy alone and takes them back from it, a failing copy warns once, and a full browser storage
// still gets one.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import fs from 'node:fs';
import path from 'node:path';
import { browser, fileUrl, fillStorage, host, messages, openAt, openPage, qso, sleep, stateText, textOf, useHostAndBrowser } from '../support/harness.mjs';

useHostAndBrowser();

const backupDir = () => path.join(host.dir, 'Backup');
const OLD = '20261101'; // older than any QSO typed today, so it names the file
const FILE = 'kordel-' + OLD + '-1900-OZ1OLD.adi'; // the date, time and call of the first QSO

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
    want = await page.evaluate(() => kordel.adif());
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
    await page.waitForFunction(() => document.getElementById('bk_msg').textContent.startsWith('Seneste kopi kl. '));
    const card = await textOf(page, 'bk_msg');
    assert.match(card, /^Seneste kopi kl\. \d\d:\d\d:\d\d: .*Backup.kordel-20261101-1900-OZ1OLD\.adi$/);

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
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'SM5AB'));
    assert.match(await copyMatches(page), /<CALL:5>SM5AB /);

    await page.waitForFunction((p) => document.getElementById('udp_msg').textContent === 'Lytter på 127.0.0.1:' + p + '.', port);
    await send(port, '<call:5>LA9XX <qso_date:8>20261102 <time_on:4>2000 <band:2>2m <mode:3>FT8 <eor>');
    await page.waitForFunction(() => kordel.state.qsos.some((q) => q.call === 'LA9XX'));
    assert.match(await copyMatches(page), /<CALL:5>LA9XX .*<APP_KORDEL_MODE:4>DIGI /);

    // Emptied, the log writes nothing: the last copy stays as it was.
    const last = readCopy();
    await page.click('#clear');
    await page.click('#clear');
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos), []);
    await sleep(2600);
    assert.equal(readCopy(), last);
    assert.deepEqual(fs.readdirSync(backupDir()), [FILE]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a new contest started the same day writes a copy of its own and leaves the earlier one', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    // The clock stands at 19:00:30 UTC: the new contest's first QSO has the earlier one's date, hour,
    // minute and even call, and still gets a file of its own.
    const today = [qso('OZ1OLD', { date: '20261201', time: '190000' }), qso('OZ2OLD', { date: '20261201', time: '190010' })];
    const page = await openAt(browser, new Date('2026-12-01T19:00:30Z'), { storage: stateText({ qsos: today }) });
    const first = 'kordel-20261201-1900-OZ1OLD.adi';
    const old = await copyMatches(page, first);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await page.waitForFunction(() => kordel.state.qsos.length === 0);
    await type(page, 'OZ1OLD');
    const fresh = await copyMatches(page, 'kordel-20261201-1900-OZ1OLD-190030.adi');
    assert.match(fresh, /<TIME_ON:6>190030 /);
    assert.doesNotMatch(fresh, /OZ2OLD/);
    await type(page, 'OZ3NEW');
    await copyMatches(page, 'kordel-20261201-1900-OZ1OLD-190030.adi');
    assert.equal(readCopy(first), old, 'the earlier contest\'s copy is untouched');
    assert.deepEqual(fs.readdirSync(backupDir()).sort(), ['kordel-20261201-1900-OZ1OLD-190030.adi', first]);
    await page.context().close();
  });

  test('a log that lost QSOs it never deleted leaves its copy alone; the offer takes all of them back', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    // 250 QSOs, each with an import key of its own (call, date, hour and minute, band).
    const hhmm = (i) => String(Math.floor(i / 60)).padStart(2, '0') + String(i % 60).padStart(2, '0');
    const log = Array.from({ length: 250 }, (_, i) => qso('OZ' + i + 'X', { date: OLD, time: hhmm(i) + '00' })).reverse();
    const name = 'kordel-' + OLD + '-0000-OZ0X.adi';
    const page = await openPage(browser, { storage: stateText({ qsos: log }) });
    const full = await copyMatches(page, name);

    // One stored piece of the log is damaged: the next start reads fewer QSOs, none of them deleted.
    const lost = await page.evaluate(() => {
      const head = JSON.parse(localStorage.getItem(kordel.HEAD_KEY));
      const piece = head.chunks[1];
      localStorage.setItem(piece, '[{"id":"broken');
      return head.sizes[1];
    });
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 250 - lost);
    await page.waitForFunction(() => !document.getElementById('bk_offer').hidden);
    assert.match(await textOf(page, 'bk_msg'), new RegExp('^Kopien ' + name + ' holdes tilbage: den har 250 QSO, loggen ' + (250 - lost) + '\\.$'));
    assert.ok((await messages(page)).includes('Loggen har færre QSO end kopien på disken, uden at de er slettet. Kopien ' + name + ' bevares, til du vælger.'));

    // A QSO logged meanwhile does not replace the copy either.
    await type(page, 'OZ9NEW');
    await sleep(2600);
    assert.equal(readCopy(name), full);

    // The storage told the number it could not read, and the offer came with it; it is taken from
    // the keyboard.
    assert.equal(await textOf(page, 'bk_offertext'), lost + ' QSO kunne ikke læses fra browserens lager. De kan hentes tilbage fra kopien på disken. ');
    assert.ok((await messages(page)).includes(lost + " QSO'er i browserens lager kunne ikke læses. De er lagt uændret til side; resten af loggen gemmes som før."));
    await page.focus('#bk_take');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('bk_offer').hidden);
    const calls = await page.evaluate(() => kordel.state.qsos.map((q) => q.call));
    assert.equal(calls.length, 251);
    assert.equal(new Set(await page.evaluate(() => kordel.state.qsos.map((q) => kordel.importKey(q)))).size, 251, 'no QSO twice');
    assert.deepEqual(calls.filter((c) => c !== 'OZ9NEW').sort(), log.map((q) => q.call).sort());
    assert.equal((await messages(page)).at(-1), 'Hentede ' + lost + ' QSO tilbage fra kopien ' + name + '. ' + (250 - lost) + ' fandtes allerede i loggen.');
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('broken') || localStorage.getItem(k) === '[{"id":"broken')), [], 'the damaged piece goes once its QSOs are back');

    // The whole log is copied again, and stays whole after a reload.
    assert.match(await copyMatches(page, name), /OZ9NEW/);
    await page.reload();
    await page.waitForFunction(() => typeof kordel.state === 'object');
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 251);
    await sleep(500);
    assert.equal(await page.evaluate(() => document.getElementById('bk_offer').hidden), true);
    assert.deepEqual(fs.readdirSync(backupDir()), [name]);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a new contest withdraws the offer to take QSOs back: the old contest\'s copy is not the new log\'s', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const log = Array.from({ length: 150 }, (_, i) => qso('OZ' + i + 'W', { date: OLD, time: String(100000 + i * 100) })).reverse();
    const page = await openPage(browser, { storage: stateText({ qsos: log }) });
    await copyMatches(page, 'kordel-' + OLD + '-1000-OZ0W.adi');
    await page.evaluate(() => localStorage.setItem(JSON.parse(localStorage.getItem(kordel.HEAD_KEY)).chunks[0], '[{"id":"broken'));
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('bk_offer').hidden);
    await page.click('#tab5');
    await page.click('#newContest');
    await page.click('#newContest');
    await page.waitForFunction(() => kordel.state.qsos.length === 0);
    assert.equal(await page.evaluate(() => document.getElementById('bk_offer').hidden), true);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('keeping the shorter log copies it under a name of its own; the held copy stays untouched', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const page = await openPage(browser, { storage: start() });
    const full = await copyMatches(page);
    // The log loses the QSO its copy is named from, without the operator deleting it: its row is
    // gone from the stored piece.
    await page.evaluate(() => {
      for (const name of JSON.parse(localStorage.getItem(kordel.HEAD_KEY)).chunks) {
        const piece = JSON.parse(localStorage.getItem(name));
        piece.r = piece.r.filter((row) => !row.includes('OZ1OLD'));
        localStorage.setItem(name, JSON.stringify(piece));
      }
    });
    await page.reload();
    await page.waitForFunction(() => !document.getElementById('bk_offer').hidden && !document.getElementById('bk_keep').hidden);
    await page.click('#bk_keep');
    const end = Date.now() + 15000;
    // The copies themselves: a copy on its way is a temporary file beside them for a moment.
    const copies = () => fs.readdirSync(backupDir()).filter((n) => !n.startsWith('.'));
    while (copies().length < 2 && Date.now() < end) await sleep(100);
    const other = copies().find((n) => n !== FILE);
    assert.match(other, /^kordel-20261101-1910-OZ2OLD\.adi$/);
    assert.doesNotMatch(await copyMatches(page, other), /OZ1OLD/);
    assert.equal(readCopy(), full);
    assert.equal(await page.evaluate(() => document.getElementById('bk_offer').hidden), true);
    await page.context().close();
  });

  test('whether the log may replace its copy, and which copy it writes', async () => {
    const page = await openAt(browser, new Date('2026-12-01T21:00:00Z'), { url: fileUrl(), storage: start() });
    const got = await page.evaluate(() => {
      const q = (id, call, time) => ({ id, call, date: '20261201', time, band: '2m' });
      const a = q('a', 'OZ1A', '190000'), b = q('b', 'OZ2B', '191000'), c = q('c', 'OZ3C', '192000');
      const rec = { name: 'kordel-20261201-1900-OZ1A.adi', anchor: 'a', count: 3, at: 1000, used: [] };
      const shortfall = (qsos, gone, r = rec) => {
        kordel.state.qsos = qsos;
        kordel.state.sync = { t: {}, v: {}, gone };
        return kordel.bkShortfall(r, qsos);
      };
      const follow = (before, qsos, gone, r = rec) => {
        localStorage.setItem(kordel.BK_KEY, JSON.stringify(r));
        kordel.bkLastLog = before;
        kordel.state.qsos = qsos;
        kordel.state.sync = { t: {}, v: {}, gone };
        const out = kordel.bkFollow();
        return out && [out.name, out.anchor, !!out.ended, out.used];
      };
      return {
        whole: shortfall([c, b, a], {}),
        oneDeletedAfterTheCopy: shortfall([c, a], { b: 2000 }),
        oneDeletedBeforeTheCopy: shortfall([c, a], { b: 500 }),
        unread: shortfall([a], {}),
        firstMissing: shortfall([c, b], {}),
        held: shortfall([c, b, a], {}, { ...rec, held: true }),
        firstDeleted: follow([c, b, a], [c, b], { a: 2000 }),
        emptied: follow([c, b, a], [], { a: 2000, b: 2000, c: 2000 }),
        replaced: follow([c, b, a], [q('x', 'SM7X', '200000')], { a: 2000, b: 2000, c: 2000 }),
        sameNameAgain: follow([c, b, a], [q('y', 'OZ1A', '190030')], { a: 2000, b: 2000, c: 2000 }),
        firstUnread: follow([c, b, a], [c, b], {}),
        // What the offer says of a held copy, by the log's size now.
        heldTold: [2, 3, 4].map((n) => {
          kordel.bkHeld = '';
          kordel.bkHold({ ...rec, held: true }, n);
          return document.getElementById('bk_offertext').textContent;
        }),
      };
    });
    assert.deepEqual(got, {
      whole: '', oneDeletedAfterTheCopy: '', oneDeletedBeforeTheCopy: 'fewer', unread: 'fewer', firstMissing: 'missing', held: 'held',
      firstDeleted: ['kordel-20261201-1900-OZ1A.adi', 'b', false, []],
      emptied: ['kordel-20261201-1900-OZ1A.adi', 'a', true, []],
      replaced: ['kordel-20261201-2000-SM7X.adi', 'x', false, ['kordel-20261201-1900-OZ1A.adi']],
      sameNameAgain: ['kordel-20261201-1900-OZ1A-210000.adi', 'y', false, ['kordel-20261201-1900-OZ1A.adi']],
      firstUnread: ['kordel-20261201-1900-OZ1A.adi', 'a', false, []],
      heldTold: [
        'Loggen har færre QSO (2) end kopien på disken (3), uden at de er slettet. Kopien kordel-20261201-1900-OZ1A.adi røres ikke, før du har valgt. ',
        'Loggen har manglet QSO fra kopien på disken, uden at de er slettet. Kopien kordel-20261201-1900-OZ1A.adi røres ikke, før du har valgt. ',
        'Loggen har manglet QSO fra kopien på disken, uden at de er slettet. Kopien kordel-20261201-1900-OZ1A.adi røres ikke, før du har valgt. ',
      ],
    });
    await page.context().close();
  });

  test('a failing copy warns once, the card tells of it, and the next good copy says so', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    fs.writeFileSync(backupDir(), 'a file where the folder should be');
    const page = await openPage(browser, { storage: start() });
    await page.waitForFunction(() => document.getElementById('bk_msg').textContent.startsWith('Kopien kunne ikke gemmes kl. '));
    assert.ok(await page.evaluate(() => document.getElementById('bk_msg').classList.contains('warn')));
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
    await page.waitForFunction(() => document.getElementById('bk_msg').textContent.startsWith('Seneste kopi kl. '));
    assert.ok((await messages(page)).includes('Kopien af loggen gemmes igen i mappen Backup.'));
    await page.context().close();
  });

  test('with the browser storage full, a QSO still reaches the copy on disk', async () => {
    fs.rmSync(backupDir(), { recursive: true, force: true });
    const page = await openPage(browser, { storage: start() });
    await copyMatches(page);
    await fillStorage(page);
    await type(page, 'OZ3FULL');
    assert.equal(await page.evaluate(() => !document.getElementById('savewarn').hidden), true);
    assert.match(await copyMatches(page), /OZ3FULL/);
    assert.doesNotMatch(await page.evaluate(() => JSON.stringify(kordel.storedState())), /OZ3FULL/);
    await page.context().close();
  });

  test('without the host the card says the copy needs the program', async () => {
    const page = await openPage(browser, { url: fileUrl() });
    await page.waitForFunction(() => document.getElementById('bk_msg').textContent !== '');
    assert.equal(await textOf(page, 'bk_msg'), 'Kopien på disken kræver exe-versionen af programmet.');
    await page.context().close();
  });
});
