// The keyer settings: their defaults and repairs, and the stock macros.
import { isObject } from '../core/tables.js';
import { state, stateRepairers } from '../core/state.js';

const CK_MACROS = [
  { n: 'My call loop', t: '%m K %G' },
  { n: 'Call SKED', t: '%c de %m kn' },
  { n: 'Confirm long', t: '%c %m %r %r %l K' },
  { n: 'Confirm short', t: 'RR %r %r %l k' },
  { n: 'RR 73', t: 'RR 73 73 ee' },
  { n: 'Repeat RPT', t: '%r %r %l K' },
  { n: 'QRZ', t: 'QRZ de %m K' },
  { n: 'F6 + serial', t: '%c %m %r %n %r %n %l K' },
  { n: 'F7 + serial', t: '%r %n %r %n %l K' },
];

// The longest pause between repeats, in seconds; a %T pause beyond it is held to it.
export const CK_REP_MAX = 120;

function ckInRange(v, lo, hi) {
  return typeof v === 'number' && v >= lo && v <= hi;
}

// Completes and repairs state.keyer: every missing or out-of-range member gets its default.
export function ckDefaults() {
  if (!isObject(state.keyer)) state.keyer = {};
  const k = state.keyer;
  if (!ckInRange(k.wpm, 5, Infinity)) k.wpm = 25;
  if (!ckInRange(k.snwpm, 5, 60)) k.snwpm = 15;
  if (!ckInRange(k.cgap, 3, 12)) k.cgap = 4;
  if (!ckInRange(k.wgap, 7, 24)) k.wgap = 9;
  if (!ckInRange(k.weight, 30, 70)) k.weight = 50;
  if (!ckInRange(k.wmin, 5, 60)) k.wmin = 5;
  if (!ckInRange(k.wmax, k.wmin, 60)) k.wmax = 60;
  if (typeof k.native !== 'boolean') k.native = true;
  if (typeof k.com !== 'string') k.com = 'COM12';
  if (!k.line) k.line = 'DTR';
  if (!k.ptt) k.ptt = 'NONE';
  if (!ckInRange(k.lead, 0, Infinity)) k.lead = 50;
  if (!ckInRange(k.tail, 0, Infinity)) k.tail = 50;
  if (!ckInRange(k.rep, 0, Infinity)) k.rep = 4;
  if (k.cut === undefined) k.cut = false;
  const m = k.macros;
  if (Array.isArray(m) && m.length && m[0] && m[0].t === 'CQ NAC %m %m K') m[0].t = 'CQ NAC %m %m K %G';
  if (Array.isArray(m) && m.length === 10) m.length = 9;
  if (!Array.isArray(k.macros) || k.macros.length !== 9) k.macros = CK_MACROS.map((x) => ({ ...x }));
  k.macros = k.macros.map(ckMacroRepaired);
}
stateRepairers.push(() => ckDefaults());

// A stored macro whose name or text is not a text takes the stock one's, so that the bar and the
// editor can always be built.
function ckMacroRepaired(m, i) {
  const stock = CK_MACROS[i];
  if (!isObject(m)) return { ...stock };
  return {
    ...m,
    n: typeof m.n === 'string' ? m.n : stock.n,
    t: typeof m.t === 'string' ? m.t : stock.t,
  };
}
