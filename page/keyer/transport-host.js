// The host player: the queue becomes the key event list that the host's keying engine plays;
// queued text extends the run, an interruption starts a new one, and the page polls for its end.
'use strict';

const CK_POLL_MS = 12;

// A request whose failure is an answer too: null when the host cannot be reached.
async function ckHostCall(path, body) {
  try {
    return await cwApi(path, body);
  } catch (e) {
    hostFailed();
    return null;
  }
}

function ckHostStop(idle) {
  return ckHostCall('cw-stop?' + ckLevelQuery(idle));
}

// { busy, late, err }; a failed request or reply counts as not busy, which ends the player.
async function ckHostStatus() {
  const reply = await ckHostCall('cw-status');
  try {
    if (reply && reply.ok) return await reply.json();
  } catch (e) { /* no JSON: not busy */ }
  return { busy: false, late: 0, err: '' };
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
  return { ...run, events: ext.events, rest: ext.rest };
}

async function ckRunHost() {
  if (ckRunning) return;
  ckRunning = true;
  let run = null; // the host's current run
  let later = []; // segments the host would not take as an extension: a run of their own next
  let stops = ckStops;
  ckDiag = { late: 0, sig: 0, q: 0, n: 0, err: '' };
  try {
    for (;;) {
      if (ckReset || stops !== ckStops) {
        // Stopped (Esc) or interrupted (a new macro): the host's run ends here, PTT drops. An
        // interruption starts the new text three dot lengths later, with a fresh PTT lead.
        const interrupted = ckReset;
        ckReset = false;
        stops = ckStops;
        await ckHostStop(ckLevels(false, false));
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
      if (!st.busy) {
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
    await ckHostStop(ckLevels(false, false));
    ckRunEnded();
  }
}

// Starts a run of the segments; the run, or null when they key nothing.
async function ckHostStart(segs) {
  const events = ckTimeline(segs);
  if (!events) return null;
  const run = ckHostRun(events, segs.slice(ckLastOn(segs) + 1));
  const reply = await ckHostCall('cw-play', JSON.stringify(events));
  // A refused list (no port open at the host, say after a restart of the program) is shown with
  // the diagnostics rather than passing for a good transmission.
  if (reply && !reply.ok) ckDiag.err = (await reply.text().catch(() => '')).trim() || 'HTTP ' + reply.status;
  return run;
}
