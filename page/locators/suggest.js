// The locator proposal in the entry line: the call's locator from the list fills the locator
// field unless the operator typed one, and the hint line says where it came from.
import { fmtDate } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { locUser, setLocUser } from '../log/entry.js';
import { cwBest } from './file.js';
import { cw, cwEntries } from './list.js';

const CW_OTHERS = 4;

function cwHint(text, ok) {
  const el = $('cwhint');
  el.textContent = text;
  el.className = ok ? 'dupe ok' : 'dupe';
}

export function cwSuggest() {
  const call = $('call').value.trim().toUpperCase();
  const locEl = $('loc');
  const best = call ? cwBest(cwEntries(call)) : null;
  if (!best) {
    if (!locUser) locEl.value = '';
    cwHint(call && cw.n ? 'Ikke i listen. Indtast locator, så føjes den til.' : '', false);
    return;
  }
  if (!locUser || !locEl.value.trim()) {
    locEl.value = best.loc;
    setLocUser(false);
  }
  const others = [];
  for (const e of cwEntries(call)) {
    if (e.loc !== best.loc && !others.includes(e.loc)) others.push(e.loc);
  }
  let t = 'Locator fra listen: ' + best.loc + ' (indtastet ' + fmtDate(best.date) + ')';
  if (best.call !== call) t += ', fra ' + best.call;
  if (others.length) t += '. Andre i listen: ' + others.slice(0, CW_OTHERS).join(', ');
  if (locEl.value.trim().toUpperCase() !== best.loc) t += '. Afviger, og den nye værdi føjes til listen.';
  cwHint(t, true);
}

// Whatever the operator types into the locator field is theirs; an emptied field is not.
export function cwLocInput() {
  setLocUser($('loc').value.trim() !== '');
  cwSuggest();
}
