// What ends sending without the operator's stop: a pending repeat called off, with its reason
// shown, and the port gone under the keyer, after which nothing more is sent.
import { ckQueue, ckRep, ckStops, ckTimer, setCkPort, setCkRep, setCkStops, setCkTimer } from './run.js';
import { ckInfo, ckStat } from './status.js';

// True when a repeat was pending.
export function ckCancelRep(message) {
  const pending = ckRep !== null;
  setCkRep(null);
  clearTimeout(ckTimer);
  setCkTimer(null);
  if (pending && message) ckStat(message);
  return pending;
}

// The port went away under the keyer (unplugged, or the host gone with it): nothing more is
// sent, a pending repeat ends with it, and the operator is told. A later connection starts clean.
export function ckPortLost(text) {
  const repeating = ckCancelRep();
  ckQueue.length = 0;
  setCkStops(ckStops + 1);
  setCkPort(null);
  ckInfo();
  ckStat(text + (repeating ? ' Gentagelse stoppet.' : ''));
}
