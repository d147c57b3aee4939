#include <new>

#include "intake/line_store.h"
#include "platform/process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  try {
    EndProcess(RunProgram(argc, argv));
  } catch (const std::bad_alloc&) {
    // The read phase and the writers name their own want of memory; this is
    // for what little else a run holds.
    Fatal(kOutOfStringSpaceMessage);
  }
}
