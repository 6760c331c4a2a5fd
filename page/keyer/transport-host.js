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

async function ckRunHost() {
  if (ckRunning) return;
  ckRunning = true;
  let all = []; // the segments of the host's current run
  let started = false;
  let stops = ckStops;
  const idle = ckLevels(false, false);
  ckDiag = { late: 0, sig: 0, q: 0, n: 0, err: '' };
  try {
    for (;;) {
      if (ckReset || stops !== ckStops) {
        // Stopped (Esc) or interrupted (a new macro): the host's run ends here, PTT drops. An
        // interruption starts the new text three dot lengths later, with a fresh PTT lead.
        const interrupted = ckReset;
        ckReset = false;
        stops = ckStops;
        await ckHostStop(idle);
        all = [];
        started = false;
        if (interrupted) await ckSleepUntil(performance.now() + 3 * ckDotMs());
        continue;
      }
      if (ckQueue.length) {
        const add = ckQueue.splice(0);
        if (started) {
          const events = ckTimeline(all.concat(add));
          if (events) {
            const reply = await ckHostCall('cw-play?extend=1', JSON.stringify(events));
            // 409: the run ended in the same moment; the text starts a run of its own.
            if (reply && reply.status === 409) {
              all = add;
              started = false;
            } else {
              all = all.concat(add);
            }
          } else {
            all = all.concat(add);
          }
        } else {
          all = add;
        }
        if (stops !== ckStops) continue; // Esc while the request was under way
        if (!started) {
          const events = ckTimeline(all);
          if (events) {
            const reply = await ckHostCall('cw-play', JSON.stringify(events));
            started = true;
            // A refused list (no port open at the host, say after a restart of the program) is
            // shown with the diagnostics rather than passing for a good transmission.
            if (reply && !reply.ok) ckDiag.err = (await reply.text().catch(() => '')).trim() || 'HTTP ' + reply.status;
          }
        }
      }
      const st = await ckHostStatus();
      if (typeof st.late === 'number' && st.late > ckDiag.late) ckDiag.late = st.late;
      if (st.err) ckDiag.err = String(st.err);
      if (!st.busy) {
        started = false;
        if (!ckQueue.length) break;
        all = [];
        continue;
      }
      await ckSleepUntil(performance.now() + CK_POLL_MS);
    }
    ckDiag.n = 1;
  } catch (e) {
    console.error(e);
  } finally {
    await ckHostStop(idle);
    ckRunEnded();
  }
}
