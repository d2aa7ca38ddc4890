#!/usr/bin/env bash
# Runs every example program of a build directory; htrender renders the
# example page into the build directory.
set -euo pipefail
dir=${1:-build/release}
src=$(cd "$(dirname "$0")/.." && pwd)
for exe in "$dir"/examples/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  echo "== $(basename "$exe")"
  if [ "$(basename "$exe")" = htrender ]; then
    "$exe" "$src/examples/page.html" "$dir/page.png"
    echo "wrote $dir/page.png"
  else
    "$exe"
  fi
done
