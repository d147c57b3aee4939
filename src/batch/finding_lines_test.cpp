/*
 * Compares the printed lines with literal text, final line feed included, and a sorted list with
 * the whole list expected; the tests share no state and open no files, so the paths in them need
 * not exist.
 */
#include "batch/finding_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindingLinesTest, GiveTheCompilersMessageForm) {
  // The initializer runs line, kind, column, so 12 and 7 print as (12,7).
  EXPECT_EQ(FindingLine("src/a.pas", {12, BalanceKind::kSingleCommas, 7}),
            "src/a.pas(12,7) Warning: Error with single inverted commas\n");
  EXPECT_EQ(FindingLine("a.pp", {1, BalanceKind::kDoubleCommas, 3}),
            "a.pp(1,3) Warning: Error with double inverted commas\n");
  // 5000000000 is above 4294967295, so a line number cut to 32 bits on its way to the text fails
  // here.
  EXPECT_EQ(FindingLine("a.pp", {5000000000, BalanceKind::kParenthesis, 1}),
            "a.pp(5000000000,1) Warning: Error with parenthesis\n");
  EXPECT_EQ(StackFullLine("deep.pas", 3), "deep.pas(1,1) Warning: private stack full (3 times)\n");
  EXPECT_EQ(FailureLine("src/gone.pas", "Cannot open file src/gone.pas"),
            "src/gone.pas: Cannot open file\n");
  // This name differs from the path in front, so it stays; the case above drops its name because
  // the two are equal.
  EXPECT_EQ(FailureLine("a.pas", "Cannot access file out/A.PAS.GRA"),
            "a.pas: Cannot access file out/A.PAS.GRA\n");
  EXPECT_EQ(FailureLine("a.pas", "Out of string space."), "a.pas: Out of string space.\n");
}

// By line, then by column, whatever the kind; those at one place keep the
// order they came in.
TEST(FindingLinesTest, PutInEditorOrderSortsALinesFindingsByColumn) {
  using K = BalanceKind;
  // The two findings at (4,2) catch a sort that isn't stable, and column 0 must come before column
  // 1.
  std::vector<BalanceFinding> findings = {{3, K::kSingleCommas, 11}, {3, K::kDoubleCommas, 12},
                                          {3, K::kParenthesis, 10},  {4, K::kSingleCommas, 2},
                                          {4, K::kParenthesis, 2},   {10, K::kParenthesis, 1},
                                          {10, K::kDoubleCommas, 0}};
  PutInEditorOrder(findings);
  EXPECT_EQ(findings, (std::vector<BalanceFinding>{{3, K::kParenthesis, 10},
                                                   {3, K::kSingleCommas, 11},
                                                   {3, K::kDoubleCommas, 12},
                                                   {4, K::kSingleCommas, 2},
                                                   {4, K::kParenthesis, 2},
                                                   {10, K::kDoubleCommas, 0},
                                                   {10, K::kParenthesis, 1}}));
}

}  // namespace
