#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

struct TerminalState {
  int screenFd = -1;              // where the screen is drawn; -1: the model alone
  bool keysFromTerminal = false;  // standard input is a terminal, read raw
  termios found{};                // its settings as we found them
  termios raw{};
};
TerminalState state;

volatile sig_atomic_t started = 0;    // the terminal is ours until given back for good
volatile sig_atomic_t rawActive = 0;  // standard input is in raw mode now
volatile sig_atomic_t endingBySignal = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void WriteSequence(const char* text) {
  if (state.screenFd < 0) return;
  size_t size = std::strlen(text);
  while (size > 0) {
    ssize_t n = write(state.screenFd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// Goes to the start of the row (from 0) and on to a new line below it, which
// scrolls the terminal when that row is its last. Async-signal-safe.
void WriteLineAfterRow(int row) {
  char sequence[16] = "\x1b[";
  int length = 2;
  int number = row + 1;
  for (int divisor = 10000; divisor > 0; divisor /= 10)
    if (number >= divisor || divisor == 1)
      sequence[length++] = static_cast<char>('0' + number / divisor % 10);
  std::memcpy(sequence + length, ";1H\r\n", 6);
  WriteSequence(sequence);
}

// Colours reset, cursor shown, autowrap back on, settings as found. After a
// signal the output may have been cut inside a sequence (CAN ends it). The
// shell's next line must not land inside the form, the note or any text: it
// starts a fresh row below the last one drawn, as a PC's shell did; after a
// signal below the screen, and whenever the note shows, below the note.
void GiveBack(bool forGood, bool fromSignal) {
  if (!started) return;
  int noteRow = ScreenNoteRow();
  if (forGood) {
    started = 0;
    AttachScreenTerminal(-1);
  }
  WriteSequence(fromSignal ? "\x18\x1b[0m\x1b[?25h\x1b[?7h" : "\x1b[0m\x1b[?25h\x1b[?7h");
  if (noteRow >= 0)
    WriteLineAfterRow(noteRow);
  else if (fromSignal)
    WriteLineAfterRow(kScreenRows - 1);
  else if (int lastRow = LastDrawnRow(); lastRow >= 0)
    WriteLineAfterRow(lastRow);
  else
    WriteSequence("\x1b[H");  // nothing drawn: the top row is fresh
  if (rawActive) {
    rawActive = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.found);
  }
}

bool InForeground() {
  int fd = state.keysFromTerminal ? STDIN_FILENO : state.screenFd;
  if (fd < 0) return false;
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Back from a stop: raw mode again and the screen redrawn from the model (the
// shell has written over it). In the background the terminal is not ours; the
// next continue in the foreground takes it.
void TakeBack() {
  if (!started || !InForeground()) return;
  if (state.keysFromTerminal) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.raw);
    rawActive = 1;
  }
  RequestScreenRepaint();
}

void UnblockAndRaise(int signalNumber) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
}

// Gives the terminal back, drops half-written output, and ends with the
// signal's own status.
void OnEndingSignal(int signalNumber) {
  endingBySignal = 1;
  RunProcessEndHooks();
  signal(signalNumber, SIG_DFL);
  UnblockAndRaise(signalNumber);
  _exit(128 + signalNumber);
}

void InstallHandler(int signalNumber, void (*handler)(int), const int* masked, int maskedCount) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < maskedCount; ++i) sigaddset(&action.sa_mask, masked[i]);
  sigaction(signalNumber, &action, nullptr);
}

void InstallStopHandler();

void OnStop(int) {
  int savedErrno = errno;
  GiveBack(false, true);
  signal(SIGTSTP, SIG_DFL);
  UnblockAndRaise(SIGTSTP);
  // Continued: OnContinue has taken the terminal back.
  InstallStopHandler();
  errno = savedErrno;
}

void InstallStopHandler() { InstallHandler(SIGTSTP, OnStop, kEndingSignals, 4); }

void OnContinue(int) {
  int savedErrno = errno;
  TakeBack();
  errno = savedErrno;
}

void OnResize(int) { NoteScreenResized(); }

bool IsIgnored(int signalNumber) {
  struct sigaction old;
  return sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

// A closed standard stream would hand its number to the next file opened,
// and console messages would land in an output file.
void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) close(opened);
    }
  }
}

constexpr int kAllHandled[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

void InstallEndingHandlers() {
  for (int signalNumber : kEndingSignals)
    if (!IsIgnored(signalNumber)) InstallHandler(signalNumber, OnEndingSignal, kAllHandled, 6);
}

}  // namespace

void StartEndingSignals() {
  OpenMissingStandardStreams();
  signal(SIGPIPE, SIG_IGN);
  InstallEndingHandlers();
}

void StartTerminal() {
  static bool once = false;
  if (once) return;
  once = true;

  OpenMissingStandardStreams();
  signal(SIGPIPE, SIG_IGN);

  // The screen is the controlling terminal even when one of standard input
  // and output is redirected. With both redirected (keys from a pipe, output
  // to a file, as when a script runs several at once) there is only the
  // model: drawing would garble the user's terminal.
  int fd = -1;
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO)) {
    fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && isatty(STDOUT_FILENO)) fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  state.screenFd = fd;

  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &state.found) == 0) {
    state.keysFromTerminal = true;
    state.raw = state.found;
    // Keys one by one and unechoed; Ctrl-C still interrupts (ISIG stays).
    state.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    state.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    state.raw.c_cc[VMIN] = 1;
    state.raw.c_cc[VTIME] = 0;
  }

  AtProcessEnd(RestoreTerminal);
  InstallEndingHandlers();
  if (!IsIgnored(SIGTSTP)) InstallStopHandler();
  InstallHandler(SIGCONT, OnContinue, nullptr, 0);
  if (fd >= 0) InstallHandler(SIGWINCH, OnResize, nullptr, 0);

  started = 1;
  if (state.keysFromTerminal) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &state.raw);
    rawActive = 1;
  }
  if (fd >= 0) AttachScreenTerminal(fd);
}

void RestoreTerminal() {
  bool fromSignal = endingBySignal != 0;
  if (started && !fromSignal) ShowScreen();
  GiveBack(true, fromSignal);
}
