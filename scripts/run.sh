#!/usr/bin/env bash
# Starts Ventrix, first building it (the programs, optimised, in build/:
# ventrix and ventrix-batch, with the compressed manual pages and change log,
# so that `cmake --install build` installs them all) when it is missing or
# older than its sources, and installing the build tools the machine lacks.
# The arguments go to the program unchanged.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/setup.sh"
build="$repo/build"
program="$build/ventrix"

# -nt is also true when the second file is missing.
if [ ! -x "$program" ] || [ ! -x "$build/ventrix-batch" ] ||
   [ -n "$(find "$repo/src" "$repo/CMakeLists.txt" -newer "$program" -print -quit)" ] ||
   [ "$repo/doc/ventrix.1" -nt "$build/doc/ventrix.1.gz" ] ||
   [ "$repo/doc/ventrix-batch.1" -nt "$build/doc/ventrix-batch.1.gz" ] ||
   [ "$repo/doc/changelog" -nt "$build/doc/changelog.gz" ]; then
  ensure_build_tools
  echo "Ventrix: building the program in $build ..." >&2
  mkdir -p "$build"
  log="$build/build.log"
  if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
         cmake --build "$build" -j "$(nproc)" --target ventrix ventrix-batch ventrix_docs; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "Ventrix: the build failed (the whole log is in $log)." >&2
    exit 1
  fi
fi
exec "$program" "$@"
