// Whether the host is there: the presence probe at start-up, the marker header every service
// request carries, and noticing that the host has gone and taking it up again when it is back.
import { logMsg } from './messages.js';
import { tellWatchers } from './state.js';

export let hasApi = false; // the host answers: its services are used
export let hostLost = false; // the host answered once and has stopped answering; a probe repeats
export const API_MARK = 'K';
const HOST_RETRY_MS = 3000;
const HOST_BEAT_FAILED = 'kordel-heartbeat-failed'; // the host's heartbeat script sends it
let hostChecking = false;
// Settles once the presence probe has its answer; start-ups that need the host wait for it.
export let hostProbed = Promise.resolve();
export function setHostProbed(v) { hostProbed = v; }
// Told (true) when the host answers, at start and when it is back, and (false) when it is gone.
export const hostWatchers = [];

async function hostAnswers() {
  try {
    const r = await fetch('/api/ping', { cache: 'no-store' });
    return r.ok;
  } catch (e) {
    return false;
  }
}

// The services are used from now on; the keyer connects through the host as at start-up.
function hostUp() {
  hasApi = true;
  hostLost = false;
  const btn = document.getElementById('openEdiDir');
  if (btn) btn.hidden = false;
  tellWatchers(hostWatchers, true);
}

// At start-up: the host answers /api/ping; a page opened any other way gets no answer.
export async function probeHost() {
  if (!(await hostAnswers())) return;
  hostUp();
  addEventListener(HOST_BEAT_FAILED, () => hostFailed());
}

// A heartbeat or a service request did not reach the host. One failure may be a connection the
// host closed, so a fresh probe decides; only when that fails too is the host gone. The
// operator is told once, the services stop asking, and a probe every few seconds looks for
// the host's return.
export async function hostFailed() {
  if (!hasApi || hostChecking) return;
  hostChecking = true;
  const up = await hostAnswers();
  hostChecking = false;
  if (up || !hasApi) return;
  hasApi = false;
  hostLost = true;
  logMsg('Forbindelsen til programmet er afbrudt. Modtagelse, tastning og antennestyring holder pause, til programmet svarer igen.', 'warn');
  tellWatchers(hostWatchers, false);
  setTimeout(hostRetry, HOST_RETRY_MS);
}

async function hostRetry() {
  if (!hostLost) return;
  if (!(await hostAnswers())) {
    setTimeout(hostRetry, HOST_RETRY_MS);
    return;
  }
  hostUp();
  logMsg('Forbindelsen til programmet er genoprettet.');
}
