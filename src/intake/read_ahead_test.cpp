/*
 * Checks that reading ahead in batches gives, line for line, what ReadSourceLine gives when it is
 * called directly. Both helpers turn a source into a list of text and result pairs, and the test
 * compares the two lists for each source. Lines are taken here with NextSourceLine alone, so
 * shaped runs play no part.
 */
#include "intake/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "intake/source_reader.h"

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

// Every line up to the end of input, and two calls beyond it.
Lines ReadThroughReadAhead(const std::string& source, bool graphicsInput) {
  TextInput input;
  OpenMemoryInput(input, source);
  ReadAheadHandle handle = StartReadAhead(input, graphicsInput);
  ReadAhead& ahead = *handle;
  Lines lines;
  int ends = 0;
  while (ends < 3) {
    SourceLine line = NextSourceLine(ahead);
    // The keyword code that comes with the line must be the one a fresh match on its text gives.
    EXPECT_EQ(line.leadCode, MatchLeadKeyword(LeadKeywordTable, line.text)) << line.text;
    // Copied, because the list outlives the read-ahead and its text blocks.
    lines.emplace_back(std::string(line.text), line.result);
    if (line.result == kInputEnded) ++ends;
  }
  StopReadAhead(ahead);
  return lines;
}

// The same calls of the reader itself, one line at a time.
Lines ReadOneByOne(const std::string& source, bool graphicsInput) {
  TextInput input;
  OpenMemoryInput(input, source);
  Lines lines;
  std::string line;
  int ends = 0;
  while (ends < 3) {
    int result = ReadSourceLine(input, line, graphicsInput);
    lines.emplace_back(line, result);
    if (result == kInputEnded) ++ends;
  }
  return lines;
}

// Lines of changing indent with carriage returns, and an empty line after every fifth one,
// starting with the first: i = 5 gives five blanks, "x := 5;" and then a second line feed. The
// line that reaches the wanted size is still finished, so the result can be a little longer.
std::string ManyLines(size_t bytes) {
  std::string source;
  for (int i = 0; source.size() < bytes; ++i)
    source += std::string(i % 7, ' ') + "x := " + std::to_string(i) + ";\r\n" + (i % 5 ? "" : "\n");
  return source;
}

TEST(ReadAheadTest, GivesTheLinesTheReaderGivesOneByOne) {
  const struct {
    const char* name;
    std::string source;
    bool graphicsInput;
  } cases[] = {
      {"empty", "", false},
      {"one line without line feed", "  BEGIN", false},
      {"blank lines and blank-only lines", "\n\n   \nx\n  \n", false},
      {"ends in blanks", "a\n   ", false},
      {"form feed and carriage returns", "\fa\r\nb\f\rc\n", false},
      {"Ctrl-Z ends it",
       "a\nb\x1A"
       "c\n",
       false},
      {"keyword lines", "BEGIN\n  IF a THEN\nELSE b;\n  END.\nx := 1;\n", false},
      {"graphics prefix",
       GraphicsLine(1, 0, MarkerOpen, "BEGIN") + "\n" + GraphicsLine(2, 1, MarkerNone, "x := 1;") +
           "\n",
       true},
      {"many batches", ManyLines(3 << 20), false},
      {"one line longer than a batch", "a\n" + std::string(1 << 20, 'y') + "\nb", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadThroughReadAhead(c.source, c.graphicsInput),
              ReadOneByOne(c.source, c.graphicsInput))
        << c.name;
  }
}

}  // namespace
