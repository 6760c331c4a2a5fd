// The contest archive: a new blank log that archives the old one, opening and deleting archived
// logs, and clearing the log. Destructive buttons act on their second press. Where the archive
// is stored is archive-store.js's concern.
import { fmtDate } from '../core/tables.js';
import { $, newEl } from '../core/elements.js';
import { logMsg, say, showStatus } from '../core/messages.js';
import { save, saveFailing, state, storageOk } from '../core/state.js';
import { guarded } from '../core/screen.js';
import { mapBand, setMapBand } from '../contest/stats.js';
import { editId } from '../log/editing.js';
import { clearForm, endEdit, nextSn } from '../log/entry.js';
import { render } from '../log/list.js';
import { AR_DB, arHeads, arMigrate, arPut, arQsos, arRemove } from './archive-store.js';

const AR_MSG_MS = 8000;
const AR_DELETE_MS = 3500;
const ARM_MS = 4000;
const NC_LABEL = 'Start ny contest (blank log)';
const NC_ARMED = 'Tryk igen: arkivér og start blank log';
const CLEAR_LABEL = 'Slet hele loggen';
const CLEAR_ARMED = 'Tryk igen for at slette alt';

export let arPending = null; // the entry whose deletion waits for confirmation
// The two-press buttons: armed while their timer runs.
export const ncArmed = { timer: null };
export const clearArmed = { timer: null };

export function arTitle(qsos = state.qsos) {
  const name = String(state.edi.TName ?? '').trim() || 'Log';
  let oldest = '';
  for (const q of qsos) {
    const d = String(q.date ?? '');
    if (d && (!oldest || d < oldest)) oldest = d;
  }
  return name + ' ' + (oldest ? fmtDate(oldest) : '');
}

// A copy of the log becomes the newest entry; the log itself stays as it is. Gives the new
// entry's id, '' when the log is empty and nothing was archived, or null when storing failed.
export async function arArchiveCurrent(qsos = state.qsos) {
  if (!qsos.length) return '';
  try {
    const heads = await arHeads();
    let t = Date.now();
    let id = t.toString(36);
    while (heads.some((h) => h.id === id)) id = (++t).toString(36);
    const at = heads.reduce((m, h) => Math.max(m, h.at + 1), Date.now());
    await arPut([{ id, title: arTitle(qsos), count: qsos.length, at, qsos: qsos.slice() }]);
    arChanged();
    return id;
  } catch (e) {
    console.error(e);
    return null;
  }
}

export function arSay(text, cls) {
  logMsg(text, cls);
  showStatus('armsg', text, AR_MSG_MS);
}

// Other windows of the page draw their list again after a change here.
let arChannel = null;
function arChanged() {
  if (arChannel) arChannel.postMessage('changed');
}

// ---- the archive list ----

function arRow(entry) {
  const row = newEl('div', 'arrow');
  row.dataset.id = String(entry.id);
  const open = newEl('button', '', 'Åbn');
  open.type = 'button';
  open.dataset.act = 'open';
  const pending = arPending === String(entry.id);
  const del = newEl('button', pending ? 'danger' : '', pending ? 'Bekræft' : 'Slet');
  del.type = 'button';
  del.dataset.act = 'del';
  row.append(newEl('span', 'artitle', String(entry.title ?? '')), newEl('span', 'arcount', (Number(entry.count) || 0) + ' QSO'), open, del);
  return row;
}

// Draws have to wait for the database; only the latest one lands.
let arDrawn = 0;
export async function renderArchive() {
  const n = ++arDrawn;
  let list;
  try {
    list = await arHeads();
  } catch (e) {
    console.error(e);
    list = null;
  }
  if (n !== arDrawn) return;
  const box = $('arlist');
  if (!list) box.replaceChildren(newEl('div', 'empty warn', 'Arkivet kan ikke læses i denne browser.'));
  else if (!list.length) box.replaceChildren(newEl('div', 'empty', 'Ingen arkiverede logs endnu.'));
  else box.replaceChildren(...list.map(arRow));
}

function sameList(a, b) {
  return a.length === b.length && a.every((q, i) => q === b[i]);
}

// Makes qsos the live log and stores it. When the page state cannot be stored, the log in the
// page goes back to what it was, with the marks of what changed (else the log just put back would
// count as deleted at the next save), and false is given.
function arMakeLive(qsos) {
  if (!storageOk) return false;
  const was = { qsos: state.qsos, sync: JSON.stringify(state.sync) };
  state.qsos = qsos;
  save();
  if (!saveFailing) return true;
  state.qsos = was.qsos;
  state.sync = JSON.parse(was.sync);
  return false;
}

// The current log goes into the archive and the opened one becomes the live log; only when both
// are stored does the opened entry leave the archive. Whatever fails, nothing is lost.
async function arOpen(id) {
  const current = state.qsos.slice();
  let qsos;
  try {
    qsos = await arQsos(id);
  } catch (e) {
    console.error(e);
    arSay('Den arkiverede log kunne ikke læses. Intet er ændret.', 'warn');
    return;
  }
  if (!Array.isArray(qsos)) {
    renderArchive(); // opened or deleted in another window meanwhile
    return;
  }
  const copy = await arArchiveCurrent(current);
  if (copy === null) {
    arSay('Kunne ikke arkivere den nuværende log. Eksportér ADIF først.', 'warn');
    return;
  }
  const undoCopy = () => (copy ? arRemove(copy).then(arChanged, (e) => console.error(e)) : null);
  if (!sameList(state.qsos, current)) {
    undoCopy();
    arSay('Loggen blev ændret undervejs. Intet er åbnet; prøv igen.', 'warn');
    return;
  }
  if (!arMakeLive(qsos)) {
    undoCopy();
    arSay('Den arkiverede log kunne ikke gemmes som den aktuelle log, fordi browserens lager er fuldt. Intet er ændret.', 'warn');
    return;
  }
  // An edit of the old log must not follow into the opened one, nor the entry line's fields.
  endEdit();
  clearForm();
  render();
  try {
    await arRemove(id);
    arChanged();
    arSay('Arkiveret log er åbnet.');
  } catch (e) {
    console.error(e);
    arSay('Arkiveret log er åbnet, men den ligger stadig også i arkivet.', 'warn');
  }
  renderArchive();
}

async function arDelete(id) {
  if (arPending !== id) {
    arPending = id;
    renderArchive();
    setTimeout(() => {
      if (arPending !== id) return;
      arPending = null;
      renderArchive();
    }, AR_DELETE_MS);
    return;
  }
  arPending = null;
  try {
    await arRemove(id);
    arChanged();
  } catch (e) {
    console.error(e);
    arSay('Loggen kunne ikke slettes fra arkivet.', 'warn');
  }
  renderArchive();
}

function arClick(e) {
  const btn = e.target.closest('button');
  const row = e.target.closest('.arrow');
  if (!btn || !row) return;
  const id = row.dataset.id;
  if (btn.dataset.act === 'open') return arOpen(id);
  if (btn.dataset.act === 'del') return arDelete(id);
  return null;
}

// ---- the two-press buttons ----

// True on a second press while armed; a first press relabels and arms the button for ARM_MS.
function secondPress(arm, id, label, armedLabel) {
  const btn = $(id);
  const relabel = (text, danger) => {
    btn.textContent = text;
    btn.classList.toggle('danger', danger);
  };
  if (arm.timer === null) {
    relabel(armedLabel, true);
    arm.timer = setTimeout(() => {
      arm.timer = null;
      relabel(label, false);
    }, ARM_MS);
    return false;
  }
  clearTimeout(arm.timer);
  arm.timer = null;
  relabel(label, false);
  return true;
}

export async function newContest() {
  if (!secondPress(ncArmed, 'newContest', NC_LABEL, NC_ARMED)) return;
  if (!state.qsos.length) {
    arSay('Loggen er allerede blank.');
    return;
  }
  // The log as it stands now is archived; a QSO logged here or taken in from another window while
  // the archive is written stays in the new log. Matched by id: a QSO taken in meanwhile is a new
  // record object of the same QSO. The save marks the archived QSOs deleted, so another window
  // that still holds them drops them too, and keeps any it logged itself.
  const snapshot = state.qsos.slice();
  const archived = new Set(snapshot.map((q) => q.id));
  if ((await arArchiveCurrent(snapshot)) === null) {
    arSay('Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.', 'warn');
    return;
  }
  state.qsos = state.qsos.filter((q) => !archived.has(q.id));
  for (const id of ['e_from', 'e_to']) {
    $(id).value = '';
    $(id).dispatchEvent(new Event('change')); // the EDI card renews its file name
  }
  setMapBand(null);
  endEdit();
  clearForm();
  save();
  render();
  renderArchive();
  arSay('Ny blank log er klar. Den forrige log ligger i arkivet.');
}

export function clearAll() {
  if (!secondPress(clearArmed, 'clear', CLEAR_LABEL, CLEAR_ARMED)) return;
  state.qsos = [];
  save();
  if (editId === null && document.activeElement !== $('sn')) nextSn();
  render();
  say('Loggen er slettet.');
}

export function arInit() {
  $('newContest').addEventListener('click', guarded(newContest));
  $('clear').addEventListener('click', guarded(clearAll));
  $('arlist').addEventListener('click', guarded(arClick));
  // Another window of the page archived, opened or deleted a log.
  if (typeof BroadcastChannel === 'function') {
    arChannel = new BroadcastChannel(AR_DB);
    arChannel.onmessage = guarded(renderArchive);
  }
  return arMigrate().finally(renderArchive);
}
