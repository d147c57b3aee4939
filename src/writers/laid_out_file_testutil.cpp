/*
 * Takes one output through create, write, close and release of the replaced file; when the writer
 * throws, its output is dropped before the exception goes on to the caller.
 */
#include "writers/laid_out_file_testutil.h"

#include "intake/engine_failure.h"
#include "platform/text_output.h"

int64_t WriteFileAlone(const std::string& name, const LineStore& store, WriteFileText write) {
  int64_t stackFull = 0;
  TextOutput output;
  if (!CreateTextOutput(output, name)) FailConversion("Cannot access file " + name);
  try {
    write(output, store, stackFull);
  } catch (...) {
    DropTextOutput(output);
    throw;
  }
  if (!CloseTextOutput(output)) FailConversion("Cannot write file " + name);
  TextOutput* written = &output;
  ReleaseReplacedFiles(&written, 1, true);
  return stackFull;
}
