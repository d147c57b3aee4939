/*
 * Checks the stripped output both as a string from AppendStrippedText and as a file from
 * WriteStrippedFile. The cases cover an empty store, texts that include an empty line and a zero
 * byte, and a target whose directory doesn't exist.
 */
#include "writers/stripped_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "intake/engine_failure.h"
#include "tests/writer_testutil.h"
#include "writers/stripped_file_testutil.h"

namespace {

TEST(StrippedFileTest, EmptyStoreGivesAnEmptyFileInPlaceOfAnOldOne) {
  TestStore empty({});
  std::string stripped;
  AppendStrippedText(stripped, empty.store);
  EXPECT_EQ(stripped, "");

  TempDirectory dir;
  // The old content is written in a block of its own, so its stream is closed before the file is
  // replaced.
  const std::string name = dir.File("EMPTY.STR");
  { std::ofstream(name) << "an older, longer file\n"; }
  WriteStrippedFile(name, empty.store);
  EXPECT_EQ(ReadWholeFile(name), "");
}

TEST(StrippedFileTest, EveryTextAndALineFeed) {
  TestStore store({"PROGRAM x;", "\n", "IF ", "  a > c", "END.", std::string("n\0l", 3)});
  // An empty source line (the line feed text) becomes two line breaks.
  static const char kBytes[] = "PROGRAM x;\n\n\nIF \n  a > c\nEND.\nn\0l\n";
  // The length is given because the bytes hold a zero, where a plain C string would end; the - 1
  // drops the literal's own terminator.
  const std::string expected(kBytes, sizeof kBytes - 1);

  std::string stripped;
  AppendStrippedText(stripped, store.store);
  EXPECT_EQ(stripped, expected);

  TempDirectory dir;
  const std::string name = dir.File("DEMO.STR");
  WriteStrippedFile(name, store.store);
  std::ifstream in(name, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(WithLineFeeds(written), expected);
}

TEST(StrippedFileTest, MissingDirectoryCannotBeAccessed) {
  TempDirectory dir;
  const std::string name = dir.File("no such dir/DEMO.STR");
  TestStore store({"END."});
  // Stays empty when nothing is thrown, so the comparison below fails then too.
  std::string message;
  try {
    WriteStrippedFile(name, store.store);
  } catch (const EngineFailure& failure) {
    message = failure.Message();
  }
  EXPECT_EQ(message, "Cannot access file " + name);
  // The failed write must not have created the directory.
  EXPECT_FALSE(std::filesystem::exists(dir.File("no such dir")));
}

}  // namespace
