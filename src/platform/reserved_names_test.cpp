/*
 * Tables of names and expected answers pin down both rules, most entries sitting just beside a
 * near miss that has to come out the other way.
 */
#include "platform/reserved_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReservedNamesTest, DevicesInAnyCaseWithAnyExtensionAndTheSuperscriptTwo) {
  struct Case {
    const char* name;
    bool device;
  };
  // A blank before the extension does not hide a device, as "nul .txt" shows. A single digit must
  // end the name, so "com10" is an ordinary file, and 0xFC checks that only the superscript two
  // counts.
  const Case cases[] = {{"con", true},      {"CON.GRA", true},     {"Aux", true},
                        {"nul .txt", true}, {"com1", true},        {"LPT9.pas", true},
                        {"COM\xFD", true},  {"lpt\xFD.EXP", true}, {"conin$", true},
                        {"console", false}, {"com10", false},      {"comx", false},
                        {"COM\xFC", false}, {"demo.pas", false},   {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

TEST(ReservedNamesTest, PathsWithADeviceAnywhereAndForbiddenOutputNames) {
  struct Case {
    const char* name;
    bool device;
    bool forbidden;
  };
  // A colon is fine as the second character: "c:dout" passes, while "a:b:c" fails on its second
  // colon.
  const Case cases[] = {{"c:\\src\\demo.pas", false, false},
                        {"c:aux", true, true},
                        {"src/com\xFD.pas", true, true},
                        {"nul\\x", true, true},
                        {"a:b:c", false, true},
                        {"what?", false, true},
                        {"dir\\", false, true},
                        {"c:dout", false, false},
                        {"", false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(NamesADevice(c.name), c.device) << c.name;
    EXPECT_EQ(IsForbiddenOutputName(c.name), c.forbidden) << c.name;
  }
}

}  // namespace
