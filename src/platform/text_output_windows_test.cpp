#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/text_output.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path path;
  Scratch() {
    std::random_device random;
    path = fs::temp_directory_path() / ("ventrix-output-" + std::to_string(random()));
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  // Every name in the folder, hidden ones too.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(TextOutputWindowsTest, LinesEndInCarriageReturnAndLineFeed) {
  Scratch scratch;
  TextOutput output;
  ASSERT_TRUE(CreateTextOutput(output, scratch.File("OUT.GRA")));
  WriteTextOutput(output, "BEGIN\n\nEND.\n");
  std::string big(3 << 20, 'x');
  big[1 << 20] = '\n';
  WriteTextOutput(output, big);
  CloseTextOutput(output);
  const std::string expected =
      "BEGIN\r\n\r\nEND.\r\n" + big.substr(0, 1 << 20) + "\r" + big.substr(1 << 20);
  EXPECT_EQ(ReadFile(scratch.File("OUT.GRA")), expected);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"OUT.GRA"});
}

TEST(TextOutputWindowsTest, ReplacesTheOldFileOnlyWhenComplete) {
  Scratch scratch;
  WriteFile(scratch.File("OUT.STR"), "old text\r\n");
  TextOutput output;
  ASSERT_TRUE(CreateTextOutput(output, scratch.File("OUT.STR")));
  WriteTextOutput(output, "new\n");
  FinishTextOutput(output);
  // Written aside: the old file stands whole until the new one is put in place.
  EXPECT_EQ(ReadFile(scratch.File("OUT.STR")), "old text\r\n");
  CommitTextOutput(output);
  EXPECT_EQ(ReadFile(scratch.File("OUT.STR")), "new\r\n");
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"OUT.STR"});
}

TEST(TextOutputWindowsTest, ADroppedOutputLeavesTheOldFileAndNoTemporary) {
  Scratch scratch;
  WriteFile(scratch.File("OUT.EXP"), "old\r\n");
  TextOutput output;
  ASSERT_TRUE(CreateTemporaryOutput(output, scratch.File("OUT.EXP")));
  WriteTextOutput(output, std::string(2 << 20, 'y'));
  DropTextOutput(output);
  EXPECT_EQ(ReadFile(scratch.File("OUT.EXP")), "old\r\n");
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"OUT.EXP"});
}

TEST(TextOutputWindowsTest, NamesWindowsKeepsOrForbidsAreRefused) {
  Scratch scratch;
  fs::create_directory(scratch.path / "FOLDER.GRA");
  WriteFile(scratch.File("LOCKED.GRA"), "kept\r\n");
  fs::permissions(scratch.File("LOCKED.GRA"), fs::perms::owner_write, fs::perm_options::remove);
  const std::string refused[] = {
      "con.GRA",
      "NUL.STR",
      "aux.EXP",
      "prn",
      "com1.GRA",
      "LPT9.GRA",
      "Con .GRA",
      "conout$.GRA",
      scratch.File("nul.GRA"),
      scratch.File("a<b.GRA"),
      scratch.File("a>b.GRA"),
      scratch.File("a\"b.GRA"),
      scratch.File("a|b.GRA"),
      scratch.File("a?b.GRA"),
      scratch.File("a*b.GRA"),
      scratch.path.string() + "\\a:b.GRA",
      scratch.File("tab\tname.GRA"),
      scratch.File("FOLDER.GRA"),
      scratch.File("FOLDER.GRA") + "\\",
      scratch.File("LOCKED.GRA"),
      "",
  };
  for (const std::string& name : refused) {
    TextOutput output;
    EXPECT_FALSE(CreateTextOutput(output, name)) << name;
    TextOutput temporary;
    EXPECT_FALSE(CreateTemporaryOutput(temporary, name)) << name;
  }
  EXPECT_EQ(ReadFile(scratch.File("LOCKED.GRA")), "kept\r\n");
  fs::permissions(scratch.File("LOCKED.GRA"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"FOLDER.GRA", "LOCKED.GRA"}));
}

TEST(TextOutputWindowsTest, BothSlashesAndDriveLettersAreTaken) {
  Scratch scratch;
  fs::create_directory(scratch.path / "sub");
  const std::string folder = scratch.path.string();
  for (const std::string& name :
       {folder + "\\sub\\A.GRA", folder + "/sub/B.GRA", folder + "\\sub/C.GRA"}) {
    TextOutput output;
    ASSERT_TRUE(CreateTextOutput(output, name)) << name;
    WriteTextOutput(output, "x\n");
    CloseTextOutput(output);
  }
  EXPECT_EQ(ReadFile(folder + "\\sub\\B.GRA"), "x\r\n");
  const std::vector<std::string> names = {"A.GRA", "B.GRA", "C.GRA"};
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(scratch.path / "sub"))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);
}

}  // namespace
