/*
 * Exercises the folder functions against real folders, links and a FIFO made in a scratch folder.
 * Each test opens that folder first and passes its handle to the calls that follow, then compares
 * the device and inode they report with what stat says of the expected path. Handles are closed
 * and the scratch folder is removed at the end of each test that makes one. What the link rules
 * should give depends on whether the tests run as root.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "tests/system_testutil.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the next line runs.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Follows links; a path that cannot be examined gives the zero identity.
FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Goes by the name alone, so a FIFO or a link to a folder ending in .pas passes it and has to be
// dropped by its type.
bool IsPascal(std::string_view name) { return name.ends_with(".pas"); }

TEST(FoldersTest, AnOutputPathIsFollowedAsFarAsItsFoldersStandByTheLinkRules) {
  const std::string dir = MakeScratchFolder("ventrix-folders");
  fs::create_directories(dir + "/a/b");
  Write(dir + "/a/file", "x");
  ASSERT_EQ(symlink("a", (dir + "/ours").c_str()), 0);
  // A sticky world-writable folder holding a link of another user.
  fs::create_directories(dir + "/sticky");
  ASSERT_EQ(chmod((dir + "/sticky").c_str(), 01777), 0);
  ASSERT_EQ(symlink("../a", (dir + "/sticky/theirs").c_str()), 0);
  const bool root = geteuid() == 0;
  // Giving a link to another user takes root. Otherwise it stays the user's own and is followed,
  // so the two sticky cases below expect a different result.
  if (root) {
    ASSERT_EQ(lchown((dir + "/sticky/theirs").c_str(), 12345, 12345), 0);
  }
  struct Case {
    const char* path;
    LinkRule rule;
    const char* landsIn;  // "" when refused
    std::vector<std::string> missing;
    int error;
  };
  // As root, "sticky/theirs/b" is refused because the link belongs neither to the user nor to the
  // folder's owner; the error is then 0, unlike the ENOTDIR and ENOENT of the cases that fail in
  // the system or on a "..".
  const Case cases[] = {
      {"a/b", LinkRule::kStickyRule, "a/b", {}, 0},
      {"a/b/c/d", LinkRule::kStickyRule, "a/b", {"c", "d"}, 0},
      {"./a//b/", LinkRule::kStickyRule, "a/b", {}, 0},
      {"ours/b", LinkRule::kOnlyOurs, "a/b", {}, 0},
      {"ours", LinkRule::kOnlyOurs, "a", {}, 0},
      {"a/file/x", LinkRule::kStickyRule, "", {}, ENOTDIR},
      {"a/new/../b", LinkRule::kStickyRule, "", {}, ENOENT},
      {"sticky/theirs/b", LinkRule::kStickyRule, root ? "" : "a/b", {}, 0},
      {"sticky/theirs", LinkRule::kOnlyOurs, root ? "" : "a", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FolderFacts facts;
    // Starts at -1 so that an expected 0 shows the walk has set it.
    int error = -1;
    const FolderHandle start = OpenNamedFolder(dir, facts, error);
    ASSERT_NE(start, kNoFolder);
    std::vector<std::string> missing;
    const FolderHandle folder = OpenOutputFolderPath(start, c.path, c.rule, missing, facts, error);
    if (*c.landsIn == 0) {
      EXPECT_EQ(folder, kNoFolder);
      EXPECT_EQ(error, c.error);
    } else {
      ASSERT_NE(folder, kNoFolder) << error;
      EXPECT_EQ(facts.identity, IdentityOf(dir + "/" + c.landsIn));
      EXPECT_EQ(missing, c.missing);
      CloseFolder(folder);
    }
    CloseFolder(start);
  }
  fs::remove_all(dir);
}

TEST(FoldersTest, AListingTellsFoldersFilesAndLinksThatLeadNowhere) {
  const std::string dir = MakeScratchFolder("ventrix-folders");
  fs::create_directories(dir + "/sub");
  Write(dir + "/a.pas", "12345");
  Write(dir + "/notes.txt", "");
  ASSERT_EQ(symlink("a.pas", (dir + "/link.pas").c_str()), 0);
  ASSERT_EQ(symlink("gone", (dir + "/broken.pas").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "/folder.pas").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "/folderlink").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo.pas").c_str(), 0600), 0);
  FolderFacts facts;
  int error = 0;
  const FolderHandle folder = OpenNamedFolder(dir, facts, error);
  ASSERT_NE(folder, kNoFolder);
  EXPECT_EQ(facts.identity, IdentityOf(dir));
  std::vector<FolderEntry> entries;
  bool entered = false;
  ASSERT_TRUE(ListFolder(folder, IsPascal, entries, entered, error));
  EXPECT_TRUE(entered);
  // The listing comes in no fixed order.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  std::vector<std::string> seen;
  for (const FolderEntry& entry : entries)
    seen.push_back(entry.name + " " + std::to_string(static_cast<int>(entry.kind)) + " " +
                   std::to_string(entry.size));
  // The first number is the EntryKind: 1 a file, 3 a broken link, 0 a folder. link.pas has the 5
  // bytes of its target; sub is listed though the filter does not take it, while folder.pas,
  // folderlink, fifo.pas and notes.txt are left out.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a.pas 1 5", "broken.pas 3 0", "link.pas 1 5", "sub 0 0"}));
  // A link is no folder to a walk; the folder above is met by "..".
  EXPECT_EQ(OpenSubfolder(folder, "folderlink", facts, error), kNoFolder);
  const FolderHandle sub = OpenSubfolder(folder, "sub", facts, error);
  ASSERT_NE(sub, kNoFolder);
  EXPECT_EQ(facts.identity, IdentityOf(dir + "/sub"));
  const FolderHandle up = OpenParentFolder(sub, facts, error);
  ASSERT_NE(up, kNoFolder);
  EXPECT_EQ(facts.identity, IdentityOf(dir));
  CloseFolder(up);
  CloseFolder(sub);
  CloseFolder(folder);
  fs::remove_all(dir);
}

TEST(FoldersTest, AMadeFolderIsOnlyOursUntilGivenItsBitsAndGoesOnlyWhenEmpty) {
  const std::string dir = MakeScratchFolder("ventrix-folders");
  FolderFacts facts;
  int error = 0;
  bool stood = false;
  const FolderHandle parent = OpenNamedFolder(dir, facts, error);
  ASSERT_NE(parent, kNoFolder);
  const FolderHandle made = MakeSubfolder(parent, "made", facts, error, stood);
  ASSERT_NE(made, kNoFolder);
  struct stat st;
  ASSERT_EQ(stat((dir + "/made").c_str(), &st), 0);
  // No bit for group or others may be set before SetFolderPermissions.
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_TRUE(SetFolderPermissions(made, 0751));
  ASSERT_EQ(stat((dir + "/made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // The second attempt meets the folder just made and must say so through `stood`.
  EXPECT_EQ(MakeSubfolder(parent, "made", facts, error, stood), kNoFolder);
  EXPECT_TRUE(stood);
  const FileIdentity identity = IdentityOf(dir + "/made");
  Write(dir + "/made/x", "");
  EXPECT_FALSE(RemoveEmptySubfolder(parent, "made", identity));
  fs::remove(dir + "/made/x");
  // The right name with another inode stands for a folder swapped in meanwhile; it must stay
  // although it is empty by now.
  EXPECT_FALSE(RemoveEmptySubfolder(parent, "made", FileIdentity{identity.device, 1}));
  EXPECT_TRUE(RemoveEmptySubfolder(parent, "made", identity));
  EXPECT_FALSE(fs::exists(dir + "/made"));
  CloseFolder(made);
  CloseFolder(parent);
  fs::remove_all(dir);
}

TEST(FoldersTest, PermissionsLessTheUmaskLoseSetIdAndStickyBits) {
  // Reads the umask of whoever runs the tests and puts it back, so the expected bits hold under
  // any mask.
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(PermissionsLessUmask(06777), 0777 & ~static_cast<int>(mask));
  EXPECT_EQ(PermissionsLessUmask(0600), 0600 & ~static_cast<int>(mask));
}

}  // namespace
