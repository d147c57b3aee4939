// ventrix-batch's progress line in a real terminal (tmux), and its absence
// when standard error is a file. A FIFO named as a source holds the run for
// as long as the test wants: the run ends when the test writes into it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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
               " -j 2 a.pas slow.pas > out.txt; echo $? > status.txt' Enter");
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
  EXPECT_TRUE(FileExists(dir + "/SLOW.PAS.GRA"));
  Tmux(socket, "kill-server");

  // With standard error a file, nothing of it, however long the run takes:
  // the FIFO is written only after a second.
  const ShellRun run =
      RunShell("cd '" + dir + "' && { sleep 1; cat a.pas > slow.pas; } & cd '" + dir +
               "' && " VENTRIX_BATCH_BINARY " -j 2 a.pas slow.pas 2> err.txt; wait");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/err.txt"), "");
}

}  // namespace
