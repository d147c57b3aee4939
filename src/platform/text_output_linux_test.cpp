#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "platform/text_output.h"
#include "platform/text_output_posix.h"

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

// syncfs tells of failed write-backs from 5.8 on; before, a flush of a whole
// file system could lose one unseen.
TEST(TextOutputLinuxTest, AGroupFlushIsTrustedFromKernel58) {
  const struct {
    const char* release;
    bool reports;
  } cases[] = {
      {"5.7.19", false}, {"5.8.0", true},        {"5.10.0-23-amd64", true},
      {"6.1.0", true},   {"4.19.0-26", false},   {"7.3.0-fc-v793", true},
      {"10.0", true},    {"3.10.0-1160", false}, {"", false},
      {"linux", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KernelReportsFlushErrors(c.release), c.reports) << c.release;
}

// Local file systems known to honour one flush for all their files; network
// and user-space ones each file alone.
TEST(TextOutputLinuxTest, AGroupFlushIsTrustedOnKnownLocalFileSystemsOnly) {
  for (unsigned long type : std::initializer_list<unsigned long>{
           EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, F2FS_SUPER_MAGIC, TMPFS_MAGIC})
    EXPECT_TRUE(FileSystemHonoursGroupFlush(type)) << std::hex << type;
  // NFS, SMB2, CIFS, FUSE, overlayfs, 9p.
  for (unsigned long type :
       {0x6969ul, 0xFE534D42ul, 0xFF534D42ul, 0x65735546ul, 0x794C7630ul, 0x01021997ul})
    EXPECT_FALSE(FileSystemHonoursGroupFlush(type)) << std::hex << type;
}

}  // namespace
