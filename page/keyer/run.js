// The keyer's run state, which its port, its two players and the operator's controls share: the
// port in use, the segment queue, whether a player runs, an interruption and the wake-up of a
// waiting player, the count of stops, the timing diagnostics and the pending repeat.
export let ckPort = null;
export function setCkPort(v) { ckPort = v; } // a Web Serial port, the host port object, or null
export const ckQueue = []; // segments waiting to be played
export let ckRunning = false;
export function setCkRunning(v) { ckRunning = v; }
export let ckReset = false;
export function setCkReset(v) { ckReset = v; } // an interruption was asked: the player restarts with what is queued now
export let ckWake = null;
export function setCkWake(v) { ckWake = v; } // while a player waits: ends the wait at once
export let ckStops = 0;
export function setCkStops(v) { ckStops = v; } // counts stops, so that a player awaiting a request sees one that came meanwhile
export let ckDiag = { late: 0, sig: 0, q: 0, n: 0, err: '' };
export function setCkDiag(v) { ckDiag = v; }
export let ckRep = null;
export function setCkRep(v) { ckRep = v; } // the pending repeat: { text, pause }
export let ckTimer = null;
export function setCkTimer(v) { ckTimer = v; } // the repeat's pause under way

export function ckIsNative() {
  return !!ckPort && ckPort.native === true;
}

export function ckBusy() {
  return ckQueue.length > 0 || ckRunning || ckRep !== null;
}

// Told () at the end of every run, whichever player it was, once no player runs (filled by the
// keyer's start-up): the players cannot start the next run themselves.
export const ckRunEndWatchers = [];

export function ckRunEnded() {
  ckRunning = false;
  for (const f of ckRunEndWatchers) f();
}
