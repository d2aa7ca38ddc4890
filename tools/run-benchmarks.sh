#!/usr/bin/env bash
# Runs every benchmark program of a build directory.
set -euo pipefail
dir=${1:-build/release}
for exe in "$dir"/bench/bench_*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" "${@:2}"
done
