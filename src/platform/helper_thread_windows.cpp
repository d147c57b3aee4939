// Windows has no signals to keep off the helper threads: Ctrl-C and the
// closing of the window come to a handler thread of the console's own.
#include <system_error>

#include "platform/helper_thread.h"

std::thread StartHelperThread(std::function<void()> work) {
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  return thread;
}
