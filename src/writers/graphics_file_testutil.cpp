/*
 * Binds the single-byte graphics composer and writer to the shared test helpers; the UTF-8 form
 * has no wrapper here.
 */
#include "writers/graphics_file_testutil.h"

#include "writers/graphics_file.h"
#include "writers/laid_out_file.h"
#include "writers/laid_out_file_testutil.h"

int64_t AppendGraphicsText(std::string& out, const LineStore& store) {
  return AppendLaidOutText(out, store, AppendGraphicsLine);
}

int64_t WriteGraphicsFile(const std::string& name, const LineStore& store) {
  return WriteFileAlone(name, store, WriteGraphicsText);
}
