// The antenna rotor, the page's side: the bearing from the own locator to the typed one, sent
// through the host to PstRotator, and the rotor settings card in view 6.
import { isObject } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { say, showStatus } from '../core/messages.js';
import { portOk, repairSetting, save, state, stateRepairers, storageRefreshers } from '../core/state.js';
import { API_MARK, hasApi, hostFailed, hostLost } from '../core/host.js';
import { guarded, viewShown } from '../core/screen.js';
import { bearing, fullLoc, loc2ll } from '../contest/rules.js';
import { myLoc } from '../contest/stats.js';
import { ctrlLetter, focusInArea, keyCommands } from '../log/keys.js';

const RT_HOST = '127.0.0.1';
const RT_PORT = 12000;

// Completes and repairs state.rotor when the page state is read: PstRotator on this computer.
function rtDefaults() {
  if (!isObject(state.rotor)) state.rotor = { host: RT_HOST, port: RT_PORT };
  repairSetting(state.rotor, 'host', (v) => typeof v === 'string' && v.trim() !== '', RT_HOST, 'rotorens adresse');
  repairSetting(state.rotor, 'port', portOk, RT_PORT, 'rotorens port');
}
stateRepairers.push(() => rtDefaults());

function rtTarget() {
  const r = state.rotor || {};
  return { host: r.host || RT_HOST, port: r.port || RT_PORT };
}

// Degrees to the nearest tenth, halves upwards; just below 360 may come out as 360.
function rtAzimuth(own, target) {
  return Math.round(bearing(own, target) * 10) / 10;
}

function rtSay(text) {
  say(text);
  showStatus('rt_msg', text, 5000);
}

export async function rotorTurn() {
  const raw = $('loc').value.trim().toUpperCase();
  const loc = fullLoc(raw);
  const target = loc2ll(loc);
  const own = loc2ll(myLoc());
  if (!own) {
    rtSay('Udfyld din egen locator under 6:Opsætning.');
    return;
  }
  if (!target) {
    rtSay('Indtast en gyldig locator, før antennen kan drejes.');
    return;
  }
  if (!hasApi) {
    rtSay(hostLost ? 'Programmet svarer ikke. Antennen kan drejes, når det svarer igen.' : 'Antennestyring kræver exe-versionen af programmet.');
    return;
  }
  const az = rtAzimuth(own, target);
  const { host, port } = rtTarget();
  let ok = false;
  try {
    const reply = await fetch('/api/rotor?az=' + az + '&host=' + encodeURIComponent(host) + '&port=' + encodeURIComponent(port),
      { method: 'POST', headers: { 'X-Kordel': API_MARK } });
    ok = reply.ok;
  } catch (e) {
    hostFailed(); // the host is gone: said below
  }
  rtSay(ok ? 'Antennen drejes mod ' + Math.round(az) + '° (' + loc + ').' : 'Kunne ikke sende til PstRotator (' + host + ':' + port + ').');
}

function rtFill() {
  const r = state.rotor || {};
  if ($('rt_host') !== document.activeElement) $('rt_host').value = r.host || '';
  if ($('rt_port') !== document.activeElement) $('rt_port').value = r.port ? String(r.port) : '';
}

export function rtInit() {
  rtFill();
  $('rt_host').addEventListener('change', guarded((e) => {
    state.rotor.host = e.target.value.trim() || RT_HOST;
    save();
  }));
  $('rt_port').addEventListener('change', guarded((e) => {
    const m = /^\s*\d+/.exec(e.target.value);
    const n = m ? Number(m[0]) : 0;
    state.rotor.port = portOk(n) ? n : RT_PORT;
    save();
  }));
  $('rt_test').addEventListener('click', guarded(() => rotorTurn()));
  storageRefreshers.push(rtFill);
  // Ctrl+A turns the antenna to the station in the entry line (not from the search field or a text box).
  keyCommands.push([(e) => ctrlLetter(e, 'a') && viewShown(1) && document.activeElement !== $('search') && !focusInArea(),
    () => rotorTurn()]);
}
