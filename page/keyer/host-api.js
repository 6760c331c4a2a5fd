// The keyer's requests to the host's service: each with the marker header and this window's name,
// new with every page load, so that a reloaded page is a new window; the operator's stop of
// whatever plays at the shared port.
import { API_MARK, hostFailed } from '../core/host.js';

function ckNewWindowId() {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// This window's name for the host: new with every page load, so a reloaded page is a new window.
export const CK_WINDOW = ckNewWindowId();

// A POST to the host's service with the marker header and this window's name; rejects when the
// host cannot be reached. `keepalive` lets the request outlive the page.
export function cwApi(path, body, keepalive = false) {
  const init = { method: 'POST', headers: { 'X-Kordel': API_MARK, 'X-Kordel-Window': CK_WINDOW }, keepalive };
  if (body !== undefined) init.body = body;
  return fetch('/api/' + path, init);
}

export function ckLevelQuery(l) {
  return 'd=' + l.d + '&r=' + l.r;
}

// A request whose failure is an answer too: null when the host cannot be reached.
export async function ckHostCall(path, body) {
  try {
    return await cwApi(path, body);
  } catch (e) {
    hostFailed();
    return null;
  }
}

// The operator's stop: it ends whatever plays at the port, another window's message too.
export function ckHostStop(idle) {
  return ckHostCall('cw-stop?' + ckLevelQuery(idle) + '&all=1');
}
