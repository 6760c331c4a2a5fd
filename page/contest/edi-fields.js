// The EDI settings as the card holds them and the export reads them: the card's band, a band's
// equipment values (older versions kept them directly in the settings), the card's date range,
// the first QSO date in it and the file name made from them.
import { isObject, utcParts } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { state } from '../core/state.js';
import { logKept } from './stats.js';

export function ediHas(obj, key) {
  return isObject(obj) && Object.prototype.hasOwnProperty.call(obj, key);
}

export function ediBand() {
  const sel = $('e_band');
  return sel ? sel.value : '';
}

// An equipment value of a band: the band's own record first, then the same key directly in
// the settings (where older versions kept it), else empty.
export function ediBandValue(band, key) {
  const bands = state.edi.bands;
  if (ediHas(bands, band) && ediHas(bands[band], key)) return bands[band][key];
  return ediHas(state.edi, key) ? state.edi[key] : '';
}

// A date field's YYYY-MM-DD as the log's YYYYMMDD; empty stays empty (an open bound).
export function rangeBound(id) {
  const el = $(id);
  return el ? el.value.replace(/-/g, '') : '';
}

// The earliest date of the band's QSOs (all modes) within the card's date range; empty when none.
const firstDatesKept = new Map();

export function firstQsoDate(band) {
  const from = rangeBound('e_from');
  const to = rangeBound('e_to');
  const first = (qsos, known = '') => {
    let date1 = known;
    for (const q of qsos) {
      if (q.band !== band) continue;
      const date = String(q.date ?? '');
      if (!/^\d{8}$/.test(date) || (from && date < from) || (to && date > to)) continue;
      if (!date1 || date < date1) date1 = date;
    }
    return date1;
  };
  return logKept(firstDatesKept, band, from + '|' + to, (log) => first(log), (known, newer) => first(newer, known));
}

const EDI_NAME_RUN_RE = /[\\/:*?"<>|\s]+/g;

// callsign-class-dd.mm.yyyy.edi: the date of the band's first QSO in the range, else today (UTC).
export function ediFileName(band) {
  const rcall = $('e_RCall');
  const mycall = $('mycall');
  const raw = (rcall && rcall.value) || (state.my && state.my.call) || (mycall && mycall.value) || '';
  const call = String(raw).trim().toUpperCase().replace(EDI_NAME_RUN_RE, '-');
  const sect = $('e_PSect') ? $('e_PSect').value : '';
  const first = firstQsoDate(band);
  const day = first || utcParts(new Date()).date;
  const date = day.slice(6, 8) + '.' + day.slice(4, 6) + '.' + day.slice(0, 4);
  return [call, sect, date].filter((s) => s).join('-') + '.edi';
}
