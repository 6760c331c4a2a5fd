// Whether the host is there: the one presence probe at start-up, and the marker header every
// service request carries.
'use strict';

let hasApi = false;
const API_MARK = 'K';

// Once at start-up: the host answers /api/ping; a page opened any other way gets no answer.
async function probeHost() {
  try {
    const r = await fetch('/api/ping');
    if (!r.ok) return;
  } catch (e) {
    return;
  }
  hasApi = true;
  const btn = document.getElementById('openEdiDir');
  if (btn) btn.hidden = false;
  setTimeout(ckAutoConnect, 300);
}
