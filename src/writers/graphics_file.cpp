#include "writers/graphics_file.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "writers/laid_out_file.h"

void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text) {
  // The number right-aligned in four columns (a longer one whole), ':', one
  // bar (0xB3) and three blanks a level, the marker, the pad, a blank, text.
  char digits[24];
  const size_t width =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, lineNumber).ptr - digits);
  const size_t numberWidth = width < 4 ? 4 : width;
  const size_t bars = layout.depth > 0 ? static_cast<size_t>(layout.depth) * 4 : 0;
  const std::string_view marker = MarkerText(layout.marker);
  const size_t pad = layout.pad > 0 ? static_cast<size_t>(layout.pad) : 0;
  // Everything before the text is mostly blanks: laid down in one run, with
  // the other bytes put in place, rather than one string operation a piece.
  const size_t start = out.size();
  out.append(numberWidth + 1 + bars + marker.size() + pad + 1, ' ');
  char* p = out.data() + start;
  std::memcpy(p + (numberWidth - width), digits, width);
  p += numberWidth;
  *p++ = ':';
  for (size_t i = 0; i < bars; i += 4) p[i] = '\xB3';
  p += bars;
  if (!marker.empty()) std::memcpy(p, marker.data(), marker.size());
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
