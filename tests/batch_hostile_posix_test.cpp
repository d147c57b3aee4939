// ventrix-batch on trees a hostile user has laid out, and under tight limits:
// what cannot be read is told, links planted on the way of an output or at
// its name are not followed, special files at output names are refused, no
// output is readable by more than its source, and a run short of open files
// or the guard's records waits instead of failing. A second user, where one
// is needed, is a user number of the test's own (the program is run under it
// with setpriv); such tests need root, and say so when they cannot run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A user no one else has: the tree's owner, or the one running the program.
constexpr uid_t kOtherUser = 54321;
const std::string kAsOtherUser = "setpriv --reuid=54321 --regid=54321 --clear-groups ";

const char kClean[] = "BEGIN\n  IF a > b THEN x := 1;\nEND.\n";
const char kUnbalanced[] = "x := (1;\n";

struct BatchRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs ventrix-batch in dir, `before` (shell words) in front of it, with its
// streams caught apart; within a minute, so that a hang fails.
BatchRun RunBatchIn(const std::string& dir, const std::string& arguments,
                    const std::string& before = "") {
  const std::string caught = MakeScratchDirectory();
  const ShellRun run =
      RunShell("{ cd '" + dir + "' && " + before + "timeout 60 " VENTRIX_BATCH_BINARY " " +
               arguments + " >'" + caught + "/out' 2>'" + caught + "/err'; }");
  BatchRun result{run.status, ReadWholeFile(caught + "/out"), ReadWholeFile(caught + "/err")};
  fs::remove_all(caught);
  return result;
}

// A scratch folder the other user may enter.
std::string OpenScratch() {
  const std::string dir = MakeScratchDirectory();
  chmod(dir.c_str(), 0755);
  return dir;
}

bool NeedsRoot() { return geteuid() == 0; }
#define NEED_ROOT()                                                                     \
  do {                                                                                  \
    if (!NeedsRoot()) SKIP_OR_FAIL_WITHOUT_TOOL("needs root, to act as a second user"); \
    if (RunShell("setpriv --version").status != 0)                                      \
      SKIP_OR_FAIL_WITHOUT_TOOL("setpriv is missing");                                  \
  } while (false)

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void Own(const std::string& path, uid_t user) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
}

std::vector<std::string> Outputs(const std::string& base) {
  return {base + ".EXP", base + ".GRA", base + ".STR"};
}

// Every name under dir (folders too), relative to it, sorted.
std::vector<std::string> Everything(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Run by the owner of the tree: a folder it may read but not enter, one it
// may enter but not read, a link that leads nowhere and a source it may not
// read are each told as PATH: MESSAGE, in the order found, and the run ends
// with status 1; the rest is converted.
TEST(BatchHostileTest, WhatCannotBeReadEnteredOrReachedIsToldAndFailsTheRun) {
  NEED_ROOT();
  const std::string dir = OpenScratch();
  const std::string tree = dir + "/tree";
  fs::create_directories(tree + "/closed");
  fs::create_directories(tree + "/hidden");
  WriteWholeFile(tree + "/a.pas", kClean);
  WriteWholeFile(tree + "/closed/a.pas", kUnbalanced);
  WriteWholeFile(tree + "/hidden/b.pas", kUnbalanced);
  WriteWholeFile(tree + "/locked.pas", kClean);
  ASSERT_EQ(symlink("nowhere", (tree + "/gone.pas").c_str()), 0);
  for (const std::string& name : Everything(tree)) Own(tree + "/" + name, kOtherUser);
  Own(tree, kOtherUser);
  ASSERT_EQ(chmod((tree + "/closed").c_str(), 0644), 0);
  ASSERT_EQ(chmod((tree + "/hidden").c_str(), 0311), 0);
  ASSERT_EQ(chmod((tree + "/locked.pas").c_str(), 0), 0);
  const BatchRun run = RunBatchIn(dir, "tree", kAsOtherUser);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tree/closed: Cannot enter folder\n"
            "tree/gone.pas: Cannot open file\n"
            "tree/hidden: Cannot read folder\n"
            "tree/locked.pas: Cannot open file\n");
  EXPECT_TRUE(FileExists(tree + "/A.PAS.GRA"));
  RunShell("chmod -R u+rwx '" + tree + "'");
  fs::remove_all(dir);
}

// A source 5,010 bytes deep under 2,500 folders is converted and named by its
// whole path, beside it or under -o, also when the run may hold only a few
// folders open (it goes back up by "..").
TEST(BatchHostileTest, NoDepthOrLengthOfPathIsTooMuch) {
  const std::string dir = MakeScratchDirectory();
  // Made a folder at a time in the one before, as a path this long cannot be
  // named whole.
  int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i <= 2500 && folder >= 0; ++i) {
    const char* name = i == 0 ? "tree" : "d";
    ASSERT_EQ(mkdirat(folder, name, 0755), 0);
    const int next = openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = next;
  }
  ASSERT_GE(folder, 0);
  const int source = openat(folder, "a.pas", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(write(source, kUnbalanced, sizeof kUnbalanced - 1),
            static_cast<ssize_t>(sizeof kUnbalanced - 1));
  close(source);
  close(folder);
  std::string path = "tree/";
  for (int i = 0; i < 2500; ++i) path += "d/";
  path += "a.pas";
  ASSERT_EQ(path.size(), 5010u);
  struct Case {
    const char* title;
    std::string before;
    std::string arguments;
    const char* outputs;
  };
  for (const Case& c :
       {Case{"beside it", "", "tree", "tree"},
        Case{"beside it, few files open", "ulimit -n 24 && ", "tree", "tree"},
        Case{"under -o, few files open", "ulimit -n 24 && ", "-o out tree", "out"}}) {
    SCOPED_TRACE(c.title);
    const BatchRun run = RunBatchIn(dir, c.arguments, c.before);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, path + "(1,6) Warning: Error with parenthesis\n");
    EXPECT_EQ(RunShell("cd '" + dir + "' && find " + c.outputs + " -name 'A.PAS.*' | wc -l").output,
              "3\n");
  }
  // The C++ library's removal stops at the system's longest path.
  RunShell("rm -rf '" + dir + "/tree' '" + dir + "/out'");
  fs::remove_all(dir);
}

// In a sticky world-writable folder another user makes a link to root's
// folder: -o through it fails every conversion with "Cannot access file" and
// makes nothing there. Under -o, a folder on the way that is another user's
// link is not followed either; our own is.
TEST(BatchHostileTest, FoldersMadeForAnOutputFolderFollowTheLinkRuleBeforeAnythingIsMade) {
  NEED_ROOT();
  const std::string dir = OpenScratch();
  fs::create_directories(dir + "/src/sub");
  WriteWholeFile(dir + "/src/a.pas", kClean);
  WriteWholeFile(dir + "/src/sub/b.pas", kClean);
  fs::create_directories(dir + "/rootdir");
  fs::create_directories(dir + "/sticky");
  ASSERT_EQ(chmod((dir + "/sticky").c_str(), 01777), 0);
  ASSERT_EQ(symlink("../rootdir", (dir + "/sticky/olink").c_str()), 0);
  Own(dir + "/sticky/olink", kOtherUser);
  BatchRun run = RunBatchIn(dir, "-q -o sticky/olink/sub/deeper src");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "src/a.pas: Cannot access file sticky/olink/sub/deeper/A.PAS.GRA\n"
            "src/sub/b.pas: Cannot access file sticky/olink/sub/deeper/sub/B.PAS.GRA\n");
  EXPECT_TRUE(fs::is_empty(dir + "/rootdir"));

  // A mirror folder that is a link: another user's is refused, ours followed.
  for (bool ours : {false, true}) {
    SCOPED_TRACE(ours ? "our link" : "another user's link");
    fs::remove_all(dir + "/out");
    fs::create_directories(dir + "/out");
    ASSERT_EQ(symlink("../rootdir", (dir + "/out/sub").c_str()), 0);
    if (!ours) Own(dir + "/out/sub", kOtherUser);
    run = RunBatchIn(dir, "-q -o out src");
    EXPECT_EQ(run.status, ours ? 0 : 1);
    EXPECT_EQ(run.err, ours ? "" : "src/sub/b.pas: Cannot access file out/sub/B.PAS.GRA\n");
    EXPECT_EQ(FileExists(dir + "/rootdir/B.PAS.GRA"), ours);
    EXPECT_TRUE(FileExists(dir + "/out/A.PAS.GRA"));
  }
  fs::remove_all(dir);
}

// A FIFO, a device or a link to one at an output name is refused with "Cannot
// access file", and the run goes on (never waiting on the FIFO).
TEST(BatchHostileTest, AnOutputNameThatIsNoRegularFileIsRefusedAndTheRunGoesOn) {
  const std::string dir = MakeScratchDirectory();
  for (const char* name : {"a", "b", "c", "d"}) WriteWholeFile(dir + "/" + name + ".pas", kClean);
  ASSERT_EQ(mkfifo((dir + "/A.PAS.GRA").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/B.PAS.EXP").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (dir + "/C.PAS.STR").c_str()), 0);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    const BatchRun run = RunBatchIn(dir, std::string("-q -j ") + jobs + " .");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "./a.pas: Cannot access file ./A.PAS.GRA\n"
              "./b.pas: Cannot access file ./B.PAS.EXP\n"
              "./c.pas: Cannot access file ./C.PAS.STR\n");
    EXPECT_TRUE(FileExists(dir + "/D.PAS.STR"));
  }
  // The interactive program writes a FIFO as a plain open would: its rules
  // stay as they are.
  const ShellRun reader =
      RunShell("cd '" + dir + "' && { cat A.PAS.GRA > got & } && " +
               "printf 'a.pas\\ra.pas\\r\\r\\r\\r' | setsid " VENTRIX_BINARY " > /dev/null; wait");
  EXPECT_EQ(reader.status, 0);
  EXPECT_THAT(ReadWholeFile(dir + "/got"), HasSubstr("BEGIN"));
  fs::remove_all(dir);
}

// A new output is never readable by more than its source: the source's bits
// less the umask, without set-id or sticky bits (a source linked to a file of
// root's too), standard input's the umask's; a replaced output keeps its own;
// a folder made for -o takes its source folder's bits the same way.
TEST(BatchHostileTest, NoOutputIsReadableByMoreThanItsSource) {
  const std::string dir = MakeScratchDirectory();
  fs::create_directories(dir + "/src/sub");
  const struct {
    const char* name;
    mode_t mode;
    const char* outputs;
    mode_t outputMode;
  } files[] = {{"src/secret.pas", 0600, "src/SECRET.PAS", 0600},
               {"src/tool.pas", 04755, "src/TOOL.PAS", 0755},
               {"src/open.pas", 0666, "src/OPEN.PAS", 0644},
               // Its owner may write it, that a later run may replace it.
               {"src/readonly.pas", 0444, "src/READONLY.PAS", 0644},
               {"src/sub/group.pas", 0640, "src/sub/GROUP.PAS", 0640}};
  for (const auto& file : files) {
    WriteWholeFile(dir + "/" + file.name, kClean);
    ASSERT_EQ(chmod((dir + "/" + file.name).c_str(), file.mode), 0);
  }
  WriteWholeFile(dir + "/rootsecret", kClean);
  ASSERT_EQ(chmod((dir + "/rootsecret").c_str(), 0600), 0);
  ASSERT_EQ(symlink("../rootsecret", (dir + "/src/linked.pas").c_str()), 0);
  fs::create_directories(dir + "/src/shut");
  WriteWholeFile(dir + "/src/shut/s.pas", kClean);
  ASSERT_EQ(chmod((dir + "/src").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir + "/src/sub").c_str(), 0750), 0);
  ASSERT_EQ(chmod((dir + "/src/shut").c_str(), 0555), 0);
  // An old output with access of its own.
  WriteWholeFile(dir + "/src/OPEN.PAS.GRA", "old\n");
  ASSERT_EQ(chmod((dir + "/src/OPEN.PAS.GRA").c_str(), 0604), 0);
  BatchRun run = RunBatchIn(dir, "-q src", "umask 022 && ");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& file : files) {
    for (const std::string& output : Outputs(file.outputs)) {
      // The old file keeps its own access.
      const mode_t expected = output == "src/OPEN.PAS.GRA" ? 0604 : file.outputMode;
      EXPECT_EQ(ModeOf(dir + "/" + output), expected) << output;
    }
  }
  for (const std::string& output : Outputs("src/LINKED.PAS"))
    EXPECT_EQ(ModeOf(dir + "/" + output), 0600u) << output;
  // Under -o: the folders take their source folders' bits.
  run = RunBatchIn(dir, "-q -o out/tree src", "umask 022 && ");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ModeOf(dir + "/out"), 0700u);
  EXPECT_EQ(ModeOf(dir + "/out/tree"), 0700u);
  EXPECT_EQ(ModeOf(dir + "/out/tree/sub"), 0750u);
  EXPECT_EQ(ModeOf(dir + "/out/tree/shut"), 0755u);
  EXPECT_EQ(ModeOf(dir + "/out/tree/SECRET.PAS.GRA"), 0600u);
  EXPECT_EQ(ModeOf(dir + "/out/tree/sub/GROUP.PAS.STR"), 0640u);
  // A second run replaces what the first wrote.
  run = RunBatchIn(dir, "-q -o out/tree src", "umask 022 && ");
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard input, no plain file, gives the umask's.
  const ShellRun piped = RunShell("cd '" + dir + "' && umask 027 && printf 'BEGIN\\nEND.\\n' | " +
                                  VENTRIX_BATCH_BINARY " -q -o in /dev/stdin");
  ASSERT_EQ(piped.status, 0) << piped.output;
  EXPECT_EQ(ModeOf(dir + "/in/STDIN.GRA"), 0640u);
  EXPECT_EQ(ModeOf(dir + "/in"), 0750u);
  fs::remove_all(dir);
}

// A user's tree of read-only sources and folders: what its first run made,
// beside them or under -o, the second run replaces and fills again.
TEST(BatchHostileTest, ASecondRunReplacesWhatTheFirstMadeOfReadOnlySources) {
  NEED_ROOT();
  const std::string dir = OpenScratch();
  const std::string home = dir + "/home";
  fs::create_directories(home + "/tree/shut");
  WriteWholeFile(home + "/tree/shut/a.pas", kClean);
  WriteWholeFile(home + "/tree/b.pas", kClean);
  for (const std::string& name : Everything(home)) Own(home + "/" + name, kOtherUser);
  Own(home, kOtherUser);
  ASSERT_EQ(chmod((home + "/tree/shut/a.pas").c_str(), 0444), 0);
  ASSERT_EQ(chmod((home + "/tree/b.pas").c_str(), 0444), 0);
  ASSERT_EQ(chmod((home + "/tree/shut").c_str(), 0555), 0);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string as = "umask 022 && " + kAsOtherUser;
    BatchRun ran = RunBatchIn(home, "-q -o out tree", as);
    EXPECT_EQ(ran.status, 0) << ran.err;
    ran = RunBatchIn(home, "-q tree/b.pas", as);
    EXPECT_EQ(ran.status, 0) << ran.err;
  }
  EXPECT_EQ(ModeOf(home + "/out/shut"), 0755u);
  EXPECT_EQ(ModeOf(home + "/out/shut/A.PAS.GRA"), 0644u);
  EXPECT_EQ(ModeOf(home + "/tree/B.PAS.STR"), 0644u);
  fs::remove_all(dir);
}

// In another user's folder, a link at an output name to a file of root's
// elsewhere is not followed ("Cannot access file", the file untouched, the run
// goes on); a link of the user running it is, as before.
TEST(BatchHostileTest, ALinkAtAnOutputNameIsFollowedOnlyWhenItIsOurs) {
  NEED_ROOT();
  const std::string dir = OpenScratch();
  fs::create_directories(dir + "/theirs");
  WriteWholeFile(dir + "/theirs/x.pas", kClean);
  WriteWholeFile(dir + "/theirs/y.pas", kClean);
  WriteWholeFile(dir + "/precious", "root's\n");
  WriteWholeFile(dir + "/mine", "ours\n");
  ASSERT_EQ(symlink("../precious", (dir + "/theirs/X.PAS.GRA").c_str()), 0);
  ASSERT_EQ(symlink("../mine", (dir + "/theirs/Y.PAS.GRA").c_str()), 0);
  Own(dir + "/theirs", kOtherUser);
  Own(dir + "/theirs/x.pas", kOtherUser);
  Own(dir + "/theirs/X.PAS.GRA", kOtherUser);
  const BatchRun run = RunBatchIn(dir, "-q theirs");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "theirs/x.pas: Cannot access file theirs/X.PAS.GRA\n");
  EXPECT_EQ(ReadWholeFile(dir + "/precious"), "root's\n");
  EXPECT_TRUE(fs::is_symlink(dir + "/theirs/X.PAS.GRA"));
  EXPECT_NE(ReadWholeFile(dir + "/mine"), "ours\n");
  EXPECT_TRUE(FileExists(dir + "/theirs/Y.PAS.STR"));
  fs::remove_all(dir);
}

// Names in findings and messages: each control byte as \ooo, every other
// byte (a backslash too) as it is, an empty name quoted; a folder made for -o
// that ends up holding nothing is removed.
TEST(BatchHostileTest, NamesArePrintedOnOneLineAndEmptyFoldersMadeForOutputsGo) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/line\nfeed.pas", kUnbalanced);
  WriteWholeFile(dir + "/back\\slash\r.pas", kUnbalanced);
  const BatchRun run = RunBatchIn(dir, "-q -o o . nosuch/ '' \"$(printf 'gone\\033[2K.pas')\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "./back\\slash\\015.pas(1,6) Warning: Error with parenthesis\n"
            "./line\\012feed.pas(1,6) Warning: Error with parenthesis\n");
  EXPECT_EQ(run.err,
            "nosuch/: Cannot open file\n"
            "'': Cannot open file\n"
            "gone\\033[2K.pas: Cannot open file\n");
  EXPECT_EQ(Everything(dir + "/o").size(), 6u);
  // Nothing converted under o/: o itself goes.
  fs::remove_all(dir + "/o");
  EXPECT_EQ(RunBatchIn(dir, "-q -o o/deeper nosuch/ gone.pas").status, 1);
  EXPECT_FALSE(fs::exists(dir + "/o"));
  fs::remove_all(dir);
}

// A tree of `folders` folders of `each` small sources under dir/t.
void MakeSmallTree(const std::string& dir, int folders, int each) {
  for (int f = 0; f < folders; ++f) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "/t/d%03d", f);
    fs::create_directories(dir + folder);
    for (int i = 0; i < each; ++i)
      WriteWholeFile(dir + folder + "/s" + std::to_string(i) + ".pas", kClean);
  }
}

size_t CountOutputs(const std::string& dir) {
  size_t count = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".GRA") || name.ends_with(".EXP") || name.ends_with(".STR")) ++count;
  }
  return count;
}

// Under a low limit of open files, far more jobs asked for than it allows,
// and with every temporary named (each takes one of the output guard's 256
// records while it is written): every source is converted, as with one job.
TEST(BatchHostileTest, TheJobsAtOnceAreBoundedByWhatTheProcessCanHold) {
  const std::string dir = MakeScratchDirectory();
  MakeSmallTree(dir, 2, 1000);
  // A sanitizer build lets the preload come first.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string named = std::string("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "") +
                            ":verify_asan_link_order=0 LD_PRELOAD=" + VENTRIX_UNNAMED_FILE_REFUSAL +
                            " ";
  struct Case {
    const char* title;
    std::string before;
    std::string arguments;
  };
  const Case cases[] = {
      {"20 files open", "ulimit -n 20 && ", "t/d000"},
      {"64 files open, 100 jobs", "ulimit -n 64 && ", "-j 100 t"},
      {"100,000 jobs", "", "-j 100000 t"},
      {"named temporaries, 300 jobs", named, "-j 300 t"},
      {"named temporaries, 300 jobs, 40 files open", "ulimit -n 40 && " + named, "-j 300 t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RunShell("cd '" + dir + "' && find t -name '*.GRA' -o -name '*.EXP' -o -name '*.STR' | " +
             "xargs rm -f");
    const BatchRun run = RunBatchIn(dir, "-q " + c.arguments, c.before);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(CountOutputs(dir + "/t"), c.arguments == "t/d000" ? 3000u : 6000u);
  }
  fs::remove_all(dir);
}

// A job that meets too many open files waits for another job's end and tries
// again (the strace makes each thread's 20th open fail so, once); with no
// job that could end, it fails with the system's reason.
TEST(BatchHostileTest, AJobShortOfOpenFilesWaitsForAnotherAndTriesAgain) {
  if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string environment = std::string("-E ASAN_OPTIONS=") +
                                  (inherited != nullptr ? inherited : "") +
                                  ":detect_leaks=0:verify_asan_link_order=0 ";
  const std::string dir = MakeScratchDirectory();
  MakeSmallTree(dir, 1, 200);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    RunShell("cd '" + dir + "' && rm -f t/d000/*.GRA t/d000/*.EXP t/d000/*.STR");
    const BatchRun run = RunBatchIn(dir, std::string("-q -j ") + jobs + " t",
                                    "strace -f -qq -o /dev/null " + environment +
                                        "-e trace=openat -e inject=openat:error=EMFILE:when=20 ");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(CountOutputs(dir + "/t"), 600u);
  }
  if (kSanitizersRun) return;
  // Set by bash for the program alone: sh itself needs more to redirect.
  const BatchRun alone =
      RunBatchIn(dir, "-q t/d000/s1.pas", "bash -c 'ulimit -n 6 && exec \"$0\" \"$@\"' ");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err,
            "t/d000/s1.pas: Cannot access file t/d000/S1.PAS.GRA (Too many open files)\n");
  fs::remove_all(dir);
}

// A failure that waiting cannot cure fails its source with the system's
// reason after the message: a file system without room for the bytes, or
// for one more file (a small tmpfs).
TEST(BatchHostileTest, AFailureWaitingCannotCureTellsTheSystemsReason) {
  if (!NeedsRoot()) SKIP_OR_FAIL_WITHOUT_TOOL("needs root, to mount a small file system");
  const std::string dir = MakeScratchDirectory();
  const std::string mount = dir + "/small";
  fs::create_directories(mount);
  if (RunShell("mount -t tmpfs -o size=512k,nr_inodes=16 tmpfs '" + mount + "'").status != 0)
    SKIP_OR_FAIL_WITHOUT_TOOL("a tmpfs cannot be mounted here");
  WriteWholeFile(mount + "/small.pas", kClean);
  WriteWholeFile(mount + "/big.pas", std::string(300000, 'x'));
  BatchRun run = RunBatchIn(mount, "-q -j 1 big.pas small.pas");
  EXPECT_EQ(run.status, 1);
  // Written side by side, whichever file meets the end of the room first.
  EXPECT_THAT(run.err,
              testing::MatchesRegex("big\\.pas: Cannot write file BIG\\.PAS\\.(GRA|EXP|STR) "
                                    "\\(No space left on device\\)\n"));
  EXPECT_TRUE(FileExists(mount + "/SMALL.PAS.STR"));
  // No file may be made any more.
  RunShell("cd '" + mount + "' && rm -f *.GRA *.EXP *.STR && i=0 && " +
           "while touch f$i 2>/dev/null; do i=$((i+1)); done");
  run = RunBatchIn(mount, "-q small.pas");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "small.pas: Cannot access file SMALL.PAS.GRA (No space left on device)\n");
  RunShell("umount '" + mount + "'");
  fs::remove_all(dir);
}

}  // namespace
