// The keyer's timing model: the macro language, the Morse table, text to timed segments, and the
// key event list that the host plays. Pure: settings come in as an argument (state.keyer by default).
import { state } from '../core/state.js';
import { CK_REP_MAX } from './settings.js';

export const MORSE = {
  A: '.-', B: '-...', C: '-.-.', D: '-..', E: '.', F: '..-.', G: '--.', H: '....', I: '..', J: '.---',
  K: '-.-', L: '.-..', M: '--', N: '-.', O: '---', P: '.--.', Q: '--.-', R: '.-.', S: '...', T: '-',
  U: '..-', V: '...-', W: '.--', X: '-..-', Y: '-.--', Z: '--..',
  0: '-----', 1: '.----', 2: '..---', 3: '...--', 4: '....-', 5: '.....', 6: '-....', 7: '--...', 8: '---..', 9: '----.',
  '.': '.-.-.-', ',': '--..--', '?': '..--..', '/': '-..-.', '=': '-...-', '+': '.-.-.', '-': '-....-', '@': '.--.-.',
  '(': '-.--.', ')': '-.--.-', ':': '---...', "'": '.----.', '"': '.-..-.', 'Æ': '.-.-', 'Ø': '---.', 'Å': '.--.-',
};

// The serial number's speed markers, put in by %n and taken out by the segmenter.
const CK_SN_ON = '\u0001';
const CK_SN_OFF = '\u0002';

function ckCode(ch) {
  return Object.prototype.hasOwnProperty.call(MORSE, ch) ? MORSE[ch] : '';
}

// %G anywhere makes the text repeat; the first %T gives the pause when a number follows it
// (a comma counts as the decimal point), else `rep` does. Both leave the text, nothing else does.
export function ckRepeatDirectives(text, rep) {
  const repeat = /%g/i.test(text);
  const t = /%t(\d+(?:[.,]\d+)?)?/i.exec(text);
  const given = t && t[1] !== undefined ? parseFloat(t[1].replace(',', '.')) : rep;
  // A timer given more than about 24 days fires at once: the pause is held to the cap.
  const pause = Math.min(given, CK_REP_MAX);
  const clean = text.replace(/%g/gi, '').replace(/%t(\d+(?:[.,]\d+)?)?/gi, '').replace(/\s+$/, '');
  return { repeat, pause, clean };
}

// v: { call, my, rst, sn, loc, cut }, the entry line and the own station as they are now.
export function ckExpandWith(text, v) {
  return text.replace(/%([cmrnl%])/gi, (all, d) => {
    switch (d.toLowerCase()) {
      case 'c': return v.call;
      case 'm': return v.my;
      case 'r': return v.cut ? v.rst.replace(/0/g, 'T').replace(/9/g, 'N') : v.rst;
      case 'n': return v.sn ? CK_SN_ON + v.sn + CK_SN_OFF : '';
      case 'l': return v.loc;
      default: return '%';
    }
  });
}

export function ckShown(expanded) {
  return expanded.split(CK_SN_ON).join('').split(CK_SN_OFF).join('');
}

// Tokens: 'on' and 'off' for the speed markers, ' ' for a word space, else a code ('' for an
// empty prosign).
function ckTokens(text) {
  const s = text.toUpperCase();
  const out = [];
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (ch === CK_SN_ON) {
      out.push('on');
    } else if (ch === CK_SN_OFF) {
      out.push('off');
    } else if (ch === ' ') {
      out.push(' ');
    } else if (ch === '<') {
      const end = s.indexOf('>', i + 1);
      if (end < 0) continue; // a lone "<" is skipped
      let code = '';
      for (const c of s.slice(i + 1, end)) code += ckCode(c);
      out.push(code);
      i = end;
    } else {
      const code = ckCode(ch);
      if (code) out.push(code);
    }
  }
  return out;
}

export function ckSegments(text, k = state.keyer) {
  const segs = [];
  const dw = (k.weight - 50) / 50;
  let s = 0;
  for (const tok of ckTokens(text)) {
    if (tok === 'on') {
      s = k.snwpm || 15;
    } else if (tok === 'off') {
      s = 0;
    } else if (tok === ' ') {
      if (segs.length) segs.push({ on: false, u: Math.max(0, k.wgap - k.cgap), w: 0 });
    } else if (tok) {
      for (const el of tok) {
        segs.push({ on: true, u: (el === '-' ? 3 : 1) + dw, w: s });
        segs.push({ on: false, u: 1 - dw, w: s });
      }
      segs.push({ on: false, u: Math.max(0, k.cgap - 1), w: s });
    }
  }
  return segs;
}

// A segment's length in ms at the speed in force now.
export function ckDur(seg, k = state.keyer) {
  return (seg.u * 1200) / (seg.w || k.wpm);
}

export function ckDotMs(k = state.keyer) {
  return 1200 / k.wpm;
}

export function ckPttUsed(k = state.keyer) {
  return !!k.ptt && k.ptt !== 'NONE' && k.ptt !== k.line && k.line !== 'BEGGE';
}

export function ckLevels(keyOn, pttOn, k = state.keyer) {
  let d = 0;
  let r = 0;
  const key = keyOn !== !!k.inv ? 1 : 0;
  if (k.line !== 'RTS') d = key;
  if (k.line !== 'DTR') r = key;
  if (ckPttUsed(k)) {
    const p = pttOn !== !!k.pinv ? 1 : 0;
    if (k.ptt === 'DTR') d = p;
    if (k.ptt === 'RTS') r = p;
  }
  return { d, r };
}

export function ckLeadMs(k = state.keyer) {
  return k.lead >= 0 ? k.lead : 50;
}

export function ckTailMs(k = state.keyer) {
  return k.tail >= 0 ? k.tail : 50;
}

// PTT on at 0, the key from `lead` on as the segments say, key up after the last element and
// PTT off `tail` later. Trailing silence is not used; null when nothing is keyed.
export function ckTimeline(segs, k = state.keyer) {
  const keyed = ckKeyedFrom(segs, ckLeadMs(k), k);
  if (!keyed) return null;
  const l = ckLevels(false, true, k);
  return [{ t: 0, d: l.d, r: l.r }, ...keyed];
}

// The events of the segments from time t on, PTT held: the key as each segment says up to the
// last element, then key up, then PTT off `tail` later. Null when nothing is keyed.
function ckKeyedFrom(segs, t, k = state.keyer) {
  const last = ckLastOn(segs);
  if (last < 0) return null;
  const ev = (at, keyOn, pttOn) => {
    const l = ckLevels(keyOn, pttOn, k);
    return { t: at, d: l.d, r: l.r };
  };
  const out = [];
  for (let i = 0; i <= last; i++) {
    out.push(ev(t, segs[i].on, true));
    t += ckDur(segs[i], k);
  }
  out.push(ev(t, false, true));
  out.push(ev(t + ckTailMs(k), false, false));
  return out;
}

// The index of the last on segment, -1 when there is none.
export function ckLastOn(segs) {
  for (let i = segs.length - 1; i >= 0; i--) if (segs[i].on) return i;
  return -1;
}

// A playing run's list extended by more segments. What was sent stays as it is, index for index,
// all but its closing PTT off; the segments are timed with the settings in force now, from the
// key up that ended the sent list, and no element of them is due before `earliest` (ms on the
// run's clock). Returns { events, rest: the trailing silence not in the list }, or null when the
// segments key nothing.
export function ckExtended(sent, segs, earliest, k = state.keyer) {
  const keyed = ckKeyedFrom(segs, sent[sent.length - 2].t, k);
  if (!keyed) return null;
  const firstOn = keyed[segs.findIndex((s) => s.on)].t;
  const shift = Math.max(0, earliest - firstOn);
  for (const e of keyed) e.t += shift;
  // The sent list's closing key up already stands for a leading gap.
  const more = segs[0].on ? keyed : keyed.slice(1);
  return { events: sent.slice(0, -1).concat(more), rest: segs.slice(ckLastOn(segs) + 1) };
}
