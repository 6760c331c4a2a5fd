// Start-up: each unit's start-up, in this order, then the first view. A unit whose start-up fails
// is reported in the message line and the others still start, so the log can always be kept.
import { load, state } from './core/state.js';
import { probeHost, setHostProbed } from './core/host.js';
import { helpInit, layoutInit, screenInit, showTab } from './core/screen.js';
import { calendarInit } from './contest/calendar.js';
import { initEdi } from './contest/edi-card.js';
import { entryInit } from './log/entry.js';
import { previewQso } from './log/preview.js';
import { render } from './log/list.js';
import { keysInit } from './log/keys.js';
import { exInit, imInit } from './exchange/files.js';
import { udpInit } from './exchange/reception.js';
import { arInit } from './exchange/archive.js';
import { bkInit } from './exchange/backup.js';
import { cwInit } from './locators/card.js';
import { sgInit } from './locators/box.js';
import { ckInit } from './keyer/card.js';
import { rtInit } from './keyer/rotor.js';
import { mapInit } from './map/card.js';
import { rigInit } from './rig/card.js';
import { kordelApi } from './kordel.js';
// The 1:110m world map (world-atlas 2.0.2), bundled as its text: coastlines without the internet.
import BUILTIN_ATLAS from '../resources/countries-110m.json';
import { logMsg } from './core/messages.js';

// [what the operator is told failed, the start-up]. Later units add theirs where they belong.
const START_UPS = [
  ['indlæsning af loggen', load],
  ['indtastningslinjen', entryInit],
  ['EDI-kortet', initEdi],
  ['forbindelsen til programmet', () => setHostProbed(probeHost())],
  ['lokator-listen', cwInit],
  ['CW-keyeren', ckInit],
  ['antennerotoren', rtInit],
  ['forslagene fra lokator-listen', sgInit],
  ['hjælpen', helpInit],
  ['skærmlayoutet', layoutInit],
  ['arkivet', arInit],
  ['kortet', () => mapInit(BUILTIN_ATLAS)],
  ['eksporten', exInit],
  ['importen', imInit],
  ['modtagelsen fra digitalprogrammer', udpInit],
  ['kopien af loggen på disken', bkInit],
  ['rig-styringen', rigInit],
  ['testkalenderen', calendarInit],
  ['fanerne og uret', screenInit],
  ['tastaturet', keysInit],
];

// Runs one start-up; an error, thrown or from a promise, becomes a warning instead of ending
// the start of the page.
function startUnit(what, fn) {
  const fail = (e) => {
    console.error(e);
    try {
      logMsg('Fejl ved start af ' + what + ': ' + (e && e.message ? e.message : String(e)) + '. Resten af siden virker.', 'warn');
    } catch (e2) { /* no message line: the console has it */ }
  };
  try {
    const r = fn();
    if (r && typeof r.catch === 'function') r.catch(fail);
  } catch (e) {
    fail(e);
  }
}

function showFirstView() {
  render();
  previewQso();
  const ready = state.my.call && state.my.loc;
  showTab(ready ? 1 : 6);
  logMsg('Kordel Contester er klar. Alt+B skifter bånd, Alt+M skifter mode, Alt+1 til Alt+7 skifter fane. F1 viser hjælp, F4 til F12 sender CW, F3 rydder indtastningen, Ctrl+K åbner CW-tekstvinduet.');
  if (!ready) logMsg('Udfyld dit kaldesignal og locator under 6:Opsætning.', 'warn');
}

function main() {
  window.kordel = kordelApi();
  for (const [what, fn] of START_UPS) startUnit(what, fn);
  startUnit('den første visning', showFirstView);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', main);
else main();
