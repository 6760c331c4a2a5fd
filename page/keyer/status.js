// The keyer's texts on the screen: its status line (in the card and the CW text window), the port
// mark in the function key bar, and the diagnostics line with the last transmission's timing and
// the technical text behind a failure.

import { $, setText } from '../core/elements.js';
import { ckDiag, ckIsNative, ckPort } from './run.js';

export function ckStat(text) {
  setText('ck_stat', text);
  setText('cwp_st', text);
}

export function ckInfo() {
  setText('fstat', ckPort ? 'port OK' : 'ingen port');
}

function ckDiagText() {
  const d = ckDiag;
  let text;
  let warn;
  if (ckIsNative()) {
    warn = d.late > 3;
    text = 'Timing sidste afsendelse (tastning i programmet): største forsinkelse ' + d.late.toFixed(1) + ' ms' +
      (warn ? '. Højere end forventet.' : '. Det er fint.');
  } else {
    warn = d.late > 8 || d.sig > 8 || d.q > 8;
    text = 'Timing sidste afsendelse: største forsinkelse i programmet ' + Math.round(d.late) + ' ms, porten svarede maks. på ' +
      Math.round(d.sig) + ' ms, ventetid i kø maks. ' + Math.round(d.q) + ' ms' +
      (warn ? '. Høje tal (over ca. 8 ms) giver ujævn CW, ofte pga. travl pc eller langsom USB-adapter.' : '. Det er fint.');
  }
  if (d.err) {
    text += ' FEJL på seriel port: ' + d.err + ' (PTT/tast kan være ikke aktiveret).';
    warn = true;
  }
  return { text, warn };
}

export function ckShowDiag() {
  if (!ckDiag.n) return;
  const { text, warn } = ckDiagText();
  ckDiagLine(text, warn);
}

// The diagnostics line: timing, and the technical text behind a failure the status line names
// in the operator's words.
export function ckDiagLine(text, warn) {
  const line = $('ck_diag');
  line.textContent = text;
  line.classList.toggle('warn', warn);
}
