#!/usr/bin/env bash
# Runs each libFuzzer target of the host for SECONDS over its seed corpus (tests/fuzz/corpus/<target>)
# and prints what it found. Inputs that reach new code are kept in FUZZ_DIR/work/<target>, so a
# later run goes on from there; a finding (crash, leak, timeout, failed check) is written to
# FUZZ_DIR/findings/<target>/ and makes the run fail. Once fixed, copy the finding into the
# target's seed corpus: every run replays the seeds first, so it stays found.
#   fuzz.sh FUZZ_DIR [SECONDS] [--fresh]    --fresh: grow a throw-away corpus (the tests' brief run)
set -uo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-60}
fresh=${3:-}
cd "$(dirname "$0")/.."
seeds=$PWD/tests/fuzz/corpus
work=$dir/work
[ "$fresh" = --fresh ] && work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

targets=("$dir"/fuzz/fuzz_*)
if [ ! -x "${targets[0]}" ]; then
  echo "no fuzz targets in $dir/fuzz: build them with make fuzz" >&2
  exit 2
fi
failed=()
for bin in "${targets[@]}"; do
  name=${bin##*/fuzz_}
  mkdir -p "$work/$name" "$dir/findings/$name"
  log=$dir/findings/$name.log
  "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name/" "$work/$name" "$seeds/$name" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    printf '%-14s %4s s  %10s runs  %-10s  nothing found\n' "$name" "$seconds" "${runs:-?}" "$cov"
  else
    failed+=("$name")
    printf '%-14s %4s s  %10s runs  %-10s  FOUND (exit %d)\n' "$name" "$seconds" "${runs:-?}" "$cov" "$rc"
    grep -E 'ERROR: |SUMMARY: |check failed|runtime error|Test unit written to|artifact_prefix' "$log" | head -8 | sed 's/^/    /'
    echo "    whole log: $log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $dir/findings/<target>/)"
  exit 1
fi
echo "no findings"
