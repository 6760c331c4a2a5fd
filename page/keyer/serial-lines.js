// A Web Serial port's DTR and RTS as the key and PTT lines: one change at a time, each chained
// behind the one before; a change asked before the latest stop is dropped.
import { state } from '../core/state.js';
import { ckPttUsed } from './morse.js';
import { ckDiag, ckPort, ckStops } from './run.js';

export let ckChain = Promise.resolve();

// A change asked before the latest stop is dropped: the stop's rest follows it in the chain, and
// nothing may be keyed after a stop, not even for a moment on a slow port.
export function ckSignals(sig, measured) {
  const port = ckPort;
  const asked = performance.now();
  const stops = ckStops;
  ckChain = ckChain.then(async () => {
    if (stops !== ckStops) return;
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

export function ckKey(on) {
  if (!ckPort || ckPort.native) return;
  const k = state.keyer;
  const level = on !== !!k.inv;
  const sig = {};
  if (k.line !== 'RTS') sig.dataTerminalReady = level;
  if (k.line !== 'DTR') sig.requestToSend = level;
  ckSignals(sig, true);
}

export function ckPtt(on) {
  if (!ckPort || ckPort.native || !ckPttUsed()) return;
  const k = state.keyer;
  const level = on !== !!k.pinv;
  ckSignals(k.ptt === 'DTR' ? { dataTerminalReady: level } : { requestToSend: level }, false);
}
