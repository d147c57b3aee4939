// Replacing old output files through the real binary: who may read them stays
// as it was, files whose access cannot stay so are refused, and the folder of
// a name is the one it had when the run began, however its path changes.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::EndsWith;

const char kKeys[] = "demo.pas\rout\r\r\r\r";
const char* const kNames[] = {"OUT.GRA", "OUT.EXP", "OUT.STR"};

#ifdef VENTRIX_PORTABLE_BUILD
constexpr bool kKeepsExtendedAttributes = false;
#else
constexpr bool kKeepsExtendedAttributes = true;
#endif

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What says who may read the file: owner, group, mode, ACL and extended
// attributes, as the tools print them.
std::string AccessOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  std::string access = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                       std::to_string(st.st_mode & 07777) + "\n";
  access += RunShell("getfacl -cp " + Quoted(path) + " 2>&1").output;
  access += RunShell("getfattr -d -m - --absolute-names " + Quoted(path) + " 2>&1").output;
  return access;
}

void NeedAccessTools() {
  if (RunShell("setfacl --version && setfattr --version").status != 0)
    SKIP_OR_FAIL_WITHOUT_TOOL("acl or attr is not installed");
}

TEST(ReplacementTest, ReplacedFilesKeepTheirOwnerGroupModeAclsAndAttributes) {
  NeedAccessTools();
  if (!kKeepsExtendedAttributes) GTEST_SKIP() << "this build keeps owner, group and mode only";
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  for (const char* name : kNames) WriteWholeFile(dir + "/" + name, "old\n");
  const std::string prepare =
      "cd " + Quoted(dir) +
      " && setfacl -m u:nobody:--- OUT.GRA"
      " && chgrp users OUT.EXP && chmod 600 OUT.EXP && setfacl -m u:nobody:r-- OUT.EXP"
      " && setfattr -n user.tag -v x OUT.STR && chmod 644 OUT.STR";
  ShellRun prepared = RunShell(prepare);
  if (prepared.status != 0) GTEST_SKIP() << "no ACLs or user attributes here: " << prepared.output;
  std::vector<std::string> before;
  for (const char* name : kNames) before.push_back(AccessOf(dir + "/" + name));
  for (int processors : {0, 1}) {
    SCOPED_TRACE(processors == 1 ? "one processor" : "side by side");
    ProgramRun run = RunVentrix(kKeys, dir, {}, -1, {}, processors);
    ASSERT_EQ(run.status, 0) << run.output;
    for (size_t i = 0; i < std::size(kNames); ++i) {
      EXPECT_NE(ReadWholeFile(dir + "/" + kNames[i]), "old\n") << kNames[i];
      EXPECT_EQ(AccessOf(dir + "/" + kNames[i]), before[i]) << kNames[i];
    }
  }
}

TEST(ReplacementTest, FileWithAnotherLinkIsRefusedAndKeptWithItsLinks) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  for (const char* name : kNames) WriteWholeFile(dir + "/" + name, "old\n");
  ASSERT_EQ(link((dir + "/OUT.STR").c_str(), (dir + "/keep.str").c_str()), 0);
  ProgramRun run = RunVentrix(kKeys, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.STR"));
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"), "old\n");
  EXPECT_EQ(ReadWholeFile(dir + "/keep.str"), "old\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/keep.str").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_THAT(ListDirectory(dir),
              ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas", "keep.str"}));
}

// Run as nobody, old files whose owner or group nobody may not give stay as
// they were, rather than come back nobody's.
TEST(ReplacementTest, FileWhoseOwnerOrGroupTheUserMayNotGiveIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  if (RunShell("setpriv --version").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("setpriv is missing");
  // Each lookup overwrites the last one's record: the numbers are kept.
  const passwd* found = getpwnam("nobody");
  ASSERT_NE(found, nullptr);
  const uid_t nobodyUser = found->pw_uid;
  const gid_t nobodyGroup = found->pw_gid;
  found = getpwnam("daemon");
  ASSERT_NE(found, nullptr);
  const uid_t daemonUser = found->pw_uid;
  const group* users = getgrnam("users");
  ASSERT_NE(users, nullptr);
  const gid_t usersGroup = users->gr_gid;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  for (const Case& file :
       {Case{"nobody's, of a group nobody is not in", nobodyUser, usersGroup, 0640},
        Case{"daemon's, writable by nobody's group", daemonUser, nobodyGroup, 0660}}) {
    SCOPED_TRACE(file.what);
    const std::string scratch = MakeScratchDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    // nobody's folder.
    const std::string dir = scratch + "/folder";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), nobodyUser, nobodyGroup), 0);
    WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
    const std::string name = dir + "/OUT.GRA";
    WriteWholeFile(name, "old\n");
    ASSERT_EQ(chown(name.c_str(), file.owner, file.group), 0);
    ASSERT_EQ(chmod(name.c_str(), file.mode), 0);
    ShellRun run = RunShell("cd " + Quoted(dir) + " && printf 'demo.pas\\rout\\r\\r\\r\\r' | " +
                            "setpriv --reuid=" + std::to_string(nobodyUser) + " --regid=" +
                            std::to_string(nobodyGroup) + " --clear-groups " + VENTRIX_BINARY);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.GRA"));
    EXPECT_EQ(ReadWholeFile(name), "old\n");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, file.owner);
    EXPECT_EQ(st.st_gid, file.group);
    EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.GRA", "demo.pas"}));
  }
}

// Sets a kernel rule for sticky folders to 0 for the test's time, so that
// what the program does shows, not what the kernel would do for it.
class KernelRuleOff {
 public:
  explicit KernelRuleOff(const std::string& rule) : path("/proc/sys/fs/" + rule) {
    old = ReadWholeFile(path);
    if (old == "0\n") {
      off = true;
      return;
    }
    off = RunShell("echo 0 > " + path + " && test \"$(cat " + path + ")\" = 0").status == 0;
    changed = off;
  }
  ~KernelRuleOff() {
    if (changed) RunShell("echo " + old + " > " + path);
  }
  bool Off() const { return off; }

 private:
  std::string path;
  std::string old;
  bool off = false;
  bool changed = false;
};

// A sticky world-writable folder of root's, as /tmp, with demo.pas in it.
std::string StickyFolder(const std::string& scratch) {
  const std::string dir = scratch + "/sticky";
  if (mkdir(dir.c_str(), 0700) != 0 || chmod(dir.c_str(), 01777) != 0) return "";
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  return dir;
}

TEST(ReplacementTest, AnotherUsersFileInAStickyFolderIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as another user";
  KernelRuleOff rule("protected_regular");
  if (!rule.Off()) GTEST_SKIP() << "fs.protected_regular is on and cannot be set to 0 here";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string scratch = MakeScratchDirectory();
  ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
  const std::string dir = StickyFolder(scratch);
  ASSERT_NE(dir, "");
  const std::string name = dir + "/OUT.GRA";
  WriteWholeFile(name, "nobody's\n");
  ASSERT_EQ(chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(name.c_str(), 0666), 0);
  ProgramRun run = RunVentrix(kKeys, dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.GRA"));
  EXPECT_EQ(ReadWholeFile(name), "nobody's\n");
  EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.GRA", "demo.pas"}));
}

// The link rule of sticky folders holds for a folder on the way too: another
// user's link there is not followed to root's files.
TEST(ReplacementTest, AnotherUsersLinkToAFolderInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own links as another user";
  KernelRuleOff rule("protected_symlinks");
  if (!rule.Off()) GTEST_SKIP() << "fs.protected_symlinks is on and cannot be set to 0 here";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string scratch = MakeScratchDirectory();
  ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
  const std::string dir = StickyFolder(scratch);
  ASSERT_NE(dir, "");
  const std::string precious = scratch + "/precious";
  ASSERT_EQ(mkdir(precious.c_str(), 0755), 0);
  for (const char* name : kNames) WriteWholeFile(precious + "/" + name, "root's\n");
  struct Case {
    const char* what;
    bool linkOfNobody;
    bool followed;
  };
  for (const Case& link :
       {Case{"another user's link", true, false}, Case{"our own", false, true}}) {
    SCOPED_TRACE(link.what);
    const std::string d = dir + "/d";
    unlink(d.c_str());
    ASSERT_EQ(symlink(precious.c_str(), d.c_str()), 0);
    if (link.linkOfNobody) {
      ASSERT_EQ(lchown(d.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ProgramRun run = RunVentrix("demo.pas\rd/out\r\r\r\r", dir);
    if (link.followed) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_NE(ReadWholeFile(precious + "/OUT.GRA"), "root's\n");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_THAT(run.output, EndsWith("\nCannot access file d/OUT.GRA"));
      for (const char* name : kNames) EXPECT_EQ(ReadWholeFile(precious + "/" + name), "root's\n");
    }
    EXPECT_THAT(ListDirectory(precious), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR"}));
  }
}

// The link `cur` is swapped for one to another folder at the exact moment
// between making the temporaries and putting them in place (the first sync):
// the run's names stay in the folder it began with, put in place there or,
// with the run killed outright there, removed there by the guard.
TEST(ReplacementTest, FolderSwappedBetweenTemporaryAndRenameMovesNoName) {
  struct Case {
    const char* what;
    bool named;
    bool kill;
  };
  for (const Case& run : {Case{"without a name", false, false}, Case{"named", true, false},
                          Case{"named, then killed outright", true, true}}) {
    SCOPED_TRACE(run.what);
    const std::string dir = MakeScratchDirectory();
    WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/b").c_str(), 0755), 0);
    for (const char* name : kNames) WriteWholeFile(dir + "/a/" + name, "old\n");
    ASSERT_EQ(symlink("a", (dir + "/cur").c_str()), 0);
    std::string preload = std::string("LD_PRELOAD=") + VENTRIX_FOLDER_FLIP;
    if (run.named) preload += std::string(" ") + VENTRIX_UNNAMED_FILE_REFUSAL;
    // A sanitizer build lets the preloads come first.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = std::string("ASAN_OPTIONS=") +
                                  (inherited != nullptr ? inherited : "") +
                                  ":verify_asan_link_order=0";
    ProgramRun ran =
        RunVentrix("demo.pas\rcur/out\r\r\r\r", dir, {}, -1,
                   {preload, sanitizer, "VENTRIX_FLIP_LINK=" + dir + "/cur", "VENTRIX_FLIP_TO=b",
                    std::string("VENTRIX_FLIP_THEN_KILL=") + (run.kill ? "1" : "0")});
    EXPECT_EQ(ran.status, run.kill ? 128 + 9 : 0) << ran.output;
    EXPECT_THAT(ListDirectory(dir + "/a"), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR"}));
    EXPECT_THAT(ListDirectory(dir + "/b"), ElementsAreArray(std::vector<std::string>{}));
    const bool replaced = ReadWholeFile(dir + "/a/OUT.GRA") != "old\n";
    EXPECT_EQ(replaced, !run.kill);
  }
}

}  // namespace
