/*
 * Checks that each laid-out file writer gives the same text and the same stack-full count as the
 * append function for its format. A generated program of over 200000 lines goes into one store;
 * for each format the text is first appended to a string, then written to a temporary output,
 * finished, committed under its final name and read back.
 */
#include "writers/laid_out_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keywords/block_stack.h"
#include "platform/text_output.h"
#include "tests/writer_testutil.h"
#include "writers/expanded_file.h"
#include "writers/expanded_file_testutil.h"
#include "writers/graphics_file.h"
#include "writers/graphics_file_testutil.h"

namespace {

// A large program whose layout state matters across every run of lines that
// the threads share: nesting deeper than the block stack, CASE labels with
// their pad, sections, IF lines and ELSE lines, carried across the runs.
std::vector<std::string> LargeProgram() {
  std::vector<std::string> texts = DemoTexts();
  for (int round = 0; texts.size() < 200000; ++round) {
    // Depth runs from 1 to 60 and starts over, so the later rounds of each cycle push more BEGINs
    // than the block stack holds.
    const int depth = 1 + round % 60;
    for (int i = 0; i < depth; ++i) texts.push_back("BEGIN");
    texts.push_back("CASE k OF");
    for (int i = 0; i < round % 40; ++i)
      texts.push_back(std::to_string(i) + ": x := " + std::to_string(i) + ";");
    texts.push_back("END;");
    texts.push_back("IF a > " + std::to_string(round) + " THEN");
    texts.push_back("b := 1;");
    texts.push_back("ELSE");
    texts.push_back("b := 2;");
    // Each third END, from the first on, has no semicolon, so both closing forms occur; only the
    // one with a semicolon can close an IF along with its BEGIN.
    for (int i = 0; i < depth; ++i) texts.push_back(i % 3 ? "END;" : "END");
    if (round % 17 == 0)
      texts.insert(texts.end(),
                   {"VAR", "x : INTEGER;", "TYPE", "r = RECORD", "a : INTEGER;", "END;"});
  }
  texts.push_back("END.");
  return texts;
}

struct WriterCase {
  const char* name;
  void (*write)(TextOutput& output, const LineStore& store, int64_t& stackFull);
  int64_t (*append)(std::string& out, const LineStore& store);
};

TEST(LaidOutFileTest, SharedOutAmongThreadsTheFileIsTheSameLineForLine) {
  TestStore large(LargeProgram(), 9);
  TempDirectory dir;
  const WriterCase cases[] = {
      {"graphics", WriteGraphicsText, AppendGraphicsText},
      {"expanded", WriteExpandedText, AppendExpandedText},
  };
  for (const WriterCase& c : cases) {
    int64_t alone = 0, shared = 0;
    std::string expected;
    alone = c.append(expected, large.store);

    const std::string name = dir.File(c.name);
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    c.write(output, large.store, shared);
    ASSERT_TRUE(FinishTextOutput(output));
    CommitTextOutput(output);

    // A count of zero would let the next comparison pass without the stack ever having filled.
    EXPECT_GT(alone, 0) << c.name;
    EXPECT_EQ(shared, alone) << c.name;
    // EXPECT_TRUE keeps a mismatch from printing two very large texts.
    EXPECT_TRUE(ReadWholeFile(name) == expected) << c.name;
  }
}

}  // namespace
