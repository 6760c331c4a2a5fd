// What the screen shows of the score: the score boxes, the entry preview and the band the map
// follows.
'use strict';

function myLoc() {
  const field = $('myloc');
  const text = field && field.value !== '' ? field.value : (state.my && state.my.loc) || '';
  return String(text).trim().toUpperCase();
}

let numFormat = null;
function num(n) {
  try {
    if (!numFormat) numFormat = new Intl.NumberFormat('da-DK', { maximumFractionDigits: 0 });
    return numFormat.format(n);
  } catch (e) {
    return String(n);
  }
}

function selectedBand() {
  const sel = $('band');
  return sel ? sel.value : '';
}

// The score boxes follow the active band.
function renderScore() {
  const band = selectedBand();
  const r = band ? scoreBand(band) :
    { qsos: 0, valid: 0, dupes: 0, bad: 0, pts: 0, km: 0, wwlN: 0, hasMy: !!loc2ll(myLoc()), bonus: 0, total: 0 };
  let sub = (band ? band + ': ' : '') + num(r.pts) + ' km-point + ' + num(r.bonus) + ' bonus';
  if (r.dupes) sub += ' · ' + r.dupes + ' dupe';
  if (r.bad && r.hasMy) sub += ' · ' + r.bad + ' uden gyldig locator';
  if (!r.hasMy) sub += ' · udfyld dit locator for at få point';
  const counted = r.valid - r.bad;
  setText('sc_total', num(r.total));
  setText('sc_sub', sub);
  setText('sc_qso', String(r.valid));
  setText('sc_wwl', String(r.wwlN));
  setText('sc_avg', counted > 0 ? num(Math.round(r.km / counted)) : '0');
  setText('sc_band', band ? band + ' ' + (EDIBAND[band] || '') : '-');
  setText('sc_class', state.edi.PSect || '-');
  const callField = $('mycall');
  const call = (state.my && state.my.call) || (callField && callField.value) || '-';
  setText('st_call', String(call).toUpperCase() + '  ' + (myLoc() || '-'));
  setText('tu_big', String(r.qsos + 1));
}

// The figures of the QSO being typed, in the entry line. Unlike the list, the new-field test
// looks at every other QSO of the band, dupes and unusable locators included.
function previewQso() {
  const modeSel = $('mode');
  const mode = modeSel ? modeSel.value : '';
  if (modeSel) setText('in_mode', mode);
  const field = (id) => ($(id) ? $(id).value.trim().toUpperCase() : '');
  const call = field('call');
  const loc = field('loc');
  const band = selectedBand();
  let pts = '', qtf = '', flg = '';
  if (call) {
    const others = state.qsos.filter((q) => q.band === band && (editId === null || q.id !== editId));
    const base = baseCall(call);
    const ten = is10(band);
    const dupe = others.some((q) => baseCall(q.call) === base && (!ten || q.mode === mode));
    const ownPos = loc2ll(myLoc());
    const my = ownPos && fromPos(ownPos);
    const ll = loc2ll(sl(band, loc));
    let km = 0;
    if (ll && my) {
      km = kmFrom(my, ll);
      qtf = String(qtfFrom(my, ll));
    }
    if (dupe) {
      flg = 'D';
      pts = km ? '0/' + km : '0';
    } else if (ll && my) {
      pts = km * factorOf(band) + '/' + km;
      const wwl = wwlOf(loc);
      if (!others.some((q) => wwlOf(q.loc) === wwl)) flg = 'N';
    } else if (loc) {
      flg = '!';
    }
  }
  setText('pv_pts', pts);
  setText('pv_qtf', qtf);
  const cell = $('pv_flg');
  if (cell) {
    cell.textContent = flg;
    cell.classList.remove('f-N', 'f-D', 'f-!', 'f-x');
    cell.classList.add('f-' + (flg || 'x'));
  }
}

// ---- the map's band ----

// The band chosen in the map's selector; null lets the map follow the active band.
let mapBand = null;

function bandsInLog() {
  const have = new Set(state.qsos.map((q) => q.band));
  const active = selectedBand();
  if (active) have.add(active);
  return BANDS.map((b) => b.name).filter((name) => have.has(name));
}

function curBand() {
  const list = bandsInLog();
  if (mapBand && list.includes(mapBand)) return mapBand;
  return selectedBand() || list[0] || '';
}

function refreshStats() {
  renderScore();
  renderMap();
}
