// A real terminal session: tmux runs ventrix in a pane of 80 by 25 or smaller,
// send-keys types, capture-pane reads the screen back.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

using testing::HasSubstr;

std::string Shell(const std::string& command) { return RunShell(command).output; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct TmuxSession {
  std::string socket;
  std::string Tmux(const std::string& args) const {
    return Shell("tmux -L " + socket + " " + args + " 2>&1");
  }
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

// A pane of the given size (80 by 25 unless said) running a plain shell in dir.
// False when the shell has not drawn its prompt after about ten seconds: keys
// typed before it would stand on the screen ahead of the prompt.
[[nodiscard]] bool StartPane(const TmuxSession& tmux, const std::string& dir, int columns = 80,
                             int rows = 25) {
  tmux.Tmux("-f /dev/null new-session -d -s s -x " + std::to_string(columns) + " -y " +
            std::to_string(rows) + " -c " + dir + " \"env PS1='$ ' sh\"");
  tmux.Tmux("set-option -t s status off");
  return tmux.WaitFor("$ ");
}

// The first columns characters of a row, without the blanks at its end.
std::string Cut(const std::string& row, size_t columns) {
  size_t end = 0;
  for (size_t count = 0; end < row.size() && count < columns; ++count) {
    ++end;
    while (end < row.size() && (static_cast<unsigned char>(row[end]) & 0xC0) == 0x80) ++end;
  }
  std::string cut = row.substr(0, end);
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut;
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

const char* const kSummary[] = {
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

constexpr char kSmallNote[] = "Terminal 60x18: Ventrix needs 80x25";

// Waits until the shell has written the file; its contents, or "" after about
// ten seconds.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::string contents = ReadWholeFile(path);
    if (!contents.empty()) return contents;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void ExpectTerminalInNormalMode(const TmuxSession& tmux, const std::string& dir) {
  tmux.Keys("'stty -a > stty.txt' Enter");
  std::string stty = WaitForFile(dir + "/stty.txt");
  EXPECT_THAT(stty, testing::ContainsRegex("(^| )echo( |$)"));
  EXPECT_THAT(stty, testing::ContainsRegex("(^| )icanon( |$)"));
}

TEST(TerminalSessionTest, FormSummaryAndTerminalGivenBack) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-test-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();

  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 15u);
  std::string top = "        \u2554", separator = "        \u2560", bottom = "        \u255a";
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
  EXPECT_THAT(colored[9], HasSubstr(":\x1b[7m"));
  EXPECT_THAT(colored[10], HasSubstr(":\x1b[7m"));

  tmux.Keys("demo.pas Enter out Enter");
  ASSERT_TRUE(tmux.WaitFor("out")) << tmux.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  colored = SplitLines(tmux.Screen(true));
  // The first switch is on: "on" in normal video inside the reverse field.
  EXPECT_THAT(colored[11], testing::ContainsRegex(":\x1b\\[7m- (\x1b\\[[0-9;]*m)+on\x1b\\[7m/off"));
  tmux.Keys("x");  // the second key turns it off: "off" stands out
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  colored = SplitLines(tmux.Screen(true));
  EXPECT_THAT(colored[11], testing::ContainsRegex("- on/(\x1b\\[[0-9;]*m)+off"));

  tmux.Keys("Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();

  ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();
  rows = SplitLines(tmux.Screen());
  ASSERT_EQ(rows.size(), 25u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[2 + i], kSummary[i]) << "row " << 2 + i;
  // The prompt starts a fresh row of its own, below the status message.
  EXPECT_EQ(rows[23], std::string(50, ' ') + "Writing stripped file");
  EXPECT_EQ(rows[24], "$ ");
  for (const char* name : {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"})
    EXPECT_TRUE(FileExists(dir + name)) << name;

  ExpectTerminalInNormalMode(tmux, dir);
}

TEST(TerminalSessionTest, FindingsStandBelowTheSummaryOnTenRowsAtMost) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  std::string source;
  for (int i = 0; i < 12; ++i) source += "  X := \"A\";\n";
  WriteWholeFile(dir + "/demo.pas", source);

  TmuxSession tmux{"ventrix-checks-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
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
  ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();
  rows = SplitLines(tmux.Screen());
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[23], std::string(50, ' ') + "Writing stripped file");
  EXPECT_EQ(rows[24], "$ ");
}

// On a terminal the "private stack full" messages are drawn over by the
// summary: one line below it gives their count, the count a run with its
// output redirected prints; a run whose stack never fills shows none.
TEST(TerminalSessionTest, AFullStackIsCountedBelowTheSummaryAndOnlyThen) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/deep.pas", Repeat("BEGIN\n", 57) + "x := 1;\n" + Repeat("END;\n", 57));
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
  const std::string redirected =
      Shell("cd " + dir + " && printf 'deep.pas\\rred\\rx\\rx\\rx\\r' | setsid -w " VENTRIX_BINARY);
  size_t messages = 0;
  for (size_t at = 0; (at = redirected.find("private stack full\n", at)) != std::string::npos; ++at)
    ++messages;
  ASSERT_GT(messages, 0u) << redirected;

  TmuxSession tmux{"ventrix-stack-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  for (const char* source : {"deep.pas", "demo.pas"}) {
    SCOPED_TRACE(source);
    Shell("rm -f " + dir + "/status.txt");
    tmux.Keys("clear Enter");
    tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
    ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
    tmux.Keys(std::string(source) + " Enter out Enter x x x");
    tmux.Keys("Enter Enter Enter");
    ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();
    std::vector<std::string> rows = SplitLines(tmux.Screen());
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[10], "        source file.");
    for (int row = 11; row <= 22; ++row)
      EXPECT_EQ(rows[static_cast<size_t>(row)],
                row == 12 && std::string(source) == "deep.pas"
                    ? "        private stack full (" + std::to_string(messages) + " times)"
                    : "")
          << "row " << row;
  }
}

// The row (from 0) of the last line of the screen with text on it, -1 when
// none has any.
int LastTextRow(const std::vector<std::string>& rows) {
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r)
    if (rows[static_cast<size_t>(r)].find_first_not_of(' ') != std::string::npos) return r;
  return -1;
}

// The shell's prompt stands alone on the row right below the message.
void ExpectThePromptRightBelow(const TmuxSession& tmux, const std::string& message) {
  ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();
  std::vector<std::string> rows = SplitLines(tmux.Screen());
  const int prompt = LastTextRow(rows);
  ASSERT_GE(prompt, 1) << tmux.Screen();
  EXPECT_EQ(rows[static_cast<size_t>(prompt)], "$ ") << tmux.Screen();
  EXPECT_THAT(rows[static_cast<size_t>(prompt - 1)], HasSubstr(message)) << tmux.Screen();
}

TEST(TerminalSessionTest, AfterAFatalMessageOrArgumentsThePromptStartsTheRowBelowIt) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  struct Case {
    const char* command;  // after the program's path
    const char* keys;     // typed into the form, if one shows
    const char* message;  // the last text the program draws
  };
  const Case cases[] = {
      {"", "nosuch.pas Enter out Enter Enter Enter Enter", "Cannot open file nosuch.pas"},
      {" extra", nullptr, "does not accept arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string dir = MakeScratchDirectory();
    TmuxSession tmux{"ventrix-prompt-" + std::to_string(getpid())};
    ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
    tmux.Keys(std::string("'") + VENTRIX_BINARY + c.command + "; echo $? > status.txt' Enter");
    if (c.keys != nullptr) {
      ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
      tmux.Keys(c.keys);
    }
    ASSERT_EQ(WaitForFile(dir + "/status.txt"), "1\n") << tmux.Screen();
    ExpectThePromptRightBelow(tmux, c.message);
    tmux.Tmux("kill-server");
  }
}

TEST(TerminalSessionTest, ARunOutOfMemoryGivesTheTerminalBackBelowItsMessage) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  if (!kAddressSpaceCanBeLimited)
    GTEST_SKIP() << "a sanitizer build cannot run under a limit on its address space";
  std::string dir = MakeScratchDirectory();
  // An IF line of 50 MB, read without threads, cannot be cut in 190,000 KB.
  std::string line = "IF a THEN ";
  while (line.size() < 50u * 1024 * 1024) line += "b := b + 1; ";
  WriteWholeFile(dir + "/demo.pas", line + "\n");

  TmuxSession tmux{"ventrix-memory-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys("'(ulimit -v 190000; exec env LD_PRELOAD=" VENTRIX_THREAD_REFUSAL
            " VENTRIX_REFUSE_THREADS=all " VENTRIX_BINARY "); echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  tmux.Keys("demo.pas Enter out Enter Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "1\n") << tmux.Screen();
  ExpectThePromptRightBelow(tmux, "Out of string space.");
  ExpectTerminalInNormalMode(tmux, dir);
  EXPECT_THAT(ListDirectory(dir),
              testing::ElementsAreArray({"demo.pas", "status.txt", "stty.txt"}));
}

// The number of the first write call in an strace log that gives the terminal
// back (shows the cursor again), counting from 1; 0 when none does.
int GiveBackWrite(const std::string& trace) {
  int count = 0;
  for (const std::string& line : SplitLines(trace)) {
    if (!line.starts_with("write(")) continue;
    ++count;
    if (line.find("\\33[?25h") != std::string::npos) return count;
  }
  return 0;
}

TEST(TerminalSessionTest, AnInterruptWhileTheNormalEndGivesTheTerminalBackLeavesItWhole) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  if (Shell("command -v strace").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  // The main thread's writes only (no -f): the screen's, in the order drawn.
  // A sanitizer build's leak check cannot run under ptrace.
  const std::string strace =
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq -e trace=write -o ";
  bool hit = false;
  for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
    TmuxSession tmux{"ventrix-endsig-" + std::to_string(getpid())};
    ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
    // Once to find the write that gives the terminal back, once with SIGINT
    // injected right at it.
    tmux.Keys("'" + strace + "count.txt " VENTRIX_BINARY "; echo $? > status.txt' Enter");
    ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
    tmux.Keys("demo.pas Enter out Enter Enter Enter Enter");
    ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
    const int n = GiveBackWrite(ReadWholeFile(dir + "/count.txt"));
    ASSERT_GT(n, 0);
    // (The shell drops the rest of a command line whose command died of
    // SIGINT: strace's log tells how it ended.)
    tmux.Keys("'" + strace + "trace.txt -e inject=write:signal=SIGINT:when=" + std::to_string(n) +
              " " VENTRIX_BINARY "' Enter");
    ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
    tmux.Keys("demo.pas Enter out Enter Enter Enter Enter");
    std::string trace;
    for (int i = 0; i < 200 && trace.find("+++ ") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      trace = ReadWholeFile(dir + "/trace.txt");
    }
    // The signal came at the give-back only if the run drew as often as the
    // first; otherwise try again.
    if (GiveBackWrite(trace) != n) continue;
    hit = true;
    EXPECT_THAT(trace, HasSubstr("--- SIGINT"));
    EXPECT_THAT(trace, HasSubstr("+++ killed by SIGINT +++"));
    ExpectTerminalInNormalMode(tmux, dir);
  }
  EXPECT_TRUE(hit) << "the signal never came at the give-back";
}

TEST(TerminalSessionTest, TerminateWhileTheFormWaitsGivesTheTerminalBackAndWritesNothing) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-term-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys("'sh -c \"echo \\$\\$ > pid.txt; exec " VENTRIX_BINARY
            "\"; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  tmux.Keys("demo.pas Enter out Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string pid = WaitForFile(dir + "/pid.txt");
  ASSERT_FALSE(pid.empty());
  Shell("kill -TERM " + pid);
  EXPECT_EQ(WaitForFile(dir + "/status.txt"), "143\n") << tmux.Screen();
  ExpectTerminalInNormalMode(tmux, dir);
  EXPECT_THAT(ListDirectory(dir),
              testing::ElementsAreArray({"demo.pas", "pid.txt", "status.txt", "stty.txt"}));
}

TEST(TerminalSessionTest, ASmallPaneShowsWhatFitsAndAResizeMidFormShowsTheWholeForm) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-small-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir, 60, 18)) << tmux.Screen();
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor(kSmallNote)) << tmux.Screen();
  tmux.Keys("de");  // keys go to the form meanwhile
  ASSERT_TRUE(tmux.WaitFor(":de")) << tmux.Screen();
  std::vector<std::string> small = SplitLines(tmux.Screen());
  ASSERT_EQ(small.size(), 18u);
  // The frame's corners and the title where they belong, cut at column 60.
  EXPECT_EQ(small[6], "        \u2554" + Repeat("\u2550", 51));
  EXPECT_EQ(small[7], "        \u2551  Ventrix, the program to make Pascal programmers g");
  EXPECT_EQ(small[8], "        \u2560" + Repeat("\u2550", 51));
  EXPECT_EQ(small[14], "        \u255a" + Repeat("\u2550", 51));
  EXPECT_EQ(small[17], kSmallNote);
  std::vector<std::string> colored = SplitLines(tmux.Screen(true));
  EXPECT_THAT(colored[17], HasSubstr("\x1b[7m" + std::string(kSmallNote)));

  tmux.Tmux("resize-window -t s -x 80 -y 25");
  ASSERT_TRUE(tmux.WaitFor("\u255d")) << tmux.Screen();
  std::vector<std::string> full = SplitLines(tmux.Screen());
  ASSERT_EQ(full.size(), 25u);
  EXPECT_EQ(full[6], "        \u2554" + Repeat("\u2550", 64) + "\u2557");
  EXPECT_THAT(full[7],
              HasSubstr(" Ventrix, the program to make Pascal programmers go home early "));
  EXPECT_EQ(full[14], "        \u255a" + Repeat("\u2550", 64) + "\u255d");
  EXPECT_THAT(full[9], HasSubstr("Input name of source Program    :de "));
  EXPECT_EQ(tmux.Screen().find("Ventrix needs"), std::string::npos);
  // No row of the small pane held text of another row: each was the row of
  // the whole screen, cut.
  for (int r = 0; r < 17; ++r) EXPECT_EQ(Cut(small[r], 60), Cut(full[r], 60)) << "row " << r;

  tmux.Keys("mo.pas Enter out Enter Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 11u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[2 + i], kSummary[i]) << "row " << 2 + i;
  for (const char* name : {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"})
    EXPECT_TRUE(FileExists(dir + name)) << name;
  ExpectTerminalInNormalMode(tmux, dir);
}

TEST(TerminalSessionTest, ARunInASmallPaneEndsWithTheShellBelowTheNote) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-end-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir, 60, 18)) << tmux.Screen();
  tmux.Keys("'" VENTRIX_BINARY "; echo $? > status.txt' Enter");
  ASSERT_TRUE(tmux.WaitFor(kSmallNote)) << tmux.Screen();
  tmux.Keys("demo.pas Enter out Enter Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();

  // The line below the note scrolled the pane up by one row.
  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_EQ(rows.size(), 18u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[1 + i], Cut(kSummary[i], 60)) << "row " << 1 + i;
  EXPECT_EQ(rows[16], kSmallNote);
  EXPECT_EQ(rows[17], "$ ");
  ExpectTerminalInNormalMode(tmux, dir);
}

TEST(TerminalSessionTest, KeysFromAPipeAndOutputToAFileLeaveTheTerminalAlone) {
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-pipe-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys("'printf \"demo.pas\\rout\\r\\r\\r\\r\" | " VENTRIX_BINARY
            " > log; echo $? > status.txt' Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("\n$ \n")) << tmux.Screen();
  // Nothing drawn and nothing cleared: the command line and the prompt only.
  std::string screen = tmux.Screen();
  EXPECT_THAT(screen, HasSubstr("$ printf"));
  EXPECT_EQ(screen.find("Ventrix, the program"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\u2554"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Writing"), std::string::npos) << screen;
  for (const char* name : {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"})
    EXPECT_TRUE(FileExists(dir + name)) << name;

  // The log holds what such a run has always written: the frame's bytes and
  // the summary.
  std::string log = ReadWholeFile(dir + "/log");
  std::string other = MakeScratchDirectory();
  WriteWholeFile(other + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));
  EXPECT_EQ(log, RunVentrix("demo.pas\rout\r\r\r\r", other).output);
  EXPECT_THAT(log, HasSubstr("\xc9\xcd\xcd"));
  EXPECT_THAT(log, HasSubstr("DEMO.PAS is the original untouched file."));
}

// The Windows program under wine in the same pane: wine gives it a console on
// the terminal, which it draws through the console's own functions. Run when
// the test command hands over the program (VENTRIX_WINDOWS_PROGRAM).
std::string WindowsCommand(const char* then) {
  const char* program = std::getenv("VENTRIX_WINDOWS_PROGRAM");
  return program == nullptr ? std::string()
                            : std::string("'WINEDEBUG=-all wine ") + program + "; " + then + "'";
}

TEST(WindowsTerminalSessionTest, FormSummaryAndTerminalGivenBack) {
  const std::string command = WindowsCommand("echo $? > status.txt");
  if (command.empty()) GTEST_SKIP() << "VENTRIX_WINDOWS_PROGRAM names no Windows program";
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/demo.pas"));

  TmuxSession tmux{"ventrix-windows-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys(command + " Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  std::vector<std::string> rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 15u);
  std::string top = "        \u2554", bottom = "        \u255a";
  for (int i = 0; i < 64; ++i) top += "\u2550", bottom += "\u2550";
  EXPECT_EQ(rows[6], top + "\u2557");
  EXPECT_EQ(rows[14], bottom + "\u255d");
  EXPECT_THAT(rows[9], HasSubstr("Input name of source Program    :"));

  tmux.Keys("demo.pas Enter out Enter x Enter Enter Enter");
  ASSERT_EQ(WaitForFile(dir + "/status.txt"), "0\n") << tmux.Screen();
  rows = SplitLines(tmux.Screen());
  ASSERT_GE(rows.size(), 24u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[2 + i], kSummary[i]) << "row " << 2 + i;
  EXPECT_THAT(rows[23], HasSubstr("Writing stripped file"));
  std::string expected;
  for (char c : ReadWholeFile(VENTRIX_SOURCE_DIR "/examples/DEMO.STR")) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"), expected);
  ExpectTerminalInNormalMode(tmux, dir);
}

TEST(WindowsTerminalSessionTest, CtrlCEndsWithThePosixStatusAndGivesTheTerminalBack) {
  const std::string command = WindowsCommand("echo $? > status.txt");
  if (command.empty()) GTEST_SKIP() << "VENTRIX_WINDOWS_PROGRAM names no Windows program";
  if (Shell("command -v tmux").empty()) SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  std::string dir = MakeScratchDirectory();
  TmuxSession tmux{"ventrix-windows-int-" + std::to_string(getpid())};
  ASSERT_TRUE(StartPane(tmux, dir)) << tmux.Screen();
  tmux.Keys(command + " Enter");
  ASSERT_TRUE(tmux.WaitFor("Ventrix, the program")) << tmux.Screen();
  tmux.Keys("ab");
  ASSERT_TRUE(tmux.WaitFor(":ab")) << tmux.Screen();
  tmux.Keys("C-c");
  EXPECT_EQ(WaitForFile(dir + "/status.txt"), "130\n") << tmux.Screen();
  ExpectTerminalInNormalMode(tmux, dir);
}

}  // namespace
