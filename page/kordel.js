// The one name the page puts on window: kordel, for the console and for checks from outside.
// Values that change (the state, the keyer's port, the band the map shows) are read through
// getters, so kordel.state is always the page's current state; a few also take a new value.
// Everything else the page keeps to its modules.
import { BANDS, DEFFREQ, DIGITAL, MODES, VHF, bandFromFreq, fmtDate, fmtTime, newId, pad, utcParts } from './core/tables.js';
import { setText } from './core/elements.js';
import { logMsg, say } from './core/messages.js';
import { HEAD_KEY, packPiece, unpackPiece, unreadCount } from './core/logstore.js';
import { APP_DATE, APP_VER, forgetUnread, load, mergeStates, save, saveFailing, state, storageOk, storedState, unreadKept, unreadWatchers } from './core/state.js';
import { API_MARK, hasApi } from './core/host.js';
import { applyLayout, helpInit, helpOpen, isTac, layoutInit, showTab, showText, tick, tstr, viewShown } from './core/screen.js';
import { deliver } from './core/deliver.js';
import { idbRun } from './core/idb.js';
import { EDIBAND, MICRO, SECT, TEN_CLS, TEN_HOUR, baseCall, bearing, distKm, dupKey, fullLoc, is10, loc2ll, sectLabel, tenLate, tenLocalHour } from './contest/rules.js';
import { isMgm, modesFor, refreshSect, sectFor, sl, tenCls } from './contest/classes.js';
import { TESTS, WDN, renderCal, testOnBand, updateTestHint } from './contest/calendar.js';
import { MULT } from './contest/scoring.js';
import { bandsInLog, curBand, mapBand, myLoc, num, qsoCalc, refreshStats, renderScore, scoreBand, scoreWatchers, setMapBand } from './contest/stats.js';
import { ediFileName } from './contest/edi-fields.js';
import { EDI_BAND, EDI_COMMON, bandStore, initEdi, loadBandFields, refreshEdiBands, updateEdiHint, updateEdiName } from './contest/edi-card.js';
import { EDIMODE, buildEdi, clean, ediSay, ediScoreLine, exportEdi, p3, toLatin1 } from './contest/edi.js';
import { editId, selBand, selMode, setEditId } from './log/editing.js';
import { addQso, bandChanged, bandWatchers, checkDupe, clearForm, cycleBand, cycleMode, defRst, endEdit, fillSelects, freqWatchers, locUser, modeChanged, modeWatchers, nextSn, refreshModes, rstLen, setLocUser, sortLog, splitReport, startEdit } from './log/entry.js';
import { previewQso } from './log/preview.js';
import { applyCursor, enterList, listCur, listMode, pendingDel, render, rowCache, rowEls, setListCur, setListMode, setRowCache, shownIds } from './log/list.js';
import { FIELDS, TEXTF, moveField, stopWatchers } from './log/keys.js';
import { DIGIMODES, adif, adifImport, adifMergeAll, adifParse, adifQso, adifRecordText, blen, csv, importKey } from './exchange/adif.js';
import { copyAdif, exportFile, imDone, imInit } from './exchange/files.js';
import { alarmCtx, alarmT, dupeAlarm, dupeBeep, setUdpLastAlarm, udpAck, udpBusy, udpDupeCheck, udpInit, udpLastAlarm, udpMerge, udpPoll, udpStatN } from './exchange/reception.js';
import { AR_ASIDE, arDb, arHeads, arPut, arQsos } from './exchange/archive-store.js';
import { arArchiveCurrent, arPending, arSay, arTitle, clearAll, clearArmed, ncArmed, newContest, renderArchive } from './exchange/archive.js';
import { BK_KEY, bkFollow, bkHeld, bkHold, bkLastLog, bkName, bkShortfall, setBkHeld, setBkLastLog } from './exchange/backup.js';
import { cwBest, cwDecode, cwFmt, localDate } from './locators/file.js';
import { cw, cwEntries, cwParse, cwStatus, cwText } from './locators/list.js';
import { cwLoadText, cwUpdate } from './locators/changes.js';
import { cwPersist, cwStoring, idbGet, idbOpen, idbSet } from './locators/store.js';
import { cwSave, cwWrite, cwWriting } from './locators/write.js';
import { cwSuggest } from './locators/suggest.js';
import { cwInit, cwOpen } from './locators/card.js';
import { sg } from './locators/rank.js';
import { sgAccept, sgCalls, sgDrill, sgHide, sgInit, sgLoc, sgRender, sgShow } from './locators/box.js';
import { ckDefaults } from './keyer/settings.js';
import { MORSE, ckLevels, ckSegments, ckTimeline } from './keyer/morse.js';
import { ckBusy, ckDiag, ckIsNative, ckPort, ckQueue, ckRep, ckReset, ckRunning, ckTimer, ckWake, setCkDiag, setCkPort, setCkReset, setCkRunning, setCkWake } from './keyer/run.js';
import { ckInfo, ckShowDiag, ckStat } from './keyer/status.js';
import { ckCancelRep } from './keyer/cancel.js';
import { CK_WINDOW } from './keyer/host-api.js';
import { ckChain, ckKey } from './keyer/serial-lines.js';
import { ckStop } from './keyer/stop.js';
import { ckConnect, ckConnectNative, ckDisconnect, ckHostGone, ckOpen, ckRun } from './keyer/port.js';
import { ckHostStops } from './keyer/transport-host.js';
import { ckBar, ckExpand, ckPlay, ckRefresh, ckSchedule, ckSend, ckWpm, popSend, popToggle } from './keyer/control.js';
import { ckFillFields, ckInit } from './keyer/card.js';
import { rotorTurn } from './keyer/rotor.js';
import { LC, lcInv, lcProj, mapSquareAt } from './map/projection.js';
import { mapEnsure, mapParse, mapStatus, mapUseText, mp } from './map/data.js';
import { mapColours, mapDraw, mapHome, mapLayerBuild, mapLayerCompose, mapLayerUpdate, mapRedraw, mapSquaresKey } from './map/draw.js';
import { mapHoverText, mapInit, mapWwlAt, mapZoom, renderMap } from './map/card.js';
import { rigDefaults, rigParseAddr } from './rig/settings.js';
import { rigBusy, rigEntryMode, rigLogFreq, rigPoll, rigTuning, setRigTuning } from './rig/poll.js';
import { rigRadioHz } from './rig/tune.js';

// The names, each once; a let is live.
export function kordelApi() {
  const api = {
    // core/tables.js
    BANDS,
    DEFFREQ,
    DIGITAL,
    MODES,
    VHF,
    bandFromFreq,
    fmtDate,
    fmtTime,
    newId,
    pad,
    utcParts,
    // core/logstore.js
    HEAD_KEY,
    packPiece,
    unpackPiece,
    unreadCount,
    // core/state.js
    APP_DATE,
    APP_VER,
    forgetUnread,
    load,
    mergeStates,
    save,
    get saveFailing() { return saveFailing; },
    get state() { return state; },
    storageOk,
    storedState,
    unreadKept,
    unreadWatchers,
    // core/host.js
    API_MARK,
    get hasApi() { return hasApi; },
    // core/screen.js
    applyLayout,
    helpInit,
    helpOpen,
    isTac,
    layoutInit,
    logMsg,
    say,
    setText,
    showTab,
    showText,
    tick,
    tstr,
    viewShown,
    // core/deliver.js
    deliver,
    // core/idb.js
    idbRun,
    // contest/rules.js
    EDIBAND,
    MICRO,
    SECT,
    TEN_CLS,
    TEN_HOUR,
    baseCall,
    bearing,
    distKm,
    dupKey,
    fullLoc,
    is10,
    loc2ll,
    sectLabel,
    tenLate,
    tenLocalHour,
    // contest/classes.js
    isMgm,
    modesFor,
    refreshSect,
    sectFor,
    sl,
    tenCls,
    // contest/calendar.js
    TESTS,
    WDN,
    renderCal,
    testOnBand,
    updateTestHint,
    // contest/scoring.js
    MULT,
    // contest/stats.js
    bandsInLog,
    curBand,
    get mapBand() { return mapBand; },
    set mapBand(v) { setMapBand(v); },
    myLoc,
    num,
    qsoCalc,
    refreshStats,
    renderScore,
    scoreBand,
    scoreWatchers,
    // contest/edi-card.js
    EDIMODE,
    EDI_BAND,
    EDI_COMMON,
    bandStore,
    ediFileName,
    initEdi,
    loadBandFields,
    refreshEdiBands,
    updateEdiHint,
    updateEdiName,
    // contest/edi.js
    buildEdi,
    clean,
    ediSay,
    ediScoreLine,
    exportEdi,
    p3,
    toLatin1,
    // log/entry.js
    addQso,
    bandChanged,
    bandWatchers,
    checkDupe,
    clearForm,
    cycleBand,
    cycleMode,
    defRst,
    get editId() { return editId; },
    set editId(v) { setEditId(v); },
    endEdit,
    fillSelects,
    freqWatchers,
    get locUser() { return locUser; },
    set locUser(v) { setLocUser(v); },
    modeChanged,
    modeWatchers,
    nextSn,
    refreshModes,
    rstLen,
    selBand,
    selMode,
    sortLog,
    splitReport,
    startEdit,
    // log/preview.js
    previewQso,
    // log/list.js
    applyCursor,
    enterList,
    get listCur() { return listCur; },
    set listCur(v) { setListCur(v); },
    get listMode() { return listMode; },
    set listMode(v) { setListMode(v); },
    get pendingDel() { return pendingDel; },
    render,
    get rowCache() { return rowCache; },
    set rowCache(v) { setRowCache(v); },
    get rowEls() { return rowEls; },
    get shownIds() { return shownIds; },
    // log/keys.js
    FIELDS,
    TEXTF,
    moveField,
    stopWatchers,
    // exchange/adif.js
    DIGIMODES,
    adif,
    adifImport,
    adifMergeAll,
    adifParse,
    adifQso,
    adifRecordText,
    blen,
    csv,
    importKey,
    // exchange/files.js
    copyAdif,
    exportFile,
    imDone,
    imInit,
    // exchange/reception.js
    get alarmCtx() { return alarmCtx; },
    get alarmT() { return alarmT; },
    dupeAlarm,
    dupeBeep,
    get udpAck() { return udpAck; },
    get udpBusy() { return udpBusy; },
    udpDupeCheck,
    udpInit,
    get udpLastAlarm() { return udpLastAlarm; },
    set udpLastAlarm(v) { setUdpLastAlarm(v); },
    udpMerge,
    udpPoll,
    get udpStatN() { return udpStatN; },
    // exchange/archive-store.js
    AR_ASIDE,
    arDb,
    arHeads,
    arPut,
    arQsos,
    // exchange/archive.js
    arArchiveCurrent,
    get arPending() { return arPending; },
    arSay,
    arTitle,
    clearAll,
    clearArmed,
    ncArmed,
    newContest,
    renderArchive,
    // exchange/backup.js
    BK_KEY,
    bkFollow,
    get bkHeld() { return bkHeld; },
    set bkHeld(v) { setBkHeld(v); },
    bkHold,
    get bkLastLog() { return bkLastLog; },
    set bkLastLog(v) { setBkLastLog(v); },
    bkName,
    bkShortfall,
    // locators/file.js
    cwBest,
    cwDecode,
    cwFmt,
    localDate,
    // locators/list.js
    cw,
    cwEntries,
    cwParse,
    cwStatus,
    cwText,
    // locators/changes.js
    cwLoadText,
    cwUpdate,
    // locators/store.js
    cwPersist,
    get cwStoring() { return cwStoring; },
    idbGet,
    idbOpen,
    idbSet,
    // locators/write.js
    cwSave,
    cwWrite,
    get cwWriting() { return cwWriting; },
    // locators/suggest.js
    cwSuggest,
    // locators/card.js
    cwInit,
    cwOpen,
    // locators/rank.js
    sg,
    // locators/box.js
    sgAccept,
    sgCalls,
    sgDrill,
    sgHide,
    sgInit,
    sgLoc,
    sgRender,
    sgShow,
    // keyer/settings.js
    ckDefaults,
    // keyer/morse.js
    MORSE,
    ckLevels,
    ckSegments,
    ckTimeline,
    // keyer/run.js
    ckBusy,
    get ckDiag() { return ckDiag; },
    set ckDiag(v) { setCkDiag(v); },
    ckIsNative,
    get ckPort() { return ckPort; },
    set ckPort(v) { setCkPort(v); },
    ckQueue,
    get ckRep() { return ckRep; },
    get ckReset() { return ckReset; },
    set ckReset(v) { setCkReset(v); },
    get ckRunning() { return ckRunning; },
    set ckRunning(v) { setCkRunning(v); },
    get ckTimer() { return ckTimer; },
    get ckWake() { return ckWake; },
    set ckWake(v) { setCkWake(v); },
    // keyer/status.js
    ckInfo,
    ckShowDiag,
    ckStat,
    // keyer/cancel.js
    ckCancelRep,
    // keyer/host-api.js
    CK_WINDOW,
    // keyer/serial-lines.js
    get ckChain() { return ckChain; },
    ckKey,
    // keyer/stop.js
    ckStop,
    // keyer/port.js
    ckConnect,
    ckConnectNative,
    ckDisconnect,
    ckHostGone,
    ckOpen,
    ckRun,
    // keyer/transport-host.js
    get ckHostStops() { return ckHostStops; },
    // keyer/control.js
    ckBar,
    ckExpand,
    ckPlay,
    ckRefresh,
    ckSchedule,
    ckSend,
    ckWpm,
    popSend,
    popToggle,
    // keyer/card.js
    ckFillFields,
    ckInit,
    // keyer/rotor.js
    rotorTurn,
    // map/projection.js
    LC,
    lcInv,
    lcProj,
    mapSquareAt,
    // map/data.js
    mapEnsure,
    mapParse,
    mapStatus,
    mapUseText,
    mp,
    // map/draw.js
    mapColours,
    mapDraw,
    mapHome,
    mapLayerBuild,
    mapLayerCompose,
    mapLayerUpdate,
    mapRedraw,
    mapSquaresKey,
    // map/card.js
    mapHoverText,
    mapInit,
    mapWwlAt,
    mapZoom,
    renderMap,
    // rig/settings.js
    rigDefaults,
    rigParseAddr,
    // rig/poll.js
    get rigBusy() { return rigBusy; },
    rigEntryMode,
    rigLogFreq,
    rigPoll,
    get rigTuning() { return rigTuning; },
    set rigTuning(v) { setRigTuning(v); },
    // rig/tune.js
    rigRadioHz,
  };
  return api;
}
