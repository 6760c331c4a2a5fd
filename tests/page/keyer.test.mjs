// The keyer without the host: the macro variables, and what
// the operator handles (F-keys, repeats, the settings card, speed keys, the CW text window), on
// the page opened from file:// with a fake Web Serial port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileUrl, launchBrowser, messages, openPage, sleep, stateText, textOf, valueOf } from '../support/harness.mjs';
import { fakeSerialScript } from '../support/keyer.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// keyer: members over the defaults (PTT on RTS); granted: the fake port is found at start.
async function open({ keyer = {}, granted = true, ...s } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  await ctx.addInitScript(...fakeSerialScript({ granted }));
  const page = await openPage(browser, { url: fileUrl(), context: ctx, storage: stateText({ mode: 'CW', keyer: { ptt: 'RTS', ...keyer }, ...s }) });
  if (granted) await page.waitForFunction(() => kordel.ckPort !== null);
  await page.focus('#call');
  return page;
}

const runEnded = (page) => page.waitForFunction(() => !kordel.ckRunning, null, { timeout: 20000 });

describe('macro variables', () => {
  let page;
  before(async () => { page = await open({ granted: false }); });
  after(async () => { await page.context().close(); });

  test('the variables read the entry line and the own station; cut numbers spare the serial number', async () => {
    await page.evaluate(() => {
      kordel.state.my = { call: 'OZ1ABC', loc: 'JO65HP' };
      document.getElementById('call').value = ' oz9xyz ';
      document.getElementById('rsts').value = '599';
      document.getElementById('sn').value = '009';
    });
    const expand = (text, cut) => page.evaluate(([t, cut]) => { kordel.state.keyer.cut = cut; return kordel.ckExpand(t); }, [text, cut]);
    assert.equal(await expand('%c de %M %r %n %l %% %x', false), 'OZ9XYZ de OZ1ABC 599 \u0001009\u0002 JO65HP % %x');
    assert.equal(await expand('%R %N', true), '5NN \u0001009\u0002');
    await page.evaluate(() => { document.getElementById('sn').value = ''; });
    assert.equal(await expand('A%nB', false), 'AB', 'an empty serial number vanishes with its markers');
  });
});

describe('sending', () => {
  test('mode SSB: no keying, the status and the message line name the mode', async () => {
    const page = await open({ mode: 'SSB' });
    const before = await page.evaluate(() => fakeSerial.rec.length);
    await page.keyboard.press('F4');
    const text = 'Mode er SSB. Skift til CW (Alt+M) for at sende CW.';
    assert.equal(await textOf(page, 'ck_stat'), text);
    assert.ok((await messages(page)).includes(text));
    await sleep(150);
    assert.equal(await page.evaluate(() => fakeSerial.rec.length), before);
    await page.click('#tab7');
    await page.click('#ck_test');
    assert.equal(await textOf(page, 'ck_stat'), text, 'Test (VVV) needs CW too');
    await page.context().close();
  });

  test('no port: the status says how to connect; nothing to send: nothing said', async () => {
    const page = await open({ granted: false });
    await page.keyboard.press('F8');
    assert.equal(await textOf(page, 'ck_stat'), 'Ingen port forbundet. Tryk Forbind port under 7:CW-keyer.');
    await page.evaluate(() => { kordel.setText('ck_stat', ''); kordel.state.keyer.macros[0].t = '%n'; document.getElementById('sn').value = ''; });
    await page.keyboard.press('F4');
    assert.equal(await textOf(page, 'ck_stat'), '');
    await page.context().close();
  });

  test('F4 "%m K %G" repeats after each run until typing in the call field; Esc stops a repeat', async () => {
    const page = await open({ my: { call: 'OZ1ABC', loc: 'JO65AA' }, keyer: { wpm: 40, lead: 10, tail: 10, rep: 0.3 } });
    const runs = () => page.evaluate(() => fakeSerial.rec.filter((x, i, a) => x.r === 1 && (i === 0 || a[i - 1].r !== 1)).length);
    await page.evaluate(() => { fakeSerial.rec.length = 0; });
    await page.keyboard.press('F4');
    assert.equal(await textOf(page, 'ck_stat'), 'Sender 40 WPM: OZ1ABC K. Gentager med 0.3 s pause. Esc stopper.');
    assert.equal(await textOf(page, 'fstat'), 'sender 40 WPM: OZ1ABC K (gentager, Esc stopper)');
    await page.waitForFunction(() => fakeSerial.rec.filter((x, i, a) => x.r === 1 && (i === 0 || a[i - 1].r !== 1)).length >= 2, null, { timeout: 10000 });
    await page.keyboard.type('O');
    assert.equal(await textOf(page, 'ck_stat'), 'Gentagelse stoppet.');
    await runEnded(page);
    const n = await runs();
    await sleep(700);
    assert.equal(await runs(), n, 'no repeat after the call field was typed in');
    assert.equal(await textOf(page, 'fstat'), 'port OK');

    await page.evaluate(() => { kordel.state.keyer.macros[0].t = 'E %T0,2 %G'; });
    await page.keyboard.press('F4');
    assert.match(await textOf(page, 'ck_stat'), /Gentager med 0.2 s pause/);
    await runEnded(page);
    assert.equal(await page.evaluate(() => kordel.ckBusy()), true, 'a pending repeat counts as busy');
    await page.keyboard.press('Escape');
    assert.equal(await textOf(page, 'ck_stat'), 'Stoppet.');
    const m = await runs();
    await sleep(600);
    assert.equal(await runs(), m);
    assert.equal(await page.evaluate(() => kordel.ckBusy()), false);
    assert.deepEqual(page.pageErrors, []);
    await page.context().close();
  });

  test('F6 pressed while F5 sends: key up at once, F6 from its start three dot lengths later, PTT held', async () => {
    // 10 WPM: a dash lasts 360 ms, long enough to press F6 inside one.
    const page = await open({ keyer: { wpm: 10, lead: 50, tail: 50, cgap: 3, wgap: 7, macros: macros({ 1: 'TTTTTTTT', 2: 'E' }) } });
    await page.evaluate(() => { fakeSerial.rec.length = 0; });
    await page.keyboard.press('F5');
    await page.waitForFunction(() => fakeSerial.rec.filter((x) => x.d === 1).length >= 2 && fakeSerial.rec[fakeSerial.rec.length - 1].d === 1);
    const down = await page.evaluate(() => fakeSerial.rec[fakeSerial.rec.length - 1].t);
    await page.keyboard.press('F6');
    await runEnded(page);
    const rec = await page.evaluate(() => fakeSerial.rec);
    const after = rec.filter((x) => x.t > down);
    assert.equal(after[0].d, 0);
    assert.ok(after[0].t - down < 340, `the dash was cut after ${after[0].t - down} ms`);
    const downs = after.filter((x, i) => x.d === 1 && (i === 0 || after[i - 1].d !== 1));
    assert.equal(downs.length, 1, 'F6 is one dot');
    const gap = downs[0].t - after[0].t;
    assert.ok(gap >= 355 && gap < 450, `F6 starts ${gap} ms after the key went up (three dots: 360)`);
    assert.ok(after.slice(0, -1).every((x) => x.r === 1), 'PTT held until the end');
    await page.context().close();
  });
});

// Nine macros; texts given by index replace the stock ones.
function macros(texts) {
  return Array.from({ length: 9 }, (_, i) => ({ n: 'M' + (i + 1), t: texts[i] ?? 'E' }));
}

describe('the keyer card', () => {
  test('fields store valid values and refuse the rest as the card says', async () => {
    const page = await open({ granted: false });
    await page.click('#tab7');
    // [field, typed, stored member and value, what the field shows afterwards]
    const cases = [
      ['ck_wpm_in', '70', 'wpm', 25, '25'],
      ['ck_wpm_in', '30', 'wpm', 30, '30'],
      ['ck_weight', '80', 'weight', 50, '50'],
      ['ck_weight', '60', 'weight', 60, '60'],
      ['sn_wpm', '4', 'snwpm', 15, '15'],
      ['ck_wmax', '40', 'wmax', 40, '40'],
      ['ck_wmin', '45', 'wmin', 5, '5'],
      ['ck_wmin', '10', 'wmin', 10, '10'],
      ['ck_wmax', '9', 'wmax', 40, '40'],
      ['cw_cgap', '3,5', 'cgap', 3.5, '3,5'],
      ['cw_cgap', '3.3', 'cgap', 3.5, '3.5'],
      ['cw_wgap', '25', 'wgap', 9, '9'],
      ['ck_lead', '2000', 'lead', 50, '2000'],
      ['ck_lead', '120', 'lead', 120, '120'],
      ['ck_tail', '-5', 'tail', 50, '-5'],
      ['ck_rep', '2,5', 'rep', 2.5, '2,5'],
      ['ck_rep', '121', 'rep', 2.5, '121'],
    ];
    for (const [id, typed, member, value, shown] of cases) {
      await page.fill('#' + id, typed);
      await page.focus('#ck_com');
      assert.equal(await page.evaluate((m) => kordel.state.keyer[m], member), value, `${id} ${typed}`);
      assert.equal(await valueOf(page, id), shown, `${id} ${typed}: field`);
    }
    assert.equal(await page.evaluate(() => kordel.storedState().keyer.rep), 2.5, 'saved');

    await page.fill('#cw_cgap', '8');
    await page.focus('#ck_com');
    assert.deepEqual(await page.evaluate(() => [kordel.state.keyer.cgap, kordel.state.keyer.wgap, document.getElementById('cw_wgap').value]), [8, 11, '11']);

    await page.fill('#ck_com', ' com3 ');
    await page.focus('#ck_lead');
    assert.deepEqual([await page.evaluate(() => kordel.state.keyer.com), await valueOf(page, 'ck_com')], ['COM3', 'COM3']);

    await page.selectOption('#ck_ptt', 'DTR');
    assert.equal(await textOf(page, 'ck_stat'), 'PTT og tast bruger samme linje. Vælg en anden linje til PTT.');
    await page.selectOption('#ck_line', 'BEGGE');
    await page.check('#ck_cut');
    assert.deepEqual(await page.evaluate(() => [kordel.state.keyer.ptt, kordel.state.keyer.line, kordel.state.keyer.cut]), ['DTR', 'BEGGE', true]);

    await page.uncheck('#ck_native');
    assert.equal(await textOf(page, 'ck_stat'), 'Tastning via browserens serielle port (mindre præcis). Tryk Forbind port.');
    assert.equal(await page.evaluate(() => kordel.state.keyer.native), false);
    await page.context().close();
  });

  test('the speed: typed, PgUp and PgDn within wmin and wmax, shown in the bar and the window', async () => {
    const page = await open({ keyer: { wpm: 29, wmin: 20, wmax: 30 } });
    await page.keyboard.press('PageUp');
    await page.keyboard.press('PageUp');
    assert.equal(await textOf(page, 'ck_wpm'), '30', 'PgUp stops at wmax');
    await page.evaluate(() => { kordel.state.keyer.wpm = 20; kordel.ckRefresh(); });
    await page.keyboard.press('PageDown');
    assert.equal(await page.evaluate(() => kordel.state.keyer.wpm), 20, 'PgDn stops at wmin');
    await page.click('#tab7');
    await page.fill('#ck_wpm_in', '45');
    assert.deepEqual([await textOf(page, 'ck_wpm'), await textOf(page, 'cwp_wpm')], ['45', '45'], 'shown while typing, outside wmin..wmax');
    await page.keyboard.press('PageDown');
    assert.equal(await page.evaluate(() => kordel.state.keyer.wpm), 30, 'the next step brings it inside');
    await page.context().close();
  });

  test('the macro editor renames the bar at once; a bar button sends and gives the focus back', async () => {
    const page = await open({ keyer: { wpm: 40, lead: 5, tail: 5 } });
    await page.click('#tab7');
    const name = page.locator('#ck_macros input').nth(0);
    await name.fill('CQ contest');
    await page.locator('#ck_macros input').nth(1).fill('cq test %m');
    assert.equal(await page.evaluate(() => [...document.getElementById('fbar').querySelectorAll('button')][0].textContent), 'F4 CQ contest');
    assert.equal(await page.evaluate(() => [...document.getElementById('fbar').querySelectorAll('button')][0].title), 'cq test %m');
    assert.equal(await page.evaluate(() => kordel.storedState().keyer.macros[0].n), 'CQ contest');
    assert.equal(await page.getAttribute('#ck_macros input >> nth=0', 'maxlength'), '16');
    await page.click('#tab1');
    await page.evaluate(() => { kordel.state.keyer.macros[1].t = 'EE'; kordel.ckBar(); });
    await page.click('#fbar button[data-act="m1"]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'call');
    assert.equal(await textOf(page, 'ck_stat'), 'Sender 40 WPM: EE');
    await runEnded(page);
    await page.click('#fbar button[data-act="faster"]');
    assert.deepEqual([await textOf(page, 'ck_wpm'), await page.evaluate(() => document.activeElement.id)], ['41', 'call']);
    await page.context().close();
  });

  test('the free-text field sends on Enter and keeps its text', async () => {
    const page = await open({ keyer: { wpm: 40, lead: 5, tail: 5 } });
    await page.click('#tab7');
    await page.fill('#ck_free', 'tu');
    await page.press('#ck_free', 'Enter');
    assert.equal(await textOf(page, 'ck_stat'), 'Sender 40 WPM: tu');
    assert.equal(await valueOf(page, 'ck_free'), 'tu');
    await runEnded(page);
    await page.context().close();
  });
});

describe('stored settings and long pauses', () => {
  test('stored macros with missing, null or non-text entries are repaired one by one; the keyer works', async () => {
    const nine = [null, 5, {}, { n: 7, t: 'VVV' }, { n: 'Mine', t: null }, 'x', [], { n: 'A', t: 'B' }, true];
    for (const stored of [[null, 5, {}], nine]) {
      const page = await open({ keyer: { macros: stored } });
      const macrosNow = await page.evaluate(() => kordel.state.keyer.macros);
      assert.equal(macrosNow.length, 9);
      if (stored.length === 9) {
        assert.deepEqual(macrosNow[3], { n: 'Confirm short', t: 'VVV' });
        assert.deepEqual(macrosNow[4], { n: 'Mine', t: 'RR 73 73 ee' });
        assert.deepEqual(macrosNow[7], { n: 'A', t: 'B' });
        assert.deepEqual(macrosNow[0], { n: 'My call loop', t: '%m K %G' });
      }
      assert.equal(await page.locator('#fbar button[data-act="m1"]').textContent(), 'F5 Call SKED');
      assert.equal(await page.locator('#ck_macros input').count(), 18);
      await page.keyboard.press('F8');
      await page.waitForFunction(() => kordel.ckRunning);
      assert.deepEqual(page.pageErrors, []);
      await page.context().close();
    }
  });

  test('%T beyond the cap waits the capped pause, not zero', async () => {
    const page = await open({ keyer: { wpm: 40, lead: 10, tail: 10, macros: Array.from({ length: 9 }, () => ({ n: 'x', t: 'E %T3000000 %G' })) } });
    await page.keyboard.press('F4');
    assert.match(await textOf(page, 'ck_stat'), /Gentager med 120 s pause/);
    await runEnded(page);
    const n = await page.evaluate(() => fakeSerial.rec.length);
    await sleep(1000);
    assert.equal(await page.evaluate(() => fakeSerial.rec.length), n, 'no repeat yet');
    assert.equal(await page.evaluate(() => kordel.ckTimer !== null && kordel.ckRep !== null), true, 'the repeat waits');
    await page.context().close();
  });
});

describe('the CW text window', () => {
  test('Ctrl+K opens it; text is upper case as typed; Enter queues and empties; Esc stops, a second Esc closes', async () => {
    const page = await open({ keyer: { wpm: 20, lead: 10, tail: 10, cgap: 3, wgap: 7 } });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('tet');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('s');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('cwp_txt').value, document.getElementById('cwp_txt').selectionStart]), ['TEST', 3]);
    await page.keyboard.press('Control+Enter');
    assert.equal(await valueOf(page, 'cwp_txt'), 'TEST', 'Ctrl+Enter does nothing');
    await page.keyboard.press('Enter');
    assert.equal(await valueOf(page, 'cwp_txt'), '', 'sent and emptied');
    assert.equal(await textOf(page, 'cwp_st'), 'Sender 20 WPM: TEST');
    await page.keyboard.type('more');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('cwpop').hidden, document.getElementById('cwp_st').textContent, kordel.ckQueue.length]), [false, 'Stoppet.', 0]);
    assert.equal(await valueOf(page, 'cwp_txt'), 'MORE');
    await runEnded(page);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => [document.getElementById('cwpop').hidden, document.activeElement.id].join()), 'true,call');
    await page.context().close();
  });

  test('text sent from the window during a macro follows after the character gap, with no word space', async () => {
    const page = await open({ keyer: { wpm: 20, lead: 20, tail: 20, cgap: 3, wgap: 7, macros: macros({ 0: 'TTT' }) } });
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('E   ');
    await page.evaluate(() => { fakeSerial.rec.length = 0; });
    await page.keyboard.press('F4');
    await page.keyboard.press('Enter');
    await runEnded(page);
    const rec = await page.evaluate(() => fakeSerial.rec);
    const downs = rec.filter((x, i) => x.d === 1 && rec[i - 1]?.d !== 1);
    const ups = rec.filter((x, i) => x.d === 0 && rec[i - 1]?.d === 1);
    assert.equal(downs.length, 4, 'TTT then E');
    // Three dots is 180 ms and a word space would add 240. A stall of the busy machine in the last T
    // is made up in the gap that follows (the player drops lost time), so only the upper bound is firm.
    const gap = downs[3].t - ups[2].t;
    assert.ok(gap > 0 && gap < 260, `the E follows the last T after ${gap} ms, without a word space`);
    await page.context().close();
  });

  test('a text that keys nothing stays in the window', async () => {
    const page = await open();
    await page.keyboard.press('Control+K');
    await page.waitForFunction(() => document.activeElement.id === 'cwp_txt');
    await page.keyboard.type('ÄÖ');
    await page.click('#cwp_send');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('cwp_txt').value, document.activeElement.id]), ['ÄÖ', 'cwp_txt']);
    await page.context().close();
  });
});

describe('texts', () => {
  test('the diagnostics line in both forms, with its thresholds and a line error', async () => {
    const page = await open({ granted: false });
    const cases = [
      [true, { late: 0.42 }, 'Timing sidste afsendelse (tastning i programmet): største forsinkelse 0.4 ms. Det er fint.', false],
      [true, { late: 3.04 }, 'Timing sidste afsendelse (tastning i programmet): største forsinkelse 3.0 ms. Højere end forventet.', true],
      [false, { late: 2.4, sig: 1.6, q: 0.2 }, 'Timing sidste afsendelse: største forsinkelse i programmet 2 ms, porten svarede maks. på 2 ms, ventetid i kø maks. 0 ms. Det er fint.', false],
      [false, { late: 1, sig: 9, q: 0 }, 'Timing sidste afsendelse: største forsinkelse i programmet 1 ms, porten svarede maks. på 9 ms, ventetid i kø maks. 0 ms. Høje tal (over ca. 8 ms) giver ujævn CW, ofte pga. travl pc eller langsom USB-adapter.', true],
      [true, { late: 0.1, err: 'TIOCMBIS fejlede: I/O error' }, 'Timing sidste afsendelse (tastning i programmet): største forsinkelse 0.1 ms. Det er fint. FEJL på seriel port: TIOCMBIS fejlede: I/O error (PTT/tast kan være ikke aktiveret).', true],
    ];
    for (const [native, d, text, warn] of cases) {
      const shown = await page.evaluate(([native, d]) => {
        kordel.ckPort = native ? { native: true } : { setSignals: async () => {} };
        kordel.ckDiag = { late: 0, sig: 0, q: 0, n: 1, err: '', ...d };
        kordel.ckShowDiag();
        return [document.getElementById('ck_diag').textContent, document.getElementById('ck_diag').classList.contains('warn')];
      }, [native, d]);
      assert.deepEqual(shown, [text, warn]);
    }
    await page.context().close();
  });

  test('the help shows the prosigns as they are typed', async () => {
    const page = await open({ granted: false });
    const help = await textOf(page, 'h_cw');
    for (const p of ['<AR>', '<SK>', '<BT>', '%c', '%m', '%r', '%n', '%l', '%G', '%T', 'Edge eller Chrome']) assert.ok(help.includes(p), p);
    await page.context().close();
  });

  test('without Web Serial the keyer says so at start and on "Forbind port"', async () => {
    const ctx = await browser.newContext();
    await ctx.addInitScript(() => Object.defineProperty(navigator, 'serial', { value: undefined, configurable: true }));
    const page = await openPage(browser, { url: fileUrl(), context: ctx, storage: stateText({ mode: 'CW' }) });
    assert.equal(await textOf(page, 'ck_stat'), 'Web Serial findes ikke her. Brug Edge eller Chrome på pc for at taste radioen.');
    await page.click('#tab7');
    await page.click('#ck_conn');
    assert.equal(await textOf(page, 'ck_stat'), 'Web Serial findes ikke i denne browser. Brug Edge eller Chrome på en pc.');
    await ctx.close();
  });
});
