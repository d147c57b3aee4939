#include <linux/magic.h>

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/text_output_posix.h"

namespace {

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
