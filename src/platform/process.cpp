#include "platform/process.h"

#include <atomic>
#include <cstdlib>

#include "platform/console_output.h"

namespace {

constexpr int kMaxHooks = 8;
void (*hooks[kMaxHooks])();
int hookCount = 0;
std::atomic<bool> hooksRan{false};

// A run that simply returns from main ends the same way as EndProcess.
void EndAtExit() {
  ConsoleFlush();
  RunProcessEndHooks();
}

}  // namespace

void AtProcessEnd(void (*hook)()) {
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(EndAtExit);
  }
  if (hookCount < kMaxHooks) hooks[hookCount++] = hook;
}

void RunProcessEndHooks() {
  // An interruption that came while the normal end runs the hooks would find
  // them taken and end the process half way (the terminal still raw): it
  // waits until they are done, and then ends the process as it would have.
  WithInterruptionsHeld([] {
    if (!hooksRan.exchange(true))
      for (int i = hookCount - 1; i >= 0; --i) hooks[i]();
  });
}

void EndProcess(int status) {
  ConsoleFlush();
  // A script reads the run's status: output it could not write is a failure.
  if (ConsoleWriteFailed()) {
    WriteErrorStream("Cannot write standard output\n");
    if (status == 0) status = 1;
  }
  RunProcessEndHooks();
  std::exit(status);
}

void Fatal(std::string_view message) {
  ConsoleWrite(message);
  EndProcess(1);
}
