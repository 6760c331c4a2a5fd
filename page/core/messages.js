// The message line (the last few messages, each with its time), the cards' status lines and the
// warning while the log cannot be saved. Below the state, whose loading and saving report here.
import { pad } from './tables.js';
import { $, newEl, setText } from './elements.js';

const MSG_LINES = 4;

export function logMsg(text, cls) {
  const box = $('msgs');
  const d = new Date();
  box.appendChild(newEl('div', cls || '', pad(d.getHours()) + ':' + pad(d.getMinutes()) + ' ' + text));
  while (box.children.length > MSG_LINES) box.firstElementChild.remove();
}

// A card's status line shows a text and empties itself after ms, unless a newer text replaced it
// in the meantime: the newer text's timer takes over.
const statusTimers = {};
export function showStatus(id, text, ms) {
  setText(id, text);
  clearTimeout(statusTimers[id]);
  statusTimers[id] = setTimeout(() => {
    if ($(id) && $(id).textContent === text) setText(id, '');
  }, ms);
}

export function say(text) {
  logMsg(text);
  showStatus('msg', text, 5000);
}

const SAVE_WARNING = 'Loggen kunne ikke gemmes i browseren. Tag en ADIF-eksport nu under 4:Eksport.';
const SAVE_WARN_AGAIN_MS = 60000;
let saveWarnedAt = -Infinity;

// Called with the state's failing mark on every save while saving fails, and once when it works
// again. The marker in the top line stays all the while; the warning in the message line comes at
// once and then at most once a minute, so the messages of the QSOs being logged still show.
export function showSaveState(saveFailing) {
  const mark = $('savewarn');
  if (mark) mark.hidden = !saveFailing;
  if (!saveFailing) {
    if (saveWarnedAt > -Infinity) logMsg('Loggen er gemt i browseren igen.');
    saveWarnedAt = -Infinity;
    return;
  }
  if (performance.now() - saveWarnedAt < SAVE_WARN_AGAIN_MS) return;
  saveWarnedAt = performance.now();
  logMsg(SAVE_WARNING, 'warn');
}
