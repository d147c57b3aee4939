#!/usr/bin/env bash
# The Ventrix benchmark (not a test). Builds the release binary, builds a large
# Pascal input from the Free Pascal source tree, runs the real program on it
# through a pipe, as a user would without a terminal, and compares it in the same
# run with two references on the same file: cat writing the input to three files
# (the floor) and ptop, the Free Pascal formatter. On the 10 and 100 MB inputs it
# also runs ventrix with its three balance checks switched off, for what the checks
# cost. Then runs the micro-benchmarks.
#
# The tree case: a copy of the Lazarus tree's .pas, .pp and .inc files
# (package lazarus-src-2.2), through ventrix-batch with each number of jobs, on
# fresh files and replacing the files of the run before, side by side with
# short references (bench/tree_reference.cpp: one process reading each source
# and writing it to three files, on one thread or on as many as ventrix-batch
# takes jobs, or writing every new file aside, one syncfs, then renaming each
# over the old) and with the xargs recipe of one ventrix per source; then the
# tree goals, each run paired with its floor, on all processors and pinned to
# two, and the system calls a source.
#
# The page case: ventrix-batch --html over the same copy, paired with the
# same run without it; what each page weighs against its graphics file; and,
# in headless Chromium (bench/page_timing.js, with tests/browser's
# playwright-core), how long the largest Lazarus source's page and the 10 MB
# input's page take to open and lay out, and how long folding and unfolding
# the largest block of a page of a 10,000-line block takes.
#
# Usage: bench/run-benchmark.sh [--runs N] [--sizes "1 10 100"] [--cpus "all 0,1"]
#                               [--no-micro] [--no-tree | --tree-only]
#                               [--no-pages | --pages-only] [--no-fuzz]
#   --runs N     timed runs of each program on each input (default 5; medians)
#   --sizes L    input sizes in MB of 1,000,000 bytes (default "1 10 100"; with
#                10 and 100 a row of the 10 MB input ten times over is added)
#   --cpus L     the processors the timed runs are made on, each set in turn,
#                the programs and their floors alike: "all" (every processor
#                the script may use) or a taskset list such as 0,1 (default
#                "all 0,1"); the goals of every set are printed side by side
#   --no-micro   skip the Google Benchmark micro-benchmarks
#   --no-tree    skip the tree case; --tree-only runs it alone
#   --no-fuzz    skip the fuzz case: the inputs a second of each libFuzzer
#                target in one process (needs clang++)
#   --no-pages   skip the page case; --pages-only runs it alone (with the
#                10 MB input: keep 10 in --sizes)
# Scratch files go to $VENTRIX_BENCH_DIR (default ${TMPDIR:-/tmp}/ventrix-bench);
# with the default sizes about 1 GB is needed there. The corpus and the inputs
# are kept there between runs.
#
# Needs, all from Debian: cmake and a C++ compiler, GNU time as /usr/bin/time
# (package `time`: apt-get install time), ptop (package fp-utils), the Free
# Pascal sources (package fpc-source-3.2.2), and for the micro-benchmarks
# libbenchmark-dev.
#
# Wall-clock times come from bash's EPOCHREALTIME around each command (GNU
# time's own clock has only 10 ms steps), read in place: a command substitution
# would fork and add its fork to every figure. Peak resident memory comes from
# /usr/bin/time -v, in a run of its own: GNU time and the process it starts
# would otherwise be part of the time.
set -euo pipefail
export LC_ALL=C

runs=5
sizes="1 10 100"
cpu_sets="all 0,1"
micro=1
tree=1
pages=1
fuzz=1
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --cpus) cpu_sets="$2"; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --no-tree) tree=0; shift ;;
    --tree-only) tree=2; fuzz=0; shift ;;
    --no-pages) pages=0; shift ;;
    --no-fuzz) fuzz=0; shift ;;
    --pages-only) pages=2; tree=0; fuzz=0; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (try --help)" >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs needs a positive number" >&2; exit 2; }
for size in $sizes; do
  [[ "$size" =~ ^[1-9][0-9]*$ ]] || { echo "--sizes needs whole numbers of MB" >&2; exit 2; }
done
for cpus in $cpu_sets; do
  [[ "$cpus" == all || "$cpus" =~ ^[0-9]+([,-][0-9]+)*$ ]] ||
    { echo "--cpus takes \"all\" or taskset lists such as 0,1" >&2; exit 2; }
done

pin=()  # the taskset prefix of the timed commands, set for each set of processors
repo="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${VENTRIX_BENCH_DIR:-${TMPDIR:-/tmp}/ventrix-bench}"
jobs="$(nproc)"

# --- tools -------------------------------------------------------------------
missing=0
need() {  # need COMMAND DEBIAN-PACKAGE
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "missing $1: apt-get install $2" >&2
    missing=1
  fi
}
need cmake cmake
need /usr/bin/time time
need ptop fp-utils
need setsid util-linux
need taskset util-linux
need c++ g++
((fuzz)) && need clang++ clang
lazarus_files="$(dpkg -L lazarus-src-2.2 2>/dev/null | grep -iE '\.(pas|pp|inc)$' | sort || true)"
if ((tree || pages)) && [[ -z "$lazarus_files" ]]; then
  echo "missing the Lazarus source tree: apt-get install lazarus-src-2.2" >&2
  missing=1
fi
fpcsrc_files="$(dpkg -L fpc-source-3.2.2 2>/dev/null | grep -E '\.(pas|pp)$' | sort || true)"
if [[ -z "$fpcsrc_files" ]]; then
  echo "missing the Free Pascal source tree: apt-get install fpc-source-3.2.2" >&2
  missing=1
fi
((missing == 0)) || exit 1
for cpus in $cpu_sets; do
  [[ $cpus == all ]] || taskset -c "$cpus" true ||
    { echo "--cpus: taskset cannot run on processors $cpus here" >&2; exit 2; }
done
mkdir -p "$scratch"

# --- build -------------------------------------------------------------------
echo "Building the release binary (build/) ..."
cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build" -j "$jobs" --target ventrix ventrix-batch >/dev/null
ventrix="$repo/build/ventrix"
ventrix_batch="$repo/build/ventrix-batch"
if ((fuzz)); then
  # The fuzz targets as the test command builds them (scripts/fuzz.sh): the
  # sanitizers on, the coverage hooks on the engine's sources alone.
  echo "Building the fuzz targets (build-fuzz/) ..."
  CXX=clang++ cmake -S "$repo" -B "$repo/build-fuzz" -DVENTRIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$repo/build-fuzz" -j "$jobs" --target engine_fuzz engine_threads_fuzz >/dev/null
fi

# --- tree --------------------------------------------------------------------
copy_lazarus() {  # copy_lazarus TREE: the Lazarus sources copied there once
  local tree=$1
  if [[ ! -d "$tree" ]]; then
    echo "Copying the Lazarus sources to $tree ..."
    mkdir -p "$tree.tmp"
    printf '%s\n' "$lazarus_files" | while IFS= read -r file; do
      [[ -f "$file" && ! -L "$file" ]] && printf '%s\0' "$file"
    done | (cd / && xargs -0 cp --parents -t "$tree.tmp")
    mv "$tree.tmp" "$tree"
  fi
}

# Every run of the tree is timed until its output guard has exited, which is
# when the old files it replaced are freed: the guard holds standard output
# and error, so the pipe into cat ends with it.
tree_case() {
  local tree="$scratch/lazarus" reference="$scratch/tree_reference" list="$scratch/lazarus.list"
  c++ -O2 -std=c++20 -pthread -o "$reference" "$repo/bench/tree_reference.cpp"
  copy_lazarus "$tree"
  tree="$(cd "$tree" && pwd)"  # named by its absolute path
  find "$tree" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.inc' \) | sort > "$list"
  local files bytes
  files=$(wc -l < "$list")
  bytes=$(tr '\n' '\0' < "$list" | du -cb --apparent-size --files0-from=- | tail -n 1 | cut -f 1)
  clean() { find "$tree" -type f \( -name '*.GRA' -o -name '*.EXP' -o -name '*.STR' -o -name '*.LOG' \
            -o -name '*.new' \) -delete; }
  cat $(cat "$list") > /dev/null 2>&1 || true  # into the page cache
  local load_start
  load_start=$(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo '?')
  echo
  echo "Tree: the Lazarus sources, $files files, $bytes bytes; $runs runs each (medians, s)"
  local start stop r
  timed() {  # timed COMMAND...: wall time in microseconds, until the guard has gone
    start=${EPOCHREALTIME/./}
    "$@" 2> /dev/null | cat > /dev/null
    stop=${EPOCHREALTIME/./}
    echo $((stop - start))
  }
  # --check ends with status 1 on a finding, which the tree has.
  timed_check() {  # timed_check COMMAND...: wall time in microseconds
    start=${EPOCHREALTIME/./}
    "$@" > /dev/null || (($? == 1)) || { echo "--check failed: $*" >&2; exit 1; }
    stop=${EPOCHREALTIME/./}
    echo $((stop - start))
  }
  local fresh=() again=()
  for ((r = 0; r < runs; r++)); do
    clean; fresh+=("$(timed "$reference" < "$list")")
    again+=("$(timed "$reference" replace < "$list")")
  done
  local ref_fresh ref_replace
  ref_fresh=$(median "${fresh[@]}")
  ref_replace=$(median "${again[@]}")
  printf '  %-34s fresh %7s  replacing %7s\n' "reference (one process, 3 files)" \
    "$(quotient "$ref_fresh" 1000000 3)" "$(quotient "$ref_replace" 1000000 3)"
  local best_jobs=1 best_fresh=0 default_jobs default_cap
  default_cap=$("$ventrix_batch" --help | sed -n 's/.*by default \([0-9]*\).*/\1/p')
  default_jobs=$default_cap
  ((jobs < 2)) && default_jobs=1
  local checks=() check_ratios=() check_us=0 check_pm=0
  # The default may exceed the processors (16, since replacing waits on the
  # disk): it is one of the rows, for the --check pairs and the goals.
  local job_counts=()
  for j in 1 2 4 8 $jobs; do ((j <= jobs)) && job_counts+=("$j"); done
  [[ " ${job_counts[*]} " == *" $default_jobs "* ]] || job_counts+=("$default_jobs")
  for j in "${job_counts[@]}"; do
    fresh=() again=()
    for ((r = 0; r < runs; r++)); do
      clean; fresh+=("$(timed "$ventrix_batch" -q -j "$j" "$tree")")
      again+=("$(timed "$ventrix_batch" -q -j "$j" "$tree")")
      # At the default jobs, --check beside the fresh run, pair by pair (it
      # reads the tree the run just wrote beside, and writes nothing).
      if ((j == default_jobs)); then
        checks+=("$(timed_check "$ventrix_batch" -q --check -j "$j" "$tree")")
        check_ratios+=($((checks[-1] * 1000 / fresh[-1])))
      fi
    done
    local f a
    f=$(median "${fresh[@]}")
    a=$(median "${again[@]}")
    printf '  %-34s fresh %7s  replacing %7s  (%s x, %s x the reference)\n' "ventrix-batch -j $j" \
      "$(quotient "$f" 1000000 3)" "$(quotient "$a" 1000000 3)" \
      "$(quotient $((f * 1000 / ref_fresh)) 1000 2)" "$(quotient $((a * 1000 / ref_replace)) 1000 2)"
    if ((best_fresh == 0 || f < best_fresh)); then best_fresh=$f; best_jobs=$j; fi
    if ((j == default_jobs)); then
      check_us=$(median "${checks[@]}")
      check_pm=$(median "${check_ratios[@]}")
      printf '  %-34s check %7s  (%s x the fresh run beside it)\n' "ventrix-batch --check -j $j" \
        "$(quotient "$check_us" 1000000 3)" "$(quotient "$check_pm" 1000 2)"
    fi
  done
  # The README's xargs recipe, one ventrix per source, at the default's parallelism.
  fresh=()
  for ((r = 0; r < runs; r++)); do
    clean
    start=${EPOCHREALTIME/./}
    tr '\n' '\0' < "$list" | xargs -0 -P "$default_jobs" -I{} sh -c \
      'printf "%s\r%s\r\r\r\r" "$1" "$1" | setsid -w "$2" > "$1.LOG"' _ {} "$ventrix"
    stop=${EPOCHREALTIME/./}
    fresh+=($((stop - start)))
  done
  local xargs_fresh
  xargs_fresh=$(median "${fresh[@]}")
  printf '  %-34s fresh %7s\n' "xargs -P $default_jobs, one ventrix a file" "$(quotient "$xargs_fresh" 1000000 3)"
  clean
  MEASURE=$( { /usr/bin/time -v "$ventrix_batch" -q "$tree" > /dev/null; } 2>&1 | max_rss_kb /dev/stdin)
  echo "  fastest fresh with -j $best_jobs; the default -j $default_jobs; peak memory of the default $((MEASURE / 1024)) MB"
  # The system calls of a fresh run, the guard's included, for each source.
  local calls="-"
  if command -v strace > /dev/null 2>&1; then
    clean
    strace -f -c -o "$scratch/tree.strace" "$ventrix_batch" -q "$tree" > /dev/null 2>&1 || true
    calls=$(awk '$NF == "total" { print $(NF - 2) }' "$scratch/tree.strace")
  fi

  # The goals: each run at the default jobs paired with its floor, the two in
  # turn, on all processors and pinned to two; the ratio is the median over
  # the pairs. Fresh: a copy of each source to three files on as many threads
  # as ventrix-batch takes jobs. Replacing: every new file written aside, all
  # made durable by one syncfs, then each renamed over its old file.
  local where pin floor_jobs
  declare -A fresh_goal replace_goal fresh_s replace_s floor_fresh_s floor_replace_s
  for where in all two; do
    pin=()
    [[ $where == two ]] && pin=(taskset -c 0,1)
    floor_jobs=$default_cap
    (($("${pin[@]}" nproc) < 2)) && floor_jobs=1
    local ratios=() vs=() floors=() v fl
    for ((r = 0; r < runs; r++)); do
      clean
      if ((r % 2)); then
        fl=$(timed "${pin[@]}" "$reference" threads "$floor_jobs" < "$list"); clean
        v=$(timed "${pin[@]}" "$ventrix_batch" -q "$tree")
      else
        v=$(timed "${pin[@]}" "$ventrix_batch" -q "$tree"); clean
        fl=$(timed "${pin[@]}" "$reference" threads "$floor_jobs" < "$list")
      fi
      vs+=("$v"); floors+=("$fl"); ratios+=($((v * 1000 / fl)))
    done
    fresh_goal[$where]=$(median "${ratios[@]}")
    fresh_s[$where]=$(median "${vs[@]}")
    floor_fresh_s[$where]=$(median "${floors[@]}")
    ratios=() vs=() floors=()
    clean
    timed "$ventrix_batch" -q "$tree" > /dev/null  # the files to replace
    for ((r = 0; r < runs; r++)); do
      if ((r % 2)); then
        fl=$(timed "${pin[@]}" "$reference" replace < "$list")
        v=$(timed "${pin[@]}" "$ventrix_batch" -q "$tree")
      else
        v=$(timed "${pin[@]}" "$ventrix_batch" -q "$tree")
        fl=$(timed "${pin[@]}" "$reference" replace < "$list")
      fi
      vs+=("$v"); floors+=("$fl"); ratios+=($((v * 1000 / fl)))
    done
    replace_goal[$where]=$(median "${ratios[@]}")
    replace_s[$where]=$(median "${vs[@]}")
    floor_replace_s[$where]=$(median "${floors[@]}")
  done
  clean
  echo "Tree goals (load average $load_start at the start, $(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo '?') at the end):"
  for where in all two; do
    local title="on all $jobs processors"
    [[ $where == two ]] && title="pinned to two processors"
    echo "  $title:"
    echo "    fresh within 1.25 x $floor_jobs threads copying each source to three files:" \
      "$(quotient "${fresh_goal[$where]}" 1000 2) x ($(quotient "${fresh_s[$where]}" 1000000 3) s against" \
      "$(quotient "${floor_fresh_s[$where]}" 1000000 3) s)  $(verdict "fresh_goal[$where] <= 1250")"
    echo "    replacing within 1.25 x writing aside, one syncfs, renaming over the old:" \
      "$(quotient "${replace_goal[$where]}" 1000 2) x ($(quotient "${replace_s[$where]}" 1000000 3) s against" \
      "$(quotient "${floor_replace_s[$where]}" 1000000 3) s)  $(verdict "replace_goal[$where] <= 1250")"
  done
  if [[ $calls != "-" ]]; then
    echo "  system calls a source, fresh, the tree named by its absolute path: at most 40:" \
      "$(quotient "$calls" "$files" 1) ($calls for $files sources)  $(verdict "calls <= 40 * files")"
  fi
  echo "  at least 3 x faster than the xargs recipe: $(quotient $((xargs_fresh * 100 / fresh_s[all])) 100 2) x" \
    " $(verdict "xargs_fresh >= 3 * fresh_s[all]")"
  if ((${#checks[@]} == 0)); then
    echo "  --check within half a fresh run (pairs): not measured  MISSED"
  else
    echo "  --check within half a fresh run (pairs): $(quotient "$check_pm" 1000 2) x" \
      " $(verdict "check_pm <= 500")"
  fi
}

# --- input -------------------------------------------------------------------
# The corpus is every .pas and .pp file of the tree, in name order, each ended
# by a line feed (168 of them have no final one, and gluing their last line to
# the next file's first would change both). The offsets file holds where each
# file ends, so that the cuts below can end on a file boundary.
corpus="$scratch/corpus.pas"
offsets="$scratch/corpus.offsets"
printf '%s\n' "$fpcsrc_files" > "$scratch/corpus.list.new"
if [[ ! -s "$corpus" || ! -s "$offsets" ]] || ! cmp -s "$scratch/corpus.list.new" "$scratch/corpus.list"; then
  echo "Building the corpus from $(wc -l < "$scratch/corpus.list.new") Free Pascal sources ..."
  offset=0
  : > "$corpus.tmp"
  : > "$offsets.tmp"
  while IFS= read -r file; do
    cat -- "$file" >> "$corpus.tmp"
    offset=$((offset + $(stat -c %s -- "$file")))
    if [[ -s "$file" && -n "$(tail -c 1 -- "$file")" ]]; then
      echo >> "$corpus.tmp"
      offset=$((offset + 1))
    fi
    echo "$offset" >> "$offsets.tmp"
  done < "$scratch/corpus.list.new"
  rm -f "$scratch"/IN*.PAS  # cut from the corpus that was there before
  mv "$corpus.tmp" "$corpus"
  mv "$offsets.tmp" "$offsets"
  mv "$scratch/corpus.list.new" "$scratch/corpus.list"
fi
rm -f "$scratch/corpus.list.new"
corpus_bytes=$(stat -c %s "$corpus")
if [[ $(tr -dc '\032' < "$corpus" | wc -c) -ne 0 ]]; then
  echo "warning: the corpus holds a Ctrl-Z, where Ventrix ends its input" >&2
fi
mapfile -t ends < "$offsets"

# Each input is the corpus, repeated as often as needed, cut at the last end of
# a source file at or below the size. A cut inside a file could end in an open
# comment, and ptop never finishes on that: it writes blank output until the
# disk is full.
declare -A input_path input_bytes input_lines input_files
for size in $sizes; do
  target=$((size * 1000000))
  whole=$((target / corpus_bytes))
  rest=$((target - whole * corpus_bytes))
  cut=0
  files=0
  for end in "${ends[@]}"; do
    ((end <= rest)) || break
    cut=$end
    files=$((files + 1))
  done
  if ((whole == 0 && cut == 0)); then
    echo "size $size MB is smaller than the first source file" >&2
    exit 1
  fi
  path="$scratch/IN$size.PAS"
  bytes=$((whole * corpus_bytes + cut))
  if [[ ! -f "$path" || $(stat -c %s "$path") -ne $bytes ]]; then
    {
      for ((i = 0; i < whole; i++)); do cat "$corpus"; done
      head -c "$cut" "$corpus"
    } > "$path"
  fi
  input_path[$size]="$path"
  input_bytes[$size]=$bytes
  input_lines[$size]=$(wc -l < "$path")
  # ptop per source file is only measured while the cut holds each file once.
  ((whole == 0)) && input_files[$size]=$files || input_files[$size]=0
done

# The 10 MB input ten times over: the mix of lines of the 10 MB input at the
# size of the largest. The first 10 MB of the tree (the compiler) is not the
# mix of the whole tree, so this row, not the 100 MB one, shows whether time
# per MB holds as the size grows.
rows="$sizes"
if [[ " $sizes " == *" 10 "* && " $sizes " == *" 100 "* ]]; then
  path="$scratch/IN10X10.PAS"
  bytes=$((input_bytes[10] * 10))
  if [[ ! -f "$path" || $(stat -c %s "$path") -ne $bytes ]]; then
    for ((i = 0; i < 10; i++)); do cat "${input_path[10]}"; done > "$path"
  fi
  input_path[10X10]="$path"
  input_bytes[10X10]=$bytes
  input_lines[10X10]=$((input_lines[10] * 10))
  input_files[10X10]=0
  rows="$sizes 10X10"
fi
label() { if [[ $1 == 10X10 ]]; then echo "10MBx10"; else echo "${1}MB"; fi; }

# --- helpers -----------------------------------------------------------------

median() {  # median of the numbers given as arguments
  local sorted
  mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
  local n=${#sorted[@]}
  if ((n % 2)); then
    echo "${sorted[n / 2]}"
  else
    echo $(((sorted[n / 2 - 1] + sorted[n / 2]) / 2))
  fi
}

quotient() {  # quotient NUMERATOR DENOMINATOR DECIMALS, rounded
  local num=$1 den=$2 places=$3 scale=1 i
  for ((i = 0; i < places; i++)); do scale=$((scale * 10)); done
  local q=$(((num * scale * 2 + den) / (2 * den)))
  if ((places > 0)); then
    printf '%d.%0*d' $((q / scale)) "$places" $((q % scale))
  else
    printf '%d' "$q"
  fi
}

max_rss_kb() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }

run_dir="$scratch/run"
rm -rf "$run_dir"
mkdir -p "$run_dir"
cd "$run_dir"

# One ventrix session through a pipe: source name, output name, and the three
# switches left on as the form offers them (all three checks run), or with
# "off" each turned off by a key. Prints its wall time in microseconds. The
# timed runs start ventrix with nothing around it but setsid; with
# MEASURE_RSS=1 the run is made under GNU time instead, for its peak memory,
# and is not timed.
time_ventrix() {  # time_ventrix SIZE [off|replace]
  local size=$1 start stop status=0 switches=$'\r\r\r'
  [[ "${2:-}" == off ]] && switches=$'x\rx\rx\r'
  # "replace": over the files of the run before, which must be there.
  [[ "${2:-}" == replace ]] || rm -f "OUT$size.STR" "OUT$size.EXP" "OUT$size.GRA"
  start=${EPOCHREALTIME/./}
  if [[ "${MEASURE_RSS:-0}" == 1 ]]; then
    printf '%s\r%s\r%s' "../IN$size.PAS" "OUT$size" "$switches" |
      /usr/bin/time -v -o "ventrix$size.time" "${pin[@]}" setsid -w "$ventrix" > ventrix.out 2> ventrix.err || status=$?
  else
    printf '%s\r%s\r%s' "../IN$size.PAS" "OUT$size" "$switches" |
      "${pin[@]}" setsid -w "$ventrix" > ventrix.out 2> ventrix.err || status=$?
  fi
  stop=${EPOCHREALTIME/./}
  if ((status != 0)); then
    echo "ventrix failed on IN$size.PAS; its output is in $run_dir" >&2
    exit 1
  fi
  local name
  for name in "OUT$size.STR" "OUT$size.EXP" "OUT$size.GRA"; do
    [[ -s "$name" ]] || { echo "ventrix wrote no $name; see $run_dir" >&2; exit 1; }
  done
  echo $((stop - start))
}

time_cat3() {  # time_cat3 SIZE: read the input and write it to three files
  local input="${input_path[$1]}" start stop
  rm -f cat.a cat.b cat.c
  start=${EPOCHREALTIME/./}
  "${pin[@]}" cat "$input" > cat.a
  "${pin[@]}" cat "$input" > cat.b
  "${pin[@]}" cat "$input" > cat.c
  stop=${EPOCHREALTIME/./}
  rm -f cat.a cat.b cat.c
  echo $((stop - start))
}

time_cat3_replace() {  # time_cat3_replace SIZE: three new files, each renamed over an old one
  local input="${input_path[$1]}" start stop name
  for name in cat.a cat.b cat.c; do cat "$input" > "$name"; done
  start=${EPOCHREALTIME/./}
  "${pin[@]}" cat "$input" > cat.a.new
  mv cat.a.new cat.a
  "${pin[@]}" cat "$input" > cat.b.new
  mv cat.b.new cat.b
  "${pin[@]}" cat "$input" > cat.c.new
  mv cat.c.new cat.c
  stop=${EPOCHREALTIME/./}
  rm -f cat.a cat.b cat.c
  echo $((stop - start))
}

time_ptop() {  # time_ptop SIZE
  local input="${input_path[$1]}" bytes=${input_bytes[$1]} start stop
  rm -f ptop.out
  start=${EPOCHREALTIME/./}
  # ptop's indentation drifts across the concatenated units, so its output is
  # several times the input; the cap only stops a runaway.
  if ! (ulimit -f $((bytes / 1024 * 50 + 1024)); timeout 600 "${pin[@]}" ptop "$input" ptop.out > ptop.log 2>&1); then
    echo "ptop failed or ran away on IN$1.PAS; see $run_dir/ptop.log" >&2
    exit 1
  fi
  stop=${EPOCHREALTIME/./}
  stat -c %s ptop.out > ptop.bytes
  rm -f ptop.out
  echo $((stop - start))
}

time_ptop_per_file() {  # time_ptop_per_file SIZE: ptop on each source file of the cut
  local count=${input_files[$1]} start stop file
  head -n "$count" "$scratch/corpus.list" > ptop.files
  start=${EPOCHREALTIME/./}
  (
    ulimit -f 1048576
    while IFS= read -r file; do
      [[ -s "$file" ]] && { "${pin[@]}" ptop "$file" ptop1.out > /dev/null 2>&1 || true; }
    done < ptop.files
  )
  stop=${EPOCHREALTIME/./}
  rm -f ptop1.out
  echo $((stop - start))
}

verdict() { if (("$1")); then echo "met"; else echo "MISSED"; fi; }
if ((tree)); then tree_case; fi
if ((tree == 2)); then exit 0; fi

# --- pages -------------------------------------------------------------------
page_case() {
  local tree="$scratch/lazarus" html="$scratch/pages" plain="$scratch/pages-plain" r
  copy_lazarus "$tree"
  cat $(find "$tree" -type f) > /dev/null 2>&1 || true  # into the page cache
  echo
  echo "Pages: ventrix-batch -q -o DIR over the Lazarus sources, with --html and without, in pairs ($runs runs)"
  local with=() without=() ratios=() start stop a b
  for ((r = 0; r < runs; r++)); do
    rm -rf "$plain" "$html"
    start=${EPOCHREALTIME/./}
    "$ventrix_batch" -q -o "$plain" "$tree" > /dev/null
    stop=${EPOCHREALTIME/./}
    b=$((stop - start))
    start=${EPOCHREALTIME/./}
    "$ventrix_batch" -q --html -o "$html" "$tree" > /dev/null
    stop=${EPOCHREALTIME/./}
    a=$((stop - start))
    with+=("$a")
    without+=("$b")
    ratios+=($((a * 1000 / b)))
  done
  local ratio
  ratio=$(median "${ratios[@]}")
  printf '  without --html %s s, with it %s s: %s x\n' "$(quotient "$(median "${without[@]}")" 1000000 3)" \
    "$(quotient "$(median "${with[@]}")" 1000000 3)" "$(quotient "$ratio" 1000 2)"
  # What the pages weigh: the page of an empty source is the fixed part; each
  # page less it against its graphics file.
  : > "$scratch/EMPTY.PAS"
  "$ventrix_batch" -q --html "$scratch/EMPTY.PAS" > /dev/null
  local fixed
  fixed=$(stat -c %s "$scratch/EMPTY.PAS.HTML")
  local weights
  weights=$(find "$html" -name '*.HTML' ! -name index.html -printf '%s %p\n' | while read -r size page; do
    echo "$size $(stat -c %s "${page%.HTML}.GRA")"
  done | awk -v fixed="$fixed" '{ pages += $1; gra += $2; n++; over = $1 - fixed;
      # Beside the fixed part a small file says little: the most of those of 4 KB or more.
      r = $2 >= 4096 ? over / $2 : 0; if (r > most) most = r; if ($1 > 4 * $2 + 65536) bad++ }
    END { printf "%d %d %d %.2f %.2f %d\n", n, pages, gra, (pages - n * fixed) / gra, most, bad }')
  local n pages_bytes gra_bytes whole most bad
  read -r n pages_bytes gra_bytes whole most bad <<< "$weights"
  echo "  $n pages, $pages_bytes bytes against $gra_bytes of graphics files; the fixed part $fixed bytes;"
  echo "  beyond it a page weighs $whole x its graphics file over the tree, at most $most x" \
    "(graphics files of 4 KB or more); $bad pages over 4 x their graphics file + 64 KB"
  # The browser.
  local largest block="$scratch/BLOCK.PAS"
  largest=$(find "$tree" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.inc' \) -printf '%s %p\n' |
    sort -n | tail -n 1 | cut -d ' ' -f 2-)
  local rel=${largest#"$tree"/}
  local largest_page="$html/${rel%/*}/$(basename "$rel" | tr '[:lower:]' '[:upper:]').HTML"
  [[ $rel == */* ]] || largest_page="$html/$(basename "$rel" | tr '[:lower:]' '[:upper:]').HTML"
  # A block of 10,000 lines between others.
  {
    echo "PROGRAM Block;"
    echo "BEGIN"
    for b in 1 2 3; do
      echo "  IF a > b THEN"
      echo "  BEGIN"
      local body=500
      ((b == 2)) && body=9998
      for ((r = 0; r < body; r++)); do echo "    x$r := (x$r + 1) * $b;"; done
      echo "  END;"
    done
    echo "END."
  } > "$block"
  "$ventrix_batch" -q --html "$block" > /dev/null
  local ten=""
  if [[ -n "${input_path[10]:-}" ]]; then
    "$ventrix_batch" -q --html "${input_path[10]}" > /dev/null
    ten="${input_path[10]}.HTML"
    ten="${ten%/*}/$(basename "${input_path[10]}" | tr '[:lower:]' '[:upper:]').HTML"
  fi
  if ! command -v node > /dev/null || [[ ! -d "$repo/tests/browser/node_modules/playwright-core" ]]; then
    echo "  the browser's figures skipped: no node, or no playwright-core (cd tests/browser && npm ci)"
    return
  fi
  echo "  headless Chromium, medians of 3 (open: to a page loaded and laid out; fold, unfold: to the next frame):"
  node "$repo/bench/page_timing.js" 3 "$largest_page" "$scratch/BLOCK.PAS.HTML" $ten | sed "s|$scratch/||g; s|^|    |"
  echo "Page goals: the run with --html at most 2 x the run without it: $(quotient "$ratio" 1000 2) x  $(verdict "ratio <= 2000");" \
    "every page within 4 x its graphics file + 64 KB: $((n - bad)) of $n  $(verdict "bad == 0 && fixed <= 65536")"
}
if ((pages)); then page_case; fi
if ((pages == 2)); then exit 0; fi

# --- timed runs --------------------------------------------------------------
# Each goal's figures for each set of processors, for the side-by-side summary
# at the end: summary[CPUS|GOAL] is the ratio and its verdict.
declare -A summary
goal_names=()
note_goal() {  # note_goal GOAL RATIO-AND-VERDICT: for the summary
  [[ " ${goal_names[*]} " == *" $1 "* ]] || goal_names+=("$1")
  summary["$cpus|$1"]="$2"
}
cpus_label() { if [[ $1 == all ]]; then echo "all $(nproc) processors"; else echo "processors $1"; fi; }

# The timed runs, their table and the goals, on one set of processors: the
# programs and their floors alike run under taskset there.
measure_on() {  # measure_on CPUS
cpus=$1
pin=()
[[ $cpus == all ]] || pin=(taskset -c "$cpus")
echo
echo "Timed runs on $(cpus_label "$cpus") ..."
# Other work on the machine moves these figures; its load is printed with them.
load_at_start=$(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo '?')
unset v_us voff_us cost_pm c_us fresh_pm vr_us cr_us replace_pm ptop_x10 p_us pf_us rss_kb out_bytes ptop_bytes
# Set empty, as bash before 5.2 takes a declared array without members for unset.
for name in v_us voff_us cost_pm c_us fresh_pm vr_us cr_us replace_pm ptop_x10 p_us pf_us rss_kb out_bytes ptop_bytes; do declare -gA "$name=()"; done
for size in $rows; do
  cat "${input_path[$size]}" > /dev/null  # into the page cache for everyone
  with_ptop=0
  [[ $size =~ ^[0-9]+$ ]] && ((size <= 10)) && with_ptop=1
  with_off=0
  [[ $size == 10 || $size == 100 ]] && with_off=1
  echo "IN$size.PAS: ${input_bytes[$size]} bytes, ${input_lines[$size]} lines; $runs runs ..."
  vs=() voffs=() costs=() cs=() vrs=() crs=() replaces=() ps=() pfs=() fresh_ratios=() ptop_ratios=()
  for ((run = 1; run <= runs; run++)); do
    # Plain assignments, so that a failed run stops the script.
    # With the checks off too, first every second time: a run just after
    # another one shares the disk with the writing back of its files.
    if ((with_off && run % 2 == 0)); then
      t=$(time_ventrix "$size" off); voffs+=("$t")
    fi
    t=$(time_ventrix "$size"); vs+=("$t")
    if ((with_off && run % 2 == 1)); then
      t=$(time_ventrix "$size" off); voffs+=("$t")
    fi
    # What the checks cost in this pair of runs, in thousandths of the run
    # without them: a pair sees the same state of the machine.
    ((with_off)) && costs+=($(((vs[-1] - voffs[-1]) * 1000 / voffs[-1])))
    t=$(time_cat3 "$size"); cs+=("$t")
    # What each goal compares is taken in pairs, one right after the other:
    # the pair sees the same state of the machine.
    fresh_ratios+=($((vs[-1] * 1000 / cs[-1])))
    if [[ $size == 100 ]]; then
      time_ventrix "$size" > /dev/null  # the files to replace
      t=$(time_ventrix "$size" replace); vrs+=("$t")
      t=$(time_cat3_replace "$size"); crs+=("$t")
      replaces+=($((vrs[-1] * 1000 / crs[-1])))
    fi
    if ((with_ptop)); then
      t=$(time_ptop "$size"); ps+=("$t")
      ptop_ratios+=($((ps[-1] * 10 / vs[-1])))
      if ((input_files[$size] > 0)); then
        t=$(time_ptop_per_file "$size"); pfs+=("$t")
      fi
    fi
  done
  v_us[$size]=$(median "${vs[@]}")
  if ((with_off)); then
    voff_us[$size]=$(median "${voffs[@]}")
    cost_pm[$size]=$(median "${costs[@]}")
  fi
  c_us[$size]=$(median "${cs[@]}")
  fresh_pm[$size]=$(median "${fresh_ratios[@]}")
  if ((${#vrs[@]})); then
    vr_us[$size]=$(median "${vrs[@]}")
    cr_us[$size]=$(median "${crs[@]}")
    replace_pm[$size]=$(median "${replaces[@]}")
  fi
  # Peak memory from one more run, under GNU time.
  MEASURE_RSS=1 time_ventrix "$size" > /dev/null
  rss_kb[$size]=$(max_rss_kb "ventrix$size.time")
  out_bytes[$size]=$(($(stat -c %s "OUT$size.STR") + $(stat -c %s "OUT$size.EXP") + $(stat -c %s "OUT$size.GRA")))
  if ((with_ptop)); then
    p_us[$size]=$(median "${ps[@]}")
    ptop_x10[$size]=$(median "${ptop_ratios[@]}")
    ((${#pfs[@]})) && pf_us[$size]=$(median "${pfs[@]}")
    ptop_bytes[$size]=$(cat ptop.bytes)
  fi
  rm -f "OUT$size.STR" "OUT$size.EXP" "OUT$size.GRA"
done

# --- table -------------------------------------------------------------------
echo
echo "Ventrix $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'), on $(cpus_label "$cpus")" \
  "(load average $load_at_start at the start, $(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo '?') at the end)," \
  "medians of $runs runs; MB = 1,000,000 bytes"
echo "cat3: cat writes the input to three files; ptop: the Free Pascal formatter on the same file"
echo
printf '%-7s %11s %9s %8s %8s %9s %9s | %8s %7s | %8s %8s\n' \
  input bytes "ventrix s" "MB/s" "s/MB" "RSS MB" "RSS goal" "cat3 s" "x cat3" "ptop s" "ptop/v"
for size in $rows; do
  bytes=${input_bytes[$size]}
  v=${v_us[$size]}
  rss_bytes=$((rss_kb[$size] * 1024))
  rss_goal=$((bytes * 3 / 2 + 16000000))
  ptop_s="-"
  ptop_ratio="-"
  if [[ -n "${p_us[$size]:-}" ]]; then
    ptop_s=$(quotient "${p_us[$size]}" 1000000 3)
    ptop_ratio=$(quotient "${p_us[$size]}" "$v" 1)
  fi
  printf '%-7s %11d %9s %8s %8s %9s %9s | %8s %7s | %8s %8s\n' \
    "$(label "$size")" "$bytes" "$(quotient "$v" 1000000 4)" "$(quotient "$bytes" "$v" 1)" \
    "$(quotient "$v" "$bytes" 5)" "$(quotient "$rss_bytes" 1000000 1)" \
    "$(quotient "$rss_goal" 1000000 1)" "$(quotient "${c_us[$size]}" 1000000 4)" \
    "$(quotient "$v" "${c_us[$size]}" 2)" "$ptop_s" "$ptop_ratio"
done
echo
for size in $rows; do
  printf '%-7s ventrix wrote %d bytes in the three files (%s x the input)' "$(label "$size")" \
    "${out_bytes[$size]}" "$(quotient "${out_bytes[$size]}" "${input_bytes[$size]}" 2)"
  if [[ -n "${ptop_bytes[$size]:-}" ]]; then
    printf '; ptop wrote %d bytes (%s x)' "${ptop_bytes[$size]}" \
      "$(quotient "${ptop_bytes[$size]}" "${input_bytes[$size]}" 2)"
  fi
  if [[ -n "${pf_us[$size]:-}" ]]; then
    printf '; ptop one file at a time (%d files, process starts included): %s s, %s x ventrix' \
      "${input_files[$size]}" "$(quotient "${pf_us[$size]}" 1000000 3)" \
      "$(quotient "${pf_us[$size]}" "${v_us[$size]}" 1)"
  fi
  echo
done

# The balance checks: the same runs with all three switched off, in turn with
# the runs above; their cost is the median over the pairs of runs.
percent() { if (($1 < 0)); then echo "-$(quotient $((-$1)) 10 1)%"; else echo "$(quotient "$1" 10 1)%"; fi; }
if ((${#voff_us[@]})); then
  echo
  for size in 10 100; do
    [[ -n "${voff_us[$size]:-}" ]] || continue
    printf '%-7s checks on %s s, off %s s: they cost %s of the run\n' "$(label "$size")" \
      "$(quotient "${v_us[$size]}" 1000000 4)" "$(quotient "${voff_us[$size]}" 1000000 4)" \
      "$(percent "${cost_pm[$size]}")"
  done
fi

# --- goals -------------------------------------------------------------------
echo
echo "Goals on $(cpus_label "$cpus"):"
# Each ratio is the median over the pairs of runs taken one after the other.
if [[ -n "${fresh_pm[1]:-}" ]]; then
  r=${fresh_pm[1]}
  line="$(quotient "$r" 1000 2) x  $(verdict "r <= 1500")"
  echo "  1 MB, fresh files: <= 1.5 x cat writing three files ($(quotient "${v_us[1]}" 1000000 4) s against $(quotient "${c_us[1]}" 1000000 4) s):  $line"
  note_goal "1 MB fresh, <= 1.5 x three cats" "$line"
fi
if [[ -n "${fresh_pm[100]:-}" ]]; then
  r=${fresh_pm[100]}
  line="$(quotient "$r" 1000 2) x  $(verdict "r <= 1750")"
  echo "  100 MB, fresh files: <= 1.75 x cat writing three files:  $line"
  note_goal "100 MB fresh, <= 1.75 x three cats" "$line"
fi
if [[ -n "${replace_pm[100]:-}" ]]; then
  r=${replace_pm[100]}
  line="$(quotient "$r" 1000 2) x  $(verdict "r <= 1750")"
  echo "  100 MB, replacing a run's files: <= 1.75 x cat writing three new files and renaming each over the old" \
    "($(quotient "${vr_us[100]}" 1000000 3) s against $(quotient "${cr_us[100]}" 1000000 3) s):  $line"
  note_goal "100 MB replacing, <= 1.75 x three cats renamed" "$line"
fi
if [[ -n "${ptop_x10[10]:-}" ]]; then
  r=${ptop_x10[10]}
  line="$(quotient "$r" 10 1) x  $(verdict "r >= 1000")"
  echo "  10 MB, fresh files: >= 100 x faster than ptop ($(quotient "${v_us[10]}" 1000000 4) s against $(quotient "${p_us[10]}" 1000000 3) s):  $line"
  note_goal "10 MB fresh, >= 100 x faster than ptop" "$line"
fi
per_mb_ratio() {  # (s/MB of row $1) / (s/MB of row $2), in thousandths
  echo $(((v_us[$1] * input_bytes[$2] * 1000) / (input_bytes[$1] * v_us[$2])))
}
# Time is linear when a MB costs no more at 100 MB than at 10 MB, give or take
# 20%. Less at 100 MB is no fault: the fixed costs of a run (start, first
# buffers) weigh more on 10 MB.
linear() {
  if ((per_mb > 1200)); then echo "MISSED"
  elif ((per_mb < 800)); then echo "met (cheaper per MB at the larger size)"
  else echo "met"; fi
}
if [[ -n "${v_us[100]:-}" && -n "${v_us[10]:-}" ]]; then
  per_mb=$(per_mb_ratio 100 10)
  echo "  s/MB at 100 MB within 20% of 10 MB: $(quotient "$per_mb" 1000 3) x  $(linear)"
fi
if [[ -n "${v_us[10X10]:-}" ]]; then
  per_mb=$(per_mb_ratio 10X10 10)
  echo "    the same with the 10 MB input ten times over (same content): $(quotient "$per_mb" 1000 3) x  $(linear)"
fi
for size in 10 100; do
  [[ -n "${voff_us[$size]:-}" ]] || continue
  cost=${cost_pm[$size]}
  line="$(percent "$cost")  $(verdict "cost <= 100")"
  echo "  $size MB: the three checks cost <= 10% of a run: $line"
  note_goal "$size MB: the checks <= 10% of a run" "$line"
done
for size in $rows; do
  rss_bytes=$((rss_kb[$size] * 1024))
  rss_goal=$((input_bytes[$size] * 3 / 2 + 16000000))
  line="$(quotient "$rss_bytes" 1000000 1) MB of $(quotient "$rss_goal" 1000000 1)  $(verdict "rss_bytes <= rss_goal")"
  echo "  $(label "$size") peak RSS <= 1.5 x source + 16 MB: $line"
  note_goal "$(label "$size") peak RSS <= 1.5 x source + 16 MB" "$line"
done
if ((fuzz)); then fuzz_case; fi
}

# The fuzz targets' speed: each fuzzes from the committed seeds for a while in
# one process on this set of processors, as each of the test command's
# processes does; inputs a second are the inputs it ran over the wall time of
# the whole process, its start and the seeds' first runs included. What a
# walk finds sets how long its inputs take (four times from one random seed
# to another), so each target walks from the same few random seeds every
# time, and the goal is their median.
fuzz_seconds=10
fuzz_random_seeds="1 2 3"
fuzz_case() {
  local target goal corpus start stop units rates seed rate line
  for target in engine_fuzz engine_threads_fuzz; do
    [[ $target == engine_fuzz ]] && goal=1200 || goal=300
    corpus="$scratch/fuzz-corpus-$target"
    rates=()
    for seed in $fuzz_random_seeds; do
      rm -rf "$corpus"
      mkdir -p "$corpus"
      cp "$repo"/tests/testdata/fuzz-seeds/* "$corpus"/
      start=${EPOCHREALTIME/./}
      (cd "$scratch" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
        "${pin[@]}" "$repo/build-fuzz/$target" -seed="$seed" -max_total_time="$fuzz_seconds" \
        -max_len=4096 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
        > "$scratch/$target.log" 2>&1) ||
        { echo "$target failed; see $scratch/$target.log" >&2; exit 1; }
      stop=${EPOCHREALTIME/./}
      units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
      rates+=($((units * 1000000 / (stop - start))))
    done
    rate=$(median "${rates[@]}")
    line="$rate a second  $(verdict "rate >= goal")"
    echo "  $target, one process: >= $goal inputs a second (random seeds $fuzz_random_seeds:" \
      "${rates[*]} a second, $fuzz_seconds s each):  $line"
    note_goal "$target >= $goal inputs a second" "$line"
  done
  rm -rf "$scratch"/fuzz-corpus-engine*
}

for cpus in $cpu_sets; do measure_on "$cpus"; done

# The goals of every set of processors side by side.
if ((${#goal_names[@]})); then
  echo
  printf '%-48s' "Goals (medians of paired ratios)"
  for cpus in $cpu_sets; do printf ' | %-24s' "$(cpus_label "$cpus")"; done
  echo
  for goal in "${goal_names[@]}"; do
    printf '%-48s' "  $goal"
    for cpus in $cpu_sets; do printf ' | %-24s' "${summary[$cpus|$goal]:--}"; done
    echo
  done
fi

# --- micro-benchmarks --------------------------------------------------------
if ((micro)); then
  echo
  if [[ -z "${input_path[10]:-}" ]]; then
    echo "Micro-benchmarks skipped: they read the 10 MB input (add 10 to --sizes)."
  elif ! cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVENTRIX_BENCH=ON \
      > "$scratch/bench-configure.log" 2>&1; then
    echo "Micro-benchmarks skipped: Google Benchmark not found (apt-get install libbenchmark-dev)."
  else
    echo "Micro-benchmarks over IN10.PAS (build-bench/ventrix_bench):"
    cmake --build "$repo/build-bench" -j "$jobs" --target ventrix_bench >/dev/null
    # The layout pass reports every push onto a full block stack on standard
    # output, as the program does; those lines are left out here.
    VENTRIX_BENCH_INPUT="${input_path[10]}" "$repo/build-bench/ventrix_bench" |
      grep -v '^private stack full$'
  fi
fi
