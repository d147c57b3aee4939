// ventrix-batch: whole trees, scripts and editors in one command.
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "conversion/conversion.h"
#include "platform/allocator.h"
#include "platform/file_limits.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // No screen and no raw keys: only the signals that end the run, so that
  // every output stays old or new and whole, then the allocator and the
  // output guard, before any thread.
  StartEndingSignals();
  BoundAllocatorArenas();
  // As many files open as the system allows: the guard, started next, takes
  // the limit with it.
  RaiseOpenFileLimit();
  PrepareConversions();
  try {
    EndProcess(RunBatch(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)));
  } catch (const std::exception&) {
    // Each source's failure comes back from its conversion; what the
    // standard library throws for what little else the run holds (memory,
    // above all) ends it here.
    WriteStandardError("ventrix-batch: Out of memory\n");
    EndProcess(1);
  }
}
