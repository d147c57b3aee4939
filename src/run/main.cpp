#include <exception>

#include "intake/line_store.h"
#include "platform/process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  try {
    EndProcess(RunProgram(argc, argv));
  } catch (const std::exception&) {
    // The conversion hands back its own failures, and the read phase and the
    // writers name their own want of memory; what the standard library throws
    // for what little else a run holds (memory, above all) ends it here.
    FailRun(kOutOfStringSpaceMessage.Text());
  }
}
