// The suggestion box above the call and locator fields: the call list, the locator list with its
// fields and squares, the drill view of one prefix, and the keys and mouse that work it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, openPage, qso, stateText, useHostAndBrowser, valueOf } from '../support/harness.mjs';

useHostAndBrowser();

const LIST = [
  'OZ1A JO65AA 20240101',
  'OZ1AB JO65AA 20230101',
  'OZ1AC JO65AA 20220101',
  'OZ1ABC JO65AB 20240101',
  'OZ1ABC JO66XX 20230101',
  'OZ1ABC JO65AC 20240101',
  'XOZ1A JO65 20240101',
  'DL/OZ1AB JO65 20240101',
  'SM7OZ JO60AA 20240101',
  'SM7A JO60AA 20240101',
  'SM7B JO60AB 20240101',
  'SM7C JO60 20240101',
  'SM7D JO61 20240101',
  'SM7E JO61AA 20240101',
  'SM7F JO64KL 20240101',
  '<b>oz1x</b> JO70 20240101',
].join('\r\n');

async function load(page, text, name = 'CW.txt') {
  await page.setInputFiles('#cwfile', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.waitForFunction((n) => document.getElementById('cwstat').textContent.includes('(' + n + ')'), name);
}

async function open(text = LIST, s = {}) {
  const page = await openPage(browser, { storage: stateText(s) });
  await load(page, text);
  await page.focus('#call');
  return page;
}

// What the box shows: head, rows as [main text, second text] (first row first), the selected row.
function box(page) {
  return page.evaluate(() => {
    if (document.getElementById('sugg').hidden) return null;
    const rows = [...document.querySelectorAll('#sg_rows .sgrow')];
    return {
      head: document.getElementById('sg_head').textContent,
      rows: rows.map((r) => [r.children[0].textContent, r.children[1].textContent]),
      sel: rows.findIndex((r) => r.classList.contains('sel')),
    };
  });
}

const texts = async (page) => (await box(page))?.rows.map((r) => r[0]) ?? null;
const focused = (page) => page.evaluate(() => document.activeElement.id);

// Focusing a field selects its text, so what is typed replaces it.
async function typeIn(page, id, text) {
  await page.evaluate((id) => document.getElementById(id).blur(), id);
  await page.focus('#' + id);
  await page.keyboard.type(text);
}

describe('the call list', () => {
  test('calls containing the typed text: the exact call, those beginning with it, the rest; shorter first', async () => {
    const page = await open();
    // [typed, rows or null for no box, head]
    const cases = [
      ['O', null],
      ['OZ1A', ['OZ1A', 'OZ1AB', 'OZ1AC', 'OZ1ABC', 'XOZ1A', 'DL/OZ1AB'], '6 i listen'],
      ['OZ1ABC', null], // the only match is the call itself
      ['ABC', ['OZ1ABC'], '1 i listen'],
      ['QQ', null],
    ];
    for (const [typed, rows, head] of cases) {
      await typeIn(page, 'call', typed);
      const b = await box(page);
      assert.deepEqual(b && b.rows.map((r) => r[0]), rows, typed);
      if (head) assert.equal(b.head, head, typed);
    }
    await typeIn(page, 'call', 'OZ');
    const b = await box(page);
    assert.deepEqual(b.rows, [
      ['OZ1A', 'JO65AA'], ['OZ1AB', 'JO65AA'], ['OZ1AC', 'JO65AA'], ['OZ1ABC', 'JO65AB'],
      ['SM7OZ', 'JO60AA'], ['XOZ1A', 'JO65'], ['DL/OZ1AB', 'JO65'], ['<B>OZ1X</B>', 'JO70'],
    ]);
    assert.equal(b.head, '8 i listen');
    assert.equal(await page.evaluate(() => document.querySelector('#sg_rows b b')), null, 'a call is shown as text');
    await page.context().close();
  });

  test('more than 60 calls: the head says how many, 60 are shown; over 8 the head tells to scroll', async () => {
    const calls = [];
    for (let i = 0; i < 75; i++) calls.push('OZ5' + String.fromCharCode(65 + Math.floor(i / 26), 65 + (i % 26)) + ' JO65AA 20240101');
    const page = await open(calls.join('\n'));
    await page.keyboard.type('OZ5');
    const b = await box(page);
    assert.equal(b.head, '75 kald i listen, viser de 60 første (rul med musen)');
    assert.equal(b.rows.length, 60);
    assert.deepEqual([b.rows[0][0], b.rows[59][0]], ['OZ5AA', 'OZ5CH']);
    await page.keyboard.type('C');
    assert.equal((await box(page)).head, '23 i listen (rul med musen)');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    assert.equal((await box(page)).head, '75 kald i listen, viser de 60 første (rul med musen)', 'a shorter text searches the whole list again');
    await page.context().close();
  });

  test('a new list replaces the calls offered', async () => {
    const page = await open();
    await page.keyboard.type('OZ1');
    assert.equal((await texts(page)).length, 7);
    await load(page, 'SM5OZ1 JO89AA 20240101\nSM5OZ1X JO89 20240101\n', 'ny.txt');
    await typeIn(page, 'call', 'OZ1');
    assert.deepEqual(await texts(page), ['SM5OZ1', 'SM5OZ1X']);
    await page.context().close();
  });

  test('the box sits 3 px above the field at its left edge, the first row nearest the field', async () => {
    const page = await open();
    await page.keyboard.type('OZ1A');
    const g = await page.evaluate(() => {
      const f = document.getElementById('call').getBoundingClientRect();
      const b = document.getElementById('sugg').getBoundingClientRect();
      const rows = [...document.querySelectorAll('#sg_rows .sgrow')].map((r) => r.getBoundingClientRect().bottom);
      return { gap: f.top - b.bottom, left: b.left - f.left, width: b.width, rowsUp: rows.every((y, i) => i === 0 || y < rows[i - 1]), headTop: document.getElementById('sg_head').getBoundingClientRect().top - b.top };
    });
    assert.ok(Math.abs(g.gap - 3) < 0.6, 'gap ' + g.gap);
    assert.ok(Math.abs(g.left) < 0.6, 'left ' + g.left);
    assert.ok(g.width >= 230);
    assert.ok(g.rowsUp, 'later rows above earlier ones');
    assert.ok(g.headTop < 2, 'the head on top');
    await page.context().close();
  });
});

describe('the locator list', () => {
  test('fields of a two- or three-character text, squares of a longer one, by line count', async () => {
    const page = await open();
    await page.focus('#loc');
    const cases = [
      ['J', null, null],
      ['JO6', [['JO65', '7 kald ›'], ['JO60', '4 kald ›'], ['JO61', '2 kald ›'], ['JO64', '1 kald ›'], ['JO66', '1 kald ›']]],
      ['JO65', [['JO65 (hele feltet)', '7 kald ›'], ['JO65AA', '3 kald ›'], ['JO65AB', '1 kald ›'], ['JO65AC', '1 kald ›']]],
      ['JO65A', [['JO65AA', '3 kald ›'], ['JO65AB', '1 kald ›'], ['JO65AC', '1 kald ›']]],
      ['JO65AB', [['JO65AB', '1 kald ›']]],
      ['KP', null],
    ];
    for (const [typed, rows] of cases) {
      await typeIn(page, 'loc', typed);
      const b = await box(page);
      assert.deepEqual(b && b.rows, rows, typed);
      if (b) assert.equal(b.head, 'locatorer i listen · klik for at se kaldene', typed);
    }
    await page.context().close();
  });

  test('a typed call\'s own locators come first, newest first', async () => {
    const page = await open();
    await page.keyboard.type('OZ1ABC');
    assert.equal(await valueOf(page, 'loc'), 'JO65AB');
    await typeIn(page, 'loc', 'JO6');
    const b = await box(page);
    assert.deepEqual(b.rows.slice(0, 4), [
      ['JO65AC', 'til OZ1ABC 2024-01-01'], ['JO65AB', 'til OZ1ABC 2024-01-01'], ['JO66XX', 'til OZ1ABC 2023-01-01'], ['JO65', '7 kald ›'],
    ]);
    assert.equal(b.head, 'locatorer for OZ1ABC og i listen · klik for at se kaldene');
    await page.context().close();
  });

  test('the drill view: back, use the prefix, then the calls in order with their newest locator in it', async () => {
    const page = await open();
    await typeIn(page, 'loc', 'JO65');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    const b = await box(page);
    assert.equal(b.head, '6 kald i JO65 · klik for at vælge kald og locator · Esc går tilbage');
    assert.deepEqual(b.rows, [
      ['‹ Tilbage til locatorer', ''], ['Brug JO65 som locator', ''],
      ['DL/OZ1AB', 'JO65 2024-01-01'], ['OZ1A', 'JO65AA 2024-01-01'], ['OZ1AB', 'JO65AA 2023-01-01'],
      ['OZ1ABC', 'JO65AB 2024-01-01'], ['OZ1AC', 'JO65AA 2022-01-01'], ['XOZ1A', 'JO65 2024-01-01'],
    ]);
    assert.equal(b.sel, -1);
    await page.context().close();
  });

  test('the drill view shows at most 500 calls', async () => {
    const lines = [];
    for (let i = 0; i < 520; i++) lines.push('OZ' + String(i).padStart(3, '0') + 'X JO65' + String.fromCharCode(65 + (i % 24), 65 + ((i >> 3) % 24)) + ' 20240101');
    const page = await open(lines.join('\n'));
    await typeIn(page, 'loc', 'JO65');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    const b = await box(page);
    assert.equal(b.head, '520 kald i JO65 (viser 500) · klik for at vælge kald og locator · Esc går tilbage');
    assert.equal(b.rows.length, 502);
    assert.equal(b.rows[501][0], 'OZ499X');
    await page.context().close();
  });
});

describe('keys and mouse', () => {
  test('arrow up moves away from the field and stops at the last row; arrow down comes back and then goes on to the page', async () => {
    const page = await open();
    await page.evaluate(() => document.addEventListener('keydown', (e) => { if (e.key.startsWith('Arrow')) (window.seen ||= []).push(e.key); }));
    await page.keyboard.type('OZ1A');
    const sels = [];
    for (const k of ['ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown']) {
      await page.keyboard.press(k);
      sels.push((await box(page)).sel);
    }
    assert.deepEqual(sels, [0, 1, 0, -1]);
    assert.equal(await page.evaluate(() => window.seen), undefined);
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(await page.evaluate(() => window.seen), ['ArrowDown']);
    for (let i = 0; i < 9; i++) await page.keyboard.press('ArrowUp');
    assert.equal((await box(page)).sel, 5);
    await page.context().close();
  });

  test('Enter on a call takes it with its locator and moves to the report; Enter without a selection saves the QSO', async () => {
    const page = await open();
    await page.keyboard.type('OZ1A');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    assert.deepEqual([await valueOf(page, 'call'), await valueOf(page, 'loc'), await focused(page), await box(page)], ['OZ1AB', 'JO65AA', 'rsts', null]);
    assert.equal(await page.evaluate(() => kordel.state.qsos.length), 0);
    assert.equal(await page.evaluate(() => document.getElementById('cwhint').textContent), 'Locator fra listen: JO65AA (indtastet 2023-01-01)');

    await typeIn(page, 'call', 'OZ1A');
    assert.ok(await box(page));
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => kordel.state.qsos.map((q) => q.call + ' ' + q.loc)), ['OZ1A JO65AA']);
    assert.equal(await box(page), null, 'the saved call takes its list with it');
    await page.context().close();
  });

  test('Space takes the selected row and moves on: a square becomes the locator', async () => {
    const page = await open();
    await typeIn(page, 'loc', 'JO65');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowUp');
    assert.equal((await box(page)).sel, 2);
    await page.keyboard.press('Space');
    assert.deepEqual([await valueOf(page, 'loc'), await focused(page), await box(page)], ['JO65AB', 'name', null]);

    await typeIn(page, 'call', 'OZ1A');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Space');
    assert.deepEqual([await valueOf(page, 'call'), await valueOf(page, 'loc'), await focused(page)], ['OZ1AB', 'JO65AA', 'rsts']);
    await page.context().close();
  });

  test('in the drill view: right opens, left and Esc go back, Enter picks a call with its locator', async () => {
    const page = await open();
    await typeIn(page, 'loc', 'JO65');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    assert.match((await box(page)).head, /^6 kald i JO65/);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await texts(page), ['JO65 (hele feltet)', 'JO65AA', 'JO65AB', 'JO65AC']);
    for (let i = 0; i < 2; i++) await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    assert.match((await box(page)).head, /^3 kald i JO65AA/);
    await page.keyboard.press('Escape');
    assert.equal((await texts(page))[0], 'JO65 (hele feltet)');
    await page.keyboard.press('Escape');
    assert.equal(await box(page), null);
    assert.equal(await focused(page), 'loc');

    await typeIn(page, 'loc', 'JO65');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter'); // a group row opens its calls and the box stays
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter'); // the back row
    assert.equal((await texts(page))[0], 'JO65 (hele feltet)');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowUp');
    assert.equal((await box(page)).rows[(await box(page)).sel][0], 'OZ1ABC');
    await page.keyboard.press('Enter');
    assert.deepEqual([await valueOf(page, 'call'), await valueOf(page, 'loc'), await focused(page), await box(page)], ['OZ1ABC', 'JO65AB', 'rsts', null]);
    await page.context().close();
  });

  test('Esc in the box stops the keyer first and closes the box, the edit stays; the next Esc ends the edit', async () => {
    const page = await open(LIST, { qsos: [qso('OZ1A', { loc: 'JO65AA' })] });
    // Each Esc reaches the senders' stop first: the box is still open when the first one does.
    await page.evaluate(() => {
      window.stops = [];
      kordel.stopWatchers.push(() => window.stops.push(document.getElementById('sugg').hidden ? 'box closed' : 'box open'));
    });
    await page.dblclick('#list .qrow');
    await page.waitForFunction(() => kordel.editId !== null && document.activeElement.id === 'call');
    await page.keyboard.press('End');
    await page.keyboard.type('B');
    assert.ok(await box(page));
    await page.keyboard.press('Escape');
    assert.deepEqual([await box(page), await page.evaluate(() => [kordel.editId !== null, window.stops])], [null, [true, ['box open']]]);
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [kordel.editId, window.stops]), [null, ['box open', 'box closed']]);
    await page.context().close();
  });

  test('the mouse: a row is taken with one press, a press on the head keeps the box and the field', async () => {
    const page = await open();
    await page.keyboard.type('OZ1A');
    await page.click('#sg_head');
    assert.deepEqual([await focused(page), await valueOf(page, 'call'), (await box(page)).rows.length], ['call', 'OZ1A', 6]);
    await page.keyboard.type('C'); // the caret stayed at the end
    assert.equal(await valueOf(page, 'call'), 'OZ1AC');
    await page.keyboard.press('Backspace');
    await page.click('#sg_rows .sgrow >> text=OZ1AC');
    assert.deepEqual([await valueOf(page, 'call'), await valueOf(page, 'loc'), await focused(page), await box(page)], ['OZ1AC', 'JO65AA', 'rsts', null]);

    await typeIn(page, 'loc', 'JO65');
    await page.click('#sg_rows .sgrow >> text=JO65 (hele feltet)');
    await page.click('#sg_rows .sgrow >> text=‹ Tilbage til locatorer');
    await page.click('#sg_rows .sgrow >> text=JO65AC');
    assert.deepEqual(await texts(page), ['‹ Tilbage til locatorer', 'Brug JO65AC som locator', 'OZ1ABC']);
    await page.click('#sg_rows .sgrow >> text=Brug JO65AC som locator');
    assert.deepEqual([await valueOf(page, 'loc'), await focused(page), await box(page)], ['JO65AC', 'name', null]);
    await page.context().close();
  });

  test('leaving the field, F3 and the help close the box', async () => {
    const page = await open();
    for (const close of [() => page.click('#search'), () => page.keyboard.press('F3'), () => page.keyboard.press('F1')]) {
      await typeIn(page, 'call', 'OZ1A');
      assert.ok(await box(page));
      await close();
      assert.equal(await box(page), null);
    }
    assert.equal(await page.evaluate(() => kordel.helpOpen()), true);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });
});
