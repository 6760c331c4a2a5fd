// The keyer: ckTimeline for a 200-character macro; PARIS ten times at 30 WPM keyed through the
// host on /dev/ttyS0 as COM1 (the engine's largest lateness and the diagnostics line); and the
// Web Serial player's lateness per line change against a fake port that notes each change's time.
import { fileUrl, launchBrowser, openPage, startHost, stateText } from '../tests/support/harness.mjs';
import { changes, fakeSerialScript, lockTty, plainEvents, ttyUsable } from '../tests/support/keyer.mjs';
import { median, percentile, report } from './report.mjs';

const PARIS10 = Array(10).fill('PARIS').join(' ');
const K30 = { wpm: 30, cgap: 3, wgap: 7, weight: 50, lead: 50, tail: 50, line: 'DTR', ptt: 'RTS', macros: undefined };

const host = await startHost();
const browser = await launchBrowser();
try {
  // ---- ckTimeline ----
  {
    const page = await openPage(browser, { url: fileUrl(), storage: stateText({ mode: 'CW' }) });
    const f = await page.evaluate(() => {
      const text = ('CQ NAC DE %m %m TEST <AR> 5NN %n JO65HP 73 TU ').repeat(5).slice(0, 200);
      kordel.state.my = { call: 'OZ1ABC', loc: 'JO65HP' };
      document.getElementById('sn').value = '042';
      const expanded = kordel.ckExpand(text);
      const segs = kordel.ckSegments(expanded);
      const time = (fn) => { const t0 = performance.now(); for (let i = 0; i < 100; i++) fn(); return (performance.now() - t0) / 100; };
      for (let i = 0; i < 200; i++) kordel.ckTimeline(segs);
      const timeline = [];
      const whole = [];
      for (let i = 0; i < 60; i++) {
        timeline.push(time(() => kordel.ckTimeline(segs)));
        whole.push(time(() => kordel.ckTimeline(kordel.ckSegments(kordel.ckExpand(text)))));
      }
      return { timeline, whole, events: kordel.ckTimeline(segs).length, chars: text.length };
    });
    console.log(`macro of ${f.chars} characters, ${f.events} key events`);
    report('ckTimeline of the segments, median', median(f.timeline), 'ms', 1);
    report('expand, segment and ckTimeline from the text, median', median(f.whole), 'ms', 1);
    await page.context().close();
  }

  // ---- through the host on /dev/ttyS0 ----
  if (!ttyUsable()) {
    console.log('through the host: skipped, no usable /dev/ttyS0 on this machine');
  } else {
    const unlock = await lockTty();
    try {
      const macros = Array.from({ length: 9 }, () => ({ n: 'PARIS', t: PARIS10 }));
      const page = await openPage(browser, { storage: stateText({ mode: 'CW', keyer: { ...K30, native: true, com: 'COM1', macros } }) });
      await page.waitForFunction(() => kordel.ckIsNative(), null, { timeout: 5000 });
      const lates = [];
      for (let run = 0; run < 3; run++) {
        await page.evaluate(() => kordel.setText('ck_diag', ''));
        await page.focus('#call');
        await page.keyboard.press('F4');
        await page.waitForFunction(() => kordel.ckRunning);
        await page.waitForFunction(() => !kordel.ckRunning && document.getElementById('ck_diag').textContent !== '', null, { timeout: 60000, polling: 100 });
        const [late, line] = await page.evaluate(() => [kordel.ckDiag.late, document.getElementById('ck_diag').textContent]);
        lates.push(late);
        console.log(`run ${run + 1}: ${line}`);
      }
      console.log(`PARIS x10 at 30 WPM through the host on /dev/ttyS0 (COM1), ${lates.length} runs`);
      report('largest lateness of a line change (engine), median of runs', median(lates), 'ms', 1);
      report('largest lateness of a line change (engine), worst run', Math.max(...lates), 'ms', 1);
      await page.context().close();
    } finally {
      unlock();
    }
  }

  // ---- the Web Serial player ----
  {
    const ctx = await browser.newContext();
    await ctx.addInitScript(...fakeSerialScript({ granted: true }));
    const k = { ...K30, native: false };
    delete k.macros;
    const page = await openPage(browser, { url: fileUrl(), context: ctx, storage: stateText({ mode: 'CW', keyer: k }) });
    await page.waitForFunction(() => kordel.ckPort !== null);
    const want = changes(plainEvents(PARIS10, k));
    const late = [];
    const diag = [];
    for (let run = 0; run < 3; run++) {
      await page.evaluate((text) => { fakeSerial.rec.length = 0; kordel.ckSend(text, false); }, PARIS10);
      await page.waitForFunction(() => !kordel.ckRunning, null, { timeout: 60000, polling: 100 });
      const got = changes(await page.evaluate(() => fakeSerial.rec.map(({ t, d, r }) => ({ t, d, r }))));
      if (got.length !== want.length) throw new Error(`run ${run + 1}: ${got.length} line changes, expected ${want.length}`);
      // Planned: the run's first change (PTT on) plus the timeline's time of each change.
      for (let i = 1; i < got.length; i++) late.push(got[i].t - got[0].t - want[i].t);
      diag.push(await page.evaluate(() => ({ ...kordel.ckDiag })));
    }
    console.log(`PARIS x10 at 30 WPM through Web Serial (fake port), ${late.length} line changes in 3 runs`);
    report('Web Serial lateness of a line change, median', median(late), 'ms');
    report('Web Serial lateness of a line change, 99th percentile', percentile(late, 99), 'ms', 4);
    report('Web Serial lateness of a line change, worst', Math.max(...late), 'ms');
    report('Web Serial player\'s own largest lateness (ckDiag.late), worst run', Math.max(...diag.map((d) => d.late)), 'ms', 8);
    report('Web Serial wait in the chain (ckDiag.q), worst run', Math.max(...diag.map((d) => d.q)), 'ms', 8);
    await ctx.close();
  }
} finally {
  await browser.close();
  await host.stop();
}
