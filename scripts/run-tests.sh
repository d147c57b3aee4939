#!/usr/bin/env bash
# Every test of Ventrix. First installs what the tests need and the machine
# lacks (see setup.sh), then: the style check; the program built alone, as the
# run command builds it, with GoogleTest out of sight; the Windows program
# cross-built, its unit tests and its ZIP; Ventrix built three times
# (optimised, with the Windows program tested against it under wine; without
# Linux-only features; and with AddressSanitizer and UndefinedBehaviorSanitizer)
# with every test run in each; and a minute of fuzzing the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_test_packages
jobs=$(nproc)
# Everything is installed now: a test that finds its tool missing fails
# instead of skipping.
export VENTRIX_TESTS_NEED_EVERY_TOOL=1

bash scripts/check-format.sh
bash scripts/check-includes.sh
bash scripts/check-includes.sh --self-test

cmake -S . -B build-alone -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >/dev/null
cmake --build build-alone -j "$jobs" >/dev/null
echo "Without GoogleTest: build-alone/ventrix built alone."

# The Windows program and its unit tests, cross-built with mingw-w64 and run
# under wine, in one wine prefix for the whole run (made on first use). The
# unit tests run in a pseudo-terminal, where wine gives them a console.
windows_start=$SECONDS
export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j "$jobs"
if ! script -qec "wine build-windows/ventrix_unit_tests.exe >build-windows/unit-tests.log 2>&1" \
     /dev/null </dev/null >/dev/null; then
  cat build-windows/unit-tests.log
  echo "Windows unit tests under wine: failed (build-windows/unit-tests.log)." >&2
  exit 1
fi
tail -n 1 build-windows/unit-tests.log
(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/ventrix-*-win64.zip)
for member in ventrix.exe ventrix-batch.exe README.md LICENSE; do
  cmake -E tar tf "$zip" | grep -q "/$member\$" || { echo "$zip lacks $member" >&2; exit 1; }
done
echo "Windows: ventrix.exe, ventrix-batch.exe and the unit tests under wine, $zip ($((SECONDS - windows_start)) s)."

# The whole-program tests of the optimised build also run ventrix.exe under
# wine, against the POSIX build.
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build-tests -j "$jobs"
VENTRIX_WINDOWS_PROGRAM="$PWD/build-windows/ventrix.exe" \
VENTRIX_WINDOWS_BATCH_PROGRAM="$PWD/build-windows/ventrix-batch.exe" \
  ctest --test-dir build-tests -j "$jobs" --output-on-failure

# The POSIX build without any Linux-only feature, as on macOS or the BSDs.
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DVENTRIX_PORTABLE_POSIX=ON >/dev/null
cmake --build build-portable -j "$jobs"
ctest --test-dir build-portable -j "$jobs" --output-on-failure

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DVENTRIX_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure

# A minute of fuzzing the engine with arbitrary sources (clang's libFuzzer).
bash scripts/fuzz.sh "${VENTRIX_FUZZ_SECONDS:-60}"
