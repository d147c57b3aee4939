// The progress line ventrix-batch keeps on standard error while a tree is
// converted, when standard error is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ProgressCounts {
  size_t done = 0;  // sources finished
  size_t found = 0;
  uint64_t bytesDone = 0;
  uint64_t bytesFound = 0;
  std::string current;  // the source being converted, or the last finished
};

// The line's width where the terminal's is not known.
constexpr size_t kProgressLineWidth = 79;

// Shown once the work has taken this long: a short run shows nothing.
constexpr int kProgressDelayMilliseconds = 500;

// "\r  12/3700 files, 3.1 of 83.0 MB, src/lcl/forms.pp" padded with blanks to
// the width (a long name cut from its front), so that it covers the last one.
std::string ProgressLine(const ProgressCounts& counts, size_t width = kProgressLineWidth);

// Blanks over the line and the cursor back at its start.
std::string ClearedProgressLine(size_t width = kProgressLineWidth);
