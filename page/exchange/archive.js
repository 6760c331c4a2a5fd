// The contest archive in local storage, a new blank log that archives the old one, opening and
// deleting archived logs, and clearing the log. Destructive buttons act on their second press.
'use strict';

const AR_KEY = 'kordel-light-archive-v1';
const AR_MSG_MS = 8000;
const AR_DELETE_MS = 3500;
const ARM_MS = 4000;
const NC_LABEL = 'Start ny contest (blank log)';
const NC_ARMED = 'Tryk igen: arkivér og start blank log';
const CLEAR_LABEL = 'Slet hele loggen';
const CLEAR_ARMED = 'Tryk igen for at slette alt';

let arPending = null; // the entry whose deletion waits for confirmation
// The two-press buttons: armed while their timer runs.
const ncArmed = { timer: null };
const clearArmed = { timer: null };

// ---- storage ----

function arParse(text) {
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list : null;
  } catch (e) {
    return null;
  }
}

// A stored archive that does not read is copied to a key of its own before anything may replace
// it, and the operator is told where. False while it stays unreadable under the archive's key.
function arSetAside() {
  const text = localStorage.getItem(AR_KEY);
  if (text === null || arParse(text) !== null) return true;
  const aside = AR_KEY + '-unreadable-' + new Date().toISOString();
  try {
    localStorage.setItem(aside, text);
    localStorage.removeItem(AR_KEY);
  } catch (e) {
    return false; // storage full: the unreadable text stays where it is, untouched
  }
  const told = 'Arkivet kunne ikke læses. Det er gemt uændret under nøglen ' + aside + ', og et nyt arkiv er startet.';
  logMsg(told, 'warn');
  showStatus('armsg', told, AR_MSG_MS);
  return true;
}

function arLoad() {
  if (!storageOk) return [];
  try {
    arSetAside();
    return arParse(localStorage.getItem(AR_KEY)) || [];
  } catch (e) {
    return [];
  }
}

function arSave(list) {
  if (!storageOk) return false;
  try {
    if (!arSetAside()) return false;
    localStorage.setItem(AR_KEY, JSON.stringify(list));
    return true;
  } catch (e) {
    return false; // storage full
  }
}

function arShown(entry) {
  return isObject(entry) && Array.isArray(entry.qsos);
}

function arTitle() {
  const name = String(state.edi.TName ?? '').trim() || 'Log';
  let oldest = '';
  for (const q of state.qsos) {
    const d = String(q.date ?? '');
    if (d && (!oldest || d < oldest)) oldest = d;
  }
  return name + ' ' + (oldest ? fmtDate(oldest) : '');
}

// A copy of the log becomes the newest entry; the log itself stays as it is.
function arArchiveCurrent() {
  if (!state.qsos.length) return true;
  const list = arLoad();
  let id = Date.now().toString(36);
  for (let t = Date.now(); list.some((e) => isObject(e) && String(e.id) === id);) id = (++t).toString(36);
  list.unshift({ id, title: arTitle(), count: state.qsos.length, qsos: state.qsos.slice() });
  return arSave(list);
}

function arSay(text) {
  logMsg(text);
  showStatus('armsg', text, AR_MSG_MS);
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

function renderArchive() {
  const list = arLoad().filter(arShown);
  const box = $('arlist');
  if (!list.length) {
    box.replaceChildren(newEl('div', 'empty', 'Ingen arkiverede logs endnu.'));
    return;
  }
  box.replaceChildren(...list.map(arRow));
}

function arOpen(id) {
  if (!arArchiveCurrent()) {
    arSay('Kunne ikke arkivere den nuværende log. Eksportér ADIF først.');
    return;
  }
  const list = arLoad();
  const i = list.findIndex((e) => arShown(e) && String(e.id) === id);
  if (i < 0) {
    renderArchive();
    return;
  }
  const [entry] = list.splice(i, 1);
  arSave(list);
  state.qsos = entry.qsos;
  endEdit();
  save();
  nextSn();
  render();
  renderArchive();
  arSay('Arkiveret log er åbnet.');
}

function arDelete(id) {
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
  arSave(arLoad().filter((e) => !(arShown(e) && String(e.id) === id)));
  renderArchive();
}

function arClick(e) {
  const btn = e.target.closest('button');
  const row = e.target.closest('.arrow');
  if (!btn || !row) return;
  const id = row.dataset.id;
  if (btn.dataset.act === 'open') arOpen(id);
  else if (btn.dataset.act === 'del') arDelete(id);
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

function newContest() {
  if (!secondPress(ncArmed, 'newContest', NC_LABEL, NC_ARMED)) return;
  if (!state.qsos.length) {
    arSay('Loggen er allerede blank.');
    return;
  }
  if (!arArchiveCurrent()) {
    arSay('Kunne ikke arkivere loggen. Eksportér ADIF først, så den ikke går tabt.');
    return;
  }
  state.qsos = [];
  for (const id of ['e_from', 'e_to']) {
    $(id).value = '';
    $(id).dispatchEvent(new Event('change')); // the EDI card renews its file name
  }
  mapBand = null;
  endEdit();
  clearForm();
  save();
  render();
  renderArchive();
  arSay('Ny blank log er klar. Den forrige log ligger i arkivet.');
}

function clearAll() {
  if (!secondPress(clearArmed, 'clear', CLEAR_LABEL, CLEAR_ARMED)) return;
  state.qsos = [];
  save();
  if (editId === null && document.activeElement !== $('sn')) nextSn();
  render();
  say('Loggen er slettet.');
}

function arInit() {
  $('newContest').addEventListener('click', guarded(newContest));
  $('clear').addEventListener('click', guarded(clearAll));
  $('arlist').addEventListener('click', guarded(arClick));
  // Another window of the page archived or opened a log.
  addEventListener('storage', guarded((e) => {
    if (e.key === AR_KEY || e.key === null) renderArchive();
  }));
  renderArchive();
}
