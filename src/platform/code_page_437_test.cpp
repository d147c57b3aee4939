/*
 * Checks the code page 437 conversions both ways: the glyphs of the lower half, the absence of
 * control characters, and the return from glyph to byte.
 */
#include "platform/code_page_437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Test, LowerHalfShowsAsciiAndTheControlPictures) {
  for (int b = 32; b < 127; ++b) EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), char32_t(b));
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(7), U'\u2022');
  EXPECT_EQ(Cp437ToUnicode(9), U'\u25CB');
  EXPECT_EQ(Cp437ToUnicode(10), U'\u25D9');
  EXPECT_EQ(Cp437ToUnicode(13), U'\u266A');
  EXPECT_EQ(Cp437ToUnicode(27), U'\u2190');
  EXPECT_EQ(Cp437ToUnicode(31), U'\u25BC');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  // No control character may reach the terminal from a cell.
  for (int b = 0; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(static_cast<uint8_t>(b));
    // Rejects the control ranges below 0x20 and from 0x7F to 0x9F.
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << b;
  }
}

TEST(Cp437Test, EveryGlyphButByteZerosComesBackToItsByte) {
  // Byte 0 shows blank, as 32 does.
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(UnicodeToCp437(U'\u2502'), 0xB3);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  // Byte 1 stays a control code in a name, though on the screen it shows U+263A.
  EXPECT_EQ(Cp437ToUtf16("a\xB3\x01"), u"a\u2502\x01");
}

}  // namespace
