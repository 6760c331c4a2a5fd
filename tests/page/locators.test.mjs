// The locator list file: reading and writing the fixed-column format, opening a file through the
// picker (real handles from the browser's private file system) or the file chooser, writing back
// through the handle or as a download, the stored list across a reload, and the locator proposal.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, downloadBytes, messages, openPage, sleep, stateText, textOf, useHostAndBrowser, valueOf } from '../support/harness.mjs';
import { FIXTURE, KEPT } from '../support/locator-file.mjs';

useHostAndBrowser();

const NOW = new Date('2026-12-16T19:05:30Z');
const TODAY = '20261216';

// A fresh context in Danish time whose clock stands still; `picker` gives the page a file picker
// that returns the named file of its private file system, `noPicker` takes the browser's own away.
async function open({ picker = 'CW.txt', noPicker = false, time = NOW, s = {} } = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 }, timezoneId: 'Europe/Copenhagen' });
  await context.clock.setFixedTime(time);
  if (noPicker) await context.addInitScript(() => Object.defineProperty(window, 'showOpenFilePicker', { value: undefined, configurable: true }));
  else {
    await context.addInitScript((name) => {
      window.showOpenFilePicker = async () => [await (await navigator.storage.getDirectory()).getFileHandle(name)];
    }, picker);
  }
  return openPage(browser, { context, storage: stateText(s) });
}

async function putFile(page, bytes, name = 'CW.txt') {
  await page.evaluate(async ([name, bytes]) => {
    const root = await navigator.storage.getDirectory();
    const w = await (await root.getFileHandle(name, { create: true })).createWritable();
    await w.write(new Uint8Array(bytes));
    await w.close();
  }, [name, [...bytes]]);
}

async function fileBytes(page, name = 'CW.txt') {
  return Buffer.from(await page.evaluate(async (name) => {
    const f = await (await (await navigator.storage.getDirectory()).getFileHandle(name)).getFile();
    return [...new Uint8Array(await f.arrayBuffer())];
  }, name));
}

// Until the page's writes have all finished, including those started while waiting.
async function writesDone(page) {
  await page.evaluate(async () => {
    for (;;) {
      const p = kordel.cwWriting;
      await p;
      if (p === kordel.cwWriting) return;
    }
  });
}

// Until the list's stored record in IndexedDB passes the check.
async function stored(page, check) {
  for (let i = 0; i < 100; i++) {
    const rec = await page.evaluate(() => kordel.idbGet('cw'));
    if (rec && check(rec)) return rec;
    await sleep(50);
  }
  throw new Error('the list was not stored');
}

async function openFile(page) {
  await page.click('#tab3');
  await page.click('#cwOpen');
  await page.waitForFunction(() => /kaldesignaler i listen/.test(document.getElementById('cwstat').textContent));
}

async function chooseFile(page, name, text) {
  await page.click('#tab3');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#cwOpen')]);
  await chooser.setFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.waitForFunction((n) => document.getElementById('cwstat').textContent.includes('(' + n + ')'), name);
}

// Types a contact on the entry line as an operator does: the call, Space on to the locator
// field (five fields on), the locator, Enter.
async function logQso(page, call, loc) {
  if (!(await page.evaluate(() => kordel.viewShown(1)))) {
    await page.click('#tab1');
    await page.waitForFunction(() => document.activeElement.id === 'call');
  }
  await page.focus('#call');
  await page.keyboard.type(call);
  if (loc !== undefined) {
    for (let i = 0; i < 5; i++) await page.keyboard.press('Space');
    await page.keyboard.type(loc);
  }
  await page.keyboard.press('Enter');
}

const status = (page) => page.evaluate(() => {
  const el = document.getElementById('cwstat');
  return { text: el.textContent, cls: el.className, tab: document.getElementById('tab3').classList.contains('warn'), primary: document.getElementById('cwSave').classList.contains('primary') };
});

describe('opening a file and writing it back', () => {
  test('through the picker: every line read is written back byte for byte, new locators follow in fixed columns, across a reload', async () => {
    const page = await open();
    await putFile(page, Buffer.from(FIXTURE));
    await openFile(page);
    assert.deepEqual(await status(page), {
      text: '3 kaldesignaler i listen (CW.txt), skriver direkte i filen. 3 linjer kunne ikke læses og gemmes uændret.',
      cls: 'status ok', tab: false, primary: false,
    });
    assert.deepEqual(await fileBytes(page), Buffer.from(FIXTURE), 'opening changes nothing');

    await logQso(page, 'OZ1ABC', 'JO65'); // known as precisely: nothing added
    await logQso(page, 'OZ2BBB', 'JO55WN');
    await logQso(page, 'OZ9ZZZ', 'jo65ab');
    await writesDone(page);
    const added = 'OZ2BBB         JO55WN ' + TODAY + ' \r\nOZ9ZZZ         JO65AB ' + TODAY + ' \r\n';
    assert.equal((await fileBytes(page)).toString('utf8'), KEPT + added);
    assert.deepEqual(await status(page), {
      text: '4 kaldesignaler i listen (CW.txt), skriver direkte i filen. 3 linjer kunne ikke læses og gemmes uændret. Gemt i filen.',
      cls: 'status ok', tab: false, primary: false,
    });

    await stored(page, (rec) => rec.dirty === 0 && rec.text === KEPT + added);
    await page.reload();
    await page.waitForFunction(() => /^4 kaldesignaler/.test(document.getElementById('cwstat').textContent));
    assert.equal(await textOf(page, 'cwstat'), '4 kaldesignaler i listen (CW.txt), skriver direkte i filen. 3 linjer kunne ikke læses og gemmes uændret.');
    await logQso(page, 'OZ2BBB', 'JO55'); // a shorter form of a known locator: nothing added
    await logQso(page, 'OZ1ABC', 'JO66');
    await writesDone(page);
    assert.equal((await fileBytes(page)).toString('utf8'), KEPT + added + 'OZ1ABC         JO66   ' + TODAY + ' \r\n');
    assert.equal(await page.evaluate(() => window.hit), undefined);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a file changed on disk by another writer: its lines are kept as it left them, the page\'s new line follows, and the suggestions learn them', async () => {
    const page = await open();
    const file = ['OZ1ABC JO65AA 20240101', 'OZ2BBB JO55WM 20230512', 'OZ3CCC JO44 20220101'];
    await putFile(page, Buffer.from(file.join('\n') + '\n'));
    await openFile(page);
    await logQso(page, 'OZ9ZZZ', 'JO65AB');
    await writesDone(page);
    const ours = 'OZ9ZZZ         JO65AB ' + TODAY + ' ';

    // Another logger on the same file: one line changed, one removed, two added, the page's own kept.
    const other = ['OZ1ABC JO65AA 20240101', 'OZ2BBB JO55WN 20261216 moved', ours, 'SM7NEW JO65XX 20261216', 'LA1NEW JP40 20261216'];
    await putFile(page, Buffer.from(other.join('\r\n') + '\r\n'));
    await logQso(page, 'OZ8NEW', 'JO44');
    await writesDone(page);
    const want = other.concat('OZ8NEW         JO44   ' + TODAY + ' ').map((l) => l + '\r\n').join('');
    assert.equal((await fileBytes(page)).toString('utf8'), want);
    assert.match(await textOf(page, 'cwstat'), /^6 kaldesignaler .* Filen var ændret på disken; dens linjer er taget med\. Gemt i filen\.$/);

    await page.fill('#call', '');
    await page.keyboard.type('SM7NEW');
    assert.equal(await valueOf(page, 'loc'), 'JO65XX');
    await page.fill('#call', '');
    await page.keyboard.type('OZ2BBB');
    assert.equal(await valueOf(page, 'loc'), 'JO55WN', 'the changed line as the other writer left it');
    await page.fill('#call', '');
    await page.keyboard.type('LA1');
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('#sugg *')].some((e) => e.textContent.includes('LA1NEW'))), 'offered in the suggestion box');

    // A list stored by the earlier version knows nothing of the file's state: the file is read
    // again before the next write, and a change made meanwhile is kept all the same.
    await stored(page, (rec) => rec.dirty === 0 && rec.text === want);
    await page.evaluate(async () => {
      const rec = await kordel.idbGet('cw');
      delete rec.synced;
      delete rec.disk;
      await kordel.idbSet('cw', rec);
    });
    await putFile(page, Buffer.from(want + 'DL1ADD JO31 20261216\r\n'));
    await page.reload();
    await page.waitForFunction(() => /^6 kaldesignaler/.test(document.getElementById('cwstat').textContent));
    await logQso(page, 'OZ7LAST', 'JO57');
    await writesDone(page);
    assert.equal((await fileBytes(page)).toString('utf8'), want + 'DL1ADD JO31 20261216\r\nOZ7LAST        JO57   ' + TODAY + ' \r\n');
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('a file that is not UTF-8 keeps every byte of its lines', async () => {
    const page = await open();
    // Latin-1: "ø" is the single byte F8, which is no UTF-8 at all.
    const latin1 = Buffer.concat([Buffer.from('OZ1ABC JO65AA 20240101 K'), Buffer.from([0xf8]), Buffer.from('ge\r\nN'), Buffer.from([0xe6]), Buffer.from('stved JO55\n')]);
    await putFile(page, latin1);
    await openFile(page);
    assert.equal(await textOf(page, 'cwstat'), '1 kaldesignaler i listen (CW.txt), skriver direkte i filen. 1 linjer kunne ikke læses og gemmes uændret.');
    await logQso(page, 'OZ1ABC', 'JO65AB');
    await writesDone(page);
    assert.deepEqual(await fileBytes(page), Buffer.concat([latin1.subarray(0, latin1.length - 1), Buffer.from('\r\nOZ1ABC         JO65AB ' + TODAY + ' \r\n')]));
    await page.context().close();
  });

  for (const [what, refuse] of [
    ['refused permission', () => {
      window.asked = 0;
      FileSystemHandle.prototype.queryPermission = async () => 'prompt';
      FileSystemHandle.prototype.requestPermission = async () => { window.asked++; return 'denied'; };
    }],
    ['a failing write', () => {
      window.asked = 0;
      FileSystemFileHandle.prototype.createWritable = async () => { window.asked++; throw new DOMException('the disk is full', 'QuotaExceededError'); };
    }],
  ]) {
    test(`${what}: the lines wait, and "Gem CW-fil" tries the file again and then downloads the list`, async () => {
      const page = await open();
      await putFile(page, Buffer.from(FIXTURE));
      await openFile(page);
      await page.evaluate(refuse);
      await logQso(page, 'OZ2BBB', 'JO55WN');
      await writesDone(page);
      assert.deepEqual(await status(page), {
        text: '3 kaldesignaler i listen (CW.txt), skriver direkte i filen. 3 linjer kunne ikke læses og gemmes uændret. 1 ny linje ikke gemt i filen.',
        cls: 'status warn', tab: true, primary: true,
      });
      await logQso(page, 'OZ9ZZZ', 'JO65AB');
      await writesDone(page);
      assert.match(await textOf(page, 'cwstat'), / 2 nye linjer ikke gemt i filen\.$/);
      assert.equal(await page.evaluate(() => window.asked), 1, 'once refused, additions leave the file alone');
      assert.deepEqual(await fileBytes(page), Buffer.from(FIXTURE));

      await page.click('#tab3');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#cwSave')]);
      await writesDone(page);
      assert.equal(await page.evaluate(() => window.asked), 2, 'the button asks the file first');
      assert.equal(download.suggestedFilename(), 'CW.txt');
      assert.equal((await downloadBytes(download)).toString('utf8'),
        KEPT + 'OZ2BBB         JO55WN ' + TODAY + ' \r\nOZ9ZZZ         JO65AB ' + TODAY + ' \r\n');
      assert.deepEqual(await status(page), {
        text: '4 kaldesignaler i listen (CW.txt), skriver direkte i filen. 3 linjer kunne ikke læses og gemmes uændret. Filen CW.txt er hentet til din Overførsler-mappe.',
        cls: 'status ok', tab: false, primary: false,
      });
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    });
  }

  test('overlapping writes: the file ends as the newest list', async () => {
    const page = await open();
    await putFile(page, Buffer.from(FIXTURE));
    await openFile(page);
    // The first write is slow: were writes not kept in order, its older list would land last.
    await page.evaluate(() => {
      const real = FileSystemFileHandle.prototype.createWritable;
      let n = 0;
      FileSystemFileHandle.prototype.createWritable = async function (...args) {
        const w = await real.apply(this, args);
        if (n++ === 0) {
          const write = w.write.bind(w);
          window.slowDone = false;
          w.write = async (d) => {
            await new Promise((r) => setTimeout(r, 2000));
            await write(d);
            window.slowDone = true;
          };
        }
        return w;
      };
    });
    await logQso(page, 'OZ2BBB', 'JO55WN');
    await logQso(page, 'OZ9ZZZ', 'JO65AB');
    await logQso(page, 'OZ8YYY', 'JO44');
    assert.equal(await page.evaluate(() => window.slowDone), false, 'the first write is still under way');
    await writesDone(page);
    await page.waitForFunction(() => window.slowDone);
    const newest = await page.evaluate(() => kordel.cwText());
    assert.equal((await fileBytes(page)).toString('utf8'), newest);
    assert.ok(newest.endsWith('OZ8YYY         JO44   ' + TODAY + ' \r\n'));
    assert.equal(await page.evaluate(() => kordel.cw.dirty), 0);
    assert.match(await textOf(page, 'cwstat'), /^5 kaldesignaler.* Gemt i filen\.$/);
    await page.context().close();
  });

  test('through the file chooser: lines wait for "Gem CW-fil", which downloads the list under its name', async () => {
    const page = await open({ noPicker: true });
    await chooseFile(page, 'Mine <b>kald</b>.txt', FIXTURE);
    assert.deepEqual(await status(page), {
      text: '3 kaldesignaler i listen (Mine <b>kald</b>.txt). 3 linjer kunne ikke læses og gemmes uændret.',
      cls: 'status ok', tab: false, primary: false,
    });
    assert.equal(await page.evaluate(() => document.querySelector('#cwstat b')), null);
    assert.equal(await valueOf(page, 'cwfile'), '', 'the chooser is emptied');
    await logQso(page, 'OZ2BBB', 'JO55WN');
    assert.match(await textOf(page, 'cwstat'), / 1 ny linje ikke gemt i filen\.$/);
    await logQso(page, 'OZ9ZZZ', 'JO65AB');
    await logQso(page, 'OZ8YYY', 'JO44');
    assert.deepEqual(await status(page), {
      text: '5 kaldesignaler i listen (Mine <b>kald</b>.txt). 3 linjer kunne ikke læses og gemmes uændret. 3 nye linjer ikke gemt i filen.',
      cls: 'status warn', tab: true, primary: true,
    });

    await stored(page, (rec) => rec.dirty === 3);
    await page.reload(); // the waiting lines survive a restart
    await page.waitForFunction(() => / 3 nye linjer ikke gemt i filen\.$/.test(document.getElementById('cwstat').textContent));
    await page.click('#tab3');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#cwSave')]);
    assert.match(download.suggestedFilename(), /^Mine .*kald.*\.txt$/);
    assert.equal((await downloadBytes(download)).toString('utf8'), KEPT + ['OZ2BBB         JO55WN', 'OZ9ZZZ         JO65AB', 'OZ8YYY         JO44  ']
      .map((l) => l + ' ' + TODAY + ' \r\n').join(''));
    assert.match(await textOf(page, 'cwstat'), /^5 kaldesignaler i listen \(Mine <b>kald<\/b>\.txt\)\. 3 linjer kunne ikke læses og gemmes uændret\. Filen Mine <b>kald<\/b>\.txt er hentet/);
    await stored(page, (rec) => rec.dirty === 0);
    await page.reload();
    await page.waitForFunction(() => /^5 kaldesignaler/.test(document.getElementById('cwstat').textContent));
    assert.equal(await page.evaluate(() => kordel.cw.dirty), 0);
    await page.context().close();
  });

  test('a cancelled picker does nothing; a picker that fails otherwise gives way to the file chooser', async () => {
    const page = await open();
    await page.click('#tab3');
    let choosers = 0;
    page.on('filechooser', () => { choosers++; });
    await page.evaluate(() => { window.showOpenFilePicker = async () => { throw new DOMException('cancelled', 'AbortError'); }; });
    await page.click('#cwOpen');
    await sleep(300);
    assert.equal(choosers, 0);
    assert.equal(await textOf(page, 'cwstat'), 'Ingen CW-fil indlæst.');
    await page.evaluate(() => { window.showOpenFilePicker = async () => { throw new TypeError('not here'); }; });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#cwOpen')]);
    await chooser.setFiles({ name: 'CW.txt', mimeType: 'text/plain', buffer: Buffer.from('OZ1ABC JO65AA 20240101\n') });
    await page.waitForFunction(() => document.getElementById('cwstat').textContent === '1 kaldesignaler i listen (CW.txt).');
    await page.context().close();
  });

  test('without a list a saved locator starts one under CW.txt; a new file replaces the list and its waiting lines', async () => {
    const page = await open({ noPicker: true });
    assert.equal(await textOf(page, 'cwstat'), 'Ingen CW-fil indlæst.');
    await logQso(page, 'oz1abc', 'jo65');
    await logQso(page, 'OZ2BBB', 'JO6'); // no locator: nothing learnt
    await logQso(page, 'OZ3CCC');
    assert.deepEqual(await status(page), {
      text: '1 kaldesignaler i listen (CW.txt). 1 ny linje ikke gemt i filen.', cls: 'status warn', tab: true, primary: true,
    });
    await page.click('#tab3');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#cwSave')]);
    assert.equal((await downloadBytes(download)).toString('utf8'), 'OZ1ABC         JO65   ' + TODAY + ' \r\n');

    // A download that cannot start: the text is shown for copying, and the list counts as written.
    await logQso(page, 'OZ2BBB', 'JO55');
    await page.evaluate(() => { URL.createObjectURL = () => { throw new Error('no downloads here'); }; });
    await page.click('#tab3');
    await page.click('#cwSave');
    await page.waitForFunction(() => !document.getElementById('cwout').hidden);
    // On tab 3, where the button is, selected; the export tab's box stays hidden.
    assert.deepEqual(await page.evaluate(() => {
      const box = document.getElementById('cwout');
      return [kordel.viewShown(3), box.closest('.view').id, document.activeElement === box, box.selectionStart, box.selectionEnd === box.value.length, document.getElementById('out').hidden];
    }), [true, 'v3', true, 0, true, true]);
    // (a text area shows every line end as LF)
    assert.equal(await valueOf(page, 'cwout'), 'OZ1ABC         JO65   ' + TODAY + ' \nOZ2BBB         JO55   ' + TODAY + ' \n');
    assert.deepEqual(await status(page), {
      text: '2 kaldesignaler i listen (CW.txt). Download mislykkedes. Teksten er markeret i feltet på fanen 3:Lokator-liste, kopiér den og gem som CW.txt.',
      cls: 'status ok', tab: false, primary: false,
    });

    await logQso(page, 'OZ3CCC', 'JO44');
    await chooseFile(page, 'other.txt', 'SM7X JO65AA 20240101\n');
    assert.deepEqual(await status(page), { text: '1 kaldesignaler i listen (other.txt).', cls: 'status ok', tab: false, primary: false });
    await page.context().close();
  });

  test('without IndexedDB the list works while the page is open, and nothing is reported', async () => {
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    await context.addInitScript(() => {
      Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
      Object.defineProperty(window, 'showOpenFilePicker', { value: undefined, configurable: true });
    });
    const page = await openPage(browser, { context, storage: stateText() });
    const before = await messages(page);
    await chooseFile(page, 'CW.txt', 'OZ1ABC JO65AA 20240101\n');
    await logQso(page, 'OZ1ABC', 'JO66');
    assert.equal(await textOf(page, 'cwstat'), '1 kaldesignaler i listen (CW.txt). 1 ny linje ikke gemt i filen.');
    await page.waitForTimeout(600); // past the delayed store
    assert.deepEqual((await messages(page)).filter((m) => !m.startsWith('Gemt OZ1ABC')), before);
    assert.deepEqual(page.pageErrors, []);
    await context.close();
  });

  test('an added line is dated by the local calendar, not by the QSO\'s UTC date', async () => {
    const page = await open({ time: new Date('2026-12-16T23:30:00Z') }); // 00:30 on the 17th in Denmark
    await logQso(page, 'OZ1ABC', 'JO65');
    assert.equal(await page.evaluate(() => kordel.state.qsos[0].date), '20261216');
    assert.equal(await page.evaluate(() => kordel.cwText()), 'OZ1ABC         JO65   20261217 \r\n');
    await page.context().close();
  });
});

describe('the locator proposal on the entry line', () => {
  const LIST = [
    'OZ1ABC JO65AA 20240101', 'OZ1ABC JO66 20230101', 'OZ1ABC JO65 20240101', 'OZ1ABC JO55 20200101',
    'OZ1ABC JO44 20190101', 'OZ1ABC JO33 20180101', 'OZ1ABC JO65AA 20170101',
    '<img/src=x/onerror=window.hit=1> JO77 20240101', 'AB JO44 20240101',
  ].join('\n');

  async function withList() {
    const page = await open({ noPicker: true });
    await chooseFile(page, 'CW.txt', LIST);
    await page.click('#tab1');
    await page.focus('#call');
    return page;
  }
  const hint = (page) => page.evaluate(() => [document.getElementById('cwhint').textContent, document.getElementById('cwhint').className]);

  test('a listed call fills the locator; portable calls find their station; others are named', async () => {
    const page = await withList();
    // [typed, locator, hint]
    const cases = [
      ['OZ1ABC', 'JO65AA', 'Locator fra listen: JO65AA (indtastet 2024-01-01). Andre i listen: JO66, JO65, JO55, JO44'],
      ['OZ1ABC/P', 'JO65AA', 'Locator fra listen: JO65AA (indtastet 2024-01-01), fra OZ1ABC. Andre i listen: JO66, JO65, JO55, JO44'],
      ['DL/OZ1ABC', 'JO65AA', 'Locator fra listen: JO65AA (indtastet 2024-01-01), fra OZ1ABC. Andre i listen: JO66, JO65, JO55, JO44'],
      ['AB/P', '', 'Ikke i listen. Indtast locator, så føjes den til.'],
      ['<IMG/SRC=X/ONERROR=WINDOW.HIT=1>', 'JO77', 'Locator fra listen: JO77 (indtastet 2024-01-01)'],
    ];
    for (const [call, loc, text] of cases) {
      await page.fill('#call', '');
      await page.keyboard.type(call);
      assert.equal(await valueOf(page, 'loc'), loc, call);
      assert.deepEqual(await hint(page), [text, loc ? 'dupe ok' : 'dupe'], call);
    }
    assert.equal(await page.evaluate(() => document.querySelector('#cwhint *, #sugg img')), null);
    assert.equal(await page.evaluate(() => window.hit), undefined);
    await page.fill('#call', '');
    await page.keyboard.type('X');
    await page.keyboard.press('Backspace');
    assert.deepEqual(await hint(page), ['', 'dupe'], 'no call, no hint');
    await page.context().close();
  });

  test('a locator typed by the operator stays; one filled from the list goes with its call', async () => {
    const page = await withList();
    await page.keyboard.type('OZ1AB');
    assert.equal(await valueOf(page, 'loc'), '');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Space');
    await page.keyboard.type('jo11aa');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+Space');
    await page.keyboard.press('End');
    await page.keyboard.type('C');
    assert.equal(await valueOf(page, 'loc'), 'jo11aa', 'typing more of the call never overwrites it');
    assert.match((await hint(page))[0], /\. Afviger, og den nye værdi føjes til listen\.$/);

    await page.fill('#loc', '');
    assert.equal(await valueOf(page, 'loc'), 'JO65AA', 'an emptied field is filled again');
    await page.focus('#call');
    await page.keyboard.press('End');
    await page.keyboard.type('X');
    assert.equal(await valueOf(page, 'loc'), '', 'a call not in the list empties a proposed locator');
    assert.deepEqual(await hint(page), ['Ikke i listen. Indtast locator, så føjes den til.', 'dupe']);
    await page.context().close();
  });

  test('a saved QSO adds a line only for a locator the list does not hold as precisely for the call', async () => {
    const page = await open({ noPicker: true });
    await chooseFile(page, 'CW.txt', 'OZ1ABC JO65AA 20240101\nOZ2BBB JO65 20240101\n');
    // [call, locator typed, whether a line is added]
    const cases = [
      ['OZ1ABC', 'JO65', false], ['OZ1ABC', 'jo65aa', false], ['OZ1ABC', 'JO65AB', true], ['OZ1ABC', 'JO66', true],
      ['OZ2BBB', 'JO65AA', true], ['OZ2BBB', 'JO65', false], ['OZ1ABC', 'JO65A', false], ['OZ4XYZ', '', false],
      ['OZ3NEW', 'JO44', true],
    ];
    const want = [];
    for (const [call, loc, adds] of cases) {
      await logQso(page, call, loc || undefined);
      if (adds) want.push(call.padEnd(15) + loc.toUpperCase().padEnd(6) + ' ' + TODAY + ' ');
      assert.deepEqual(await page.evaluate(() => kordel.cw.lines.filter((l) => l.raw === null).map(kordel.cwFmt)), want, call + ' ' + loc);
    }
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), cases.length);
    await page.context().close();
  });

  test('a portable call saved with a new locator gets a line of its own', async () => {
    const page = await withList();
    await logQso(page, 'OZ1ABC/P', 'JO75');
    await logQso(page, 'OZ1ABC/P', 'JO65'); // OZ1ABC/P's own line is now found first, and JO65 is new to it
    const added = await page.evaluate(() => kordel.cw.lines.filter((l) => l.raw === null).map(kordel.cwFmt));
    assert.deepEqual(added, ['OZ1ABC/P       JO75   ' + TODAY + ' ', 'OZ1ABC/P       JO65   ' + TODAY + ' ']);
    await page.context().close();
  });
});
