// The keyboard: moving between the entry fields, the global commands and the order in which a
// key is seen (help first, then the focused element, the entry line, the document).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browser, host, messages, openPage, qso, stateText, useHostAndBrowser, valueOf } from '../support/harness.mjs';
import { fakeSerialScript } from '../support/keyer.mjs';

useHostAndBrowser();

async function open(s = {}) {
  const page = await openPage(browser, { storage: stateText(s) });
  await page.focus('#call');
  return page;
}

const focused = (page) => page.evaluate(() => document.activeElement.id);
const shownView = (page) => page.evaluate(() => [...document.querySelectorAll('.view')].filter((v) => !v.hidden).map((v) => v.id).join());

describe('entry line keys', () => {
  test('Space walks the fields, types a space in a text field that holds text; Tab stays', async () => {
    const page = await open();
    const path = [];
    for (let i = 0; i < 9; i++) {
      path.push(await focused(page));
      await page.keyboard.press('Space');
    }
    assert.deepEqual(path, ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc', 'name', 'qth', 'comment']);
    assert.equal(await focused(page), 'call', 'Space in comment wraps to call');
    await page.keyboard.press('Shift+Space');
    assert.equal(await focused(page), 'comment', 'Shift+Space in call goes back to comment');
    await page.keyboard.press('Shift+Space');
    await page.keyboard.press('Shift+Space');
    assert.equal(await focused(page), 'name');
    await page.keyboard.type('Jens Peter');
    assert.equal(await valueOf(page, 'name'), 'Jens Peter');
    assert.equal(await focused(page), 'name');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'name');
    for (const id of ['call', 'rsts', 'sn', 'rstr', 'rn', 'loc']) assert.equal(await valueOf(page, id).then((v) => v.includes(' ')), false, id);
    await page.context().close();
  });

  test('56001 and Space in the received report: 56 stays, 001 moves on selected', async () => {
    const page = await open();
    await page.focus('#rstr');
    await page.keyboard.type('56001');
    await page.keyboard.press('Space');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('rstr').value, document.getElementById('rn').value, document.activeElement.id, document.getElementById('rn').selectionStart, document.getElementById('rn').selectionEnd]),
      ['56', '001', 'rn', 0, 3]);
    await page.keyboard.type('7');
    assert.equal(await valueOf(page, 'rn'), '7', 'the next key overwrites it');
    await page.context().close();
  });
});

describe('global commands', () => {
  test('F3 and Shift+F3 clear the line, end an edit and list mode, and show view 1', async () => {
    for (const key of ['F3', 'Shift+F3']) {
      const page = await open({ qsos: [qso('OZ1AAA'), qso('OZ2BBB')] });
      await page.click('#list .qrow:nth-child(2) button[data-act="edit"]');
      await page.click('#list .qrow:nth-child(1) .c-mode');
      await page.click('#tab4');
      await page.keyboard.press(key);
      assert.deepEqual(await page.evaluate(() => [kordel.editId, kordel.listMode, document.getElementById('call').value, document.getElementById('editrow').hidden, document.querySelectorAll('.cursor').length]),
        [null, false, '', true, 0], key);
      assert.equal(await shownView(page), 'v1', key);
      assert.equal(await focused(page), 'call', key);
      await page.context().close();
    }
  });

  test('Alt+B and Alt+Shift+B step through the VHF bands', async () => {
    const page = await open({ band: '20m' });
    // [from, key, to]
    const cases = [['20m', 'Alt+B', '6m'], ['20m', 'Alt+Shift+B', '6m'], ['1.2cm', 'Alt+B', '6m'], ['6m', 'Alt+Shift+B', '1.2cm'],
      ['2m', 'Alt+B', '70cm'], ['70cm', 'Alt+Shift+B', '2m']];
    for (const [from, key, to] of cases) {
      await page.selectOption('#band', from);
      await page.focus('#call');
      await page.keyboard.press(key);
      assert.equal(await valueOf(page, 'band'), to, `${key} from ${from}`);
      assert.equal(await page.evaluate(() => kordel.state.band), to);
    }
    await page.context().close();
  });

  test('Alt+M steps the mode, Alt+digit shows a view, Ctrl+F goes to the search', async () => {
    const page = await open();
    await page.keyboard.press('Alt+M');
    assert.equal(await valueOf(page, 'mode'), 'CW');
    await page.keyboard.press('Alt+Shift+M');
    await page.keyboard.press('Alt+Shift+M');
    assert.equal(await valueOf(page, 'mode'), 'DIGI', 'backwards with wrap-around');
    await page.keyboard.press('Alt+3');
    assert.equal(await shownView(page), 'v3');
    assert.equal(await page.evaluate(() => document.querySelector('#tabs .on').id), 'tab3');
    await page.keyboard.press('Alt+1');
    await page.fill('#search', 'oz');
    await page.focus('#call');
    await page.keyboard.press('Control+F');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById('search').selectionStart, document.getElementById('search').selectionEnd]), ['search', 0, 2]);
    await page.context().close();
  });

  test('keyer, rotor and CW window keys reach their commands only where they apply', async () => {
    // Each key seen by what it does: a macro starts sending on a stand-in serial port (the F-key
    // bar names its text), the speed moves, the CW text window opens, the rotor answers.
    const macros = ['AAA', 'BBB', 'CCC', 'DDD', 'EEE', 'FFF', 'GGG', 'HHH', 'III'];
    const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
    await context.addInitScript(...fakeSerialScript());
    const page = await openPage(browser, { context, storage: stateText({ mode: 'CW', qsos: [qso('OZ1AAA'), qso('OZ2BBB')], keyer: { native: false, macros: macros.map((t) => ({ n: t, t })) } }) });
    await page.waitForFunction(() => kordel.ckPort !== null);
    await page.focus('#call');
    const sent = async (key) => {
      await page.keyboard.press(key);
      const bar = await page.evaluate(() => document.getElementById('fstat').textContent);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !kordel.ckRunning);
      return bar;
    };
    const wpm = () => page.evaluate(() => kordel.state.keyer.wpm);
    const rotor = () => page.evaluate(() => document.getElementById('rt_msg').textContent);
    assert.match(await sent('F4'), /AAA/);
    assert.match(await sent('Shift+F12'), /III/);
    const w0 = await wpm();
    await page.keyboard.press('PageUp');
    assert.equal(await wpm(), w0 + 1);
    await page.keyboard.press('PageDown');
    assert.equal(await wpm(), w0);
    await page.keyboard.press('Control+K');
    assert.equal(await page.evaluate(() => document.getElementById('cwpop').hidden), false, 'Ctrl+K opens the CW text window');
    await page.evaluate(() => kordel.popToggle(false));
    await page.keyboard.press('Control+A');
    assert.equal(await rotor(), 'Indtast en gyldig locator, før antennen kan drejes.', 'Ctrl+A turns the antenna');

    await page.evaluate(() => { document.getElementById('rt_msg').textContent = ''; });
    await page.focus('#mode');
    await page.keyboard.press('PageUp');
    await page.focus('#search');
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Alt+2');
    await page.keyboard.press('Control+A');
    assert.deepEqual([await wpm(), await rotor()], [w0, ''], 'no speed change in a selector, Ctrl+A keeps its meaning in the search field and on view 2');
    await page.keyboard.press('Alt+1');
    await page.click('#list .qrow:nth-child(1) .c-mode');
    await page.keyboard.press('PageDown');
    assert.equal(await wpm(), w0, 'in list mode Page Down moves the cursor');
    assert.equal(await page.evaluate(() => kordel.listCur), await page.evaluate(() => kordel.state.qsos[1].id));
    await context.close();
  });

  test('Esc: the keyer first, whatever has the focus, then the search field, then the edit and list mode', async () => {
    const page = await open({ qsos: [qso('OZ1AAA'), qso('OZ2BBB')] });
    // What the page looked like when the stop (the keyer's and any sender's) was told of the press.
    await page.evaluate(() => {
      window.stopsSeen = [];
      kordel.stopWatchers.push(() => window.stopsSeen.push({ search: document.getElementById('search').value, edit: kordel.editId !== null, list: kordel.listMode }));
    });
    const stops = () => page.evaluate(() => window.stopsSeen.splice(0));
    await page.click('#list .qrow:nth-child(2) button[data-act="edit"]');
    await page.fill('#search', 'oz');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('search').value, kordel.editId !== null, document.activeElement.id]), ['', true, 'call']);
    assert.deepEqual(await stops(), [{ search: 'oz', edit: true, list: false }], 'the keyer stops before the search field takes the key');

    await page.keyboard.press('Escape');
    assert.deepEqual(await stops(), [{ search: '', edit: true, list: false }]);
    assert.deepEqual(await page.evaluate(() => [kordel.editId, document.getElementById('call').value]), [null, ''], 'the same press ends the edit');

    await page.click('#list .qrow:nth-child(1) .c-mode');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [kordel.listMode, document.querySelectorAll('.cursor').length, document.activeElement.id]), [false, 0, 'call']);
    assert.deepEqual(await stops(), [{ search: '', edit: false, list: true }], 'the stop comes before list mode ends');

    await page.keyboard.press('Alt+4');
    await page.keyboard.press('Escape');
    assert.equal((await stops()).length, 1, 'the keyer stops on any view');
    await page.context().close();
  });
});

describe('help', () => {
  test('F1 opens the help from the call field; while open it takes every key and typing goes to its filter', async () => {
    const page = await open({ qsos: [qso('OZ1AAA')] });
    const told = (await messages(page)).length;
    await page.keyboard.type('OZ');
    await page.keyboard.press('F1');
    assert.equal(await page.evaluate(() => kordel.helpOpen()), true);
    await page.keyboard.press('F3');
    await page.keyboard.press('F4');
    await page.keyboard.press('Alt+2');
    await page.keyboard.type('edi');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('call').value, document.getElementById('hfind').value, kordel.helpOpen()]), ['OZ', 'edi', true]);
    assert.equal(await shownView(page), 'v1');
    assert.deepEqual((await messages(page)).slice(told), [], 'F4 sent nothing (it would have said the mode is not CW)');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [kordel.helpOpen(), document.activeElement.id, document.getElementById('call').value]), [false, 'call', 'OZ']);

    await page.keyboard.press('F1');
    await page.keyboard.press('F1');
    assert.equal(await page.evaluate(() => kordel.helpOpen()), false, 'F1 closes it again');
    await page.click('#helpBtn');
    await page.mouse.click(5, 5);
    assert.equal(await page.evaluate(() => kordel.helpOpen()), false, 'a press on the dark layer closes it');
    await page.context().close();
  });
});
