/*
 * Tests the command line parser, the help and version texts and the default number of jobs, all
 * through the functions of the header and without touching a file. Two tables hold most of the
 * cases: one for the plain options, with their refusals and exact complaints, one for the options
 * about standard input and output. Each row is parsed into fresh options and compared field by
 * field, with its arguments printed on a failure. The remaining tests cover --html, the options
 * that need no path, and the job default.
 */
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table, filled by position, so a new field needs a value in the same place of each
// row. In a refused row only accepted and complaint are compared; the other columns merely fill
// the space.
struct OptionCase {
  std::vector<std::string> arguments;
  bool accepted;
  std::vector<std::string> paths;
  std::string outputFolder;
  BalanceSwitches checks;
  bool utf8;
  // 0 when neither -j nor --jobs is given, as the parser leaves the default to be chosen later.
  int jobs;
  bool quiet;
  std::string complaint;
};

// Also what a row without --checks expects, since BatchOptions starts with all three on.
constexpr BalanceSwitches kAll = {true, true, true};
constexpr BalanceSwitches kNone = {false, false, false};

TEST(BatchOptionsTest, ReadsEachOptionAndRefusesWhatIsNone) {
  // The rows with "out" give one folder in the four spellings: next argument or attached, short or
  // long. "-qj2" puts a flag and a valued option in one argument, and after "--" even "-q" and
  // "-o" are paths.
  const OptionCase cases[] = {
      {{"a.pas"}, true, {"a.pas"}, "", kAll, false, 0, false, ""},
      {{"a.pas", "src", "b.pp"}, true, {"a.pas", "src", "b.pp"}, "", kAll, false, 0, false, ""},
      {{"-o", "out", "src"}, true, {"src"}, "out", kAll, false, 0, false, ""},
      {{"-oout", "src"}, true, {"src"}, "out", kAll, false, 0, false, ""},
      {{"--output=out", "src"}, true, {"src"}, "out", kAll, false, 0, false, ""},
      {{"--output", "out", "src"}, true, {"src"}, "out", kAll, false, 0, false, ""},
      {{"--checks=none", "a"}, true, {"a"}, "", kNone, false, 0, false, ""},
      {{"--checks=all", "a"}, true, {"a"}, "", kAll, false, 0, false, ""},
      {{"--checks=parentheses", "a"}, true, {"a"}, "", {true, false, false}, false, 0, false, ""},
      {{"--checks=single,double", "a"}, true, {"a"}, "", {false, true, true}, false, 0, false, ""},
      {{"--utf8", "a"}, true, {"a"}, "", kAll, true, 0, false, ""},
      {{"-j", "3", "a"}, true, {"a"}, "", kAll, false, 3, false, ""},
      {{"-j8", "a"}, true, {"a"}, "", kAll, false, 8, false, ""},
      {{"--jobs=2", "a"}, true, {"a"}, "", kAll, false, 2, false, ""},
      {{"-q", "a"}, true, {"a"}, "", kAll, false, 0, true, ""},
      {{"--quiet", "a"}, true, {"a"}, "", kAll, false, 0, true, ""},
      {{"-qj2", "a"}, true, {"a"}, "", kAll, false, 2, true, ""},
      {{"--", "-q", "-o"}, true, {"-q", "-o"}, "", kAll, false, 0, false, ""},
      {{}, false, {}, "", kAll, false, 0, false, "no source or folder given"},
      {{"-q"}, false, {}, "", kAll, false, 0, true, "no source or folder given"},
      {{"--bad", "a"}, false, {}, "", kAll, false, 0, false, "unknown option '--bad'"},
      {{"-x", "a"}, false, {}, "", kAll, false, 0, false, "unknown option '-x'"},
      {{"--checks=some", "a"},
       false,
       {},
       "",
       kAll,
       false,
       0,
       false,
       "bad list of checks 'some' (all, none, or parentheses,single,double)"},
      {{"-j", "0", "a"}, false, {}, "", kAll, false, 0, false, "bad number of jobs '0'"},
      {{"--jobs=x", "a"}, false, {}, "", kAll, false, 0, false, "bad number of jobs 'x'"},
      {{"a", "-o"}, false, {"a"}, "", kAll, false, 0, false, "option '-o' needs a value"},
      {{"--output=", "a"},
       false,
       {},
       "",
       kAll,
       false,
       0,
       false,
       "option '--output' needs a folder"},
      {{"--utf8=yes", "a"}, false, {}, "", kAll, false, 0, false, "option '--utf8' takes no value"},
  };
  for (const OptionCase& c : cases) {
    // Fresh for each row: the parser appends to paths and clears neither object, so a shared one
    // would carry the paths and complaint of one row into the next.
    BatchOptions options;
    std::string complaint;
    const std::string shown = testing::PrintToString(c.arguments);
    ASSERT_EQ(ParseBatchOptions(c.arguments, options, complaint), c.accepted) << shown;
    // Compared before refused rows are left, so an accepted row also proves that its complaint
    // stayed empty.
    EXPECT_EQ(complaint, c.complaint) << shown;
    if (!c.accepted) continue;
    EXPECT_EQ(options.paths, c.paths) << shown;
    EXPECT_EQ(options.outputFolder, c.outputFolder) << shown;
    EXPECT_EQ(options.checks.parenthesis, c.checks.parenthesis) << shown;
    EXPECT_EQ(options.checks.singleCommas, c.checks.singleCommas) << shown;
    EXPECT_EQ(options.checks.doubleCommas, c.checks.doubleCommas) << shown;
    EXPECT_EQ(options.utf8Graphics, c.utf8) << shown;
    EXPECT_EQ(options.jobs, c.jobs) << shown;
    EXPECT_EQ(options.quiet, c.quiet) << shown;
  }
}

// --check, --stdout, --stdin-name and "-", as read; what they refuse is a
// whole-program test (the usage shown, status 2).
TEST(BatchOptionsTest, ReadsTheStreamsOptions) {
  // Holds the fields that the first table does not look at. The rows are all accepted ones, hence
  // no column for a complaint.
  struct Case {
    std::vector<std::string> arguments;
    bool check;
    StandardOutputFile file;
    bool checksGiven;
    std::string standardInputName;  // "" when not named
    std::vector<std::string> paths;
  };
  using F = StandardOutputFile;
  // checksGiven is true for --checks=all as well, though the switches then equal the default. The
  // last row shows that "-" after "--" still satisfies --check as standard input.
  const Case cases[] = {
      {{"src"}, false, F::kNone, false, "", {"src"}},
      {{"--check", "src", "b.pas"}, true, F::kNone, false, "", {"src", "b.pas"}},
      {{"--check", "-", "src"}, true, F::kNone, false, "", {"-", "src"}},
      {{"--stdout=gra", "a.pas"}, false, F::kGraphics, false, "", {"a.pas"}},
      {{"--stdout", "exp", "-"}, false, F::kExpanded, false, "", {"-"}},
      {{"--stdout=str", "--checks=all", "-"}, false, F::kStripped, true, "", {"-"}},
      {{"--checks=none", "--check", "a"}, true, F::kNone, true, "", {"a"}},
      {{"--stdin-name=src/x.GRA", "--stdout=exp", "-"},
       false,
       F::kExpanded,
       false,
       "src/x.GRA",
       {"-"}},
      {{"--stdin-name", "b c.pas", "--check", "-"}, true, F::kNone, false, "b c.pas", {"-"}},
      {{"--check", "--", "-"}, true, F::kNone, false, "", {"-"}},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    std::string complaint;
    const std::string shown = testing::PrintToString(c.arguments);
    ASSERT_TRUE(ParseBatchOptions(c.arguments, options, complaint)) << shown << ": " << complaint;
    EXPECT_EQ(options.check, c.check) << shown;
    EXPECT_EQ(options.standardOutput, c.file) << shown;
    EXPECT_EQ(options.checksGiven, c.checksGiven) << shown;
    // An empty name in the table can stand for "not named" because the parser refuses an empty
    // --stdin-name.
    EXPECT_EQ(options.standardInputNamed, !c.standardInputName.empty()) << shown;
    EXPECT_EQ(options.standardInputName, c.standardInputName) << shown;
    EXPECT_EQ(options.paths, c.paths) << shown;
  }
}

TEST(BatchOptionsTest, HtmlAsksForThePagesAndTakesNoValue) {
  BatchOptions options;
  std::string complaint;
  EXPECT_FALSE(options.html);
  ASSERT_TRUE(ParseBatchOptions({"--html", "-o", "out", "src"}, options, complaint));
  EXPECT_TRUE(options.html);
  EXPECT_EQ(options.paths, std::vector<std::string>{"src"});
  // A second object, so that the html flag and the path of the accepted line do not reach the
  // refused one. The complaint can be shared, as an accepted line leaves it empty.
  BatchOptions valued;
  EXPECT_FALSE(ParseBatchOptions({"--html=yes", "a"}, valued, complaint));
  EXPECT_EQ(complaint, "option '--html' takes no value");
  EXPECT_NE(BatchUsage(true, 4).find("--html"), std::string::npos);
}

TEST(BatchOptionsTest, HelpAndVersionNeedNoPath) {
  for (const char* option : {"--help", "-h", "--version"}) {
    BatchOptions options;
    std::string complaint;
    EXPECT_TRUE(ParseBatchOptions({option}, options, complaint)) << option;
    // Either flag will do: the point is that the line is accepted without a path, which would
    // otherwise end in "no source or folder given".
    EXPECT_TRUE(options.help || options.version) << option;
  }
  // The cap of 4 passed here must come back in the text as "by default 4", the last string looked
  // for.
  const std::string help = BatchUsage(true, 4);
  for (const char* option :
       {"--output=DIR", "--checks=LIST", "--check", "--stdout=FILE", "--stdin-name=NAME", "--utf8",
        "--jobs=N", "--quiet", "--help", "--version", "by default 4"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // version number free to change.
  EXPECT_EQ(BatchVersion().rfind("ventrix-batch ", 0), 0u);
}

TEST(BatchOptionsTest, DefaultJobsAreTheCapBeyondASingleProcessor) {
  // A single processor gives one job whatever the cap is.
  EXPECT_EQ(DefaultBatchJobs(1, 4), 1);
  EXPECT_EQ(DefaultBatchJobs(2, 4), 4);
  // The count does not grow with the processors: 2 and 15 both give the cap of 4.
  EXPECT_EQ(DefaultBatchJobs(15, 4), 4);
  // A count of 0 falls under the same test as 1, so it gives one job and not the cap.
  EXPECT_EQ(DefaultBatchJobs(0, 4), 1);
}

}  // namespace
