// The entry preview: the points, bearing and flag of the QSO being typed, from the one scoring pass.
import { $, setText } from '../core/elements.js';
import { state } from '../core/state.js';
import { classChoice } from '../contest/classes.js';
import { bandHasField, judgeNewest, scoreLog } from '../contest/scoring.js';
import { activeScore, myLoc, selectedBand } from '../contest/stats.js';
import { editId } from './editing.js';

// The figures of the QSO being typed, in the entry line: scored as the newest QSO of the band, on
// the band's kept pass (a keystroke costs the same in a long log as in a short one). A QSO being
// edited is left out of the QSOs it is judged against, which takes a pass of its own.
// Unlike the list, the new-field test looks at every other QSO of the band, dupes and unusable
// locators included.
export function previewQso() {
  const modeSel = $('mode');
  const mode = modeSel ? modeSel.value : '';
  if (modeSel) setText('in_mode', mode);
  const field = (id) => ($(id) ? $(id).value.trim().toUpperCase() : '');
  const call = field('call');
  const loc = field('loc');
  const band = selectedBand();
  let pts = '', qtf = '', flg = '';
  if (call) {
    const pass = editId === null ? activeScore()
      : scoreLog(state.qsos.filter((q) => q.band === band && q.id !== editId), myLoc(), classChoice(), band);
    const f = judgeNewest(pass, { call, band, mode, loc }).figs;
    if (f.km > 0) qtf = String(f.qtf);
    if (f.flg === 'D') {
      flg = 'D';
      pts = f.km ? '0/' + f.km : '0';
    } else if (f.km > 0) {
      pts = f.pts + '/' + f.km;
      if (!bandHasField(pass, band, loc)) flg = 'N';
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
