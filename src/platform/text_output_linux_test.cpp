#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "platform/text_output.h"

namespace {

namespace fs = std::filesystem;

// The files (device, inode) other processes hold open, as /proc shows them.
std::set<std::pair<dev_t, ino_t>> FilesOthersHold() {
  std::set<std::pair<dev_t, ino_t>> held;
  const std::string self = std::to_string(getpid());
  for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", error)) {
      struct stat status;
      if (stat(fd.path().c_str(), &status) == 0) held.insert({status.st_dev, status.st_ino});
    }
  }
  return held;
}

TEST(TextOutputLinuxTest, OldFilesGoToTheGuardAlsoWhenTheLastOutputReplacedNothing) {
  StartOutputGuard();
  const std::string dir =
      fs::temp_directory_path() / ("ventrix-release-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Two outputs replace old files, a third is new: the old files are held
  // by the guard, to be freed after the process.
  std::set<std::pair<dev_t, ino_t>> old;
  TextOutput outputs[3];
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir + "/F" + std::to_string(i);
    if (i < 2) {
      std::ofstream(name) << "old";
      struct stat status;
      ASSERT_EQ(stat(name.c_str(), &status), 0);
      old.insert({status.st_dev, status.st_ino});
    }
    ASSERT_TRUE(CreateTextOutput(outputs[i], name));
    WriteTextOutput(outputs[i], "new");
    ASSERT_TRUE(CloseTextOutput(outputs[i]));
  }
  TextOutput* replaced[] = {&outputs[0], &outputs[1], &outputs[2]};
  ReleaseReplacedFiles(replaced, 3, true);
  const std::set<std::pair<dev_t, ino_t>> held = FilesOthersHold();
  for (const auto& file : old) EXPECT_EQ(held.count(file), 1u) << file.second;
  fs::remove_all(dir);
}

}  // namespace
