#include "writers/expanded_file.h"

#include <cstdint>

#include "writers/laid_out_file.h"

namespace {

void ComposeExpandedLine(std::string& out, size_t, const LayoutLine& layout, std::string_view text) {
  AppendExpandedLine(out, layout, text);
}

}  // namespace

void AppendExpandedLine(std::string& out, const LayoutLine& layout, std::string_view text) {
  // Four blanks a level, then the pad and the separator blank, in one run.
  size_t blanks = 1;
  if (layout.depth > 0) blanks += static_cast<size_t>(layout.depth) * 4;
  if (layout.pad > 0) blanks += static_cast<size_t>(layout.pad);
  out.append(blanks, ' ');
  out.append(text);
  // An empty source line is stored as its own line feed, which ends the line.
  if (text.empty() || text.front() != '\n') out.push_back('\n');
}

void AppendExpandedText(std::string& out, const LineStore& store) {
  AppendLaidOutText(out, store, ComposeExpandedLine);
}

void WriteExpandedFile(const std::string& name, const LineStore& store) {
  WriteLaidOutFile(name, store, ComposeExpandedLine);
}
