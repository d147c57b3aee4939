#include <gtest/gtest.h>

#include <string>

#include "platform/text_input.h"

namespace {

// A device named as the source would wait for input that never comes (AUX,
// COM1) or give none (NUL): it is refused as a file that cannot be opened.
TEST(TextInputWindowsTest, DeviceNamesAreRefusedAsSources) {
  for (const std::string name :
       {"aux", "COM1", "con.pas", "nul", "lpt\xFD.pas", "c:\\x\\prn.pas"}) {
    TextInput input;
    EXPECT_FALSE(OpenTextInput(input, name)) << name;
  }
}

}  // namespace
