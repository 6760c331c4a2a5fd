// File delivery: the page's one way of handing a file to the operator as a download, with the
// text shown for copying by hand when the download fails.
import { $ } from './elements.js';
import { showText } from './screen.js';

const DELIVER_LINK_MS = 1000;

// What the copy box shows for the file: bytes are read as Latin-1, one character per byte.
function deliverText(data) {
  if (typeof data === 'string') return Promise.resolve(data);
  if (data instanceof Uint8Array) {
    let s = '';
    for (let i = 0; i < data.length; i += 8192) s += String.fromCharCode(...data.subarray(i, i + 8192));
    return Promise.resolve(s);
  }
  return data.text();
}

// The tab a copy box stands on, as its button reads ("3:Lokator-liste"), so that a message read on
// another tab says where the text is.
function deliverTab(box) {
  const view = $(box) && $(box).closest('.view');
  const tab = view && $('tab' + view.id.slice(1));
  return tab ? tab.textContent : '';
}

// Offers data (text, which is written as UTF-8, bytes or a Blob) as the download `name`, and calls
// report exactly once with the outcome: callers take that call as the end of the delivery. When
// the download fails, the text is shown for copying in the copy box `box`, on the caller's own tab.
export function deliver(data, name, report, box = 'out') {
  try {
    // Bytes carry their own encoding (the EDI files are Latin-1), so only text is labelled UTF-8.
    const type = typeof data === 'string' ? 'text/plain;charset=utf-8' : 'text/plain';
    const blob = data instanceof Blob ? data : new Blob([data], { type });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => {
      URL.revokeObjectURL(url);
      a.remove();
    }, DELIVER_LINK_MS);
  } catch (e) {
    const failed = 'Download mislykkedes. Teksten er markeret i feltet på fanen ' + deliverTab(box) + ', kopiér den og gem som ' + name + '.';
    deliverText(data).then((text) => showText(text, box), () => {}).finally(() => report(failed));
    return;
  }
  report('Filen ' + name + ' er hentet til din Overførsler-mappe.');
}
