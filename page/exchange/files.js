// The export card's file buttons: ADIF and CSV downloads, ADIF to the clipboard, and the ADIF
// import of one or more chosen files with one summed message.
import { stamp } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { say } from '../core/messages.js';
import { save, state } from '../core/state.js';
import { guarded, showText } from '../core/screen.js';
import { deliver } from '../core/deliver.js';
import { editId } from '../log/editing.js';
import { checkDupe, nextSn } from '../log/entry.js';
import { previewQso } from '../log/preview.js';
import { render } from '../log/list.js';
import { adif, adifImport, csv } from './adif.js';

// ---- export ----

export function exportFile(kind) {
  if (!state.qsos.length) {
    say('Loggen er tom.');
    return;
  }
  const csvKind = kind === 'csv';
  deliver(csvKind ? csv() : adif(), 'log-' + stamp() + (csvKind ? '.csv' : '.adi'), say);
}

export function copyAdif() {
  if (!state.qsos.length) {
    say('Loggen er tom.');
    return;
  }
  const text = adif();
  const refused = () => {
    showText(text);
    say('Teksten er markeret. Tryk Kopiér i din browser.');
  };
  try {
    navigator.clipboard.writeText(text).then(() => say('ADIF kopieret til udklipsholderen.'), refused);
  } catch (e) {
    refused(); // no clipboard in this browser or view
  }
}

export function exInit() {
  $('exAdif').addEventListener('click', guarded(() => exportFile('adif')));
  $('exCsv').addEventListener('click', guarded(() => exportFile('csv')));
  $('cpAdif').addEventListener('click', guarded(copyAdif));
}

// ---- import ----

// A file's bytes one per character, as the ADIF reader counts them.
function imBytes(buffer) {
  const bytes = new Uint8Array(buffer);
  const parts = [];
  for (let i = 0; i < bytes.length; i += 8192) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
  return parts.join('');
}

// What every merge into the log is followed by. The entry line is left as the operator has it:
// the next serial number is renewed only while no earlier QSO is being edited and the operator
// is not in that field; the duplicate line and the preview take the new log into account.
export function imRefresh() {
  save();
  if (editId === null && document.activeElement !== $('sn')) nextSn();
  render();
  checkDupe();
  previewQso();
}

export function imDone(sum) {
  if (sum.add) imRefresh();
  if (!sum.n) {
    say('Ingen QSO fundet i filen. Er det en ADIF-fil (.adi)?');
    return;
  }
  say('Importerede ' + sum.add + ' QSO af ' + sum.n + '. ' + sum.dup + ' fandtes allerede' +
    (sum.bad ? ', ' + sum.bad + ' sprunget over (mangler kaldesignal eller dato)' : '') + '.');
}

// Every file is read at once; each is merged as soon as it is read, and the message comes once,
// after the last. A file that cannot be read adds nothing.
function imFiles(files) {
  const sum = { n: 0, add: 0, dup: 0, bad: 0 };
  const reads = [...files].map((f) => f.arrayBuffer().then((buf) => {
    const c = adifImport(imBytes(buf), true);
    for (const k of Object.keys(sum)) sum[k] += c[k];
  }).catch((e) => console.error(e)));
  return Promise.all(reads).then(() => imDone(sum));
}

export function imInit() {
  const chooser = $('imFile');
  $('imAdif').addEventListener('click', guarded(() => {
    chooser.value = ''; // the same file again is a new choice
    chooser.click();
  }));
  chooser.addEventListener('change', guarded(() => {
    if (chooser.files && chooser.files.length) imFiles(chooser.files).catch((e) => console.error(e));
  }));
}
