// The three files written with no memory left to compose a line, or when any
// standard exception leaves the writing, one after the other and side by
// side: the first failure's message, and the old files kept. (The files
// written side by side through the program are tested in
// tests/side_by_side_posix_test.cpp.)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "console/screen_frame.h"
#include "conversion/output_files.h"
#include "intake/engine_failure.h"
#include "intake/line_store.h"
#include "platform/console_output.h"
#include "platform/cores.h"
#include "platform/text_output_testutil.h"
#include "tests/scratch_testutil.h"

namespace {

using testing::ElementsAreArray;

// Throws as the standard library does when a resource is refused, as the
// given stage begins.
void RefuseAtStage(void* context, ConversionStage stage) {
  if (stage == *static_cast<ConversionStage*>(context)) throw std::length_error("refused");
}

// Any standard exception while the files are written fails as the want of
// memory does: the files before it in place, the others old, and no named
// temporary left, one after the other and side by side.
TEST(OutputFilesTest, AStandardExceptionWhileWritingFailsAsTheWantOfMemoryAndLeavesNoTemporary) {
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  LineStore store;
  CreateLineStore(store);
  for (const char* line : {"BEGIN", "x := 1;", "END."}) AppendLine(store, line);
  for (int processors : {1, 2}) {
    for (ConversionStage stage :
         {ConversionStage::kGraphics, ConversionStage::kExpanded, ConversionStage::kStripped}) {
      SCOPED_TRACE(std::to_string(processors) + " processors, stage " +
                   std::to_string(static_cast<int>(stage)));
      const std::string dir = MakeScratchDirectory();
      for (const char* name : names) WriteWholeFile(dir + name, "old");
      ConversionRequest request;
      request.graphicsName = dir + names[0];
      request.expandedName = dir + names[1];
      request.strippedName = dir + names[2];
      ConversionStage refused = stage;
      const ConversionProgress progress{RefuseAtStage, nullptr, &refused};
      ConversionResult result;
      std::string message = "nothing thrown";
      RefuseUnnamedFiles(true);
      try {
        WriteOutputFiles(request, OutputRules{}, store, nullptr, processors, result, &progress);
      } catch (const EngineFailure& failure) {
        message = failure.Message();
      }
      RefuseUnnamedFiles(false);
      EXPECT_EQ(message, "Out of memory for the output files");
      EXPECT_EQ(result.failedStage, stage);
      EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR"}));
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadWholeFile(dir + names[i]) == "old", i >= static_cast<int>(stage) - 1)
            << names[i];
    }
  }
  ReleaseLineStore(store);
}

// The address space the process has taken so far, in bytes.
long AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// Lets the process run on its first allowed processor only.
void RunOnOneProcessor() {
  cpu_set_t allowed, one;
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
}

void ShowStageName(void*, ConversionStage stage) {
  if (stage == ConversionStage::kGraphics) ShowStatus("Writing graphics file");
  if (stage == ConversionStage::kExpanded) ShowStatus("Writing expanded file");
}

// Writes the three files in dir from a store with one line of 64 MB, under a
// limit that leaves room for half of it.
[[noreturn]] void WriteWithNoMemoryToCompose(const std::string& dir, bool oneProcessor) {
  constexpr size_t kLine = size_t{64} << 20;
  if (oneProcessor) RunOnOneProcessor();
  if (chdir(dir.c_str()) != 0) _exit(126);
  SetConsoleOutput(false, STDERR_FILENO);
  LineStore store;
  CreateLineStore(store);
  AppendLine(store, "BEGIN");
  AppendLine(store, std::string(kLine, 'x'));
  AppendLine(store, "END.");
  ConversionRequest request;
  request.graphicsName = "OUT.GRA";
  request.expandedName = "OUT.EXP";
  request.strippedName = "OUT.STR";
  ConversionResult result;
  const ConversionProgress progress{ShowStageName, nullptr, nullptr};
  const rlim_t limit = static_cast<rlim_t>(AddressSpaceInUse()) + kLine / 2;
  const rlimit cap = {limit, limit};
  setrlimit(RLIMIT_AS, &cap);
  try {
    WriteOutputFiles(request, OutputRules{}, store, nullptr, oneProcessor ? 1 : UsableCores(),
                     result, &progress);
  } catch (const EngineFailure& failure) {
    // On a line of its own, as the interactive program shows it.
    ConsoleWrite("\n");
    ConsoleWrite(failure.Message());
    ConsoleFlush();
    _exit(result.failedStage == ConversionStage::kGraphics ? 1 : 2);
  }
  _exit(0);
}

TEST(OutputFilesDeathTest, NoMemoryToComposeALineFailsWithItsMessageAndLeavesTheOldFiles) {
  if (!kAddressSpaceCanBeLimited)
    GTEST_SKIP() << "a sanitizer build cannot run under a limit on its address space";
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  // One after the other, and side by side on threads. (The processors are
  // counted once a process: when an earlier test here counted them, both
  // cases take the threads.)
  for (bool oneProcessor : {true, false}) {
    SCOPED_TRACE(oneProcessor ? "one processor" : "every processor");
    // Not a scratch directory: the child ends through exit, which would
    // remove those.
    const char* base = std::getenv("TMPDIR");
    std::string dir =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ventrix-memory-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (const char* name : names) WriteWholeFile(dir + name, "old");
    EXPECT_EXIT(WriteWithNoMemoryToCompose(dir, oneProcessor), testing::ExitedWithCode(1),
                "^Writing graphics file\nOut of memory for the output files$");
    EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR"}));
    for (const char* name : names) EXPECT_EQ(ReadWholeFile(dir + name), "old") << name;
    RunShell("rm -rf '" + dir + "'");
  }
}

}  // namespace
