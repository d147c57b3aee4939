// Windows has no signals to keep off the helper threads: Ctrl-C and the
// closing of the window come to a handler thread of the console's own. A
// helper is a plain thread.
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/helper_thread.h"

struct HelperThreadRecord {
  std::thread thread;
};

HelperThread StartHelperThread(std::function<void()> work) {
  HelperThreadRecord* record = new (std::nothrow) HelperThreadRecord;
  if (record == nullptr) return HelperThread();
  try {
    record->thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (!record->thread.joinable()) {
    delete record;
    return HelperThread();
  }
  return HelperThread(record);
}

void JoinHelperThread(HelperThreadRecord* record) {
  record->thread.join();
  delete record;
}
