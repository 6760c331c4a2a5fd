// The EDI card: the settings the file needs beyond the log (common ones once, equipment and class
// per band), the file name and the export hint.
import { BANDS, isObject, VHF } from '../core/tables.js';
import { $, setText } from '../core/elements.js';
import { save, state, stateRepairers, storageRefreshers, tellWatchers } from '../core/state.js';
import { API_MARK } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { is10 } from './rules.js';
import { classWatchers, refreshSect } from './classes.js';
import { WDN, boldNode, isoDay, testOnBand, testsOn, weekdayOf } from './calendar.js';
import { bandCounts, refreshStats, selectedBand } from './stats.js';
import { ediBand, ediBandValue, ediFileName, ediHas, firstQsoDate } from './edi-fields.js';
import { ediSay, exportEdi } from './edi.js';

// ---- the EDI settings card and the REG1TEST export ----
// The card keeps the settings the file needs beyond the log (common ones once, equipment per
// band); the export writes one band's log as a REG1TEST file, encoded as Latin-1, and saves it
// through the host, else as a download, else as text to copy.

export const EDI_COMMON = ['TName', 'PClub', 'RName', 'RCall', 'RAdr1', 'RAdr2', 'RPoCo', 'RCity', 'RCoun', 'RPhon', 'RHBBS'];
export const EDI_BAND = ['STXEq', 'SPowe', 'SRXEq', 'SAnte', 'SAntH'];
// The contest organiser's page where the finished file is uploaded.
const EDI_UPLOAD_URL = 'https://www.edr.dk/';

export function bandStore() {
  if (!isObject(state.edi.bands)) state.edi.bands = {};
  const key = ediBand() || '_';
  if (!ediHas(state.edi.bands, key)) state.edi.bands[key] = {};
  return state.edi.bands[key];
}

export function loadBandFields() {
  const band = ediBand() || '_';
  for (const key of EDI_BAND) {
    const field = $('e_' + key);
    if (field) field.value = String(ediBandValue(band, key) ?? '');
  }
}

// Every band with QSOs, the VHF bands, 10m and the active band, each with its QSO count.
export function refreshEdiBands() {
  const sel = $('e_band');
  if (!sel) return;
  const wanted = state.edi.band || sel.value || '';
  const counts = bandCounts();
  const active = selectedBand();
  const options = [];
  for (const { name } of BANDS) {
    const n = counts.get(name) || 0;
    if (!n && !VHF.includes(name) && !is10(name) && name !== active) continue;
    options.push(new Option(n ? name + ' (' + n + ' QSO)' : name, name));
  }
  sel.replaceChildren(...options);
  if (options.some((o) => o.value === wanted)) sel.value = wanted;
  refreshSect();
  loadBandFields();
  updateEdiName();
  ediSaveChanged();
}

// ---- settings saved the moment they change ----
//
// The EDI band and the class shown follow the active band and the card in passing. Left unsaved,
// such a change would be stamped only at this window's next save, or when another window's save
// is taken in, and then count as newer than a setting another window changed meanwhile, which it
// would overrule. So it is saved as it happens. A change made while another window's state is
// being shown again is not: that is this window following the other, and saving it would have the
// two windows answer each other's saves.
let ediSeen = null; // the EDI settings as this window last saved or took them in
let ediTakingIn = false; // a state was read (at start, or another window's) and the card does not show it yet

function ediTookIn() {
  ediSeen = JSON.stringify(state.edi);
  ediTakingIn = true;
}
stateRepairers.push(ediTookIn);

function ediSaveChanged() {
  const text = JSON.stringify(state.edi);
  if (text === ediSeen) return;
  ediSeen = text;
  if (!ediTakingIn) save();
}

// A change the operator made in the card, saved.
function ediSave() {
  save();
  ediSeen = JSON.stringify(state.edi);
}

// Another window's settings were taken in: the card shows them, the field being typed in too
// (what it holds was stored at each keystroke, so the state holds the newer text).
function ediRefreshFromStorage() {
  for (const key of EDI_COMMON) {
    const field = $('e_' + key);
    const value = ediHas(state.edi, key) && state.edi[key] !== null && state.edi[key] !== undefined ? String(state.edi[key]) : '';
    if (field && field.value !== value) field.value = value;
  }
  refreshEdiBands();
  ediTakingIn = false;
  ediSeen = JSON.stringify(state.edi);
}

// The operator picked a class in the EDI card: it is remembered for that band.
function chooseSect() {
  const bandSel = $('e_band');
  const sel = $('e_PSect');
  if (!bandSel || !sel || !bandSel.value) return;
  if (!isObject(state.edi.sects)) state.edi.sects = {};
  state.edi.sects[bandSel.value] = sel.value;
  state.edi.PSect = sel.value;
  tellWatchers(classWatchers);
  save();
  updateEdiName();
  refreshStats();
}

export function updateEdiName() {
  setText('e_fname', ediFileName(ediBand()));
  updateEdiHint();
}

// The record of each band gets the five values stored for the EDI band; the spare record "_"
// belongs to no band and stays as it is.
function ediCopyAll() {
  const src = bandStore();
  const values = Object.fromEntries(EDI_BAND.map((key) => [key, ediHas(src, key) ? src[key] : '']));
  for (const { name } of BANDS) {
    if (!ediHas(state.edi.bands, name)) state.edi.bands[name] = {};
    Object.assign(state.edi.bands[name], values);
  }
  ediSave();
  loadBandFields();
  ediSay('Sender, effekt og antenne er kopieret til alle bånd.');
}

function ediOpenFolder() {
  fetch('/api/open-edi-folder', { method: 'POST', headers: { 'X-Kordel': API_MARK } }).catch(() => {});
}

export function initEdi() {
  storageRefreshers.push(ediRefreshFromStorage);
  // What the start-up puts in passing (the EDI band of the active band, its class) is stored with
  // the first save, as the rest of a loaded state: a start writes nothing.
  refreshEdiBands();
  ediTakingIn = false;
  for (const key of EDI_COMMON) {
    const field = $('e_' + key);
    if (!field) continue;
    if (ediHas(state.edi, key) && state.edi[key] !== undefined && state.edi[key] !== null) field.value = String(state.edi[key]);
    const store = guarded(() => {
      state.edi[key] = field.value;
      ediSave();
      updateEdiName();
    });
    field.addEventListener('input', guarded(store));
    field.addEventListener('change', guarded(store));
  }
  for (const key of EDI_BAND) {
    const field = $('e_' + key);
    if (!field) continue;
    const store = guarded(() => {
      bandStore()[key] = field.value;
      ediSave();
    });
    field.addEventListener('input', guarded(store));
    field.addEventListener('change', guarded(store));
  }
  $('e_PSect').addEventListener('change', guarded(chooseSect));
  $('e_band').addEventListener('change', guarded(() => {
    state.edi.band = ediBand();
    refreshSect();
    loadBandFields();
    updateEdiName();
    ediSave();
  }));
  for (const id of ['e_from', 'e_to']) $(id).addEventListener('change', guarded(updateEdiName));
  $('e_copyAll').addEventListener('click', guarded(ediCopyAll));
  $('exEdi').addEventListener('click', guarded(exportEdi));
  $('openEdiDir').addEventListener('click', guarded(ediOpenFolder));
  for (const a of document.querySelectorAll('a.ediup')) a.href = EDI_UPLOAD_URL;
}

// The export hint: which test the first QSO of the EDI band belongs to.
export function updateEdiHint() {
  const hint = $('e_hint');
  if (!hint) return;
  const band = $('e_band') ? $('e_band').value : '';
  const first = firstQsoDate(band);
  if (!first) {
    hint.hidden = true;
    return;
  }
  const y = Number(first.slice(0, 4)), m = Number(first.slice(4, 6)) - 1, d = Number(first.slice(6, 8));
  const tests = testsOn(y, m, d).filter((t) => testOnBand(t, band));
  const parts = ['Første QSO på ' + band + ' er fra ' + WDN[weekdayOf(y, m, d)] + ' ' + isoDay(y, m, d) + '. '];
  if (tests.length) {
    parts.push('Det passer til ');
    tests.forEach((t, i) => parts.push(i ? ' eller ' : '', boldNode(t.n)));
    parts.push('. Vælg klasse ' + tests.map((t) => t.cls).join(', eller ') + '.');
  } else {
    parts.push('Datoen passer ikke til nogen kendt test på dette bånd. Tjek, at du har valgt det rigtige bånd, og at datointervallet er rigtigt.');
  }
  hint.replaceChildren(...parts);
  hint.hidden = false;
}
