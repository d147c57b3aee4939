#!/usr/bin/env bash
# Every test of Ventrix. First installs what the tests need and the machine
# lacks (see setup.sh), then: the style check; the program built alone, as the
# run command builds it, with GoogleTest out of sight; the Windows program
# cross-built, its unit tests and its ZIP; Ventrix built three times
# (optimised, with the Windows program tested against it under wine; without
# Linux-only features; and with AddressSanitizer and UndefinedBehaviorSanitizer)
# with every test run in each; and a minute of fuzzing the engine.
#
# A failure does not stop the run: every step runs, and the last line adds up
# the tests of all of them, "N passed, N failed" (", N skipped" when any
# were): each unit test of the Windows program and each test of the three
# ctest runs, and one for each of the format check, the two include checks,
# the build without GoogleTest, the ZIP's contents and the fuzz run. A build
# that fails counts as one failed test (scripts/tally.sh keeps the count). The
# status is 1 when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
source scripts/tally.sh
trap close_tally EXIT

run_ctest() {  # run_ctest BUILD: every test of the build, each counted
  local junit="$PWD/$1/ctest-junit.xml" status=0
  rm -f "$junit"
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --output-junit "$junit" || status=$?
  count_junit "$junit" "ctest in $1" "$status"
}

# configure_and_build DIR CMAKE-OPTIONS...: false when either fails.
configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

ensure_test_packages
ensure_browser_test_modules
jobs=$(nproc)
# Everything is installed now: a test that finds its tool missing fails
# instead of skipping.
export VENTRIX_TESTS_NEED_EVERY_TOOL=1

check "the format check" bash scripts/check-format.sh
check "the include check" bash scripts/check-includes.sh
check "the include check's self-test" bash scripts/check-includes.sh --self-test

build_alone() {
  configure_and_build build-alone -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >/dev/null &&
    echo "Without GoogleTest: build-alone/ventrix built alone."
}
check "the build without GoogleTest" build_alone

# The Windows program and its unit tests, cross-built with mingw-w64 and run
# under wine, in one wine prefix for the whole run (made on first use). The
# unit tests run in a pseudo-terminal, where wine gives them a console.
windows_unit_tests() {
  local log=build-windows/unit-tests.log status=0
  rm -f "$log"
  script -qec "wine build-windows/ventrix_unit_tests.exe >$log 2>&1" /dev/null </dev/null >/dev/null ||
    status=$?
  if ((status == 0)); then tail -n 1 "$log"; else cat "$log" || true; fi
  count_gtest_log "$log" "the Windows unit tests under wine ($log)" "$status"
}

# The archive's listing is read whole before it is searched: a search that
# stopped at the first match would leave the lister writing into a closed
# pipe, which pipefail takes for a failure.
windows_zip() {
  local zip listing member
  (cd build-windows && cpack -G ZIP >/dev/null) || return 1
  zip=$(ls build-windows/ventrix-*-win64.zip) || return 1
  listing=$(cmake -E tar tf "$zip") || return 1
  for member in ventrix.exe ventrix-batch.exe README.md LICENSE; do
    [[ $'\n'$listing$'\n' == *"/$member"$'\n'* ]] || { echo "$zip lacks $member" >&2; return 1; }
  done
  echo "Windows: $zip holds ventrix.exe, ventrix-batch.exe, README.md and LICENSE."
}

windows_start=$SECONDS
export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all
if configure_and_build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
     -DCMAKE_BUILD_TYPE=Release; then
  windows_unit_tests
  check "the Windows ZIP" windows_zip
  echo "Windows: built, tested under wine and packed in $((SECONDS - windows_start)) s."
else
  failure "the Windows build (build-windows)"
fi

# The whole-program tests of the optimised build also run ventrix.exe under
# wine, against the POSIX build.
if configure_and_build build-tests -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON; then
  VENTRIX_WINDOWS_PROGRAM="$PWD/build-windows/ventrix.exe" \
  VENTRIX_WINDOWS_BATCH_PROGRAM="$PWD/build-windows/ventrix-batch.exe" \
    run_ctest build-tests
else
  failure "the optimised build (build-tests)"
fi

# The POSIX build without any Linux-only feature, as on macOS or the BSDs.
if configure_and_build build-portable -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
     -DVENTRIX_PORTABLE_POSIX=ON; then
  run_ctest build-portable
else
  failure "the portable build (build-portable)"
fi

if configure_and_build build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
     -DVENTRIX_SANITIZE=ON; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-san
else
  failure "the sanitizer build (build-san)"
fi

# A minute of fuzzing the engine with arbitrary sources (clang's libFuzzer).
check "the fuzz run" bash scripts/fuzz.sh "${VENTRIX_FUZZ_SECONDS:-60}"
