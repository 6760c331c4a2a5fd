// The entry line's editing state, below the line, its preview and the log list that all read it:
// which QSO is being edited, and the band and mode the line's selectors show.

import { $ } from '../core/elements.js';

export let editId = null; // the QSO being edited, or null while entering new ones
export function setEditId(v) { editId = v; }

export function selBand() {
  return $('band').value;
}

export function selMode() {
  return $('mode').value;
}
