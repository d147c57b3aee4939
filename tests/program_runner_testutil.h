// Runs the real ventrix binary the way a script would: keys through a pipe on
// standard input, in a new session so that it never finds the terminal of the
// person running the tests.
#pragma once

#include <string>
#include <vector>

#include "tests/scratch_testutil.h"

struct ProgramRun {
  int status = -1;         // exit status, or 128 + signal
  std::string output;      // everything written to standard output
  long peakKilobytes = 0;  // its peak resident memory
};

// Runs ventrix in directory `dir` with the keys on standard input and the
// given arguments; a fileSizeLimit of 0 or more caps every file it writes (as a
// full disk would), with SIGXFSZ ignored; environment adds NAME=value settings;
// processors above 0 lets it run on that many processors only; a memoryLimit
// of 0 or more caps its address space at that many bytes.
ProgramRun RunVentrix(const std::string& keys, const std::string& dir,
                      const std::vector<std::string>& args = {}, long fileSizeLimit = -1,
                      const std::vector<std::string>& environment = {}, int processors = 0,
                      long memoryLimit = -1);
