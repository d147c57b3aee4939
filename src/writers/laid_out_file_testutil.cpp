#include "writers/laid_out_file_testutil.h"

int64_t WriteFileAlone(const std::string& name, const LineStore& store, WriteFileText write) {
  int64_t stackFull = 0;
  WriteFileInTurn(name, store, write, true, stackFull);
  return stackFull;
}
