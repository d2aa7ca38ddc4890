#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build/fuzz and runs each
# for a bounded time. The checked-in seeds are read, not written: what
# libFuzzer finds goes to build/fuzz/corpus/<name>, crashes to build/fuzz/artifacts.
# Usage: run-fuzzers.sh SECONDS JOBS
set -euo pipefail
seconds=${1:-60}
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# clang prints the bare name back when it has no such file.
runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
if [ ! -f "$runtime" ]; then
  echo "make fuzz: clang with its libFuzzer run-time (libclang-rt-14-dev) is not installed; nothing to do"
  exit 0
fi

make --no-print-directory build/fuzz/build.ninja
cmake --build build/fuzz -j "$jobs" --target fuzzers

mkdir -p build/fuzz/artifacts
failed=()
for bin in build/fuzz/fuzz/fuzz_*; do
  name=${bin##*/fuzz_}
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== $name: ${seconds}s"
  # The first folder receives new inputs; the seeds are only read.
  if ! LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
       "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "tests/fuzz/corpus/$name" \
       > "build/fuzz/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "build/fuzz/$name.log"
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build/fuzz/$name.log" | tr '\n' ' '
    echo
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "make fuzz: failures in ${failed[*]} (inputs in build/fuzz/artifacts, logs in build/fuzz/*.log)"
  exit 1
fi
echo "make fuzz: every target ran ${seconds}s without a finding"
