#!/usr/bin/env bash
# Builds Ventrix twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test in both builds, then fuzzes the
# engine for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENTRIX_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# A minute of fuzzing the engine with arbitrary sources (clang's libFuzzer).
bash scripts/fuzz.sh "${VENTRIX_FUZZ_SECONDS:-60}"
