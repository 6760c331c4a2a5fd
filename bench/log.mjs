// The log the page benchmarks use: n QSOs on 2m over December, newest first, calls from prefix.
// It runs inside the page: a benchmark puts it there by its text.
export function benchLog(n, from, prefix = 'OZ') {
  const locs = ['JO65MM', 'JO55WM', 'JO77GA', 'JO44VQ', 'KO06AA', 'JO59JJ', 'JN49CC', 'JO32PA', 'JP40XX', ''];
  const call = (i) => prefix + (i % 10) + String.fromCharCode(65 + (i % 26), 65 + ((i >> 3) % 26), 65 + ((i >> 5) % 26)) + (i >> 12 || '');
  return Array.from({ length: n }, (_, k) => {
    const i = from + k;
    const t = n - k;
    return {
      id: 'b' + i, call: call(i), date: '202612' + String(1 + (t % 28)).padStart(2, '0'), time: String(100000 + t * 7).slice(0, 6),
      freq: '144.300', band: '2m', mode: i % 3 ? 'SSB' : 'DIGI', rsts: '59', rstr: '57', loc: locs[i % locs.length],
      name: i % 4 ? 'Jens' : '', qth: i % 5 ? 'Køge' : '', comment: i % 7 ? '' : 'tropo', sn: String(t).padStart(3, '0'), rn: String(i % 900).padStart(3, '0'),
    };
  }).sort((a, b) => (b.date + b.time).localeCompare(a.date + a.time));
}
