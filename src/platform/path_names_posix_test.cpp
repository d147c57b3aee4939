/*
 * Pins the exact POSIX set: adding a backslash or colon fails here.
 */
#include <gtest/gtest.h>

#include "platform/path_names.h"

namespace {

TEST(PathNamesPosixTest, OnlyTheSlashSeparates) { EXPECT_EQ(PathSeparators(), "/"); }

}  // namespace
