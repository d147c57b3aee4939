#include "batch/finding_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/system_testutil.h"

namespace {

TEST(FindingLinesTest, GiveTheCompilersMessageForm) {
  EXPECT_EQ(FindingLine("src/a.pas", {12, BalanceKind::kSingleCommas, 7}),
            "src/a.pas(12,7) Warning: Error with single inverted commas\n");
  EXPECT_EQ(FindingLine("a.pp", {1, BalanceKind::kDoubleCommas, 3}),
            "a.pp(1,3) Warning: Error with double inverted commas\n");
  EXPECT_EQ(FindingLine("a.pp", {5000000000, BalanceKind::kParenthesis, 1}),
            "a.pp(5000000000,1) Warning: Error with parenthesis\n");
  EXPECT_EQ(StackFullLine("deep.pas", 3), "deep.pas(1,1) Warning: private stack full (3 times)\n");
  EXPECT_EQ(FailureLine("src/gone.pas", "Cannot open file src/gone.pas"),
            "src/gone.pas: Cannot open file\n");
  EXPECT_EQ(FailureLine("a.pas", "Cannot access file out/A.PAS.GRA"),
            "a.pas: Cannot access file out/A.PAS.GRA\n");
  EXPECT_EQ(FailureLine("a.pas", "Out of string space."), "a.pas: Out of string space.\n");
}

TEST(FindingLinesTest, ColumnsAreThoseOfThePhysicalLines) {
  const std::filesystem::path folder = MakeScratchFolder("findings");
  const std::string name = (folder / "a.pas").string();
  std::ofstream(name, std::ios::binary) << "begin\r\n    x := (1;\r\n\r\n\f  s := 'a\n"
                                        << std::string(3000000, ' ') << "f(\n";
  std::vector<BalanceFinding> findings = {{2, BalanceKind::kParenthesis, 6},
                                          {4, BalanceKind::kSingleCommas, 8},
                                          {5, BalanceKind::kParenthesis, 2}};
  PlaceFindingColumns(name, false, findings);
  EXPECT_EQ(findings[0].column, 10);
  EXPECT_EQ(findings[1].column, 9);
  EXPECT_EQ(findings[2].column, 3000002);
  std::filesystem::remove_all(folder);
}

}  // namespace
