// The entry preview: the points, bearing and flag of the QSO being typed, from the one scoring pass.
'use strict';

const PREVIEW_ID = '\u0000preview';

// The figures of the QSO being typed, in the entry line: scored as the newest QSO of the band.
// Unlike the list, the new-field test looks at every other QSO of the band, dupes and unusable
// locators included.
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
    const typed = { id: PREVIEW_ID, call, band, mode, loc };
    const f = scoreLog([typed, ...others], myLoc(), classChoice(), band).figs[PREVIEW_ID];
    if (f.km > 0) qtf = String(f.qtf);
    if (f.flg === 'D') {
      flg = 'D';
      pts = f.km ? '0/' + f.km : '0';
    } else if (f.km > 0) {
      pts = f.pts + '/' + f.km;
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
