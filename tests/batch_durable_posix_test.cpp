// ventrix-batch's files that replace old ones, made durable a group at a time:
// one flush of each file system for a whole group, no file synced alone, and
// each old file or its new one whole at the exact moments around the flush:
// a kill between the flush and the renames, a flush that fails, and a power
// loss (a copy of a disk image taken at that moment, or after the run).
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch_testutil.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The file systems where one flush makes every file durable and tells of a
// failed write, from Linux 5.8 on: ext2/3/4, XFS, Btrfs, F2FS and tmpfs.
bool GroupFlushHonouredAt(const std::string& dir, std::string& why) {
#ifdef VENTRIX_PORTABLE_BUILD
  (void)dir;
  why = "the build for other POSIX systems syncs each file alone";
  return false;
#endif
  utsname system;
  if (uname(&system) != 0) return false;
  int major = 0, minor = 0;
  if (std::sscanf(system.release, "%d.%d", &major, &minor) != 2 ||
      major * 1000 + minor < 5 * 1000 + 8) {
    why = std::string("kernel ") + system.release + " is older than 5.8";
    return false;
  }
  struct statfs facts;
  if (statfs(dir.c_str(), &facts) != 0) return false;
  for (unsigned long type : {0xEF53ul, 0x58465342ul, 0x9123683Eul, 0xF2F52010ul, 0x01021994ul})
    if (static_cast<unsigned long>(facts.f_type) == type) return true;
  why = dir + " is on a file system that takes one flush per file";
  return false;
}

// A scratch folder where files are flushed a group at a time: under the test
// folder, or else in memory.
std::string GroupFlushFolder(std::string& why) {
  for (const std::string& dir : {MakeScratchDirectory(), std::string("/dev/shm")}) {
    if (dir.empty() || !GroupFlushHonouredAt(dir, why)) continue;
    if (dir == "/dev/shm") {
      std::string made = "/dev/shm/ventrix-test-XXXXXX";
      if (mkdtemp(made.data()) == nullptr) continue;
      return made;
    }
    return dir;
  }
  return "";
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The preloads and the sanitizers' runtime that lets them come first.
std::string Preloads(const std::string& libraries) {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return "LD_PRELOAD='" + libraries + "' ASAN_OPTIONS=" + (inherited != nullptr ? inherited : "") +
         ":verify_asan_link_order=0 ";
}

const char* const kSources[] = {"src/a.pas", "src/sub/b.PP", "src/sub/c.inc"};

std::vector<std::string> OutputsOf(const std::string& source) {
  std::string base = source;
  for (size_t i = base.rfind('/') + 1; i < base.size(); ++i)
    base[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  return {base + ".GRA", base + ".EXP", base + ".STR"};
}

// Three sources under dir/src, each with an old file at every output name.
void MakeTree(const std::string& dir) {
  fs::create_directories(dir + "/src/sub");
  WriteWholeFile(dir + "/src/a.pas", "PROGRAM A;\nBEGIN\n  x := (1;\nEND.\n");
  WriteWholeFile(dir + "/src/sub/b.PP", "BEGIN\n  IF a > b THEN x := 1;\nEND.\n");
  WriteWholeFile(dir + "/src/sub/c.inc", "BEGIN\n  REPEAT x := x + 1 UNTIL x > 3;\nEND.\n");
  for (const char* source : kSources)
    for (const std::string& name : OutputsOf(source)) WriteWholeFile(dir + "/" + name, "old\n");
}

// The new files: what a run over the tree writes, by name.
std::map<std::string, std::string> NewFiles() {
  const std::string dir = MakeScratchDirectory();
  MakeTree(dir);
  EXPECT_EQ(RunShell("cd " + Quoted(dir) + " && " VENTRIX_BATCH_BINARY " -q src >/dev/null").status,
            0);
  std::map<std::string, std::string> files;
  for (const char* source : kSources)
    for (const std::string& name : OutputsOf(source)) files[name] = ReadWholeFile(dir + "/" + name);
  fs::remove_all(dir);
  return files;
}

// Each output old or new and whole; how many are new.
int ExpectOldOrNew(const std::string& dir, const std::map<std::string, std::string>& fresh) {
  int news = 0;
  for (const auto& [name, bytes] : fresh) {
    const std::string now = ReadWholeFile(dir + "/" + name);
    EXPECT_TRUE(now == "old\n" || now == bytes) << name << " is neither old nor new: " << now;
    news += now == bytes ? 1 : 0;
  }
  return news;
}

dev_t DeviceOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// The path strace -y gives a descriptor argument: "5</tmp/x/src>".
std::string PathIn(const std::string& argument) {
  const size_t open = argument.find('<'), close = argument.rfind('>');
  return open == std::string::npos || close <= open ? ""
                                                    : argument.substr(open + 1, close - open - 1);
}

TEST(BatchDurableTest, ReplacedFilesAreFlushedOnceAGroupForEachFileSystemAndNoneAlone) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  std::string why;
  const std::string dir = GroupFlushFolder(why);
  if (dir.empty()) GTEST_SKIP() << why;
  MakeTree(dir);
  // A second tree on another file system where there is one.
  std::vector<std::string> trees = {dir + "/src"};
  std::string other;
  for (const char* candidate : {"/dev/shm", "/tmp"}) {
    std::string unused;
    if (DeviceOf(candidate) == DeviceOf(dir) || !GroupFlushHonouredAt(candidate, unused)) continue;
    other = std::string(candidate) + "/ventrix-test-XXXXXX";
    if (mkdtemp(other.data()) == nullptr) {
      other.clear();
      continue;
    }
    MakeTree(other);
    trees.push_back(other + "/src");
    break;
  }
  const std::string log = MakeScratchDirectory() + "/trace.log";
  std::string command =
      "strace -f -qq -y -o " + Quoted(log) +
      " -e trace=fdatasync,fsync,syncfs,rename,renameat,renameat2 " VENTRIX_BATCH_BINARY " -q";
  for (const std::string& tree : trees) command += " " + Quoted(tree);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ShellRun run = RunShell(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                ":detect_leaks=0 " + command + " > /dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  std::set<dev_t> flushed;  // the file systems of the last group's flush
  int renames = 0, syncfs = 0;
  std::istringstream lines(ReadWholeFile(log));
  bool renaming = false;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("fdatasync("), std::string::npos) << "a file synced alone";
    EXPECT_EQ(line.find("fsync("), std::string::npos) << "a file synced alone";
    const size_t call = line.find_first_not_of(' ', line.find(' '));
    if (line.compare(call, 7, "syncfs(") == 0) {
      // A flush after renames begins the next group.
      if (renaming) flushed.clear();
      renaming = false;
      ++syncfs;
      // Through one of its files, which has no name yet, or a hidden one.
      const dev_t device = DeviceOf(fs::path(PathIn(line.substr(call + 7))).parent_path());
      EXPECT_TRUE(flushed.insert(device).second) << "a file system flushed twice in a group";
    } else if (line.compare(call, 8, "renameat") == 0) {
      renaming = true;
      ++renames;
      const size_t paren = line.find('(', call), comma = line.find(',', call);
      EXPECT_TRUE(flushed.count(DeviceOf(PathIn(line.substr(paren + 1, comma - paren - 1)))) != 0)
          << "a file put in place before its file system was flushed";
    }
  }
  EXPECT_GE(syncfs, static_cast<int>(trees.size()));
  EXPECT_EQ(renames, static_cast<int>(3 * std::size(kSources) * trees.size()));
  const std::map<std::string, std::string> fresh = NewFiles();
  for (const std::string& tree : trees)
    EXPECT_EQ(ExpectOldOrNew(tree + "/..", fresh), static_cast<int>(fresh.size()));
  if (!other.empty()) fs::remove_all(other);
  if (dir.starts_with("/dev/shm/")) fs::remove_all(dir);
}

// The interactive program syncs each file it replaces alone, as ever.
TEST(BatchDurableTest, TheInteractiveProgramSyncsEachReplacedFileAlone) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  for (const char* name : {"OUT.GRA", "OUT.EXP", "OUT.STR"})
    WriteWholeFile(dir + "/" + name, "old");
  const std::string log = MakeScratchDirectory() + "/trace.log";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ShellRun run =
      RunShell("cd " + Quoted(dir) + " && printf 'demo.pas\\rout\\r\\r\\r\\r' | ASAN_OPTIONS=" +
               (asan != nullptr ? asan : "") + ":detect_leaks=0 strace -f -qq -o " + Quoted(log) +
               " -e trace=fdatasync,fsync,syncfs " VENTRIX_BINARY " > /dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string trace = ReadWholeFile(log);
  int syncs = 0;
  for (const char* call : {"fdatasync(", " fsync("})
    for (size_t at = trace.find(call); at != std::string::npos; at = trace.find(call, at + 1))
      ++syncs;
  EXPECT_EQ(syncs, 3) << trace;
  EXPECT_EQ(trace.find("syncfs("), std::string::npos) << trace;
}

// Killed outright between a group's flush and its first link or rename,
// with temporaries without a name or hidden named ones: every old file as it
// was, nothing else left (the guard removes the named ones).
TEST(BatchDurableTest, AKillBetweenTheFlushAndTheRenamesLeavesTheOldFilesAndNoTemporary) {
  std::string why;
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "temporaries without a name");
    const std::string dir = GroupFlushFolder(why);
    if (dir.empty()) GTEST_SKIP() << why;
    MakeTree(dir);
    const std::vector<std::string> before = TreeFiles(dir);
    std::string libraries = VENTRIX_FLUSH_MOMENT;
    if (named) libraries += std::string(" ") + VENTRIX_UNNAMED_FILE_REFUSAL;
    // Read to its end: that waits for the guard.
    const ShellRun run = RunShell("(cd " + Quoted(dir) + " && " + Preloads(libraries) +
                                  "VENTRIX_AFTER_FLUSH=kill " VENTRIX_BATCH_BINARY
                                  " -q src; echo \"status $?\") 2>&1 | cat");
    EXPECT_THAT(run.output, HasSubstr("status 137"));
    EXPECT_EQ(TreeFiles(dir), before);
    for (const char* source : kSources)
      for (const std::string& name : OutputsOf(source))
        EXPECT_EQ(ReadWholeFile(dir + "/" + name), "old\n") << name;
    if (dir.starts_with("/dev/shm/")) fs::remove_all(dir);
  }
}

// A flush that fails puts none of its group in place: each of its sources
// fails, its new files go, the old ones stay. A source with no old file is
// put in place by its job, flushed or not.
TEST(BatchDurableTest, AFailedFlushPutsNoneOfItsGroupInPlace) {
  std::string why;
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "temporaries without a name");
    const std::string dir = GroupFlushFolder(why);
    if (dir.empty()) GTEST_SKIP() << why;
    MakeTree(dir);
    // Of b.PP only the expanded file stands: its graphics file, new, waits
    // with it; d.pas has none and is put in place at once.
    fs::remove(dir + "/src/sub/B.PP.GRA");
    fs::remove(dir + "/src/sub/B.PP.STR");
    WriteWholeFile(dir + "/src/d.pas", "BEGIN\nEND.\n");
    const std::vector<std::string> before = TreeFiles(dir);
    std::string libraries = VENTRIX_FLUSH_MOMENT;
    if (named) libraries += std::string(" ") + VENTRIX_UNNAMED_FILE_REFUSAL;
    const ShellRun run = RunShell("(cd " + Quoted(dir) + " && " + Preloads(libraries) +
                                  "VENTRIX_SYNCFS_FAILS=1 " VENTRIX_BATCH_BINARY
                                  " -q src 2>&1 >/dev/null; "
                                  "echo \"status $?\") | cat");
    EXPECT_EQ(run.output,
              "src/a.pas: Cannot write file src/A.PAS.GRA (Input/output error)\n"
              "src/sub/b.PP: Cannot write file src/sub/B.PP.GRA (Input/output error)\n"
              "src/sub/c.inc: Cannot write file src/sub/C.INC.GRA (Input/output error)\n"
              "status 1\n");
    std::vector<std::string> after = before;
    for (const char* name : {"src/D.PAS.EXP", "src/D.PAS.GRA", "src/D.PAS.STR"})
      after.push_back(name);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(TreeFiles(dir), after);
    for (const std::string& name : before) {
      if (name.find(".PAS.") != std::string::npos || name.find(".PP.") != std::string::npos ||
          name.find(".INC.") != std::string::npos) {
        EXPECT_EQ(ReadWholeFile(dir + "/" + name), "old\n") << name;
      }
    }
    if (dir.starts_with("/dev/shm/")) fs::remove_all(dir);
  }
}

// Under a low limit of open files (the guard's records go with it), with
// temporaries without a name or named ones, many more sources replace their
// files than a group may hold: groups are flushed early, as often as needed,
// and no source fails for it.
TEST(BatchDurableTest, AGroupAtItsBudgetIsFlushedEarlyAndNoSourceFailsForIt) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  std::string why;
  const std::string dir = GroupFlushFolder(why);
  if (dir.empty()) GTEST_SKIP() << why;
  constexpr int kMany = 24;
  fs::create_directories(dir + "/t");
  for (int i = 0; i < kMany; ++i) {
    const std::string base = dir + "/t/s" + std::to_string(i);
    WriteWholeFile(base + ".pas", "BEGIN\n  x := " + std::to_string(i) + ";\nEND.\n");
    for (const char* extension : {".PAS.GRA", ".PAS.EXP", ".PAS.STR"})
      WriteWholeFile(dir + "/t/S" + std::to_string(i) + extension, "old\n");
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string environment = std::string("-E ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                  ":detect_leaks=0:verify_asan_link_order=0 ";
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "temporaries without a name");
    for (int i = 0; i < kMany; ++i)
      for (const char* extension : {".PAS.GRA", ".PAS.EXP", ".PAS.STR"})
        WriteWholeFile(dir + "/t/S" + std::to_string(i) + extension, "old\n");
    const std::vector<std::string> before = TreeFiles(dir);
    const std::string log = MakeScratchDirectory() + "/trace.log";
    const std::string preload =
        named ? std::string("-E LD_PRELOAD=") + VENTRIX_UNNAMED_FILE_REFUSAL + " " : "";
    const ShellRun run =
        RunShell("cd " + Quoted(dir) + " && ulimit -n 48 && strace -f -qq -o " + Quoted(log) + " " +
                 environment + preload + "-e trace=syncfs " VENTRIX_BATCH_BINARY " -q -j 300 t");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(TreeFiles(dir), before);
    for (int i = 0; i < kMany; ++i)
      for (const char* extension : {".PAS.GRA", ".PAS.EXP", ".PAS.STR"})
        EXPECT_NE(ReadWholeFile(dir + "/t/S" + std::to_string(i) + extension), "old\n") << i;
    const std::string trace = ReadWholeFile(log);
    int flushes = 0;
    for (size_t at = trace.find("syncfs("); at != std::string::npos;
         at = trace.find("syncfs(", at + 1))
      ++flushes;
    // A group holds a few sources at most here.
    EXPECT_GE(flushes, kMany / 8) << trace;
  }
  if (dir.starts_with("/dev/shm/")) fs::remove_all(dir);
}

// A power loss at the moment between the flush and the renames, and just
// after the run once its renames are on the disk, as a copy of a disk image
// taken then shows it: each file old or new and whole, no temporary name.
// The image is mounted without ext4's own flush of a file renamed over
// another, so that only the run's flush brings the new files' bytes to the
// disk before their names.
class PowerLossTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a disk image takes root";
    if (RunShell("mkfs.ext4 -V && losetup --version").status != 0)
      SKIP_OR_FAIL_WITHOUT_TOOL("e2fsprogs or util-linux is not installed");
    work = MakeScratchDirectory();
    image = work + "/disk.img";
    mounted = work + "/disk";
    fs::create_directories(mounted);
    const ShellRun made = RunShell("truncate -s 64M " + Quoted(image) + " && mkfs.ext4 -q -F " +
                                   Quoted(image) + " && mount -o loop,noauto_da_alloc,commit=600 " +
                                   Quoted(image) + " " + Quoted(mounted));
    if (made.status != 0)
      SKIP_OR_FAIL_WITHOUT_TOOL("no loop device can be mounted: " + made.output);
    isMounted = true;
    std::string why;
    if (!GroupFlushHonouredAt(mounted, why)) GTEST_SKIP() << why;
  }

  void TearDown() override {
    for (const std::string& copy : copies) RunShell("umount " + Quoted(copy + ".d"));
    if (isMounted) RunShell("umount " + Quoted(mounted));
  }

  // The image as the disk holds it now, mounted (its journal replayed).
  std::string MountCopy(const std::string& copy) {
    copies.push_back(copy);
    fs::create_directories(copy + ".d");
    const ShellRun run =
        RunShell("mount -o loop " + Quoted(copy) + " " + Quoted(copy + ".d") + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return copy + ".d";
  }

  std::string work, image, mounted;
  std::vector<std::string> copies;
  bool isMounted = false;
};

TEST_F(PowerLossTest, AtTheFlushAndAfterTheRunEachFileIsOldOrNewAndWhole) {
  const std::string dir = mounted + "/t";
  MakeTree(dir);
  // The old files on the disk.
  ASSERT_EQ(RunShell("sync -f " + Quoted(dir)).status, 0);
  const std::vector<std::string> before = TreeFiles(dir);
  const std::string atFlush = work + "/at-flush.img";
  const ShellRun run = RunShell(
      "cd " + Quoted(dir) + " && " + Preloads(VENTRIX_FLUSH_MOMENT) +
      "VENTRIX_AFTER_FLUSH=run VENTRIX_AFTER_FLUSH_RUN=\"cp --sparse=always " + Quoted(image) +
      " " + Quoted(atFlush) + "\" " VENTRIX_BATCH_BINARY " -q src > /dev/null");
  ASSERT_EQ(run.status, 0) << run.output;
  // Another file made durable commits the renames, and nothing else of the
  // run's files: what the run did not flush is not on the disk.
  ASSERT_EQ(RunShell("dd if=/dev/zero of=" + Quoted(mounted + "/mark") +
                     " bs=512 count=1 conv=fsync status=none")
                .status,
            0);
  const std::string afterRun = work + "/after-run.img";
  ASSERT_EQ(RunShell("cp --sparse=always " + Quoted(image) + " " + Quoted(afterRun)).status, 0);
  const std::map<std::string, std::string> fresh = NewFiles();
  {
    SCOPED_TRACE("at the flush");
    const std::string copy = MountCopy(atFlush) + "/t";
    EXPECT_EQ(TreeFiles(copy), before);
    ExpectOldOrNew(copy, fresh);
  }
  {
    SCOPED_TRACE("after the run");
    const std::string copy = MountCopy(afterRun) + "/t";
    EXPECT_EQ(TreeFiles(copy), before);
    EXPECT_EQ(ExpectOldOrNew(copy, fresh), static_cast<int>(fresh.size()));
  }
}

}  // namespace

namespace {

// Each kind of run over a tree of old files, as strace sees its syncs and
// renames: the pages of --html wait in the group with their files, --check
// and --stdout make nothing and join no group.
TEST(BatchDurableTest, PagesWaitInTheGroupAndRunsThatWriteNoFileFlushNothing) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  std::string why;
  const std::string dir = GroupFlushFolder(why);
  if (dir.empty()) GTEST_SKIP() << why;
  const struct {
    const char* options;
    int renames;  // the files put in place
    bool flushed;
  } cases[] = {
      {"--html src", 4 * static_cast<int>(std::size(kSources)), true},
      {"--check src", 0, false},
      {"--stdout=gra src/a.pas", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string tree = dir + "/" + std::to_string(&c - cases);
    MakeTree(tree);
    for (const char* source : kSources) {
      std::string page = OutputsOf(source)[0];
      page.replace(page.size() - 3, 3, "HTML");
      WriteWholeFile(tree + "/" + page, "old\n");
    }
    const std::vector<std::string> before = TreeFiles(tree);
    const std::string log = tree + ".log";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ShellRun run = RunShell(
        "cd " + Quoted(tree) + " && ASAN_OPTIONS=" + (asan != nullptr ? asan : "") +
        ":detect_leaks=0 strace -f -qq -o " + Quoted(log) +
        " -e trace=fdatasync,fsync,syncfs,rename,renameat,renameat2 " VENTRIX_BATCH_BINARY " -q " +
        c.options + " > /dev/null");
    // --check ends 1 on the finding of a.pas.
    EXPECT_LE(run.status, 1) << run.output;
    const std::string trace = ReadWholeFile(log);
    EXPECT_EQ(trace.find("fdatasync("), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" fsync("), std::string::npos) << trace;
    EXPECT_EQ(trace.find("syncfs(") != std::string::npos, c.flushed) << trace;
    int renames = 0;
    for (size_t at = trace.find("rename"); at != std::string::npos;
         at = trace.find("rename", at + 1))
      ++renames;
    EXPECT_EQ(renames, c.renames) << trace;
    EXPECT_EQ(TreeFiles(tree), before);
    // Every output new where files are written, every one old elsewhere.
    for (const std::string& name : before) {
      if (std::find(std::begin(kSources), std::end(kSources), name) != std::end(kSources)) continue;
      EXPECT_EQ(ReadWholeFile(tree + "/" + name) == "old\n", !c.flushed) << name;
    }
  }
  if (dir.starts_with("/dev/shm/")) fs::remove_all(dir);
}

}  // namespace
