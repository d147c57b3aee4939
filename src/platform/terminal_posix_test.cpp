#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/console_output.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"

// Every test here runs the terminal code in a child process that leads a new
// session, on a pseudo-terminal of its own or on none at all, so nothing is
// ever drawn on the terminal of whoever runs the tests.
namespace {

struct Pty {
  int master = -1;
  int slave = -1;  // kept open here to read the settings afterwards
  std::string slaveName;
  termios initial{};
};

void OpenPty(Pty& pty) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(pty.master, 0);
  ASSERT_EQ(grantpt(pty.master), 0);
  ASSERT_EQ(unlockpt(pty.master), 0);
  pty.slaveName = ptsname(pty.master);
  pty.slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(pty.slave, 0);
  ASSERT_EQ(tcgetattr(pty.slave, &pty.initial), 0);
  ASSERT_TRUE(pty.initial.c_lflag & ECHO);
  ASSERT_TRUE(pty.initial.c_lflag & ICANON);
}

void ClosePty(Pty& pty) {
  close(pty.master);
  close(pty.slave);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool InRawMode(int fd) {
  termios t;
  return tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO)) && (t.c_lflag & ISIG) &&
         !(t.c_iflag & ICRNL);
}

// Makes the pty's slave the controlling terminal of this (new) session and
// standard input and output.
void TakePtyAsTerminal(const Pty& pty) {
  setsid();
  int fd = open(pty.slaveName.c_str(), O_RDWR);
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  if (fd > STDOUT_FILENO) close(fd);
}

struct ChildResult {
  int status = -1;
  std::string output;  // what the child sent to the terminal
  bool timedOut = false;
};

// Runs body in a child that then ends as the program does; drive is called with the output so far
// whenever more arrives, to type keys or send signals.
ChildResult RunChild(const Pty* pty, const std::function<int()>& body,
                     const std::function<void(pid_t, const std::string&)>& drive = nullptr) {
  ChildResult result;
  pid_t pid = fork();
  if (pid == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // As at the start of the program, whatever earlier tests set.
    ResetConsoleOutput();
    SetKeyboardInput(STDIN_FILENO);
    AttachScreenTerminal(-1);
    EndProcess(body());
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    if (pty != nullptr) {
      pollfd p{pty->master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[4096];
        ssize_t n = read(pty->master, buffer, sizeof buffer);
        if (n > 0) {
          result.output.append(buffer, static_cast<size_t>(n));
          if (drive) drive(pid, result.output);
          continue;
        }
      }
    } else {
      usleep(10'000);
    }
    if (waitpid(pid, &result.status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &result.status, 0);
      result.timedOut = true;
      break;
    }
  }
  if (pty != nullptr) {
    // What was still on its way.
    pollfd p{pty->master, POLLIN, 0};
    char buffer[4096];
    ssize_t n;
    while (poll(&p, 1, 0) > 0 && (n = read(pty->master, buffer, sizeof buffer)) > 0)
      result.output.append(buffer, static_cast<size_t>(n));
  }
  return result;
}

void SetPtySize(const Pty& pty, int columns, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
}

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override { OpenPty(pty); }
  void TearDown() override { ClosePty(pty); }
  bool SettingsAsFound() {
    termios now;
    return tcgetattr(pty.slave, &now) == 0 && SameSettings(now, pty.initial);
  }
  Pty pty;
};

constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h\x1b[?7h";

TEST_F(TerminalTest, RawModeWhileRunningAndSettingsBackAfterAFatalMessage) {
  ChildResult r = RunChild(&pty, [&]() -> int {
    TakePtyAsTerminal(pty);
    StartTerminal();
    if (!InRawMode(STDIN_FILENO)) return 3;
    ClearScreen();
    SetCursor(14, 0);
    Fatal("\nCannot open file nowhere.pas");
  });
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_TRUE(SettingsAsFound());
  EXPECT_NE(r.output.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(r.output.find("Cannot open file nowhere.pas"), std::string::npos);
  // Given back last, and the prompt goes to a fresh row below the message, the
  // last row drawn (the pseudo-terminal turns the line feed into CR LF).
  const std::string ending = std::string(kGiveBack) + "\x1b[16;1H\r\r\n";
  EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
  EXPECT_EQ(r.output.find("\x1b[25;1H"), std::string::npos);
}

TEST_F(TerminalTest, ARunThatReturnsFromMainGivesTheTerminalBackAndKeepsTheScreen) {
  ChildResult r = RunChild(&pty, [&]() -> int {
    TakePtyAsTerminal(pty);
    StartTerminal();
    ClearScreen();
    SetCursor(2, 8);
    ConsoleWrite("summary text");
    SetCursor(23, 0);
    std::exit(0);  // as main returning its status
  });
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_TRUE(SettingsAsFound());
  EXPECT_NE(r.output.find("summary text"), std::string::npos);
  // Not cleared at the end; the screen's cursor is shown at row 23, column 0,
  // then the shell's goes to a fresh row below the text.
  EXPECT_EQ(r.output.find("\x1b[2J", r.output.find("summary text")), std::string::npos);
  const std::string ending = std::string("\x1b[24;1H") + kGiveBack + "\x1b[3;1H\r\r\n";
  ASSERT_GE(r.output.size(), ending.size());
  EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
}

TEST_F(TerminalTest, KeysArriveOneByOneWithoutEcho) {
  ChildResult r = RunChild(
      &pty,
      [&] {
        TakePtyAsTerminal(pty);
        StartTerminal();
        ClearScreen();
        KeyPress a{}, enter{};
        if (!WaitForKey(a) || !WaitForKey(enter)) return 4;
        return a.charCode == 'q' && enter.charCode == 13 ? 0 : 5;
      },
      [&, sent = false](pid_t, const std::string& output) mutable {
        // Once the screen is up the child is waiting for a key.
        if (!sent && output.find("\x1b[2J") != std::string::npos) {
          sent = true;
          ASSERT_EQ(write(pty.master, "q\r", 2), 2);
        }
      });
  ASSERT_FALSE(r.timedOut) << "keys were held back for a line";
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.output.find('q'), std::string::npos) << "the key was echoed";
  EXPECT_TRUE(SettingsAsFound());
}

TEST_F(TerminalTest, EndingSignalsGiveTheTerminalBackAndKeepTheirStatus) {
  struct Case {
    int signalNumber;
    const char* key;  // typed on the terminal, or sent with kill when null
  };
  const Case cases[] = {{SIGINT, "\x03"}, {SIGQUIT, "\x1c"}, {SIGTERM, nullptr}, {SIGHUP, nullptr}};
  for (const Case& c : cases) {
    ClosePty(pty);
    OpenPty(pty);
    ChildResult r = RunChild(
        &pty,
        [&] {
          TakePtyAsTerminal(pty);
          AtProcessEnd([] { (void)!write(STDOUT_FILENO, "[hook]", 6); });
          StartTerminal();
          ClearScreen();
          KeyPress key{};
          WaitForKey(key);
          return 6;  // the signal should have ended us
        },
        [&, sent = false](pid_t pid, const std::string& output) mutable {
          if (!sent && output.find("\x1b[2J") != std::string::npos) {
            sent = true;
            if (c.key != nullptr) {
              ASSERT_EQ(write(pty.master, c.key, 1), 1);
            } else {
              kill(pid, c.signalNumber);
            }
          }
        });
    ASSERT_FALSE(r.timedOut) << strsignal(c.signalNumber);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << strsignal(c.signalNumber);
    EXPECT_EQ(WTERMSIG(r.status), c.signalNumber);
    EXPECT_TRUE(SettingsAsFound()) << strsignal(c.signalNumber);
    EXPECT_NE(r.output.find(kGiveBack), std::string::npos) << strsignal(c.signalNumber);
    // The shell's prompt goes below the screen, not into the form.
    EXPECT_NE(r.output.find("\x1b[25;1H"), std::string::npos) << strsignal(c.signalNumber);
    // Other process-end work (dropping a half-written file) ran too.
    EXPECT_NE(r.output.find("[hook]"), std::string::npos) << strsignal(c.signalNumber);
  }
}

// Raised by a process-end hook that runs before the terminal is given back.
int signalAtTheEnd = 0;

TEST_F(TerminalTest, ASignalDuringTheNormalEndWaitsUntilTheTerminalIsGivenBackWhole) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    ClosePty(pty);
    OpenPty(pty);
    signalAtTheEnd = signalNumber;
    ChildResult r = RunChild(&pty, [&]() -> int {
      TakePtyAsTerminal(pty);
      StartTerminal();
      AtProcessEnd([] { raise(signalAtTheEnd); });  // newest: runs first
      ClearScreen();
      SetCursor(2, 8);
      ConsoleWrite("summary text");
      SetCursor(23, 0);
      return 0;
    });
    ASSERT_FALSE(r.timedOut) << strsignal(signalNumber);
    EXPECT_TRUE(SettingsAsFound()) << strsignal(signalNumber);
    // Given back once, by the normal end, then the signal ends the process.
    const std::string ending = std::string(kGiveBack) + "\x1b[3;1H\r\r\n";
    ASSERT_GE(r.output.size(), ending.size());
    EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending) << strsignal(signalNumber);
    EXPECT_EQ(r.output.find("\x1b[?25h"), r.output.rfind("\x1b[?25h")) << strsignal(signalNumber);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << strsignal(signalNumber);
    EXPECT_EQ(WTERMSIG(r.status), signalNumber);
  }
}

TEST_F(TerminalTest, StopGivesTheTerminalBackAndContinueTakesItAndRedraws) {
  // A stop needs a process group with a parent in the same session, as a
  // shell's job has; the session leader plays the shell.
  ChildResult r = RunChild(&pty, [&]() -> int {
    setsid();
    int tty = open(pty.slaveName.c_str(), O_RDWR);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      for (int i = 0; i < 500 && tcgetpgrp(tty) != getpgrp(); ++i) usleep(10'000);
      dup2(tty, STDIN_FILENO);
      dup2(tty, STDOUT_FILENO);
      StartTerminal();
      ClearScreen();
      SetCursor(3, 3);
      ConsoleWrite("MARK");
      ShowScreen();
      raise(SIGTSTP);
      // Continued in the foreground.
      if (!InRawMode(STDIN_FILENO)) _exit(7);
      ShowScreen();
      EndProcess(0);
    }
    setpgid(job, job);
    tcsetpgrp(tty, job);
    int status;
    if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 8;
    termios stopped;
    tcgetattr(tty, &stopped);
    bool givenBack = SameSettings(stopped, pty.initial);
    kill(job, SIGCONT);
    if (waitpid(job, &status, 0) != job || !WIFEXITED(status)) return 9;
    if (!givenBack) return 10;
    return WEXITSTATUS(status);
  });
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_TRUE(SettingsAsFound());
  // Drawn, given back at the stop, then cleared and drawn again from the model.
  size_t first = r.output.find("MARK");
  size_t stop = r.output.find(kGiveBack, first);
  size_t repaint = r.output.find("\x1b[2J", stop);
  size_t again = r.output.find("MARK", repaint);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(stop, std::string::npos);
  EXPECT_NE(repaint, std::string::npos);
  EXPECT_NE(again, std::string::npos);
}

TEST_F(TerminalTest, AResizeWhileAKeyIsAwaitedRedrawsAtOnce) {
  SetPtySize(pty, 80, 25);
  ChildResult r = RunChild(
      &pty,
      [&] {
        TakePtyAsTerminal(pty);
        StartTerminal();
        // Enough colours that drawing them fills the pseudo-terminal: the
        // child waits inside its drawing, after it looked at the size.
        for (int row = 0; row < kScreenRows; ++row)
          for (int column = 0; column < kScreenColumns; ++column) {
            SetCursor(row, column);
            PutCharAttr('x', static_cast<uint8_t>(column));
          }
        SetCursor(9, 49);
        KeyPress key{};
        return WaitForKey(key) && key.charCode == 'q' ? 0 : 13;
      },
      [&, resized = false, typed = false](pid_t, const std::string& output) mutable {
        if (!resized) {
          resized = true;
          usleep(300'000);  // not reading: the child's drawing stops
          SetPtySize(pty, 60, 18);
        } else if (!typed &&
                   output.find("Terminal 60x18: Ventrix needs 80x25") != std::string::npos) {
          typed = true;  // redrawn at the new size without a key
          ASSERT_EQ(write(pty.master, "q", 1), 1);
        }
      });
  ASSERT_FALSE(r.timedOut) << "no redraw after the resize";
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_TRUE(SettingsAsFound());
}

TEST_F(TerminalTest, InASmallTerminalTheShellsLineGoesBelowTheNote) {
  const int cases[] = {0, SIGTERM};  // a fatal message, a signal
  for (int signalNumber : cases) {
    ClosePty(pty);
    OpenPty(pty);
    SetPtySize(pty, 60, 18);
    ChildResult r = RunChild(
        &pty,
        [&]() -> int {
          TakePtyAsTerminal(pty);
          StartTerminal();
          ClearScreen();
          SetCursor(13, 0);
          if (signalNumber == 0) Fatal("\nCannot open file nowhere.pas");
          KeyPress key{};
          WaitForKey(key);
          return 6;
        },
        [&, sent = false](pid_t pid, const std::string& output) mutable {
          if (signalNumber != 0 && !sent && output.find("Ventrix needs") != std::string::npos) {
            sent = true;
            kill(pid, signalNumber);
          }
        });
    ASSERT_FALSE(r.timedOut) << signalNumber;
    EXPECT_NE(r.output.find("Terminal 60x18: Ventrix needs 80x25"), std::string::npos);
    // On the note's row, then a new line below it (the pseudo-terminal turns
    // the line feed into CR LF).
    const std::string ending = std::string(kGiveBack) + "\x1b[18;1H\r\r\n";
    ASSERT_GE(r.output.size(), ending.size());
    EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending) << signalNumber;
    EXPECT_TRUE(SettingsAsFound()) << signalNumber;
  }
}

TEST_F(TerminalTest, TheTerminalIsDrawnOnOnlyWhenKeysOrOutputGoThere) {
  struct Case {
    bool keysFromTerminal;
    bool outputToTerminal;
  };
  const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    ClosePty(pty);
    OpenPty(pty);
    ChildResult r = RunChild(&pty, [&] {
      setsid();
      int tty = open(pty.slaveName.c_str(), O_RDWR);  // the controlling terminal
      int devnull = open("/dev/null", O_RDWR);
      dup2(c.keysFromTerminal ? tty : devnull, STDIN_FILENO);
      dup2(c.outputToTerminal ? tty : devnull, STDOUT_FILENO);
      StartTerminal();
      ClearScreen();
      SetCursor(3, 3);
      PutCharAttr('M', kNormalAttribute);
      return 0;
    });
    ASSERT_FALSE(r.timedOut);
    ASSERT_TRUE(WIFEXITED(r.status));
    if (c.keysFromTerminal || c.outputToTerminal)
      EXPECT_NE(r.output.find("\x1b[4;4HM"), std::string::npos) << c.keysFromTerminal;
    else
      EXPECT_EQ(r.output, "");
    EXPECT_TRUE(SettingsAsFound());
  }
}

TEST(NoTerminalTest, WithoutAControllingTerminalTheRunGoesOnTheModelAndPipes) {
  int keys[2], out[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(keys[1], "ab\r", 3), 3);
  close(keys[1]);
  ChildResult r = RunChild(nullptr, [&]() -> int {
    setsid();
    dup2(keys[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    StartTerminal();
    ClearScreen();
    SetCursor(6, 8);
    ConsoleWrite("\xc9\xcd\n");
    std::string typed;
    KeyPress key{};
    while (WaitForKey(key)) typed += static_cast<char>(key.charCode);
    ConsoleWrite(typed);
    // The model still follows the form's drawing.
    SetCursor(9, 49);
    PutCharAttr('P', kReverseAttribute);
    if (CellAt(9, 49).character != 'P') return 11;
    EndProcess(0);
  });
  close(keys[0]);
  close(out[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  ASSERT_FALSE(r.timedOut);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(output, "\xc9\xcd\nab\r");
}

TEST(NoTerminalTest, AClosedStandardOutputCannotCaptureAnOutputFile) {
  ChildResult r = RunChild(nullptr, [] {
    setsid();
    close(STDOUT_FILENO);
    StartTerminal();
    int file = open("/dev/null", O_WRONLY);
    ConsoleWrite("message");
    ConsoleFlush();
    return file > STDERR_FILENO ? 0 : 12;
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

}  // namespace
