/*
 * Appends line by line, independently of the chunks WriteStrippedText gathers.
 */
#include "writers/stripped_file_testutil.h"

void AppendStrippedText(std::string& out, const LineStore& store) {
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    out.append(StoredLine(store, i));
    out.push_back('\n');
  }
}
