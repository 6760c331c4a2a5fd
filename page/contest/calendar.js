// The NAC test calendar: which tests run on a date, the today line in the entry form and the
// calendar card.
import { pad } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { guarded } from '../core/screen.js';
import { MICRO } from './rules.js';

export const WDN = ['søndag', 'mandag', 'tirsdag', 'onsdag', 'torsdag', 'fredag', 'lørdag'];

const NAC_TIME = '19:00 til 23:00 DNT';
const MGM_TIME = '17:00 til 21:00 UTC';
export const TESTS = [
  { n: 'NAC 144 MHz', wd: 2, nth: 1, band: '2m', micro: false, t: NAC_TIME, cls: '3L, 3H, 4L eller 4H' },
  { n: 'NAC 432 MHz', wd: 2, nth: 2, band: '70cm', micro: false, t: NAC_TIME, cls: '5L, 5H, 6L eller 6H' },
  { n: 'NAC 1,3 GHz', wd: 2, nth: 3, band: '23cm', micro: false, t: NAC_TIME, cls: '7S eller 7M' },
  { n: 'NAC mikrobølge', wd: 2, nth: 4, band: '13cm', micro: true, t: '19:00 til 23:00 DNT (ikke 24/12)', cls: '72 til 76 efter bånd' },
  { n: 'NAC 50 MHz', wd: 4, nth: 2, band: '6m', micro: false, t: NAC_TIME, cls: '1L, 1H, 2L eller 2H' },
  { n: 'NAC 70 MHz', wd: 4, nth: 3, band: '4m', micro: false, t: NAC_TIME, cls: '70' },
  { n: 'NAC 10 m (28 MHz)', wd: 4, nth: 1, band: '10m', micro: false,
    t: 'dansk tid: CW 19, SSB 20, FM 21, digital 22 (en time hver)', cls: 'A (CW), B (SSB), C (FM), D (digital) eller E (sum)' },
  { n: 'NAC MGM 144 MHz', wd: 3, nth: 1, band: '2m', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
  { n: 'NAC MGM 432 MHz', wd: 3, nth: 2, band: '70cm', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
  { n: 'NAC MGM 1,3 GHz', wd: 3, nth: 3, band: '23cm', micro: false, t: MGM_TIME, cls: 'MGML eller MGMH' },
].map(Object.freeze);

// The weekday of a calendar date, free of any time zone.
export function weekdayOf(y, m, d) {
  return new Date(Date.UTC(y, m, d)).getUTCDay();
}

// The tests on a date (m counts from 0). The fifth weekday of a month has none, and the
// microwave test gives way to Christmas Eve.
export function testsOn(y, m, d) {
  const wd = weekdayOf(y, m, d);
  const nth = Math.ceil(d / 7);
  return TESTS.filter((t) => t.wd === wd && t.nth === nth && !(t.micro && m === 11 && d === 24));
}

export function testOnBand(t, band) {
  return t.micro ? MICRO.includes(band) : t.band === band;
}

// The tests run on Danish standard time all year: read the UTC fields of this instant.
function dntNow() {
  return new Date(Date.now() + 3600000);
}

export function boldNode(text) {
  const b = document.createElement('b');
  b.textContent = text;
  return b;
}

function dayOf(date) {
  return { y: date.getUTCFullYear(), m: date.getUTCMonth(), d: date.getUTCDate() };
}

export function isoDay(y, m, d) {
  return y + '-' + pad(m + 1) + '-' + pad(d);
}

// The today line in the entry form: today's tests, and whether the active band fits one.
export function updateTestHint() {
  const el = $('testhint');
  if (!el) return;
  const { y, m, d } = dayOf(dntNow());
  const tests = testsOn(y, m, d);
  if (!tests.length) {
    el.hidden = true;
    el.replaceChildren();
    return;
  }
  const band = $('band') ? $('band').value : '';
  const parts = ['I dag (' + WDN[weekdayOf(y, m, d)] + ') er der: '];
  tests.forEach((t, i) => parts.push(i ? ' og ' : '', boldNode(t.n), ' (' + t.t + ')'));
  parts.push('. ');
  const fits = tests.some((t) => testOnBand(t, band));
  if (fits) {
    parts.push('Aktivt bånd ' + band + ' passer.');
  } else {
    parts.push('Du logger på ' + band + '. ');
    for (const t of tests) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'lnk';
      btn.dataset.band = t.band;
      btn.textContent = 'Skift til ' + t.band;
      parts.push(btn, ' ');
    }
  }
  el.replaceChildren(...parts);
  el.className = fits ? 'dupe ok' : 'dupe bad';
  el.hidden = false;
}

const CAL_DAYS = 75;
const CAL_ROWS = 14;

// The calendar card: the next test days, today included.
export function renderCal() {
  const list = $('callist');
  if (!list) return;
  const today = dayOf(dntNow());
  const rows = [];
  for (let i = 0; i < CAL_DAYS && rows.length < CAL_ROWS; i++) {
    const { y, m, d } = dayOf(new Date(Date.UTC(today.y, today.m, today.d + i)));
    for (const t of testsOn(y, m, d)) {
      const row = document.createElement('div');
      row.className = 'item';
      const day = document.createElement('span');
      day.textContent = WDN[weekdayOf(y, m, d)].slice(0, 3) + '. ' + isoDay(y, m, d);
      row.append(day, ' · ', boldNode(t.n), ' · ' + t.t);
      rows.push(row);
    }
  }
  if (!rows.length) {
    const note = document.createElement('div');
    note.className = 'note';
    note.textContent = 'Ingen tests de næste 75 dage.';
    rows.push(note);
  }
  list.replaceChildren(...rows);
}

// The today line and the calendar follow the date; a click on a "Skift til" button takes its band.
export function calendarInit() {
  updateTestHint();
  renderCal();
  setInterval(() => {
    updateTestHint();
    renderCal();
  }, 60000);
  $('testhint').addEventListener('click', guarded((e) => {
    const b = e.target.closest('button[data-band]');
    if (!b) return;
    // As if the operator had chosen it in the band list, so the entry line follows.
    $('band').value = b.dataset.band;
    $('band').dispatchEvent(new Event('change'));
    $('call').focus();
  }));
}
