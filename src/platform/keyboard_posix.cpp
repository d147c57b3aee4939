// Keys as the bytes a terminal, pipe or file gives on standard input.
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console_output.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

// Waits until fd has a byte or has ended, at most timeoutMs. False when the
// time ran out.
bool AwaitInputFor(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  while (true) {
    int n = poll(&p, 1, timeoutMs);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let read report it
  }
}

// Waits as long as it takes for a byte or the end, with whatever the user is
// to answer on the screen. A resize or a continue after a stop redraws the
// terminal at once: their signals are held back from the drawing to the wait,
// which lets them in, so that one arriving just after the drawing still wakes
// it.
void AwaitKey(int fd) {
  sigset_t redrawSignals, others;
  sigemptyset(&redrawSignals);
  sigaddset(&redrawSignals, SIGWINCH);
  sigaddset(&redrawSignals, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &redrawSignals, &others);
  ConsoleFlush();
  pollfd p{fd, POLLIN, 0};
  while (ppoll(&p, 1, nullptr, &others) < 0 && errno == EINTR) ShowScreen();
  pthread_sigmask(SIG_SETMASK, &others, nullptr);
}

}  // namespace

int ReadKeyBytes(int fd, unsigned char* into, int size, int timeoutMs) {
  while (true) {
    if (timeoutMs < 0)
      AwaitKey(fd);
    else if (!AwaitInputFor(fd, timeoutMs))
      return 0;
    ssize_t n = read(fd, into, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return -1;  // end of file, or a terminal that hung up
  }
}

// A terminal gives bytes, escape sequences for the keys that have no byte.
int ReadConsoleKey(int, KeyPress&) { return 0; }
