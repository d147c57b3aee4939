#include "writers/graphics_file.h"

#include <charconv>
#include <cstdint>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

// Lines are gathered into chunks of about this size before they go out, so
// the output sees a few large writes, not one per line.
constexpr size_t kChunkSize = size_t{1} << 20;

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
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    AppendGraphicsLine(out, i + 1, NextLayoutLine(state, text), text);
  }
}

void WriteGraphicsFile(const std::string& name, const LineStore& store) {
  TextOutput output;
  if (!CreateTextOutput(output, name)) Fatal("\nCannot access file " + name);
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  std::string chunk;
  chunk.reserve(kChunkSize + 4096);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    std::string_view text = StoredLine(store, i);
    AppendGraphicsLine(chunk, i + 1, NextLayoutLine(state, text), text);
    if (chunk.size() >= kChunkSize) {
      WriteTextOutput(output, chunk);
      chunk.clear();
    }
  }
  WriteTextOutput(output, chunk);
  CloseTextOutput(output);
}
