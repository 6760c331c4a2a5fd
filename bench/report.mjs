// Prints one benchmark figure with its budget.
export function report(name, value, unit, budget) {
  const over = budget !== undefined && value > budget;
  const fig = typeof value === 'number' ? value.toFixed(value < 10 ? 3 : 1) : value;
  console.log(`${name}: ${fig} ${unit}` + (budget !== undefined ? `  (budget ${budget} ${unit}${over ? ', OVER' : ''})` : ''));
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
}
