// A real terminal session: tmux runs ventrix in an 80 by 25 pane, send-keys
// types, capture-pane reads the screen back.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "run/program_runner_testutil.h"

namespace {

using testing::HasSubstr;

// Returns what the command printed. The exit status is dropped and a failed popen also gives "",
// so callers can judge only by the text.
std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// A line feed ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b", with no
// empty line at the end. Row numbers in the tests count from zero in this list.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// One private tmux server, ended by the destructor even when a failed ASSERT leaves the test
// early. Pass it by reference: a copy's destructor would kill the server still in use.
struct TmuxSession {
  std::string socket;
  std::string Tmux(const std::string& args) const {
    // Errors are folded into the output, so a tmux failure shows up in the screen text that the
    // assertions print.
    return Shell("tmux -L " + socket + " " + args + " 2>&1");
  }
  // The string passes through a shell first. A part in single quotes reaches tmux as one argument
  // and is typed with its blanks; a bare word such as Enter is a key name.
  void Keys(const std::string& keys) const { Tmux("send-keys -t s " + keys); }
  std::string Screen(bool escapes = false) const {
    return Tmux(std::string("capture-pane -p -N -t s") + (escapes ? " -e" : ""));
  }
  // Waits until the screen shows the text; false after about ten seconds.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  ~TmuxSession() { Tmux("kill-server"); }
};

// An 80 by 25 pane running a plain shell in dir.
void StartPane(const TmuxSession& tmux, const std::string& dir) {
  // The empty configuration and the fixed prompt keep the user's own settings out of the pane.
  tmux.Tmux("-f /dev/null new-session -d -s s -x 80 -y 25 -c " + dir + " \"env PS1='$ ' sh\"");
  // The status line would take one of the 25 rows.
  tmux.Tmux("set-option -t s status off");
}

// Waits until the shell has written the file; its contents, or "" after about
// ten seconds.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::string contents = ReadWholeFile(path);
    // The shell creates the file before the command writes to it, so an empty file counts as not
    // ready yet.
    if (!contents.empty()) return contents;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void ExpectTerminalInNormalMode(const TmuxSession& tmux, const std::string& dir) {
  tmux.Keys("'stty -a > stty.txt' Enter");
  std::string stty = WaitForFile(dir + "/stty.txt");
  // stty puts a minus before a mode that is off. Asking for a blank or the start before the word
  // keeps "-echo" from matching.
  EXPECT_THAT(stty, testing::ContainsRegex("(^| )echo( |$)"));
  EXPECT_THAT(stty, testing::ContainsRegex("(^| )icanon( |$)"));
}

TEST(TerminalSessionTest, FormSummaryAndTerminalGivenBack) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  // The process id in the socket name keeps test processes running side by side on separate
  // servers.
  TmuxSession tmux{"ventrix-test-" + std::to_string(getpid())};
  StartPane(tmux, dir);
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();

  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 15u);
  std::string top = "        \u2554", separator = "        \u2560", bottom = "        \u255a";
  // Each frame character takes three bytes in UTF-8, which is why the side bars below are cut out
  // with substr lengths of 3 after the eight blanks.
  for (int i = 0; i < 64; ++i) top += "\u2550", separator += "\u2550", bottom += "\u2550";
  EXPECT_EQ(rows[6], top + "\u2557");
  EXPECT_EQ(rows[7].substr(0, 8 + 3) + rows[7].substr(rows[7].size() - 3), "        \u2551\u2551");
  EXPECT_THAT(rows[7],
              HasSubstr(" Ventrix, the program to make Pascal programmers go home early "));
  EXPECT_EQ(rows[8], separator + "\u2563");
  EXPECT_EQ(rows[14], bottom + "\u255d");
  EXPECT_THAT(rows[9], HasSubstr("Input name of source Program    :"));

  // The name fields stand in reverse video.
  std::vector<std::string> colored = SplitLines(tmux.Screen(true));
  // ESC[7m switches reverse video on, here directly after the colon of the prompt.
  EXPECT_THAT(colored[9], HasSubstr(":\x1b[7m"));
  EXPECT_THAT(colored[10], HasSubstr(":\x1b[7m"));

  tmux.Keys("demo.pas Enter out Enter");
  ASSERT_TRUE(tmux.WaitFor("out")) << tmux.Screen();
  // No new text marks the end of the repaint, so a short pause stands in for a wait before the
  // colours are captured.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  colored = SplitLines(tmux.Screen(true));
  // The first switch is on: "on" in normal video inside the reverse field.
  EXPECT_THAT(colored[11], testing::ContainsRegex(":\x1b\\[7m- (\x1b\\[[0-9;]*m)+on\x1b\\[7m/off"));
  tmux.Keys("x");  // the second key turns it off: "off" stands out
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  colored = SplitLines(tmux.Screen(true));
  EXPECT_THAT(colored[11], testing::ContainsRegex("- on/(\x1b\\[[0-9;]*m)+off"));

  // One Enter for each of the three checks; the last one lets the run go on.
  tmux.Keys("Enter Enter Enter");
  // The shell writes status.txt only after the program has ended, so the screen read next is the
  // final one.
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();

  rows = SplitLines(tmux.Screen());
  const char* summary[] = {
      "        DEMO.PAS is the original untouched file. OUT.EXP is possibly a",
      "        better looking version of that file. OUT.STR has all leading",
      "        spaces stripped to take up less room on the disk.",
      "        OUT.GRA is the file to debug/alter. After editing load this",
      "        altered file into VENTRIX as the primary file using some other",
      "        name as secondary. VENTRIX automatically produces files",
      "        acceptable to the compiler. You have a chance to overwrite",
      "        your original source file DEMO.PAS when using OUT.GRA as the",
      "        source file.",
  };
  ASSERT_GE(rows.size(), 11u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[2 + i], summary[i]) << "row " << 2 + i;
  EXPECT_THAT(rows[23], HasSubstr("Writing stripped file"));
  for (const char* name : {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"})
    EXPECT_TRUE(FileExists(dir + name)) << name;

  ExpectTerminalInNormalMode(tmux, dir);
}

TEST(TerminalSessionTest, FindingsStandBelowTheSummaryOnTenRowsAtMost) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string dir = MakeScratchDirectory();
  std::string source;
  // Each line holds one double-quoted string and gives one finding, twelve in all, two more than
  // the ten rows can show.
  for (int i = 0; i < 12; ++i) source += "  X := \"A\";\n";
  WriteWholeFile(dir + "/demo.pas", source);

  TmuxSession tmux{"ventrix-checks-" + std::to_string(getpid())};
  StartPane(tmux, dir);
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  // Five Enters: two end the names, three leave the checks as they start out, with the one for
  // double commas on.
  tmux.Keys("demo.pas Enter out Enter Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();

  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[10], "        source file.");
  EXPECT_EQ(rows[11], "");
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(rows[12 + i],
              "        Error with double inverted commas on line " + std::to_string(i + 1));
  EXPECT_EQ(rows[21], "        ... and 3 more");
  EXPECT_EQ(rows[22], "");
  EXPECT_THAT(rows[23], HasSubstr("Writing stripped file"));
}

TEST(TerminalSessionTest, TerminateWhileTheFormWaitsGivesTheTerminalBackAndWritesNothing) {
  if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-term-" + std::to_string(getpid())};
  StartPane(tmux, dir);
  // The escaped dollars get past the pane's shell, so the inner sh writes its own process id and
  // not the pane's. exec then keeps that id for the program, which makes it the right target for
  // kill.
  tmux.Keys("'sh -c \"echo \\$\\$ > pid.txt; exec " VENTRIX_BINARY
            "\"; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  // Only the names are entered, so the form is still waiting at the checks when the signal comes.
  tmux.Keys("demo.pas Enter out Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string pid = WaitForFile(dir + "/pid.txt");
  ASSERT_FALSE(pid.empty());
  Shell("kill -TERM " + pid);
  // A shell reports death by a signal as 128 plus its number; SIGTERM is 15, hence 143.
  EXPECT_EQ(WaitForFile(dir + "/status.txt"), "143\n") << tmux.Screen();
  // This must come before the directory listing, which expects the stty.txt written here.
  ExpectTerminalInNormalMode(tmux, dir);
  EXPECT_THAT(ListDirectory(dir),
              testing::ElementsAreArray({"demo.pas", "pid.txt", "status.txt", "stty.txt"}));
}

}  // namespace
