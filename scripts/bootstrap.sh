#!/usr/bin/env bash
# Installs the Debian packages that building (build), testing (test) or fuzzing (fuzz) needs and that this
# machine lacks, and for test checks that Node is recent enough. Uses sudo when not run as root.
# Safe to run again: it installs only what is missing.
set -euo pipefail
what=${1:-build}

# "command-or-file package": a need is met when the command is on PATH or the file (a pattern
# may stand for it) exists.
build_needs=(
  "cmake cmake" "g++ g++" "make make"
  "/usr/include/boost/beast.hpp libboost-dev"
  "/usr/include/nlohmann/json.hpp nlohmann-json3-dev"
  # The page bundler: a Debian binary, so that building the page needs no Node.
  "esbuild esbuild"
)
test_needs=(
  "/usr/include/gtest/gtest.h libgtest-dev"
  "node nodejs" "npm npm" "flock util-linux"
  "chromium chromium"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64"
  "wine wine" "/usr/lib/wine/wine64 wine64"
  "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1 libfaketime"
  # Hamlib's rigctld, which the rig tests start with its dummy radio; make run never needs it.
  "rigctld libhamlib-utils"
)
# The fuzz targets: clang with libFuzzer and the sanitizers' runtimes, and the symbolizer that
# names the lines in a finding's stack. make test runs each target briefly, so it needs them too.
fuzz_needs=(
  "clang++ clang"
  "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-dev"
  "llvm-symbolizer llvm"
)

needs=("${build_needs[@]}")
[ "$what" = test ] && needs+=("${test_needs[@]}" "${fuzz_needs[@]}")
[ "$what" = fuzz ] && needs+=("${fuzz_needs[@]}")

missing=()
for need in "${needs[@]}"; do
  probe=${need%% *} pkg=${need#* }
  if [[ $probe == /* ]]; then compgen -G "$probe" >/dev/null && continue; else command -v "$probe" >/dev/null 2>&1 && continue; fi
  missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The page and process tests need Node 20 or later (node --test as they use it). Debian 12's own
# nodejs is 18, and apt cannot offer a newer one, so the user is told where to get it.
if [ "$what" = test ]; then
  node_version=$(node --version 2>/dev/null || echo none)
  major=${node_version#v}
  major=${major%%.*}
  if ! [[ $major =~ ^[0-9]+$ ]] || [ "$major" -lt 20 ]; then
    cat >&2 <<EOF
The tests need Node.js 20 or later; this machine has $node_version.
Debian 12's own nodejs package is version 18. Install a newer Node.js, for example:
  - from NodeSource's Debian packages: https://github.com/nodesource/distributions
  - or with nvm, for your user only: https://github.com/nvm-sh/nvm
then run make test again. (make run does not need Node.)
EOF
    exit 1
  fi
fi
