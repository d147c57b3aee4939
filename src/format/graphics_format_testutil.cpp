/*
 * Composes graphics lines and their pieces from the format's constants, and turns box characters
 * from code page 437 into UTF-8 and back. A line is built from the inside out: the bars, the
 * drawing around them, then the number and the text. Both conversions read one table, derived on
 * first use from the format's two spellings of the bar and markers, so it follows a change of
 * either.
 */
#include "format/graphics_format_testutil.h"

#include <utility>
#include <vector>

namespace {

// The bytes of the UTF-8 character that begins with lead.
size_t Utf8Length(unsigned char lead) {
  // A box character's lead byte 0xE2 shifted right by 4 gives 0xE, hence 3 bytes.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return 4;
}

// Each box-drawing byte the writer draws with its UTF-8 form: the code page
// 437 and the UTF-8 text of the bar and of each marker walked side by side.
const std::vector<std::pair<char, std::string_view>>& BoxCharacters() {
  static const std::vector<std::pair<char, std::string_view>> boxes = [] {
    std::vector<std::pair<char, std::string_view>> found;
    auto walk = [&found](std::string_view cp437, std::string_view utf8) {
      for (char byte : cp437) {
        const size_t size = Utf8Length(static_cast<unsigned char>(utf8.front()));
        // A marker's blank is the same in both forms and gets no entry.
        bool known = static_cast<unsigned char>(byte) < 0x80;
        for (const auto& box : found) known = known || box.first == byte;
        if (!known) found.emplace_back(byte, utf8.substr(0, size));
        // Known bytes are stepped over too, or the two texts would fall out of step.
        utf8.remove_prefix(size);
      }
    };
    walk(std::string_view(&kGraphicsBar, 1), kGraphicsBarUtf8);
    for (BranchMarker marker : {MarkerOpen, MarkerClose, MarkerBranch, MarkerDoubleClose})
      walk(MarkerText(marker), MarkerTextUtf8(marker));
    return found;
  }();
  return boxes;
}

}  // namespace

std::string GraphicsBarBlanks() { return std::string(kGraphicsLevelWidth - 1, ' '); }

std::string GraphicsBars(int64_t levels, DrawingBytes bytes) {
  const std::string level =
      (bytes == kUtf8Drawing ? std::string(kGraphicsBarUtf8) : std::string(1, kGraphicsBar)) +
      GraphicsBarBlanks();
  std::string bars;
  for (int64_t i = 0; i < levels; ++i) bars += level;
  return bars;
}

std::string GraphicsDrawing(int64_t depth, BranchMarker marker, int64_t pad, DrawingBytes bytes) {
  const std::string_view text = bytes == kUtf8Drawing ? MarkerTextUtf8(marker) : MarkerText(marker);
  // A negative pad cast to size_t would ask for a huge string, so it counts as 0.
  return GraphicsBars(depth, bytes) + std::string(text) +
         std::string(pad > 0 ? static_cast<size_t>(pad) : 0, ' ') + " ";
}

std::string GraphicsLine(size_t lineNumber, int64_t depth, BranchMarker marker,
                         std::string_view text, int64_t pad, DrawingBytes bytes) {
  std::string number = std::to_string(lineNumber);
  // 8 gets three blanks; 12345 stays whole, and the subtraction cannot wrap.
  if (number.size() < kGraphicsNumberWidth)
    number.insert(0, kGraphicsNumberWidth - number.size(), ' ');
  return number + kGraphicsNumberEnd + GraphicsDrawing(depth, marker, pad, bytes) +
         std::string(text);
}

std::string_view BoxCharacterInUtf8(char cp437) {
  for (const auto& [byte, utf8] : BoxCharacters())
    if (byte == cp437) return utf8;
  return {};
}

std::string Cp437(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    bool replaced = false;
    for (const auto& [byte, box] : BoxCharacters()) {
      if (utf8.starts_with(box)) {
        out.push_back(byte);
        utf8.remove_prefix(box.size());
        replaced = true;
        break;
      }
    }
    // Other characters pass through byte by byte.
    if (!replaced) {
      out.push_back(utf8.front());
      utf8.remove_prefix(1);
    }
  }
  return out;
}
