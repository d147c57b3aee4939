#!/usr/bin/env bash
# Builds the engine's libFuzzer targets with clang and runs them for a bounded
# time from the seed sources: three quarters of it the threadless target
# (engine_fuzz), the rest the threaded paths' (engine_threads_fuzz), each in
# as many processes as the machine has processors (libFuzzer's -fork: the
# processes share what they find). Exits non-zero when the fuzzer finds a
# crash, a sanitizer report or a broken property; the input that did it is
# left in the build directory (crash-*), ready to be given to the target again.
#
#   scripts/fuzz.sh [seconds]    (default 60; FUZZ_JOBS=n fuzzes in n processes,
#                                 1 in this one)
#
# Inputs are one mode byte and the source: an even first byte reads the rest as
# Pascal, an odd one as a graphics file (see tests/engine_fuzz.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is needed for libFuzzer" >&2
  exit 2
fi
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: FUZZ_JOBS must be a positive number" >&2
  exit 2
fi

CXX=clang++ cmake -S . -B "$build" -DVENTRIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target engine_fuzz engine_threads_fuzz

# The seeds stay as committed: they are copied into a scratch corpus per
# target, the only directory its fuzzer is given, since it may add its finds
# to any of them.
rm -f "$build"/crash-* "$build"/leak-* "$build"/timeout-* "$build"/oom-*
cd "$build"
status=0
threaded_seconds=$((seconds / 4 > 0 ? seconds / 4 : 1))
for target in engine_fuzz engine_threads_fuzz; do
  corpus="fuzz-corpus-$target"
  mkdir -p "$corpus"
  cp ../tests/testdata/fuzz-seeds/* "$corpus"/
  [ "$target" = engine_fuzz ] && limit=$((seconds - threaded_seconds)) || limit=$threaded_seconds
  # Each input of the threaded target keeps two processors busy.
  workers=$jobs
  [ "$target" = engine_threads_fuzz ] && workers=$(((jobs + 1) / 2))
  parallel=(-print_final_stats=1)
  # The forked processes stop at the first failure, which ends the parent
  # with that process's status; a timeout or running out of memory fails
  # the run too, as it does in one process.
  if [ "$workers" -gt 1 ]; then
    parallel=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  fi
  echo "fuzz.sh: $target for $limit s in $workers process(es)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./"$target" -max_total_time="$limit" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    "${parallel[@]}" "$corpus" || status=$?
  if [ "$status" -ne 0 ]; then break; fi
done
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzzer stopped with status $status; inputs: $(ls crash-* leak-* timeout-* oom-* 2>/dev/null | tr '\n' ' ')" >&2
fi
exit "$status"
