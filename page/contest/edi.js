// The REG1TEST export: one band's log as an EDI file, encoded as Latin-1, saved through the host,
// else downloaded, else shown to copy.
import { isObject } from '../core/tables.js';
import { $ } from '../core/elements.js';
import { logMsg, showStatus } from '../core/messages.js';
import { APP_VER, save, state } from '../core/state.js';
import { API_MARK, hasApi } from '../core/host.js';
import { deliver } from '../core/deliver.js';
import { EDIBAND, SECT, fullLoc, is10, loc2ll, ruleTable, tenLate } from './rules.js';
import { classChoice, isMgm, sectFor, tenCls } from './classes.js';
import { WWL_BONUS, scoreLog } from './scoring.js';
import { ediBand, ediBandValue, ediFileName, rangeBound } from './edi-fields.js';

export const EDIMODE = ruleTable({ SSB: 1, CW: 2, AM: 5, FM: 6, RTTY: 7 });
export const EDI_MSG_MS = 30000;
export const EDI_EOL = '\r\n';

// A setting as a header value or a field: no line break or separator survives.
export function clean(value) {
  return String(value ?? '').replace(/[\r\n;]/g, ' ').trim();
}

// Logged callsigns are written as logged, but a separator or line break in one (an imported
// record, say) would shift the fields of the line or start a new one.
function ediKeepLine(value) {
  return String(value ?? '').replace(/[\r\n;]/g, ' ');
}

// Serial numbers: the digits only, at least three of them.
export function p3(value) {
  const digits = String(value ?? '').replace(/\D/g, '');
  return digits ? digits.padStart(3, '0') : '000';
}

export function toLatin1(text) {
  const s = String(text);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    bytes[i] = c < 256 ? c : 63;
  }
  return bytes;
}

const EDI_MGM_WINDOW = ['1700', '2100'];
const EDI_NAC_WINDOW = ['1800', '2200'];
const EDI_FREE_BANDS = ['6m', '4m'];

function ediBandText(band, mgm) {
  if (band === '23cm' && mgm) return '1,3 GHz';
  return EDIBAND[band] || band;
}

function ediContestName(band, mgm) {
  if (is10(band)) return 'NAC 10m OZ';
  return (mgm ? 'NAC MGM OZ ' : 'NAC OZ ') + (EDIBAND[band] || band);
}

// The QSOs of the export, newest first as the log keeps them: the band, the date range and, on
// 10m, the class's mode.
function ediQsos(band, from, to, mode) {
  return state.qsos.filter((q) => {
    const date = String(q.date ?? '');
    if (q.band !== band || (from && date < from) || (to && date > to)) return false;
    return !mode || q.mode === mode;
  });
}

// Points, warnings and the QSO lines (oldest first) of one band's QSOs, scored by the log's one
// scoring pass from the own locator `own`.
function ediScore(band, qsos, own) {
  const mgm = isMgm(band);
  const ten = is10(band);
  const restricted = !EDI_FREE_BANDS.includes(band);
  const [start, end] = mgm ? EDI_MGM_WINDOW : EDI_NAC_WINDOW;
  const { figs, tot } = scoreLog(qsos, own, classChoice(), band);
  const r = { lines: [], pts: tot.pts, wwl: tot.wwlN, bad: tot.bad, late: 0, badMode: 0, odx: null, mgm, ten };
  for (let i = qsos.length - 1; i >= 0; i--) {
    const q = qsos[i];
    const f = figs[q.id];
    const hhmm = String(q.time ?? '').slice(0, 4);
    if (ten ? tenLate(q) : hhmm < start || hhmm >= end) r.late++;
    if (mgm ? q.mode !== 'DIGI' : !ten && restricted && q.mode !== 'SSB' && q.mode !== 'CW') r.badMode++;
    if (f.pts > 0 && (!r.odx || f.km > r.odx.d)) r.odx = { call: q.call, loc: q.loc, d: f.km };
    const blind = mgm || ten;
    r.lines.push([
      String(q.date ?? '').slice(2), hhmm, ediKeepLine(q.call), EDIMODE[q.mode] || 0,
      clean(q.rsts), blind ? '000' : p3(q.sn), clean(q.rstr), blind ? '000' : p3(q.rn),
      '', clean(fullLoc(q.loc)), f.pts, '', f.flg === 'N' ? 'N' : '', '', f.flg === 'D' ? 'D' : '',
    ].join(';'));
  }
  return r;
}

function ediEmptyText(band, mode) {
  const cls = mode ? ' i ' + mode + ' (klasse ' + sectFor(band) + ')' : '';
  return 'Ingen QSO på ' + band + cls + ' i det valgte datointerval.';
}

// The own station as the setup fields hold it.
function ediStation() {
  return { call: $('mycall').value.trim().toUpperCase(), loc: $('myloc').value.trim().toUpperCase() };
}

// The REG1TEST file of the EDI band, with its figures; an error text when none can be made.
export function buildEdi() {
  // The file is made for the station the setup fields show, and the state takes it over.
  Object.assign(state.my, ediStation());
  const { call, loc } = state.my;
  const band = ediBand();
  const my = loc2ll(loc);
  if (!call || !my || loc.length !== 6) {
    return 'Udfyld din egen kaldesignal og dit locator med 6 tegn (fx JO65AA) øverst på siden.';
  }
  if (!band) return 'Der er ingen QSO med bånd i loggen.';
  const mode = is10(band) ? tenCls(band) : '';
  const qsos = ediQsos(band, rangeBound('e_from'), rangeBound('e_to'), mode);
  if (!qsos.length) return ediEmptyText(band, mode);

  const s = ediScore(band, qsos, loc);
  const dates = qsos.map((q) => String(q.date ?? '')).sort();
  const sectSel = $('e_PSect');
  const sect = (sectSel && sectSel.value) || (SECT[band] || [])[0] || '';
  const rcall = clean(state.edi.RCall || call).toUpperCase();
  const bonus = s.wwl * WWL_BONUS;
  const setting = (key) => clean(state.edi[key]);
  const equipment = (key) => clean(ediBandValue(band, key));
  const odx = s.odx ? ediKeepLine(s.odx.call) + ';' + ediKeepLine(fullLoc(s.odx.loc)) + ';' + s.odx.d : ';;0';
  const header = [
    ['TName', setting('TName') || ediContestName(band, s.mgm)],
    ['TDate', dates[0] + ';' + dates[dates.length - 1]],
    ['PCall', call],
    ['PWWLo', loc],
    ['PExch', ''],
    ['PAdr1', ''],
    ['PAdr2', ''],
    ['PSect', sect],
    ['PBand', ediBandText(band, s.mgm)],
    ['PClub', setting('PClub')],
    ['RName', setting('RName')],
    ['RCall', rcall],
    ['RAdr1', setting('RAdr1')],
    ['RAdr2', setting('RAdr2')],
    ['RPoCo', setting('RPoCo')],
    ['RCity', setting('RCity')],
    ['RCoun', setting('RCoun')],
    ['RPhon', setting('RPhon')],
    ['RHBBS', setting('RHBBS')],
    ['MOpe1', rcall],
    ['MOpe2', ''],
    ['STXEq', equipment('STXEq')],
    ['SPowe', equipment('SPowe')],
    ['SRXEq', equipment('SRXEq')],
    ['SAnte', equipment('SAnte')],
    // The two heights are separated by ";", so only line breaks go.
    ['SAntH', String(ediBandValue(band, 'SAntH') ?? '').replace(/[\r\n]/g, ' ').trim()],
    ['CQSOs', s.lines.length + ';1'],
    ['CQSOP', s.pts],
    ['CWWLs', s.wwl + ';500;1'],
    ['CWWLB', bonus],
    ['CExcs', '0;0;1'],
    ['CExcB', 0],
    ['CDXCs', '0;0;1'],
    ['CDXCB', 0],
    ['CToSc', s.pts + bonus],
    ['CODXC', odx],
  ].map(([key, value]) => key + '=' + value);
  const lines = ['[REG1TEST;1]', ...header, '[Remarks]', '', '[QSORecords;' + s.lines.length + ']', ...s.lines,
    '[END;Kordel Contester ' + APP_VER + ']'];
  return {
    text: lines.join(EDI_EOL) + EDI_EOL, count: s.lines.length, pts: s.pts, bonus, wwl: s.wwl, bad: s.bad,
    late: s.late, badMode: s.badMode, band, mgm: s.mgm, ten: s.ten,
  };
}

// ---- saving ----

// The host's answer to a save: the written file's path, or null for anything else.
async function ediHostSave(name, bytes) {
  try {
    const r = await fetch('/api/save-edi?name=' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'X-Kordel': API_MARK, 'Content-Type': 'application/octet-stream' },
      body: bytes,
    });
    if (!r.ok) return null;
    const body = await r.json();
    return isObject(body) && typeof body.path === 'string' ? body.path : null;
  } catch (e) {
    return null;
  }
}

// Into the EDI folder through the host, else a download, else the text to copy by hand.
async function saveEdi(name, text, report) {
  const bytes = toLatin1(text);
  if (hasApi) {
    const path = await ediHostSave(name, bytes);
    if (path !== null) {
      report('Gemt: ' + path + '.');
      return;
    }
  }
  deliver(bytes, name, report);
}

export function ediScoreLine(r) {
  let text = r.count + ' QSO, ' + r.pts + ' QSO-point + ' + r.bonus + ' i bonus (' + r.wwl + ' WWL) = ' + (r.pts + r.bonus) + ' point.';
  if (r.bad > 0) text += ' Advarsel: ' + r.bad + ' QSO mangler gyldigt locator og får 0 point.';
  if (r.late > 0) {
    text += r.ten ? ' Advarsel: ' + r.late + ' QSO ligger uden for modens time (CW 19, SSB 20, FM 21, digital 22, dansk tid).'
      : ' Advarsel: ' + r.late + ' QSO ligger uden for ' + (r.mgm ? '17:00 til 21:00' : '18:00 til 22:00') + ' UTC.';
  }
  if (r.badMode > 0) {
    text += r.mgm ? ' Advarsel: ' + r.badMode + ' QSO er ikke DIGI. MGM-testen tillader kun maskingenererede modes.'
      : ' Advarsel: ' + r.badMode + ' QSO bruger anden mode end SSB eller CW.';
  }
  return text;
}

export function exportEdi() {
  const r = buildEdi();
  if (typeof r === 'string') {
    ediSay(r);
    return;
  }
  const name = ediFileName(r.band);
  saveEdi(name, r.text, (outcome) => ediSay(outcome + ' ' + ediScoreLine(r))).catch((e) => console.error(e));
  save();
}

export function ediSay(text) {
  logMsg(text);
  showStatus('edimsg', text, EDI_MSG_MS);
}
