/*
 * Puts the counts, the megabytes and as much of the current name as fits into one line of fixed
 * width, led by a carriage return that is not counted in the width.
 */
#include "batch/progress_line.h"

namespace {

// Megabytes with one decimal.
std::string Megabytes(uint64_t bytes) {
  const uint64_t tenths = (bytes + 52428) / 104857;  // bytes / (1 MiB / 10), rounded
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string ProgressLine(const ProgressCounts& counts, size_t width) {
  std::string line = std::to_string(counts.done) + "/" + std::to_string(counts.found) + " files, " +
                     Megabytes(counts.bytesDone) + " of " + Megabytes(counts.bytesFound) + " MB";
  // Leaves at least one column after the comma, so the room below cannot wrap around.
  if (!counts.current.empty() && line.size() + 2 < width) {
    line += ", ";
    const size_t room = width - line.size();
    if (counts.current.size() <= room)
      line += counts.current;
    else if (room > 3)
      line.append("...").append(counts.current, counts.current.size() - (room - 3), room - 3);
  }
  // Cut before padding: a longer line would make the blank count wrap.
  if (line.size() > width) line.resize(width);
  line.append(width - line.size(), ' ');
  line.insert(line.begin(), '\r');
  return line;
}

std::string ClearedProgressLine(size_t width) {
  std::string line(width + 2, ' ');
  line.front() = '\r';
  line.back() = '\r';
  return line;
}
