#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project is not laid out as
# .clang-format says. `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src bench tests -name '*.cpp' -o -name '*.h' | sort)
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "Not formatted as .clang-format says (mend with clang-format -i):" >&2
  grep -o '^[^: ]*\.\(cpp\|h\):' <<<"$report" | tr -d ':' | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "Format: ${#files[@]} files as .clang-format says."
