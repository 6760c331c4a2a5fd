// The host player: the queue becomes the key event list that the host's keying engine plays;
// queued text extends the run, an interruption starts a new one, and the page polls for its end.
// Every request names this window, and a heartbeat keeps the window's run and its place at the
// shared port alive: the host ends both when the window falls silent (a hung or closed page).
import { logMsg } from '../core/messages.js';
import { state } from '../core/state.js';
import { guarded } from '../core/screen.js';
import { ckDotMs, ckExtended, ckLastOn, ckLevels, ckTimeline } from './morse.js';
import { ckBusy, ckDiag, ckIsNative, ckPort, ckQueue, ckReset, ckRunEnded, ckRunning, ckStops, setCkDiag, setCkReset, setCkRunning, setCkStops } from './run.js';
import { ckInfo, ckShowDiag, ckStat } from './status.js';
import { ckCancelRep, ckPortLost } from './cancel.js';
import { ckHostCall, ckLevelQuery } from './host-api.js';
import { ckSleepUntil } from './transport-serial.js';

export const CK_POLL_MS = 12;
const CK_HEARTBEAT_MS = 250; // a page busy for 1.5 s still beats well inside the host's 2 s
const CK_OTHER_WINDOW = 'der sendes fra et andet vindue';

let ckBeat = null; // the heartbeat timer while connected through the host
export let ckHostStops = null; // the host's count of stops when last asked; null until then

// The player's own stop: its run, never another window's, ends at the resting levels.
function ckHostRest(idle) {
  return ckHostCall('cw-stop?' + ckLevelQuery(idle));
}

// { busy, own, late, err, open, mine, stops }; a failed request or reply counts as not busy,
// which ends the player, and says nothing about the port.
async function ckHostStatus() {
  const reply = await ckHostCall('cw-status');
  try {
    if (reply && reply.ok) return await reply.json();
  } catch (e) { /* no JSON: not busy */ }
  return { busy: false, own: false, late: 0, err: '' };
}

// Connected through the host: the heartbeat runs until the host port object is gone.
export function ckHostWatch() {
  ckHostStops = null;
  if (ckBeat) return;
  ckBeat = setInterval(guarded(ckHeartbeat), CK_HEARTBEAT_MS);
}

async function ckHeartbeat() {
  if (!ckIsNative()) {
    clearInterval(ckBeat);
    ckBeat = null;
    return;
  }
  ckHostSaw(await ckHostStatus());
}

// What a status reply tells the page beyond its run: the port failed or is no longer this
// window's (an unplugged adapter, or the host let go of a window it took for silent), or the
// operator stopped sending in another window.
function ckHostSaw(st) {
  if (!ckIsNative() || !st || typeof st.open !== 'boolean') return;
  if (typeof st.stops === 'number') {
    const seen = ckHostStops;
    ckHostStops = st.stops;
    if (seen !== null && st.stops > seen && ckBusy()) ckStoppedElsewhere();
  }
  if (st.err || !st.open || st.mine === false) ckHostPortLost(st.err ? String(st.err) : '');
}

function ckStoppedElsewhere() {
  ckCancelRep();
  ckQueue.length = 0;
  setCkStops(ckStops + 1);
  ckStat('Stoppet.');
  ckInfo();
}

// The operator reads Danish words; the host's own text goes to the diagnostics line.
function ckHostPortLost(err) {
  const name = ckPort.name;
  ckPortLost(err
    ? 'Porten er lukket: ' + name + ' svarer ikke (er adapteren taget ud?). Tryk Forbind port for at forbinde igen.'
    : 'Porten er lukket: programmet har lukket ' + name + ' for dette vindue. Tryk Forbind port for at forbinde igen.');
  logMsg('Porten ' + name + ' er lukket. Tryk Forbind port under 7:CW-keyer for at forbinde igen.', 'warn');
  if (err) {
    ckDiag.err = err;
    ckDiag.n = ckDiag.n || 1;
    ckShowDiag();
  }
}

// The host's run as the page knows it: the list last posted, the trailing silence not in it,
// and when it was posted (the run's origin lies a little after that, so times measured from it
// are on the safe side).
function ckHostRun(events, rest) {
  return { events, rest, postedAt: performance.now() };
}

// Text queued while a run plays: the run's list extended. Resolves to the run as it is now,
// null when the host's run had ended (409), or false when the host refused the list.
async function ckHostExtend(run, add) {
  const segs = run.rest.concat(add);
  const earliest = performance.now() - run.postedAt + state.keyer.cgap * ckDotMs();
  const ext = ckExtended(run.events, segs, earliest);
  if (!ext) return { ...run, rest: segs };
  const reply = await ckHostCall('cw-play?extend=1', JSON.stringify(ext.events));
  if (reply && reply.status === 409) return null;
  if (!reply || !reply.ok) return false;
  return { ...run, events: await ckHostShifted(reply, ext.events), rest: ext.rest };
}

// The list as the host plays it: when the host moved late events later, the next extension
// repeats those times, so that no element or gap it has begun is shortened.
async function ckHostShifted(reply, events) {
  if (reply.status !== 200) return events;
  let moved = null;
  try {
    moved = await reply.json();
  } catch (e) { /* no shift */ }
  if (!moved || !(moved.shift > 0) || !Number.isInteger(moved.from)) return events;
  return events.map((e, i) => (i >= moved.from ? { ...e, t: e.t + moved.shift } : e));
}

export async function ckRunHost() {
  if (ckRunning) return;
  setCkRunning(true);
  let run = null; // the host's current run
  let later = []; // segments the host would not take as an extension: a run of their own next
  let stops = ckStops;
  setCkDiag({ late: 0, sig: 0, q: 0, n: 0, err: '' });
  try {
    for (;;) {
      if (ckReset || stops !== ckStops) {
        // Stopped (Esc) or interrupted (a new macro): the host's run ends here, PTT drops. An
        // interruption starts the new text three dot lengths later, with a fresh PTT lead.
        const interrupted = ckReset;
        setCkReset(false);
        stops = ckStops;
        await ckHostRest(ckLevels(false, false));
        run = null;
        later = [];
        if (interrupted) await ckSleepUntil(performance.now() + 3 * ckDotMs());
        continue;
      }
      if (ckQueue.length) {
        const add = ckQueue.splice(0);
        let fresh = add;
        if (run) {
          const extended = await ckHostExtend(run, add);
          if (extended === false) {
            later = later.concat(add);
            ckStat('Programmet tog ikke imod den køede tekst; den sendes, når denne afsendelse er færdig.');
          }
          if (extended !== false) run = extended;
          fresh = extended === null ? add : [];
        }
        if (stops !== ckStops) continue; // Esc while the request was under way
        if (!run && fresh.length) run = await ckHostStart(fresh);
      }
      const st = await ckHostStatus();
      if (typeof st.late === 'number' && st.late > ckDiag.late) ckDiag.late = st.late;
      if (st.err) ckDiag.err = String(st.err);
      ckHostSaw(st);
      if (!st.own) {
        run = null;
        ckQueue.unshift(...later);
        later = [];
        if (!ckQueue.length) break;
        continue;
      }
      await ckSleepUntil(performance.now() + CK_POLL_MS);
    }
    ckDiag.n = 1;
  } catch (e) {
    console.error(e);
  } finally {
    // The resting levels of the settings in force now, which may differ from the run's start.
    await ckHostRest(ckLevels(false, false));
    ckRunEnded();
  }
}

// Starts a run of the segments; the run, or null when they key nothing.
async function ckHostStart(segs) {
  const events = ckTimeline(segs);
  if (!events) return null;
  const run = ckHostRun(events, segs.slice(ckLastOn(segs) + 1));
  const reply = await ckHostCall('cw-play', JSON.stringify(events));
  if (!reply || reply.ok) return run;
  const text = (await reply.text().catch(() => '')).trim();
  if (reply.status === 409 && text === CK_OTHER_WINDOW) {
    // The port is busy with another window's message: this one is refused, not interleaved.
    const msg = 'Der sendes fra et andet vindue. Vent, til det er færdigt, eller stop det med Esc.';
    ckCancelRep();
    ckStat(msg);
    logMsg(msg, 'warn');
    return null;
  }
  // A refused list (no port open at the host, say after a restart of the program) is shown with
  // the diagnostics rather than passing for a good transmission.
  ckDiag.err = text || 'HTTP ' + reply.status;
  return run;
}
