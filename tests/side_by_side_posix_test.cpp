// The three files written side by side must look, on disk and on the
// console, as if they had been written one after the other: the real program
// with its screen's messages, over shared targets and a fifo.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "format/graphics_format_testutil.h"
#include "tests/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::HasSubstr;

const char kKeys[] = "demo.pas\rout\r\r\r\r";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(OutputFilesTest, StackMessagesComeUnderTheStatusOfTheirOwnFile) {
  std::string dir = MakeScratchDirectory();
  // 53 nested blocks: three pushes beyond the stack in each layout pass.
  WriteWholeFile(dir + "/demo.pas", Repeat("BEGIN\n", 53) + Repeat("END;\n", 53));
  ProgramRun run = RunVentrix(kKeys, dir);
  ASSERT_EQ(run.status, 0);
  const std::string messages = Repeat("private stack full\n", 3);
  EXPECT_THAT(run.output,
              HasSubstr("Reading original file"
                        "Writing graphics file" +
                        messages + "Writing expanded file" + messages + "Writing stripped file\n"));
}

TEST(OutputFilesTest, FilesSharingOneTargetEndAsTheLastWrittenLeftIt) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\n  x := 1;\nEND.\n");
  WriteWholeFile(dir + "/same.txt", "old");
  ASSERT_EQ(symlink("same.txt", (dir + "/OUT.GRA").c_str()), 0);
  ASSERT_EQ(symlink("same.txt", (dir + "/OUT.STR").c_str()), 0);
  ASSERT_EQ(RunVentrix(kKeys, dir).status, 0);
  // The stripped file comes last and so is what the shared file holds.
  EXPECT_EQ(ReadWholeFile(dir + "/same.txt"), "BEGIN\nx := 1;\nEND.\n");
  EXPECT_THAT(ListDirectory(dir),
              ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas", "same.txt"}));
  char target[64] = {};
  ASSERT_GT(readlink((dir + "/OUT.GRA").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "same.txt");
}

TEST(OutputFilesTest, FifoAmongTheTargetsIsWrittenInItsTurn) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\n  x := 1;\nEND.\n");
  ASSERT_EQ(mkfifo((dir + "/OUT.EXP").c_str(), 0644), 0);
  // A reader for the fifo that keeps what it got in a file.
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    WriteWholeFile(dir + "/got.txt", ReadWholeFile(dir + "/OUT.EXP"));
    _exit(0);
  }
  ProgramRun run = RunVentrix(kKeys, dir);
  int status = 0;
  waitpid(reader, &status, 0);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/got.txt"), " BEGIN\n     x := 1;\n END.\n");
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"), "BEGIN\nx := 1;\nEND.\n");
  EXPECT_THAT(ReadWholeFile(dir + "/OUT.GRA"),
              HasSubstr(GraphicsLine(3, 0, MarkerClose, "END.") + "\n"));
}

}  // namespace
