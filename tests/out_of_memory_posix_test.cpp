// A source too large for the memory a run may have, through the real binary:
// the run ends with the system's own message and status 1, on one processor
// and on many, and the folder stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::EndsWith;

const char kKeys[] = "demo.pas\rout\r\r\r\r";

// One IF line of 50 MB: the store, the batch it is read into and the read
// phase's copy of it to cut cannot all fit in 190,000 KB.
std::string FiftyMegabyteIfLine() {
  std::string line = "IF a THEN ";
  while (line.size() < 50u * 1024 * 1024) line += "b := b + 1; ";
  return line + "\n";
}

TEST(OutOfMemoryTest, ASourceThatCannotFitEndsTheRunWithItsMessageAndLeavesTheOldFiles) {
  if (!kAddressSpaceCanBeLimited)
    GTEST_SKIP() << "a sanitizer build cannot run under a limit on its address space";
  const std::string source = FiftyMegabyteIfLine();
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  struct Case {
    const char* what;
    int processors;  // 0: all there are
  };
  const Case cases[] = {{"one processor", 1}, {"every processor", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", source);
    for (const char* name : names) WriteWholeFile(dir + name, "old");
    ProgramRun run = RunVentrix(kKeys, dir, {}, -1, {}, c.processors, 190000L * 1024);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, EndsWith("Reading original file\nOut of string space."));
    EXPECT_THAT(ListDirectory(dir),
                ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas"}));
    for (const char* name : names) EXPECT_EQ(ReadWholeFile(dir + name), "old") << name;
  }
}

// A source of 5.7 MB under limits on the address space from too short to
// ample: with every processor there is a run passes exactly where it passes
// on one, and once it passes, it passes under every larger limit.
TEST(OutOfMemoryTest, ALimitThatARunFitsOnOneProcessorItFitsWithThreadsAndEveryLargerOne) {
  if (!kAddressSpaceCanBeLimited)
    GTEST_SKIP() << "a sanitizer build cannot run under a limit on its address space";
  std::string source = "PROGRAM Big;\nBEGIN\n";
  for (int i = 0; source.size() < 5700000; ++i)
    source += "  IF a > " + std::to_string(i) + " THEN b := b + 1 ELSE c := c - 1;\n";
  source += "END.\n";
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", source);
  bool passedBefore = false;
  for (long kilobytes : {10000L, 20000L, 25000L, 30000L, 35000L, 40000L, 45000L, 50000L, 60000L,
                         100000L, 200000L, 300000L, 400000L, 500000L, 1000000L}) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KB");
    const int alone = RunVentrix(kKeys, dir, {}, -1, {}, 1, kilobytes * 1024).status;
    const int threaded = RunVentrix(kKeys, dir, {}, -1, {}, 0, kilobytes * 1024).status;
    EXPECT_EQ(threaded, alone);
    if (passedBefore) {
      EXPECT_EQ(alone, 0);
    }
    passedBefore = passedBefore || alone == 0;
  }
  EXPECT_TRUE(passedBefore);
}

}  // namespace
