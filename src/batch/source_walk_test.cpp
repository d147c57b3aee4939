/*
 * Checks which names count as Pascal sources, then runs FindSources over a real tree in a scratch
 * folder. The links, and what is expected of them, are left out on Windows. The table is finished
 * before the tree is removed.
 */
#include "batch/source_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/system_testutil.h"

namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Joins both names of each entry, so one comparison checks path, relative name and order.
std::vector<std::string> Paths(const std::vector<FoundSource>& found) {
  std::vector<std::string> paths;
  for (const FoundSource& source : found) paths.push_back(source.path + " " + source.relative);
  return paths;
}

TEST(SourceWalkTest, TakesPascalSourcesByTheirLastExtensionInAnyCase) {
  for (const char* name :
       {"a.pas", "A.PAS", "b.pp", "c.p", "d.inc", "e.dpr", "f.lpr", "g.dpk", "x.y.Pas", "h.PP"})
    EXPECT_TRUE(IsPascalSourceName(name)) << name;
  // "pas" has no dot, ".pas" has nothing before it, and "A.PAS.GRA" goes by its last extension.
  for (const char* name : {"a.gra", "A.PAS.GRA", "A.PAS.EXP", "A.PAS.STR", "pas", ".pas", "a.pas~",
                           "a.pascal", "a.", "makefile"})
    EXPECT_FALSE(IsPascalSourceName(name)) << name;
}

TEST(SourceWalkTest, WalksFoldersDepthFirstInByteOrderAndTakesFilesAsGiven) {
  const fs::path root = MakeScratchFolder("walk");
  const fs::path tree = root / "tree";
  Touch(tree / "b.pas");
  Touch(tree / "B.PAS.GRA");  // an earlier run's files are no sources
  Touch(tree / "B.PAS.EXP");
  Touch(tree / "a" / "z.pp");
  Touch(tree / "a" / "notes.txt");
  Touch(tree / "C" / "y.inc");
  Touch(tree / "a.inc");
  Touch(tree / "_" / "u.p");
  Touch(root / "elsewhere" / "linked.pas");
  Touch(root / "real.pas");
#ifndef _WIN32
  fs::create_directory_symlink(root / "elsewhere", tree / "link");  // not followed
  fs::create_symlink(root / "real.pas", tree / "l.pas");            // taken as the file
#endif
  const std::string folder = tree.string();
  // Refused by name in a walk, yet taken here because it is given as a PATH; so is gone.pas, which
  // is never made.
  const std::string gra = (root / "back.gra").string();
  Touch(gra);
  FolderTable table;
  const std::vector<FoundSource> found =
      FindSources({folder, gra, (root / "gone.pas").string()}, table);
  std::vector<std::string> expected;
  // Files and folders sort together by byte: 'C' (0x43), '_' (0x5F), 'a' (0x61), and "a" before
  // the longer "a.inc".
  for (const char* below : {"C/y.inc", "_/u.p", "a/z.pp", "a.inc", "b.pas"})
    expected.push_back(folder + "/" + below + " " + below);
#ifndef _WIN32
  expected.push_back(folder + "/l.pas l.pas");
#endif
  expected.push_back(gra + " back.gra");
  expected.push_back((root / "gone.pas").string() + " gone.pas");
  EXPECT_EQ(Paths(found), expected);
  // The first entry is C/y.inc, holding the one byte Touch wrote.
  EXPECT_EQ(found[0].size, 1u);
  FinishFolders(table);
  fs::remove_all(root);
}

}  // namespace
