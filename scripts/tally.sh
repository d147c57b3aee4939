# The tally of the test command (sourced by run-tests.sh): every step adds its
# tests, and the closing line says them all, "N passed, N failed" (and
# ", N skipped" when some were), whether the run ends or is stopped.

passed=0
failed=0
skipped=0
failures=()

failure() {  # failure WHAT: one failed test
  failed=$((failed + 1))
  failures+=("$1")
  echo "FAILED: $1" >&2
}

check() {  # check WHAT COMMAND...: a step that passes or fails as one test
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failure "$what"; fi
}

# count_junit FILE WHAT STATUS: the tests of a ctest run that ended with
# STATUS, each counted from the JUnit file it wrote (ctest --output-junit).
# A test passes when it ran and passed; it is skipped when it is disabled or
# said so itself (GoogleTest's skip, which ctest's SKIP_ properties catch);
# a test that failed or could not run at all (its program missing) fails. A
# run that wrote no results, found no tests, or failed with none of them
# failing is one failure.
count_junit() {
  local file=$1 what=$2 status=$3 tags tag last="" tests=0 ran=0 failing=0 skips=0
  if [[ ! -s $file ]]; then
    failure "$what (status $status, no results written)"
    return 0
  fi
  # Only the tags themselves: the tests' output inside is escaped XML.
  tags=$(grep -oE '<testcase [^>]*status="[a-z]+"|<skipped message="[^"]*"' "$file" || true)
  count_test_case() {
    case $last in
      run) ran=$((ran + 1)) ;;
      disabled | skipped) skips=$((skips + 1)) ;;
      ?*) failing=$((failing + 1)) ;;
    esac
    last=""
  }
  while IFS= read -r tag; do
    case $tag in
      "<testcase "*)
        count_test_case
        tests=$((tests + 1))
        last=${tag##*status=\"}
        last=${last%\"}
        ;;
      '<skipped message="SKIP_'*) [[ $last != notrun ]] || last=skipped ;;
    esac
  done <<<"$tags"
  count_test_case
  passed=$((passed + ran))
  skipped=$((skipped + skips))
  failed=$((failed + failing))
  ((failing == 0)) || failures+=("$failing of the $tests tests of $what")
  if ((tests == 0)); then
    failure "$what (status $status, no tests found)"
  elif ((status != 0 && failing == 0)); then
    failure "$what (status $status)"
  fi
  return 0
}

# count_gtest_log FILE WHAT STATUS: the tests of one GoogleTest program that
# ended with STATUS, from the summary lines of its output (lines may end in
# CR LF). A program that failed with no test failing, or passed none, is one
# failure.
count_gtest_log() {
  local file=$1 what=$2 status=$3 text ran=0 failing=0 skips=0
  text=$(tr -d '\r' <"$file" 2>/dev/null || true)
  [[ $text =~ \[\ \ PASSED\ \ \]\ ([0-9]+)\ test ]] && ran=${BASH_REMATCH[1]}
  [[ $text =~ \[\ \ FAILED\ \ \]\ ([0-9]+)\ test ]] && failing=${BASH_REMATCH[1]}
  [[ $text =~ \[\ \ SKIPPED\ \]\ ([0-9]+)\ test ]] && skips=${BASH_REMATCH[1]}
  passed=$((passed + ran))
  skipped=$((skipped + skips))
  failed=$((failed + failing))
  ((failing == 0)) || failures+=("$failing of the tests of $what")
  if ((failing == 0 && (status != 0 || ran == 0))); then
    failure "$what (status $status, $ran passed)"
  fi
  return 0
}

# The closing line, for an EXIT trap: the status is 1 when anything failed. A
# run stopped by a step outside the tally (the install, an interrupt) counts
# that as one failure more.
close_tally() {
  local status=$?
  ((status == 0)) || failure "the run, stopped with status $status"
  if ((${#failures[@]})); then
    echo "Failed:" >&2
    printf '  %s\n' "${failures[@]}" >&2
  fi
  local line="$passed passed, $failed failed"
  ((skipped == 0)) || line+=", $skipped skipped"
  echo "$line"
  ((failed == 0)) || exit 1
}
