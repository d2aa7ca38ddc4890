#!/usr/bin/env bash
# Runs every example program of a build directory.
set -euo pipefail
dir=${1:-build/release}
for exe in "$dir"/examples/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
