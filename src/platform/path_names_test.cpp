/*
 * Checks what holds on both systems: '/' splits a path, '.' does not.
 */
#include "platform/path_names.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNamesTest, TheSlashSeparatesEverywhere) {
  EXPECT_NE(PathSeparators().find('/'), std::string_view::npos);
  EXPECT_EQ(PathSeparators().find('.'), std::string_view::npos);
}

}  // namespace
