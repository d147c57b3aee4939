#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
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

HANDLE interruptionsHeld, interruptionsLetGo;

// Holds interruptions off, as the console's handler waits for them, until
// interruptionsLetGo is set.
void HoldInterruptions() {
  WithInterruptionsHeld([] {
    SetEvent(interruptionsHeld);
    WaitForSingleObject(interruptionsLetGo, INFINITE);
  });
}

// A temporary neither marked for deletion nor in place would outlive an
// interruption: making one and putting it in place wait while interruptions
// are held, and go on once they are let go.
TEST(TextOutputWindowsTest, MakingAndPlacingATemporaryWaitWhileInterruptionsAreHeld) {
  Scratch scratch;
  const std::string name = scratch.File("OUT.GRA");
  interruptionsHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  interruptionsLetGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (bool placing : {false, true}) {
    SCOPED_TRACE(placing ? "putting in place" : "making");
    ResetEvent(interruptionsHeld);
    ResetEvent(interruptionsLetGo);
    ResetEvent(done);
    TextOutput output;
    if (placing) {
      ASSERT_TRUE(CreateTextOutput(output, name));
      WriteTextOutput(output, "new\n");
      ASSERT_TRUE(FinishTextOutput(output));
    }
    std::thread holder(HoldInterruptions);
    WaitForSingleObject(interruptionsHeld, INFINITE);
    bool made = false;
    std::thread worker([&] {
      if (placing)
        CommitTextOutput(output);
      else
        made = CreateTextOutput(output, name);
      SetEvent(done);
    });
    EXPECT_EQ(WaitForSingleObject(done, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(interruptionsLetGo);
    EXPECT_EQ(WaitForSingleObject(done, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    worker.join();
    holder.join();
    if (placing) {
      EXPECT_EQ(ReadFile(name), "new\r\n");
    } else {
      EXPECT_TRUE(made);
      DropTextOutput(output);
      EXPECT_EQ(scratch.Names(), std::vector<std::string>{});
    }
  }
  CloseHandle(done);
  CloseHandle(interruptionsLetGo);
  CloseHandle(interruptionsHeld);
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
      "COM\xFD.GRA",
      "lpt\xFD",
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

// A drive letter that names no drive, or "", when every letter has one.
std::string MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 25; letter >= 0; --letter)
    if ((drives & (DWORD{1} << letter)) == 0)
      return std::string(1, static_cast<char>('A' + letter));
  return "";
}

TEST(TextOutputWindowsTest, ANameOnADriveThatIsNotThereIsRefused) {
  const std::string drive = MissingDrive();
  if (drive.empty()) GTEST_SKIP() << "every drive letter is taken";
  TextOutput output;
  EXPECT_FALSE(CreateTextOutput(output, drive + ":y.GRA"));
  EXPECT_FALSE(CreateTemporaryOutput(output, drive + ":y.GRA"));
}

// c:dout is DOUT in drive c's current folder, wherever the process's own
// current folder is: the temporary is made there, beside the file.
TEST(TextOutputWindowsTest, ADriveRelativeNameGetsItsTemporaryBesideTheFile) {
  Scratch scratch;
  Scratch current;
  const std::string drive = scratch.path.string().substr(0, 1);
  const fs::path before = fs::current_path();
  // The process's current folder on another drive, so that the name's own
  // drive has a current folder of its own.
  std::string other;
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26 && other.empty(); ++letter) {
    const std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
    if ((drives & (DWORD{1} << letter)) != 0 && root[0] != drive[0] &&
        GetDriveTypeA(root.c_str()) == DRIVE_FIXED && SetCurrentDirectoryA(root.c_str()))
      other = root;
  }
  if (other.empty()) GTEST_SKIP() << "no second fixed drive to stand on";
  const std::string name = drive + ":VENTRIX-DRIVE-RELATIVE-TEST.GRA";
  char full[MAX_PATH];
  ASSERT_GT(GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr), 0u);
  fs::remove(full);
  const size_t entries =
      static_cast<size_t>(std::distance(fs::directory_iterator(other), fs::directory_iterator()));
  TextOutput output;
  const bool created = CreateTextOutput(output, name);
  // Nothing of it stands in the current folder of the other drive.
  const size_t during =
      static_cast<size_t>(std::distance(fs::directory_iterator(other), fs::directory_iterator()));
  if (created) {
    WriteTextOutput(output, "x\n");
    EXPECT_TRUE(CloseTextOutput(output));
  }
  fs::current_path(before);
  EXPECT_TRUE(created);
  EXPECT_EQ(during, entries);
  EXPECT_EQ(ReadFile(full), "x\r\n");
  fs::remove(full);
}

// Another run's file just put in place is open for a moment yet, which under
// some systems refuses its replacement: the replacement is tried again until
// it is closed. (The holder lets go well within the time the retries take,
// and whenever it does, the replacement must not fail.)
TEST(TextOutputWindowsTest, AnOldFileHeldOpenForAMomentIsReplacedOnceLetGo) {
  Scratch scratch;
  const std::string name = scratch.File("OUT.EXP");
  WriteFile(name, "old\r\n");
  HANDLE holder =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  TextOutput output;
  ASSERT_TRUE(CreateTextOutput(output, name));
  WriteTextOutput(output, "new\n");
  std::thread letGo([holder] {
    Sleep(100);
    CloseHandle(holder);
  });
  EXPECT_TRUE(CloseTextOutput(output));
  letGo.join();
  EXPECT_EQ(ReadFile(name), "new\r\n");
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"OUT.EXP"});
}

// Six runs replacing the same file at once, each finding the others' files
// in place and still open: all succeed, and the file is one of theirs.
TEST(TextOutputWindowsTest, RunsReplacingTheSameFileAtOnceAllSucceed) {
  Scratch scratch;
  const std::string name = scratch.File("OUT.EXP");
  WriteFile(name, "old\r\n");
  constexpr int kRuns = 6;
  std::vector<int> placed(kRuns);
  std::vector<std::thread> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run] {
      for (int round = 0; round < 20; ++round) {
        TextOutput output;
        if (!CreateTextOutput(output, name)) continue;
        WriteTextOutput(output, std::string(1000, static_cast<char>('a' + run)) + "\n");
        placed[run] += CloseTextOutput(output);
      }
    });
  }
  for (std::thread& run : runs) run.join();
  for (int run = 0; run < kRuns; ++run) EXPECT_EQ(placed[run], 20) << run;
  EXPECT_EQ(ReadFile(name).size(), 1002u);
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"OUT.EXP"});
}

}  // namespace
