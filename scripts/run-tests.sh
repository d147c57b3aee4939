#!/usr/bin/env bash
# Every test of Ventrix. First installs what the tests need and the machine
# lacks (see setup.sh), then: the style check; the program built alone, as the
# run command builds it, with GoogleTest out of sight; Ventrix built twice
# (optimised, and with AddressSanitizer and UndefinedBehaviorSanitizer) with
# every test run in both; and a minute of fuzzing the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_test_packages
jobs=$(nproc)
# Everything is installed now: a test that finds its tool missing fails
# instead of skipping.
export VENTRIX_TESTS_NEED_EVERY_TOOL=1

bash scripts/check-format.sh

cmake -S . -B build-alone -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >/dev/null
cmake --build build-alone -j "$jobs" >/dev/null
echo "Without GoogleTest: build-alone/ventrix built alone."

cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build-tests -j "$jobs"
ctest --test-dir build-tests -j "$jobs" --output-on-failure

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DVENTRIX_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# A minute of fuzzing the engine with arbitrary sources (clang's libFuzzer).
bash scripts/fuzz.sh "${VENTRIX_FUZZ_SECONDS:-60}"
