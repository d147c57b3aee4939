# Installs what building Ventrix, or testing it, needs and the machine lacks.
# Sourced by run.sh and run-tests.sh; the one place that lists packages.

# What building the program needs: a command each, and the Debian package
# that brings it.
build_commands=(cmake make c++)
build_packages=(cmake make g++)

# What the tests need beyond that: the test framework, the terminal for the
# session tests, clang and its libFuzzer runtime for the fuzzer, the Free
# Pascal compiler and its source tree (the real-code corpus), the Lazarus
# sources (the benchmark's tree of sources), clang-format for
# the style check, groff for the manual page, dpkg-dev and file for building
# the Debian package, lintian, Debian's checker, for judging it, strace for
# signals sent at exact calls, acl and attr for the access that replaced files
# keep, bash-completion to load ventrix-batch's completion as bash does,
# pre-commit to run ventrix-batch's hook as the framework does,
# chromium, Node.js and npm for the pages' tests in a real browser (npm
# brings the playwright-core that tests/browser's lock file pins), and
# for the Windows program mingw-w64 (the
# POSIX thread model) to cross-build it, wine to run it and script (bsdutils)
# to give it a console.
test_packages=(cmake make g++ googletest libgtest-dev libgmock-dev tmux clang libclang-rt-dev
               fp-compiler fp-units-rtl fp-units-base fp-units-fcl fp-utils fpc-source-3.2.2
               lazarus-src-2.2
               clang-format groff-base dpkg-dev file lintian strace acl attr bash-completion
               pre-commit chromium nodejs npm
               g++-mingw-w64-x86-64-posix wine wine64 bsdutils)

# install_packages WHAT PACKAGE...: installs the packages with apt-get, through
# sudo when not root; without apt-get, says what to install and stops.
install_packages() {
  local what=$1
  shift
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Ventrix: $what needs these, which this machine lacks (Debian's names): $*" >&2
    echo "Install them with your system's package manager and try again." >&2
    exit 1
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Ventrix: $what needs these, which this machine lacks: $*" >&2
      echo "Install them as root (apt-get install $*) and try again." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  # Standard error, apt's own output too: a run piped into another program
  # gives it only what the program itself writes.
  echo "Ventrix: installing what $what needs: $*" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q >&2
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "$@" >&2
}

# The build tools that are missing, by command; nothing when all are there.
ensure_build_tools() {
  local missing=() i
  for i in "${!build_commands[@]}"; do
    command -v "${build_commands[$i]}" >/dev/null 2>&1 || missing+=("${build_packages[$i]}")
  done
  if [ ${#missing[@]} -gt 0 ]; then install_packages "building the program" "${missing[@]}"; fi
}

# The test packages that are not installed. Each status is read whole (no
# pipe into a search that may stop early, which pipefail would take for a
# failure of the lister).
ensure_test_packages() {
  local missing=() package
  if ! command -v dpkg-query >/dev/null 2>&1; then
    install_packages "testing" "${test_packages[@]}"
    return
  fi
  # A package that another installed one provides counts as there: a
  # Node.js from elsewhere that brings its own npm is not swapped for
  # Debian's.
  local provided=" " state provides entry entries
  while IFS='|' read -r state provides; do
    [[ $state == ii* ]] || continue
    IFS=',' read -ra entries <<<"$provides"
    for entry in "${entries[@]}"; do
      entry=${entry# }
      provided+="${entry%% *} "
    done
  done < <(dpkg-query -W -f '${db:Status-Abbrev}|${Provides}\n' 2>/dev/null)
  for package in "${test_packages[@]}"; do
    [ "$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null)" = "install ok installed" ] ||
      [[ $provided == *" $package "* ]] || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then install_packages "testing" "${missing[@]}"; fi
}

# The browser tests' playwright-core, as tests/browser/package-lock.json pins
# it: installed from the npm registry once (npm ci), never at run time; the
# tests drive the system's chromium and download no browser.
ensure_browser_test_modules() {
  local installed=tests/browser/node_modules/.package-lock.json
  if [ -f "$installed" ] && [ "$installed" -nt tests/browser/package-lock.json ]; then return; fi
  echo "Ventrix: installing the browser tests' playwright-core (npm ci in tests/browser)" >&2
  (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund >&2)
}
