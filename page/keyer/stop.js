// Stopping: both lines to rest through whichever port is connected, the operator's stop, which
// ends sending and repeating at once, and the stop when the entry line's mode left CW.
import { state } from '../core/state.js';
import { ckLevels } from './morse.js';
import { ckBusy, ckIsNative, ckPort, ckQueue, ckRep, ckRunning, ckStops, ckWake, setCkReset, setCkStops } from './run.js';
import { ckInfo, ckStat } from './status.js';
import { ckCancelRep } from './cancel.js';
import { ckHostStop } from './host-api.js';
import { ckChain, ckSignals } from './serial-lines.js';

// Both lines to the resting levels of the settings in force now, in one change, through
// whichever port is connected; resolves when the port has them (or has refused them). Never
// rejects.
export async function ckRestLines() {
  const rest = ckLevels(false, false);
  if (ckIsNative()) {
    await ckHostStop(rest);
  } else if (ckPort) {
    ckSignals({ dataTerminalReady: rest.d === 1, requestToSend: rest.r === 1 }, false);
    await ckChain;
  }
}

// Sending and repeating end at once, whatever is playing: both lines go to rest now (PTT too,
// without its tail: the key is up, and a stop must leave the transmitter alone), the player is
// woken to end its run, and a signal change still waiting in the chain is dropped.
export function ckStop(text = 'Stoppet.') {
  setCkStops(ckStops + 1);
  ckCancelRep();
  ckQueue.length = 0;
  setCkReset(false);
  ckRestLines();
  if (ckWake) ckWake();
  ckStat(text);
  ckInfo();
}

// CW is keyed only in mode CW. Whatever moved the entry line's mode away (Alt+M, the mode list,
// the radio through rig control, a band whose modes lack it, another window) ends the message
// in progress at once, not only its repeat.
export function ckModeCheck() {
  if (state.mode === 'CW' || !ckBusy()) return;
  const why = ': mode er ' + (state.mode || '?') + '.';
  if (!ckRunning && !ckQueue.length) ckStop('Gentagelse stoppet' + why);
  else ckStop('Stoppet' + why + (ckRep ? ' Gentagelse stoppet.' : ''));
}
