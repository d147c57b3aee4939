// Interruptions on Windows come to the console's handler on a thread of its
// own, which takes the same lock before it ends the process.
#include <mutex>

#include "platform/process.h"

void WithInterruptionsHeld(const std::function<void()>& work) {
  static std::recursive_mutex held;
  std::lock_guard lock(held);
  work();
}
