/*
 * Checks a line that fits, one whose name is cut, and the clearing line.
 */
#include "batch/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLineTest, CountsBytesAndTheCurrentFileInOneWidth) {
  ProgressCounts counts;
  counts.done = 12;
  counts.found = 3700;
  // 3250586 bytes: with 52428 added and divided by 104857 this gives 31 tenths, "3.1".
  counts.bytesDone = 3 * 1048576 + 104858;
  counts.bytesFound = 83 * 1048576;
  counts.current = "src/lcl/forms.pp";
  EXPECT_EQ(ProgressLine(counts, 60),
            "\r12/3700 files, 3.1 of 83.0 MB, src/lcl/forms.pp" + std::string(13, ' '));
  counts.current = "a/very/long/path/to/somewhere/deep/in/the/tree/unit.pas";
  // The counts and commas take 31 columns; the other 19 hold "..." and the name's last 16
  // characters.
  const std::string cut = ProgressLine(counts, 50);
  EXPECT_EQ(cut.size(), 51u);
  EXPECT_EQ(cut.substr(cut.size() - 12), "ree/unit.pas");
  EXPECT_NE(cut.find(", ..."), std::string::npos);
  EXPECT_EQ(ClearedProgressLine(5), "\r     \r");
}

}  // namespace
