#!/usr/bin/env bash
# Fails, naming the file and the line, when a source under src/ includes a
# room it may not use (ARCHITECTURE.md's room table, kept here as `allowed`).
# Program code follows the table exactly; a test or test utility may also use
# the rooms above its own and tests/, but never a program's room other than
# its own. `--self-test` plants a forbidden include in a copy and fails unless
# the check catches it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each room and the rooms its program code may include besides itself.
declare -A allowed=(
  [platform]=""
  [format]=""
  [keywords]="platform"
  [intake]="format keywords platform"
  [writers]="format intake keywords platform"
  [naming]="platform"
  [conversion]="format writers intake keywords platform"
  [console]="intake platform"
  [run]="conversion naming console intake keywords platform"
  [batch]="conversion naming writers format intake keywords platform"
)
programs=" run batch "

check() {
  local top=$1 bad=0 file room line target kind
  while IFS= read -r file; do
    room=${file#"$top"/src/}
    room=${room%%/*}
    if [[ -z ${allowed[$room]+set} ]]; then
      echo "$file: the room '$room' is not in the table of scripts/check-includes.sh" >&2
      bad=1
      continue
    fi
    kind=program
    [[ $file =~ _test\.cpp$|_testutil\.(cpp|h)$ ]] && kind=test
    while IFS= read -r line; do
      target=${line#*\"}
      target=${target%%/*}
      [[ $target == "$room" ]] && continue
      if [[ $kind == test ]]; then
        [[ $target == tests || ( -n ${allowed[$target]+set} && $programs != *" $target "* ) ]] &&
          continue
      elif [[ " ${allowed[$room]} " == *" $target "* ]]; then
        continue
      fi
      echo "${file#"$top"/}: $room may not include $target: $line" >&2
      bad=1
    done < <(grep -E '^#include "[a-z_]+/' "$file" || true)
  done < <(find "$top/src" -name '*.h' -o -name '*.cpp' | sort)
  return $bad
}

if [[ ${1:-} == --self-test ]]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp -r src "$copy/src"
  # The engine reaching up into a program.
  printf '#include "batch/batch_run.h"\n' >>"$copy/src/intake/line_store.cpp"
  if check "$copy" 2>/dev/null; then
    echo "Include check: a planted include of batch/ in intake/ went unseen." >&2
    exit 1
  fi
  echo "Include check: a planted forbidden include is caught."
  exit 0
fi

if ! check "$PWD"; then
  echo "Includes outside the room table (ARCHITECTURE.md, 'Code map')." >&2
  exit 1
fi
echo "Includes: every room uses only the rooms its row allows."
