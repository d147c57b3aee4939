/*
 * Compares the table for bytes 128 to 255 with the system's iconv, an independent source, and
 * skips where iconv lacks the code page.
 */
#include <iconv.h>

#include <gtest/gtest.h>

#include "platform/code_page_437.h"

namespace {

TEST(Cp437Test, UpperHalfMatchesTheSystemConverter) {
  // Code points straight from the converter, four bytes low byte first.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter here";
  for (int b = 128; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    ASSERT_EQ(outPtr - out, 4) << b;
    char32_t expected = 0;
    // Puts the low-byte-first output together from its top byte down: 02 25 00 00 becomes 0x2502.
    for (int k = 3; k >= 0; --k) expected = (expected << 8) | static_cast<unsigned char>(out[k]);
    EXPECT_EQ(Cp437ToUnicode(static_cast<uint8_t>(b)), expected) << b;
  }
  iconv_close(cd);
}

}  // namespace
