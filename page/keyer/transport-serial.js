// The Web Serial player: the page walks the segments with the browser's timers and sets the
// port's DTR and RTS through serial-lines.js, one change at a time.
import { state } from '../core/state.js';
import { ckDotMs, ckDur, ckLeadMs, ckTailMs } from './morse.js';
import { ckDiag, ckQueue, ckReset, ckRunEnded, ckRunning, ckStops, setCkDiag, setCkReset, setCkRunning, setCkWake } from './run.js';
import { ckKey, ckPtt } from './serial-lines.js';
import { ckModeCheck } from './stop.js';

// Timers fire late rather than early: each is armed this much before its due time.
const CK_EARLY_MS = 1;
// A stall longer than this is not made up for by rushing the following elements.
const CK_STALL_MS = 100;

// Waits until the page clock reads t; ckWake ends the wait early.
export function ckSleepUntil(t) {
  return new Promise((resolve) => {
    const left = t - performance.now();
    if (left <= CK_EARLY_MS) {
      resolve();
      return;
    }
    // Rounded up: the browser truncates a delay to whole ms, which would make it fire up to 1 ms earlier still.
    const timer = setTimeout(() => {
      setCkWake(null);
      resolve();
    }, Math.ceil(left - CK_EARLY_MS));
    setCkWake(() => {
      clearTimeout(timer);
      setCkWake(null);
      resolve();
    });
  });
}

export async function ckRunSerial() {
  if (ckRunning) return;
  setCkRunning(true);
  setCkDiag({ late: 0, sig: 0, q: 0, n: 0, err: '' });
  const stops = ckStops;
  let owe = 0; // trailing silence not waited for: paid only when more segments follow
  let due = 0;
  let lastOn = 0;
  // A stop (Esc, leaving CW, disconnecting, a new wiring, an unplugged port) ends the run at the
  // next wake-up, with no further element: the stop has already rested the lines. A mode that
  // left CW unnoticed by the keyer's watchers is caught here too.
  const goOn = () => {
    if (stops === ckStops && state.mode !== 'CW') ckModeCheck();
    return stops === ckStops;
  };
  const waitUntil = async (t) => {
    await ckSleepUntil(t);
    return goOn();
  };
  // An interruption: the key is already up; PTT stays on, and the new text follows three dot
  // lengths from now.
  const pauseIfReset = async () => {
    while (ckReset) {
      setCkReset(false);
      owe = 0;
      lastOn = performance.now();
      due = lastOn + 3 * ckDotMs();
      if (!(await waitUntil(due))) return false;
    }
    return true;
  };
  try {
    ckPtt(true);
    lastOn = performance.now();
    due = lastOn + ckLeadMs();
    if (!(await waitUntil(due)) || !(await pauseIfReset())) return;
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
          if (!(await waitUntil(due))) return;
          if (ckReset) {
            if (!(await pauseIfReset())) return;
            continue; // the segment belonged to the interrupted text
          }
        }
        const now = performance.now();
        if (now - due > CK_STALL_MS) due = now;
        ckDiag.late = Math.max(ckDiag.late, now - due);
        ckKey(seg.on);
        due += ckDur(seg);
        if (!(await waitUntil(due))) return;
        if (ckReset) {
          if (!(await pauseIfReset())) return;
          continue;
        }
        if (seg.on) lastOn = due;
      }
      if (!(await waitUntil(lastOn + ckTailMs())) || !(await pauseIfReset())) return;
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
