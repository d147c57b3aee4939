/*
 * Checks the closing screen in both of its forms. The fixture's tests draw into the screen cells
 * without a terminal and read the rows back, while the redirected tests catch the exact text
 * through a pipe. The cases centre on the row limits: where the text ends, how many findings fit
 * below it, and that the status message in row 23 survives.
 */
#include "console/closing_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/screen_frame.h"
#include "platform/console_output.h"
#include "platform/screen.h"
#include "tests/system_testutil.h"

namespace {

// Trailing blanks are dropped, so an untouched row compares equal to an empty string.
std::string Row(int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(CellAt(row, c).character);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What `print` writes to standard output while it is redirected to a pipe.
std::string PrintedRedirected(const std::function<void()>& print) {
  int fds[2];
  if (!OpenTestPipe(fds)) return "(no pipe)";
  AttachScreenTerminal(-1);
  // The console now counts as redirected and writes to the pipe's writing end.
  SetConsoleOutput(false, fds[1]);
  print();
  // Flushed before the read, so that text still held back is in the pipe by then.
  ConsoleFlush();
  std::string received = WithLineFeeds(ReadWaitingBytes(fds[0]));
  // The console lets go of the pipe before its ends are closed.
  ResetConsoleOutput();
  close(fds[0]);
  close(fds[1]);
  return received;
}

// Gives each test a console that counts as a screen but has no terminal behind it, with a status
// message already in row 23, so that the tests can tell whether it was drawn over.
class ClosingSummaryTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    SetConsoleOutput(true, -1);
    ShowStatus("Writing stripped file");
  }
  // The output setting is shared by the whole process, so it is put back for the tests that
  // follow.
  void TearDown() override { ResetConsoleOutput(); }
};

TEST_F(ClosingSummaryTest, NineLinesOnRows2To10WithTheNamesAndTheCursorAtRow23) {
  ShowClosingSummary("PROG.PAS", "OUT.STR", "OUT.EXP", "OUT.GRA");
  // The tab at the start of each line moves to column 8, which leaves eight blank cells.
  const std::string tab(8, ' ');
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), tab + "PROG.PAS is the original untouched file. OUT.EXP is possibly a");
  EXPECT_EQ(Row(3), tab + "better looking version of that file. OUT.STR has all leading");
  EXPECT_EQ(Row(4), tab + "spaces stripped to take up less room on the disk.");
  EXPECT_EQ(Row(5), tab + "OUT.GRA is the file to debug/alter. After editing load this");
  EXPECT_EQ(Row(6), tab + "altered file into VENTRIX as the primary file using some other");
  EXPECT_EQ(Row(7), tab + "name as secondary. VENTRIX automatically produces files");
  EXPECT_EQ(Row(8), tab + "acceptable to the compiler. You have a chance to overwrite");
  EXPECT_EQ(Row(9), tab + "your original source file PROG.PAS when using OUT.GRA as the");
  EXPECT_EQ(Row(10), tab + "source file.");
  // Nothing may be left between the text and the status row, since the findings are drawn there.
  for (int row = 11; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
  // The last status message stays; the cursor ends at the start of its row.
  EXPECT_EQ(Row(23), std::string(50, ' ') + "Writing stripped file");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ClosingSummaryTest, ALongNameWrapsAndPushesTheFollowingLinesDown) {
  // 60 characters are enough to make both lines that name the source wrap at column 80.
  const std::string longName(60, 'N');
  ShowClosingSummary(longName, "OUT.STR", "OUT.EXP", "OUT.GRA");
  // Row 2 holds 8 + 60 + 12 characters, the rest of the first line wraps.
  EXPECT_EQ(Row(2), std::string(8, ' ') + longName + " is the orig");
  EXPECT_EQ(Row(3), "inal untouched file. OUT.EXP is possibly a");
  EXPECT_EQ(Row(4),
            std::string(8, ' ') + "better looking version of that file. OUT.STR has all leading");
  // Line 8 names the source again and wraps too.
  EXPECT_EQ(Row(11), std::string(14, 'N') + " when using OUT.GRA as the");
  EXPECT_EQ(Row(12), std::string(8, ' ') + "source file.");
  EXPECT_EQ(Row(13), "");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 0);
}

// The second case, with four empty names, shows that the text around them stays as it is, down to
// the two blanks left where a name would stand.
TEST(RedirectedClosingSummaryTest, TheTextGoesToTheFileExactlyAndEmptyNamesLeaveNothing) {
  struct Case {
    const char *source, *stripped, *expanded, *graphics;
    std::string expected;
  };
  const Case cases[] = {
      {"PROG.PAS", "OUT.STR", "OUT.EXP", "OUT.GRA",
       "\n\tPROG.PAS is the original untouched file. OUT.EXP is possibly a\n"
       "\tbetter looking version of that file. OUT.STR has all leading\n"
       "\tspaces stripped to take up less room on the disk.\n"
       "\tOUT.GRA is the file to debug/alter. After editing load this\n"
       "\taltered file into VENTRIX as the primary file using some other\n"
       "\tname as secondary. VENTRIX automatically produces files\n"
       "\tacceptable to the compiler. You have a chance to overwrite\n"
       "\tyour original source file PROG.PAS when using OUT.GRA as the\n"
       "\tsource file.\n\n"},
      {"", "", "", "",
       "\n\t is the original untouched file.  is possibly a\n"
       "\tbetter looking version of that file.  has all leading\n"
       "\tspaces stripped to take up less room on the disk.\n"
       "\t is the file to debug/alter. After editing load this\n"
       "\taltered file into VENTRIX as the primary file using some other\n"
       "\tname as secondary. VENTRIX automatically produces files\n"
       "\tacceptable to the compiler. You have a chance to overwrite\n"
       "\tyour original source file  when using  as the\n"
       "\tsource file.\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintedRedirected(
                  [&c] { ShowClosingSummary(c.source, c.stripped, c.expanded, c.graphics); }),
              c.expected);
    // The cursor is parked at row 23 in the redirected form as well.
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CursorColumn(), 0);
  }
}

// Double quotes on lines 1 to count.
std::vector<BalanceFinding> Findings(int64_t count) {
  // The column is left at its default, as the messages on this screen do not show it.
  std::vector<BalanceFinding> findings;
  for (int64_t line = 1; line <= count; ++line)
    findings.push_back({line, BalanceKind::kDoubleCommas});
  return findings;
}

// A message as a screen row holds it, moved in to column 8.
std::string Shown(const std::string& message) { return std::string(8, ' ') + message; }

// From row 12 to row 21 there are ten rows. Ten findings fill them; with eleven the last row goes
// to the count, so nine are listed and two are left over. With 123456 findings, nine are listed
// too and 123447 counted.
TEST_F(ClosingSummaryTest, UpToTenFindingsBelowTheSummaryThenTheCount) {
  const struct {
    int64_t count;
    int listed;            // findings on the screen
    const char* moreLine;  // the last row, when they do not all fit
  } cases[] = {
      {1, 1, nullptr},
      {10, 10, nullptr},
      {11, 9, "... and 2 more"},
      {123456, 9, "... and 123447 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The cases share one screen, so the rows of the case before have to go, and the status
    // message is then drawn again.
    ClearScreen();
    ShowStatus("Writing stripped file");
    const int rowBelow = ShowClosingSummary("PROG.PAS", "OUT.STR", "OUT.EXP", "OUT.GRA");
    EXPECT_EQ(rowBelow, 12);
    ShowBalanceFindings(Findings(c.count), rowBelow);
    EXPECT_EQ(Row(10), Shown("source file."));
    EXPECT_EQ(Row(11), "");
    for (int i = 0; i < c.listed; ++i)
      EXPECT_EQ(Row(12 + i),
                Shown("Error with double inverted commas on line " + std::to_string(i + 1)));
    int next = 12 + c.listed;
    if (c.moreLine != nullptr) {
      EXPECT_EQ(Row(next), Shown(c.moreLine));
      ++next;
    }
    // Starts at the first row after the findings and the count, so a finding too many or a row
    // left behind would show.
    for (int row = next; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), std::string(50, ' ') + "Writing stripped file");
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CursorColumn(), 0);
  }
}

TEST_F(ClosingSummaryTest, AWrappedSummaryKeepsItsRowsAndTheFindingsStopAtRow21) {
  // Both lines that name the source wrap, so the summary ends a row lower
  // each time: its text takes rows 2 to 12, and the findings rows 14 to 21.
  const std::string longName(60, 'N');
  // The first line takes rows 2 and 3 and the eighth rows 10 and 11. The text therefore ends in
  // row 12, row 13 stays empty, and 14 is returned.
  const int rowBelow = ShowClosingSummary(longName, "OUT.STR", "OUT.EXP", "OUT.GRA");
  EXPECT_EQ(rowBelow, 14);
  ShowBalanceFindings(Findings(12), rowBelow);
  EXPECT_EQ(Row(12), Shown("source file."));
  EXPECT_EQ(Row(13), "");
  // Rows 14 to 21 are eight: seven findings and the count of the other five.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Row(14 + i),
              Shown("Error with double inverted commas on line " + std::to_string(i + 1)));
  EXPECT_EQ(Row(21), Shown("... and 5 more"));
  EXPECT_EQ(Row(22), "");
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ClosingSummaryTest, NoRowLeftShowsNothingAndNoFindingShowsNothing) {
  // Row 22 is already past the last finding row, so not even the count line is drawn.
  ShowBalanceFindings(Findings(3), 22);
  // Without findings the call returns before it touches the screen; the cursor checked below was
  // parked by the call before.
  ShowBalanceFindings({}, 12);
  for (int row = 0; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
  EXPECT_EQ(CursorRow(), 23);
  EXPECT_EQ(CursorColumn(), 0);
}

// The count of "private stack full" messages stands below the findings, or
// where they would begin; without a message, nothing.
TEST_F(ClosingSummaryTest, TheStackFullCountStandsBelowTheFindings) {
  // The count follows the findings: none puts it in row 12, three in row 15, ten in row 22. Eleven
  // also give row 22, because nine findings and the "more" line fill the same ten rows.
  const struct {
    int64_t findings;
    int64_t messages;
    int row;  // of the count line; 0 for none
  } cases[] = {
      {0, 7, 12}, {3, 1, 15}, {10, 2, 22}, {11, 123456789, 22}, {0, 0, 0}, {4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.findings) + " findings, " + std::to_string(c.messages));
    ClearScreen();
    ShowStatus("Writing stripped file");
    const int rowBelow = ShowClosingSummary("PROG.PAS", "OUT.STR", "OUT.EXP", "OUT.GRA");
    // The row returned by the findings goes straight into the count, which is how the two stay
    // below one another.
    ShowStackFullCount(c.messages, ShowBalanceFindings(Findings(c.findings), rowBelow));
    // Skips the rows the findings use, at most ten, and checks that the count stands in its row
    // and nowhere else.
    for (int row = 12 + static_cast<int>(std::min<int64_t>(c.findings, 10)); row <= 22; ++row)
      EXPECT_EQ(Row(row), row == c.row ? Shown("private stack full (" + std::to_string(c.messages) +
                                               " times)")
                                       : "")
          << row;
    EXPECT_EQ(CursorRow(), 23);
    EXPECT_EQ(CursorColumn(), 0);
  }
  // A summary that wrapped far down still leaves the count above the status.
  ClearScreen();
  // With no findings the start row 30 is returned unchanged, and the count brings it back to row
  // 22.
  ShowStackFullCount(5, ShowBalanceFindings({}, 30));
  EXPECT_EQ(Row(22), Shown("private stack full (5 times)"));
}

// Redirected, the call returns before it writes anything, even with a count above 0.
TEST(RedirectedClosingSummaryTest, TheStackFullCountIsNotRepeated) {
  EXPECT_EQ(PrintedRedirected([] { ShowStackFullCount(3, 12); }), "");
}

TEST(RedirectedClosingSummaryTest, EveryFindingFollowsTheTextOnALineOfItsOwnWithoutCap) {
  std::vector<BalanceFinding> findings = Findings(11);
  // A line number above 32 bits has to be printed whole here too.
  findings.push_back({5000000000, BalanceKind::kParenthesis});
  findings.insert(findings.begin(), {1, BalanceKind::kSingleCommas});
  std::string expected = "Error with single inverted commas on line 1\n";
  for (int line = 1; line <= 11; ++line)
    expected += "Error with double inverted commas on line " + std::to_string(line) + "\n";
  expected += "Error with parenthesis on line 5000000000\n";
  auto summary = [] { return ShowClosingSummary("PROG.PAS", "OUT.STR", "OUT.EXP", "OUT.GRA"); };
  // The summary runs first, as the argument that gives the start row. Its text alone, caught the
  // same way, is the expected beginning, so this test does not repeat the wording.
  EXPECT_EQ(PrintedRedirected([&] { ShowBalanceFindings(findings, summary()); }),
            PrintedRedirected(summary) + expected);
}

}  // namespace
