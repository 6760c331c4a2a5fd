// Contest rules: callsigns and locators, classes, the 10 m test and the calendar, points and
// statistics, and the EDI export.
'use strict';

function is10(band) {
  return band === '10m';
}

// The class in force for a band: the stored one, else what the EDI card's class selector shows
// while its band selector shows this very band, else none.
function sectFor(band) {
  const stored = state.edi && state.edi.sects && state.edi.sects[band];
  if (stored) return stored;
  const bandSel = document.getElementById('e_band');
  const sectSel = document.getElementById('e_PSect');
  if (bandSel && sectSel && bandSel.value === band) return sectSel.value || '';
  return '';
}

// FM is offered only in the 10 m test's class C.
function modesFor(band) {
  return is10(band) && sectFor(band) === 'C' ? ['SSB', 'CW', 'FM', 'DIGI'] : MODES;
}
