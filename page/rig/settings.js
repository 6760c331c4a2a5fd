// Rig control's settings in the page state: whether the log follows the radio, where rigctld
// listens, and the transverter offset of each band from 6m up; their repair after loading.
import { freqMHz, isObject, VHF } from '../core/tables.js';
import { bandRepairers, isBool, portOk, repairSetting, state } from '../core/state.js';

const RIG_HOST = '127.0.0.1';
const RIG_PORT = 4532;

function rigDefaultSettings() {
  return { on: false, host: RIG_HOST, port: RIG_PORT, xv: {} };
}

// rigctld's address as the card takes it: an IPv4 address, optionally ":" and a port; an empty
// text is the default address. Which addresses may be reached is the host's rule, not the page's.
export function rigParseAddr(text) {
  const t = String(text).trim();
  if (!t) return { host: RIG_HOST, port: RIG_PORT };
  const m = /^(\d{1,3}(?:\.\d{1,3}){3})(?::(\d{1,5}))?$/.exec(t);
  if (!m || m[1].split('.').some((b) => Number(b) > 255)) return null;
  const port = m[2] === undefined ? RIG_PORT : Number(m[2]);
  return port >= 1 && port <= 65535 ? { host: m[1], port } : null;
}

export function rigAddrText(r = state.rig) {
  return r.host + ':' + r.port;
}

// A transverter offset in MHz, to the kHz; 0 for an empty field (no transverter), null when the
// text holds no number.
export function rigParseOffset(text) {
  if (String(text).trim() === '') return 0;
  const mhz = freqMHz(String(text));
  return Number.isFinite(mhz) ? Math.round(mhz * 1000) / 1000 : null;
}

// Completes and repairs state.rig after loading. A stored setting that cannot be used falls back
// to its default and the operator is told with the other repaired settings; offsets are kept only
// for the bands from 6m up, and only when they shift.
export function rigDefaults() {
  if (!isObject(state.rig)) state.rig = rigDefaultSettings();
  const r = state.rig;
  repairSetting(r, 'on', isBool, false, 'rig-styring');
  repairSetting(r, 'host', (v) => typeof v === 'string' && v !== '' && rigParseAddr(v) !== null, RIG_HOST, 'rigctld-adresse');
  repairSetting(r, 'port', portOk, RIG_PORT, 'rigctld-port');
  if (!isObject(r.xv)) r.xv = {};
  for (const band of Object.keys(r.xv)) {
    if (!VHF.includes(band) || r.xv[band] === 0) delete r.xv[band];
    else repairSetting(r.xv, band, (v) => typeof v === 'number' && Number.isFinite(v), undefined, 'transverter ' + band);
  }
}
bandRepairers.push(() => rigDefaults());
