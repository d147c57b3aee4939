// The test command's closing line (scripts/tally.sh, sourced by
// scripts/run-tests.sh): "N passed, N failed" adds up the tests of every step,
// the run goes on past a failure and ends with status 1 after it, and a run
// stopped outside the tally still closes with the line. ctest's JUnit file
// comes from a real ctest run; GoogleTest's summary lines are written as the
// Windows test program writes them under wine, with CR LF.
#include <gtest/gtest.h>

#include <string>

#include "tests/program_runner_testutil.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The last line of the output, without its line feed.
std::string LastLine(const std::string& output) {
  std::string text = output;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Runs the steps in bash with the tally sourced and closing the run, as the
// test command does, in dir; its standard error comes before the closing line.
ShellRun RunTally(const std::string& dir, const std::string& steps) {
  return RunShell("cd " + Quoted(dir) + " && bash -c " +
                  Quoted("set -euo pipefail\nsource " VENTRIX_SOURCE_DIR
                         "/scripts/tally.sh\ntrap close_tally EXIT\n" +
                         steps));
}

struct TallyCase {
  const char* what;
  const char* steps;
  const char* closing;
  int status;
};

// The GoogleTest logs: all passed; some failed and skipped; a crash after the
// first test.
constexpr char kLogs[] =
    "printf '[==========] 5 tests from 2 test suites ran. (9 ms total)\\r\\n"
    "[  PASSED  ] 5 tests.\\r\\n' > passing.log\n"
    "printf '[  PASSED  ] 7 tests.\\r\\n[  SKIPPED ] 1 test, listed below:\\r\\n"
    "[  SKIPPED ] A.B\\r\\n[  FAILED  ] 2 tests, listed below:\\r\\n"
    "[  FAILED  ] A.C\\r\\n[  FAILED  ] A.D\\r\\n\\r\\n 2 FAILED TESTS\\r\\n' > failing.log\n"
    "printf '[ RUN      ] A.B\\r\\n[       OK ] A.B (0 ms)\\r\\n[ RUN      ] A.C\\r\\n' "
    "> crashed.log\n";

const TallyCase kCases[] = {
    {"steps that pass, one each", "check one true\ncheck two true\n", "2 passed, 0 failed", 0},
    {"a failing step, and the run goes on past it", "check one false\ncheck two true\n",
     "1 passed, 1 failed", 1},
    {"every test of a GoogleTest program", "count_gtest_log passing.log wine 0\n",
     "5 passed, 0 failed", 0},
    {"its failures and skips", "count_gtest_log failing.log wine 1\n",
     "7 passed, 2 failed, 1 skipped", 1},
    {"a GoogleTest program that crashed counts as one failure",
     "count_gtest_log crashed.log wine 134\n", "0 passed, 1 failed", 1},
    {"a GoogleTest program that wrote nothing", "count_gtest_log missing.log wine 0\n",
     "0 passed, 1 failed", 1},
    {"a ctest run that wrote no results", "count_junit missing.xml ctest 8\n", "0 passed, 1 failed",
     1},
    {"a run stopped outside the tally still closes", "check one true\nfalse\ncheck two true\n",
     "1 passed, 1 failed", 1},
    {"the steps added up", "check one true\ncount_gtest_log failing.log wine 1\ncheck two true\n",
     "9 passed, 2 failed, 1 skipped", 1},
};

TEST(TestTallyTest, ClosingLineAddsUpEveryStep) {
  const std::string dir = MakeScratchDirectory();
  ASSERT_EQ(RunShell("cd " + Quoted(dir) + " && " + kLogs).status, 0);
  for (const TallyCase& row : kCases) {
    ShellRun run = RunTally(dir, row.steps);
    EXPECT_EQ(LastLine(run.output), row.closing) << row.what << ":\n" << run.output;
    EXPECT_EQ(run.status, row.status) << row.what;
  }
}

// A real ctest run of passing, failing, skipped, disabled and missing tests:
// the missing program counts as a failure, not as a skip.
TEST(TestTallyTest, CountsEachTestOfACtestRunFromItsJUnitFile) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/CMakeLists.txt",
                 "cmake_minimum_required(VERSION 3.16)\n"
                 "project(tally NONE)\n"
                 "enable_testing()\n"
                 "add_test(NAME pass1 COMMAND true)\n"
                 "add_test(NAME pass2 COMMAND true)\n"
                 "add_test(NAME fail COMMAND false)\n"
                 "add_test(NAME skip COMMAND sh -c \"echo '[  SKIPPED ] 1 test'\")\n"
                 "set_tests_properties(skip PROPERTIES SKIP_REGULAR_EXPRESSION "
                 "\"\\\\[  SKIPPED \\\\]\")\n"
                 "add_test(NAME off COMMAND true)\n"
                 "set_tests_properties(off PROPERTIES DISABLED TRUE)\n"
                 "add_test(NAME gone COMMAND " +
                     dir + "/no-such-program)\n");
  const std::string cmake = VENTRIX_CMAKE;
  const std::string ctest = cmake.substr(0, cmake.rfind('/') + 1) + "ctest";
  ShellRun configure = RunShell("'" + cmake + "' -S " + Quoted(dir) + " -B " + Quoted(dir + "/b"));
  ASSERT_EQ(configure.status, 0) << configure.output;
  ShellRun run = RunTally(dir, "status=0\n'" + ctest + "' --test-dir b --output-junit " + dir +
                                   "/junit.xml >/dev/null || status=$?\n"
                                   "count_junit junit.xml ctest \"$status\"\n");
  EXPECT_EQ(LastLine(run.output), "2 passed, 2 failed, 2 skipped") << run.output;
  EXPECT_EQ(run.status, 1);
  // With the failing and missing tests gone, the run passes.
  WriteWholeFile(dir + "/CMakeLists.txt",
                 "cmake_minimum_required(VERSION 3.16)\n"
                 "project(tally NONE)\n"
                 "enable_testing()\n"
                 "add_test(NAME pass1 COMMAND true)\n");
  ASSERT_EQ(RunShell("'" + cmake + "' -S " + Quoted(dir) + " -B " + Quoted(dir + "/b")).status, 0);
  run = RunTally(dir, "status=0\n'" + ctest + "' --test-dir b --output-junit " + dir +
                          "/junit.xml >/dev/null || status=$?\n"
                          "count_junit junit.xml ctest \"$status\"\n");
  EXPECT_EQ(LastLine(run.output), "1 passed, 0 failed") << run.output;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
