#include "writers/graphics_file.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "format/graphics_format.h"
#include "writers/laid_out_file.h"

namespace {

// "00" to "99": a number is written two digits at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

constexpr size_t kMaxDigits = 20;  // of a 64-bit number

// Writes the decimal digits of n so that they end at end; returns their count.
size_t WriteDigitsBefore(char* end, size_t n) {
  char* p = end;
  while (n >= 100) {
    const size_t pair = n % 100;
    n /= 100;
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * pair], 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * n], 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return static_cast<size_t>(end - p);
}

// The number right-aligned in kGraphicsNumberWidth columns (a longer one
// whole), the colon, one bar and blanks up to kGraphicsLevelWidth a level
// drawn, the marker, the pad, a blank, text.
template <bool kUtf8>
void ComposeGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                         std::string_view text) {
  static_assert(sizeof(size_t) * 8 <= 64);
  char digits[kMaxDigits];
  const size_t width = WriteDigitsBefore(digits + kMaxDigits, lineNumber);
  const size_t numberWidth = width < kGraphicsNumberWidth ? kGraphicsNumberWidth : width;
  const size_t barSize = kUtf8 ? kGraphicsBarUtf8.size() : 1;
  const size_t levelBytes = barSize + kGraphicsLevelWidth - 1;
  const size_t bars = DrawnLevels(layout.depth) * levelBytes;
  const std::string_view marker = kUtf8 ? MarkerTextUtf8(layout.marker) : MarkerText(layout.marker);
  const size_t pad = layout.pad > 0 ? static_cast<size_t>(layout.pad) : 0;
  // Everything before the text is mostly blanks: laid down in one run, with
  // the other bytes put in place, rather than one string operation a piece.
  const size_t start = out.size();
  out.append(numberWidth + 1 + bars + marker.size() + pad + 1, ' ');
  char* p = out.data() + start;
  std::memcpy(p + (numberWidth - width), digits + (kMaxDigits - width), width);
  p += numberWidth;
  *p++ = kGraphicsNumberEnd;
  if constexpr (kUtf8) {
    for (size_t i = 0; i < bars; i += levelBytes)
      std::memcpy(p + i, kGraphicsBarUtf8.data(), barSize);
  } else {
    for (size_t i = 0; i < bars; i += levelBytes) p[i] = kGraphicsBar;
  }
  p += bars;
  if (!marker.empty()) std::memcpy(p, marker.data(), marker.size());
  AppendTextAndLineEnd(out, text);
}

}  // namespace

void AppendGraphicsLine(std::string& out, size_t lineNumber, const LayoutLine& layout,
                        std::string_view text) {
  ComposeGraphicsLine<false>(out, lineNumber, layout, text);
}

void AppendGraphicsLineUtf8(std::string& out, size_t lineNumber, const LayoutLine& layout,
                            std::string_view text) {
  ComposeGraphicsLine<true>(out, lineNumber, layout, text);
}

void WriteGraphicsText(TextOutput& output, const LineStore& store, int64_t& stackFull) {
  WriteLaidOutText(output, store, AppendGraphicsLine, stackFull);
}

void WriteGraphicsTextUtf8(TextOutput& output, const LineStore& store, int64_t& stackFull) {
  WriteLaidOutText(output, store, AppendGraphicsLineUtf8, stackFull);
}
