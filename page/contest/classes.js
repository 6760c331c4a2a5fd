// The class in force for each band: the classes stored per band, or what the EDI card's class
// selector shows for its band, and the class selector itself. The rules take the result as values.
import { isObject } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { bandRepairers, state } from '../core/state.js';
import { SECT, classIn, classMode, classModes, is10, mgmClass, sectLabel, slCut } from './rules.js';

function storedSect(band) {
  return classIn(state.edi && state.edi.sects, band);
}

// The class in force for a band: the stored one, else what the EDI card's class selector shows
// while its band selector shows this very band, else none.
export function sectFor(band) {
  const stored = storedSect(band);
  if (stored) return stored;
  const bandSel = $('e_band');
  const sectSel = $('e_PSect');
  if (bandSel && sectSel && bandSel.value === band) return sectSel.value || '';
  return '';
}

// The classes in force as a table by band, for the rules and the scoring.
export function classChoice() {
  const stored = state.edi && state.edi.sects;
  const out = Object.create(null);
  if (isObject(stored)) {
    for (const band of Object.keys(stored)) {
      const cls = classIn(stored, band);
      if (cls) out[band] = cls;
    }
  }
  const bandSel = $('e_band');
  const sectSel = $('e_PSect');
  if (bandSel && sectSel && bandSel.value && !out[bandSel.value] && sectSel.value) out[bandSel.value] = sectSel.value;
  return out;
}

export function modesFor(band) {
  return classModes(band, sectFor(band));
}

// A stored mode the band's class does not offer becomes the nearest one it does.
function repairMode() {
  if (modesFor(state.band).includes(state.mode)) return;
  const m = state.mode;
  state.mode = (!m || m === 'FM' || m === 'AM') ? 'SSB' : 'DIGI';
}
bandRepairers.push(() => repairMode());

// Told () after the operator chose a class for a band, which may change the modes it offers.
export const classWatchers = [];

export function tenCls(band) {
  return classMode(sectFor(band));
}

export function isMgm(band) {
  return mgmClass(sectFor(band));
}

export function sl(band, loc) {
  return slCut(isMgm(band), loc);
}

// Refills the class selector for the EDI band. A class held on several bands (MGML, MGMH)
// carries over to a band that has no stored class yet.
export function refreshSect() {
  const sel = $('e_PSect');
  if (!sel) return;
  const bandSel = $('e_band');
  const band = bandSel ? bandSel.value : '';
  const list = SECT[band] || [];
  const wanted = storedSect(band) || state.edi.PSect || sel.value;
  sel.replaceChildren(...list.map((cls) => new Option(sectLabel(cls), cls)));
  if (list.includes(wanted)) sel.value = wanted;
  state.edi.PSect = sel.value;
  const note = $('e_note10');
  if (note) note.hidden = !is10(band);
}
