#include "writers/graphics_file.h"

#include <charconv>
#include <cstdint>

#include "writers/laid_out_file.h"

namespace {

// Right-aligned in four columns; a longer number is written whole.
void AppendLineNumber(std::string& out, size_t lineNumber) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, lineNumber).ptr;
  size_t width = static_cast<size_t>(end - digits);
  if (width < 4) out.append(4 - width, ' ');
  out.append(digits, width);
}

// One bar (0xB3) and three blanks for every level.
void AppendBars(std::string& out, int64_t depth) {
  if (depth <= 0) return;
  size_t start = out.size();
  out.append(static_cast<size_t>(depth) * 4, ' ');
  for (size_t i = start; i < out.size(); i += 4) out[i] = '\xB3';
}

}  // namespace

void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text) {
  AppendLineNumber(out, lineNumber);
  out.push_back(':');
  AppendBars(out, layout.depth);
  out.append(MarkerText(layout.marker));
  if (layout.pad > 0) out.append(static_cast<size_t>(layout.pad), ' ');
  out.push_back(' ');
  out.append(text);
  // An empty source line is stored as its own line feed, which ends the line.
  if (text.empty() || text.front() != '\n') out.push_back('\n');
}

void AppendGraphicsText(std::string& out, const LineStore& store) {
  AppendLaidOutText(out, store, AppendGraphicsLine);
}

void WriteGraphicsFile(const std::string& name, const LineStore& store) {
  WriteLaidOutFile(name, store, AppendGraphicsLine);
}
