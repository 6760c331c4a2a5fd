#!/usr/bin/env bash
# Benchmarks: figures are printed with their budgets; a figure over budget is reported, not failed.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
export KORDEL_BIN=$PWD/$build/kordel KORDEL_HTML=$PWD/$build/kordel.html KORDEL_EXE=$PWD/$build/windows/kordel.exe
for b in bench/*.bench.mjs; do
  echo "== $b"
  flock /tmp/kordel-47831.lock node "$b"
done
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b"
done
