// The rig control card in view 6 (on or off, rigctld's address, the status line, the
// transverter offsets) and the unit's start-up, which wires it to the entry line and the host.
import { VHF } from '../core/tables.js';
import { $, newEl } from '../core/elements.js';
import { logMsg } from '../core/messages.js';
import { save, state, storageRefreshers } from '../core/state.js';
import { hostWatchers } from '../core/host.js';
import { guarded } from '../core/screen.js';
import { bandWatchers, freqWatchers, modeWatchers } from '../log/entry.js';
import { rigAddrText, rigParseAddr, rigParseOffset } from './settings.js';
import { RIG_POLL_MS, rigDiag, rigFailing, rigGen, rigHostChanged, rigIdleStatus, rigPoll, rigSeen, rigTrouble, setRigFailing, setRigGen, setRigSeen, setRigTrouble } from './poll.js';
import { rigBandChosen, rigModeChosen, rigTune } from './tune.js';

function rigXvFields() {
  return [...$('rig_xv').querySelectorAll('input[data-band]')];
}

function rigFill() {
  const focus = document.activeElement;
  $('rig_on').value = state.rig.on ? '1' : '0';
  if ($('rig_addr') !== focus) $('rig_addr').value = rigAddrText();
  for (const f of rigXvFields()) {
    if (f !== focus) f.value = state.rig.xv[f.dataset.band] ? String(state.rig.xv[f.dataset.band]) : '';
  }
}

// The offsets, one field per band from 6m up, built from the band cycle so they cannot disagree.
function rigBuildXv() {
  $('rig_xv').replaceChildren(...VHF.map((band) => {
    const label = newEl('label', '', band);
    const field = newEl('input');
    field.dataset.band = band;
    field.inputMode = 'decimal';
    field.autocomplete = 'off';
    field.placeholder = '0';
    label.appendChild(field);
    return label;
  }));
}

// A new rigctld, or rig control switched: nothing read before counts, and a poll under way is dropped.
function rigRestart() {
  setRigGen(rigGen + 1);
  setRigSeen(null);
  setRigFailing(false);
  setRigTrouble('');
  rigDiag(0, '');
  rigIdleStatus();
  rigPoll();
}

function rigOnChanged() {
  state.rig.on = $('rig_on').value === '1';
  save();
  rigRestart();
}

function rigAddrChanged() {
  const addr = rigParseAddr($('rig_addr').value);
  if (!addr) {
    $('rig_addr').value = rigAddrText();
    logMsg('Skriv rigctld-adressen som IP-adresse og port, fx 127.0.0.1:4532.', 'warn');
    return;
  }
  $('rig_addr').value = rigAddrText(addr);
  state.rig.host = addr.host;
  state.rig.port = addr.port;
  save();
  rigRestart();
}

// A changed offset counts from the next reading on, which is put on the entry line afresh.
function rigXvChanged(e) {
  const field = e.target;
  const band = field.dataset.band;
  if (!band) return;
  const off = rigParseOffset(field.value);
  if (off === null) {
    field.value = state.rig.xv[band] ? String(state.rig.xv[band]) : '';
    return;
  }
  field.value = off ? String(off) : '';
  if (off) state.rig.xv[band] = off;
  else delete state.rig.xv[band];
  save();
  setRigSeen(null);
}

export function rigInit() {
  rigBuildXv();
  rigFill();
  rigIdleStatus();
  $('rig_on').addEventListener('change', guarded(rigOnChanged));
  $('rig_addr').addEventListener('change', guarded(rigAddrChanged));
  $('rig_xv').addEventListener('change', guarded(rigXvChanged));
  freqWatchers.push(rigTune);
  bandWatchers.push(rigBandChosen);
  modeWatchers.push(rigModeChosen);
  hostWatchers.push(rigHostChanged);
  storageRefreshers.push(rigFill);
  setInterval(rigPoll, RIG_POLL_MS);
}
