/*
 * Builds the stripped text in memory with its own loop, while the file on disk comes from
 * WriteStrippedText.
 */
#include "writers/stripped_file_testutil.h"

#include "writers/laid_out_file_testutil.h"
#include "writers/stripped_file.h"

void AppendStrippedText(std::string& out, const LineStore& store) {
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    out.append(StoredLine(store, i));
    // The last line gets one too: "a" and "b" append four bytes, an empty store none.
    out.push_back('\n');
  }
}

void WriteStrippedFile(const std::string& name, const LineStore& store) {
  WriteFileAlone(name, store, WriteStrippedText);
}
