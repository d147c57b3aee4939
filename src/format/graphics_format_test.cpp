#include "format/graphics_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "format/graphics_format_testutil.h"

namespace {

constexpr BranchMarker kMarkers[] = {MarkerOpen, MarkerClose, MarkerBranch, MarkerDoubleClose};

// The format as the files have always had it, spelt out: a change of it shows
// here first.
TEST(GraphicsFormatTest, GoldenBytesOfTheBarTheMarkersAndALine) {
  EXPECT_EQ(kGraphicsNumberWidth, 4u);
  EXPECT_EQ(kGraphicsLevelWidth, 4u);
  EXPECT_EQ(kGraphicsBar, '\xB3');
  EXPECT_EQ(kGraphicsBarUtf8, "\u2502");
  EXPECT_EQ(MarkerText(MarkerNone), "");
  EXPECT_EQ(MarkerText(MarkerOpen), "\xDA\xC4\x20");
  EXPECT_EQ(MarkerText(MarkerClose), "\xC0\xC4\x20");
  EXPECT_EQ(MarkerText(MarkerBranch), "\xC3\xC4\x20");
  EXPECT_EQ(MarkerText(MarkerDoubleClose), "\xC0\xC4\xC4\xC4\xC1\xC4\xC4");
  EXPECT_EQ(MarkerTextUtf8(MarkerNone), "");
  EXPECT_EQ(MarkerTextUtf8(MarkerOpen), "\u250C\u2500 ");
  EXPECT_EQ(MarkerTextUtf8(MarkerClose), "\u2514\u2500 ");
  EXPECT_EQ(MarkerTextUtf8(MarkerBranch), "\u251C\u2500 ");
  EXPECT_EQ(MarkerTextUtf8(MarkerDoubleClose), "\u2514\u2500\u2500\u2500\u2534\u2500\u2500");
  EXPECT_EQ(kGraphicsDrawingBlanksMost, 3u);
  // The fixtures' helper composes what the writer does.
  EXPECT_EQ(GraphicsLine(8, 2, MarkerOpen, "IF i > 1"), "   8:\xB3   \xB3   \xDA\xC4  IF i > 1");
  EXPECT_EQ(GraphicsLine(16, 1, MarkerOpen, "2, 3:", 1, kUtf8Drawing), "  16:│   ┌─   2, 3:");
}

// The UTF-8 form is the code page 437 form character for character: each box
// byte stands for one character wherever it is drawn, and blanks stay blanks.
TEST(GraphicsFormatTest, TheUtf8DrawingIsTheCodePage437OneCharacterForCharacter) {
  EXPECT_EQ(Cp437(kGraphicsBarUtf8), std::string(1, kGraphicsBar));
  for (BranchMarker marker : kMarkers) {
    EXPECT_EQ(Cp437(MarkerTextUtf8(marker)), MarkerText(marker)) << marker;
    std::string utf8;
    for (char byte : MarkerText(marker))
      utf8 += byte == ' ' ? std::string(" ") : std::string(BoxCharacterInUtf8(byte));
    EXPECT_EQ(utf8, MarkerTextUtf8(marker)) << marker;
  }
  EXPECT_EQ(BoxCharacterInUtf8('x'), "");
  EXPECT_EQ(BoxCharacterInUtf8('\xBF'), "");
}

// What the reader takes off: every marker whole without its blank and the bar,
// in both forms; each begins with a byte of 128 or more, and none stands
// behind another that begins it (the double close before the close).
TEST(GraphicsFormatTest, TheDrawingsTheReaderTakesOff) {
  std::vector<std::string_view> expected;
  for (BranchMarker marker : kMarkers) {
    expected.push_back(MarkerDrawing(MarkerText(marker)));
    expected.push_back(MarkerDrawing(MarkerTextUtf8(marker)));
  }
  expected.push_back(std::string_view(&kGraphicsBar, 1));
  expected.push_back(kGraphicsBarUtf8);
  std::vector<std::string_view> drawings(std::begin(kGraphicsDrawings),
                                         std::end(kGraphicsDrawings));
  EXPECT_EQ(drawings.size(), expected.size());
  for (std::string_view drawing : expected)
    EXPECT_NE(std::find(drawings.begin(), drawings.end(), drawing), drawings.end());
  for (size_t i = 0; i < drawings.size(); ++i) {
    ASSERT_FALSE(drawings[i].empty());
    EXPECT_FALSE(drawings[i].ends_with(' '));
    EXPECT_GE(static_cast<unsigned char>(drawings[i].front()), 0x80);
    for (size_t j = i + 1; j < drawings.size(); ++j)
      EXPECT_FALSE(drawings[j].starts_with(drawings[i])) << i << " begins " << j;
  }
}

}  // namespace
