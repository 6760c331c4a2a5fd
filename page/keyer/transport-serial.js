// The Web Serial player: the page walks the segments with the browser's timers and sets the
// port's DTR and RTS one change at a time, each change chained behind the one before.
'use strict';

let ckChain = Promise.resolve();

// Timers fire late rather than early: each is armed this much before its due time.
const CK_EARLY_MS = 1;
// A stall longer than this is not made up for by rushing the following elements.
const CK_STALL_MS = 100;

function ckSignals(sig, measured) {
  const port = ckPort;
  const asked = performance.now();
  ckChain = ckChain.then(async () => {
    const start = performance.now();
    try {
      await port.setSignals(sig);
    } catch (e) { /* an unplugged adapter: keying goes on */ }
    if (!measured) return;
    ckDiag.q = Math.max(ckDiag.q, start - asked);
    ckDiag.sig = Math.max(ckDiag.sig, performance.now() - start);
    ckDiag.n++;
  });
}

function ckKey(on) {
  if (!ckPort || ckPort.native) return;
  const k = state.keyer;
  const level = on !== !!k.inv;
  const sig = {};
  if (k.line !== 'RTS') sig.dataTerminalReady = level;
  if (k.line !== 'DTR') sig.requestToSend = level;
  ckSignals(sig, true);
}

function ckPtt(on) {
  if (!ckPort || ckPort.native || !ckPttUsed()) return;
  const k = state.keyer;
  const level = on !== !!k.pinv;
  ckSignals(k.ptt === 'DTR' ? { dataTerminalReady: level } : { requestToSend: level }, false);
}

// Waits until the page clock reads t; ckWake ends the wait early.
function ckSleepUntil(t) {
  return new Promise((resolve) => {
    const left = t - performance.now();
    if (left <= CK_EARLY_MS) {
      resolve();
      return;
    }
    // Rounded up: the browser truncates a delay to whole ms, which would make it fire up to 1 ms earlier still.
    const timer = setTimeout(() => {
      ckWake = null;
      resolve();
    }, Math.ceil(left - CK_EARLY_MS));
    ckWake = () => {
      clearTimeout(timer);
      ckWake = null;
      resolve();
    };
  });
}

async function ckRunSerial() {
  if (ckRunning) return;
  ckRunning = true;
  ckDiag = { late: 0, sig: 0, q: 0, n: 0, err: '' };
  let owe = 0; // trailing silence not waited for: paid only when more segments follow
  let due = 0;
  let lastOn = 0;
  // An interruption: the key is already up; PTT stays on, and the new text follows three dot
  // lengths from now.
  const pauseIfReset = async () => {
    while (ckReset) {
      ckReset = false;
      owe = 0;
      lastOn = performance.now();
      due = lastOn + 3 * ckDotMs();
      await ckSleepUntil(due);
    }
  };
  try {
    ckPtt(true);
    lastOn = performance.now();
    due = lastOn + ckLeadMs();
    await ckSleepUntil(due);
    await pauseIfReset();
    for (;;) {
      while (ckQueue.length) {
        const seg = ckQueue.shift();
        if (!seg.on && !ckQueue.some((s) => s.on)) {
          if (owe === 0) ckKey(false);
          owe += ckDur(seg);
          continue;
        }
        if (owe !== 0) {
          due = Math.max(due + owe, performance.now());
          owe = 0;
          // The owed gap is waited out before the next element is keyed.
          await ckSleepUntil(due);
          if (ckReset) {
            await pauseIfReset();
            continue; // the segment belonged to the interrupted text
          }
        }
        const now = performance.now();
        if (now - due > CK_STALL_MS) due = now;
        ckDiag.late = Math.max(ckDiag.late, now - due);
        ckKey(seg.on);
        due += ckDur(seg);
        await ckSleepUntil(due);
        if (ckReset) {
          await pauseIfReset();
          continue;
        }
        if (seg.on) lastOn = due;
      }
      await ckSleepUntil(lastOn + ckTailMs());
      await pauseIfReset();
      if (!ckQueue.length) break;
      due = Math.max(due, performance.now());
    }
  } catch (e) {
    console.error(e);
  } finally {
    ckKey(false);
    ckPtt(false);
    ckRunEnded();
  }
}
