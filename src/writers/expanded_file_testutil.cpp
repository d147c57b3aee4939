/*
 * Binds the expanded line composer and writer to the shared test helpers, so tests run the same
 * line code as the program.
 */
#include "writers/expanded_file_testutil.h"

#include "writers/expanded_file.h"
#include "writers/laid_out_file.h"
#include "writers/laid_out_file_testutil.h"

int64_t AppendExpandedText(std::string& out, const LineStore& store) {
  return AppendLaidOutText(out, store, AppendExpandedLine);
}

int64_t WriteExpandedFile(const std::string& name, const LineStore& store) {
  return WriteFileAlone(name, store, WriteExpandedText);
}
