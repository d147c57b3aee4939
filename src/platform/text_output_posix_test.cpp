#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "platform/text_output.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The end of the process removes its temporary names only while they name
// its own files: a file another run has put under the same name stays.
TEST(TextOutputPosixTest, EndOfTheProcessLeavesAFileThatIsNotOursUnderATemporaryName) {
  std::string pattern = (fs::temp_directory_path() / "ventrix-posix-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const std::string name = (dir / "OUT.GRA").string();
  const std::string record = (dir / "temporary-name").string();
  auto endWithAnotherFileUnderTheName = [&] {
    AllowUnnamedTemporaries(false);
    TextOutput output;
    if (!CreateTemporaryOutput(output, name)) _exit(2);
    std::ofstream(record) << output.tempPath;
    // Another run's file, where ours was.
    unlink(output.tempPath.c_str());
    std::ofstream(output.tempPath) << "theirs";
    EndProcess(1);
  };
  EXPECT_EXIT(endWithAnotherFileUnderTheName(), testing::ExitedWithCode(1), "");
  const std::string temporary = Read(record);
  ASSERT_NE(temporary, "");
  EXPECT_EQ(Read(temporary), "theirs");
  fs::remove_all(dir);
}

}  // namespace
