// ventrix-batch's progress line in a real terminal (tmux), and its absence
// when standard error is a file. A FIFO named as a source holds the run for
// as long as the test wants: the run ends when the test writes into it (its
// files go under -o, a FIFO having no folder of its own to write in).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

std::string Tmux(const std::string& socket, const std::string& args) {
  return RunShell("tmux -L " + socket + " " + args + " 2>&1").output;
}

// Waits until the predicate holds of the text got; false after about ten seconds.
template <typename Get, typename Holds>
bool WaitUntil(Get get, Holds holds) {
  for (int i = 0; i < 200; ++i) {
    if (holds(get())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(BatchTerminalTest, ProgressShowsOnATerminalAndIsGoneAtTheEnd) {
  if (RunShell("command -v tmux").output.empty())
    SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/a.pas", "BEGIN\nEND.\n");
  ASSERT_EQ(mkfifo((dir + "/slow.pas").c_str(), 0600), 0);
  const std::string socket = "ventrix-batch-" + std::to_string(getpid());
  Tmux(socket, "-f /dev/null new-session -d -s s -x 80 -y 25 -c " + dir + " \"env PS1='$ ' sh\"");
  Tmux(socket, "set-option -t s status off");
  const auto screen = [&] { return Tmux(socket, "capture-pane -p -t s"); };
  ASSERT_TRUE(WaitUntil(screen, [](const std::string& s) { return s.rfind("$", 0) == 0; }))
      << screen();
  Tmux(socket, "send-keys -t s '" VENTRIX_BATCH_BINARY
               " -j 2 -o o a.pas slow.pas > out.txt; echo $? > status.txt' Enter");
  // Held on the FIFO: after half a second the line tells what is done (a.pas
  // or not yet, as the two jobs went) and what is being converted.
  EXPECT_TRUE(WaitUntil(screen, [](const std::string& s) {
    return s.find("/2 files, 0.0 of 0.0 MB, a.pas") != std::string::npos ||
           s.find("/2 files, 0.0 of 0.0 MB, slow.pas") != std::string::npos;
  })) << screen();
  ASSERT_EQ(RunShell("cat '" + dir + "/a.pas' > '" + dir + "/slow.pas'").status, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(dir + "/status.txt"); },
                        [](const std::string& s) { return !s.empty(); }))
      << screen();
  EXPECT_EQ(ReadWholeFile(dir + "/status.txt"), "0\n");
  // The line is blanked at the end: the prompt stands where it stood.
  EXPECT_TRUE(WaitUntil(screen, [](const std::string& s) {
    return s.find("files,") == std::string::npos && s.find("\n$") != std::string::npos;
  })) << screen();
  EXPECT_TRUE(FileExists(dir + "/o/SLOW.PAS.GRA"));
  Tmux(socket, "kill-server");

  // With standard error a file, nothing of it, however long the run takes:
  // the FIFO is written only after a second.
  const ShellRun run =
      RunShell("cd '" + dir + "' && { sleep 1; cat a.pas > slow.pas; } & cd '" + dir +
               "' && " VENTRIX_BATCH_BINARY " -j 2 -o o a.pas slow.pas 2> err.txt; wait");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/err.txt"), "");
}

// The line that holds "files,", and how many lines do: one, of the
// terminal's width less one column, whatever that width is now.
std::vector<std::string> ProgressRows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (row.find("files,") != std::string::npos || row.find("nnnn") != std::string::npos)
      rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

TEST(BatchTerminalTest, TheProgressLineFitsTheTerminalAndFollowsItsResize) {
  if (RunShell("command -v tmux").output.empty())
    SKIP_OR_FAIL_WITHOUT_TOOL("tmux is not installed");
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/a.pas", "BEGIN\nEND.\n");
  // Names longer than any width here, whichever the line shows: it cuts them
  // from their front. Both hold the run until written.
  const std::string slow[] = {std::string(90, 'n') + "1.pas", std::string(90, 'n') + "2.pas"};
  for (const std::string& name : slow) ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0600), 0);
  const std::string socket = "ventrix-width-" + std::to_string(getpid());
  Tmux(socket, "-f /dev/null new-session -d -s s -x 50 -y 25 -c " + dir + " \"env PS1='$ ' sh\"");
  Tmux(socket, "set-option -t s status off");
  const auto screen = [&] { return Tmux(socket, "capture-pane -p -t s"); };
  ASSERT_TRUE(WaitUntil(screen, [](const std::string& s) { return s.rfind("$", 0) == 0; }))
      << screen();
  Tmux(socket, "send-keys -t s '" VENTRIX_BATCH_BINARY
               " -j 2 -o o n*.pas > out.txt; echo $? > status.txt; clear' Enter");
  // Wider, each update stands on one row. Narrower, the terminal wraps what
  // it had (tmux does): the updates after it fit the new width.
  for (int columns : {50, 70, 40}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    Tmux(socket, "resize-window -t s -x " + std::to_string(columns) + " -y 25");
    EXPECT_TRUE(WaitUntil(screen, [&](const std::string& s) {
      const std::vector<std::string> rows = ProgressRows(s);
      return (columns == 40 || rows.size() == 1) &&
             rows.back().size() == static_cast<size_t>(columns - 1) &&
             rows.back().find("nnn") != std::string::npos && rows.back().ends_with(".pas");
    })) << screen();
  }
  for (const std::string& name : slow)
    ASSERT_EQ(RunShell("cat '" + dir + "/a.pas' > '" + dir + "/" + name + "'").status, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(dir + "/status.txt"); },
                        [](const std::string& s) { return !s.empty(); }))
      << screen();
  EXPECT_EQ(ReadWholeFile(dir + "/status.txt"), "0\n");
  Tmux(socket, "kill-server");
}

}  // namespace
