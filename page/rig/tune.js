// The radio follows the log: a frequency the operator commits, a band chosen with Alt+B or the
// band list, and a mode chosen with Alt+M or the mode list are sent to the radio through rigctld.
import { bandFromFreq, freqMHz } from '../core/tables.js';
import { logMsg } from '../core/messages.js';
import { state } from '../core/state.js';
import { hasApi } from '../core/host.js';
import { fieldText } from '../log/entry.js';
import { rigAnswered, rigAsk, rigDiag, rigFailed, rigGen, rigRefusal, rigSeen, rigTuning, setRigGen, setRigSeen, setRigTuning } from './poll.js';

// The entry mode's rigctld mode; SSB is lower sideband below 10 MHz, as on the air, except on
// 60 m, where it is upper sideband.
function rigModeFor(mode, mhz) {
  if (mode === 'SSB') return mhz > 0 && mhz < 10 && bandFromFreq(mhz) !== '60m' ? 'LSB' : 'USB';
  return { CW: 'CW', DIGI: 'PKTUSB', FM: 'FM', AM: 'AM' }[mode] || '';
}

// The radio's frequency in Hz for a frequency typed in the log: less the transverter offset of
// the band it lies in. 0 when the text holds no frequency the radio could take.
export function rigRadioHz(text, xv) {
  const mhz = freqMHz(text);
  if (!(mhz > 0)) return 0;
  const off = xv[bandFromFreq(mhz)] || 0;
  const hz = Math.round(mhz * 1e6) - Math.round(off * 1e6);
  return hz > 0 ? hz : 0;
}

function rigRefused(status, error) {
  return rigRefusal(status, error) || (status === 400 && /^bad (freq|mode)$/.test(error));
}

// One setting sent to the radio. A poll under way when it is sent is dropped, and the radio's
// answer becomes the reading the entry line follows, so the log is not moved back or again.
async function rigSet(params, what) {
  if (!state.rig.on || !hasApi) return;
  setRigGen(rigGen + 1);
  setRigTuning(rigTuning + 1);
  let res;
  try {
    res = await rigAsk(params);
  } finally {
    setRigTuning(rigTuning - 1);
    setRigGen(rigGen + 1);
  }
  if (!res || !state.rig.on) return;
  if (res.reading) {
    if (rigAnswered(res.reading)) setRigSeen(res.reading);
  } else if (rigRefused(res.status, res.error)) {
    rigDiag(res.status, res.error);
    logMsg('Radioen afviste ' + what + '.', 'warn');
  } else {
    rigFailed(res.status, res.error);
  }
}

export function rigTune(text) {
  const hz = rigRadioHz(text, state.rig.xv);
  if (hz) rigSet({ freq: String(hz) }, 'frekvensen ' + text + ' MHz');
}

// Told by the entry line; only what the operator chose goes to the radio, never a change that
// followed the radio. A band's remembered frequency goes only when it lies in the band.
export function rigBandChosen(band, cause) {
  const text = fieldText('freq');
  if (cause === 'key' && bandFromFreq(text) === band) rigTune(text);
}

export function rigModeChosen(mode, cause) {
  if (cause !== 'key') return;
  const rigMode = rigModeFor(mode, freqMHz(fieldText('freq')));
  if (rigMode) rigSet({ mode: rigMode }, 'mode ' + mode);
}
