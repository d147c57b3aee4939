/*
 * Pins the Windows set as one string, so its order counts too.
 */
#include <gtest/gtest.h>

#include "platform/path_names.h"

namespace {

TEST(PathNamesWindowsTest, BackslashAndDriveColonSeparate) { EXPECT_EQ(PathSeparators(), "\\/:"); }

}  // namespace
