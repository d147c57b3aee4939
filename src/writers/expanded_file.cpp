#include "writers/expanded_file.h"

#include <cstdint>

#include "writers/laid_out_file.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void AppendExpandedLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text) {
  // A UTF-8 source's byte order mark must stay the file's first bytes, ahead
  // of the indent, or the compiler no longer takes the file.
  if (lineNumber == 1 && text.starts_with(kByteOrderMark)) {
    out.append(kByteOrderMark);
    text.remove_prefix(kByteOrderMark.size());
  }
  // The blanks of the levels drawn, then the pad and the separator blank, in
  // one run.
  size_t blanks = 1 + DrawnLevels(layout.depth) * kExpandedLevelWidth;
  if (layout.pad > 0) blanks += static_cast<size_t>(layout.pad);
  out.append(blanks, ' ');
  AppendTextAndLineEnd(out, text);
}

void WriteExpandedText(TextOutput& output, const LineStore& store, int64_t& stackFull) {
  WriteLaidOutText(output, store, AppendExpandedLine, stackFull);
}
