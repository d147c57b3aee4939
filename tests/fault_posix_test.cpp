// Hostile conditions through the real binary: a full disk, a source that
// cannot be read, deep nesting, a huge line, binary input, no threads, a run
// killed while it writes.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "format/graphics_format_testutil.h"
#include "tests/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;

const char kKeys[] = "demo.pas\rout\r\r\r\r";
// The graphics file of "BEGIN\nEND.\n".
const std::string kBeginEndGraphics =
    GraphicsLine(1, 0, MarkerOpen, "BEGIN") + "\n" + GraphicsLine(2, 0, MarkerClose, "END.") + "\n";

std::string NonBlank(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n') kept.push_back(c);
  return kept;
}

std::string LargeSource() {
  std::string source = "PROGRAM Big;\nBEGIN\n";
  for (int i = 0; i < 20000; ++i)
    source += "  IF a > " + std::to_string(i) + " THEN b := b + 1 ELSE c := c - 1;\n";
  return source + "END.\n";
}

TEST(FaultTest, FullDiskKeepsEveryFileThatStoodBefore) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", LargeSource());
  for (const char* name : {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"}) WriteWholeFile(dir + name, "old");
  ProgramRun run = RunVentrix(kKeys, dir, {}, 64 * 1024);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot write file OUT.GRA"));
  // No temporary is left behind, and the old files are as they were.
  EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas"}));
  for (const char* name : {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"})
    EXPECT_EQ(ReadWholeFile(dir + name), "old") << name;
}

TEST(FaultTest, FullDiskWhileRewritingTheGraphicsSourceKeepsIt) {
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", LargeSource());
  ASSERT_EQ(RunVentrix(kKeys, dir).status, 0);
  std::string graphics = ReadWholeFile(dir + "/OUT.GRA");
  ASSERT_GT(graphics.size(), 64u * 1024);
  ProgramRun run = RunVentrix("OUT.GRA\rout\r\r\r\r", dir, {}, 64 * 1024);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot write file OUT.GRA"));
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.GRA"), graphics);
  EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas"}));
}

TEST(FaultTest, SourceThatOpensButCannotBeReadCreatesNoFile) {
  std::string dir = MakeScratchDirectory();
  ProgramRun run = RunVentrix("/proc/self/mem\rout\r\r\r\r", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.output, EndsWith("\nCannot read file /proc/self/mem"));
  EXPECT_TRUE(ListDirectory(dir).empty());
}

TEST(FaultTest, TwoThousandNestedBlocksOverflowTheStackAndTheRunCompletes) {
  std::string dir = MakeScratchDirectory();
  std::string source;
  for (int i = 0; i < 2000; ++i) source += "BEGIN\n";
  for (int i = 0; i < 2000; ++i) source += "END;\n";
  WriteWholeFile(dir + "/demo.pas", source);
  ProgramRun run = RunVentrix(kKeys, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.output, HasSubstr("private stack full\n"));
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.STR"), source);
  // The depth still follows every BEGIN, but no more than fifty levels are
  // drawn: the first END; closes the 2000th level, at depth 1999, and is
  // drawn with 50 bars, as are the ENDs down to depth 50; the next one,
  // at depth 49, has 49.
  std::string graphics = ReadWholeFile(dir + "/OUT.GRA");
  for (const auto& [number, levels] : {std::pair{2001, 50}, {3950, 50}, {3951, 49}})
    EXPECT_NE(graphics.find(GraphicsLine(number, levels, MarkerClose, "END;") + "\n"),
              std::string::npos)
        << number;
  EXPECT_TRUE(graphics.ends_with(GraphicsLine(4000, 0, MarkerClose, "END;") + "\n"));
  EXPECT_EQ(graphics.find(GraphicsBars(51)), std::string::npos);
  EXPECT_EQ(NonBlank(ReadWholeFile(dir + "/OUT.EXP")), NonBlank(source));
}

TEST(FaultTest, TwentyMegabyteLineIsCutOnceAndKeptWhole) {
  std::string dir = MakeScratchDirectory();
  std::string statements;
  while (statements.size() < 20u * 1024 * 1024) statements += "b := b + 1; ";
  WriteWholeFile(dir + "/demo.pas", "IF a THEN " + statements);  // and no final line feed
  ProgramRun run = RunVentrix(kKeys, dir);
  EXPECT_EQ(run.status, 0);
  // The IF line loses its trailing blank, then is cut after THEN.
  std::string tail = statements.substr(0, statements.size() - 1);
  EXPECT_TRUE(ReadWholeFile(dir + "/OUT.STR") == "IF a THEN \n" + tail + "\n");
  EXPECT_TRUE(ReadWholeFile(dir + "/OUT.EXP") == " IF a THEN \n " + tail + "\n");
  EXPECT_TRUE(ReadWholeFile(dir + "/OUT.GRA") == GraphicsLine(1, 0, MarkerOpen, "IF a THEN ") +
                                                     "\n" + GraphicsLine(2, 0, MarkerClose, tail) +
                                                     "\n");
}

TEST(FaultTest, WideLinesCostNoMoreMemoryWithThreadsThanBeyondASmallAllowance) {
  // One case label 16,000 columns wide pads every label line of the CASE
  // to it: 140 MB of composed lines from a source of 150 KB, which the
  // helper threads must not hold in flight.
  std::string source =
      "PROGRAM Wide;\nBEGIN\nCASE x OF\n" + std::string(16000, 'x') + ": y := 1;\n";
  for (int i = 0; i < 9000; ++i)
    source += std::to_string(i) + ": y := " + std::to_string(i) + ";\n";
  source += "END;\nEND.\n";
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", source);
  // Freed memory held back by the address sanitizer would count as in use.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {
      std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":quarantine_size_mb=0"};
  ProgramRun alone = RunVentrix(kKeys, dir, {}, -1, environment, 1);
  ASSERT_EQ(alone.status, 0);
  // Not read in here before the second run: a child starts with its parent's
  // memory, which would count in its peak.
  ASSERT_EQ(rename((dir + "/OUT.GRA").c_str(), (dir + "/ALONE.GRA").c_str()), 0);
  ProgramRun shared = RunVentrix(kKeys, dir, {}, -1, environment);
  ASSERT_EQ(shared.status, 0);
  const std::string graphics = ReadWholeFile(dir + "/OUT.GRA");
  EXPECT_GT(graphics.size(), 140000000u);
  EXPECT_TRUE(graphics == ReadWholeFile(dir + "/ALONE.GRA"));
  EXPECT_LE(shared.peakKilobytes, alone.peakKilobytes + 64 * 1024)
      << "one processor: " << alone.peakKilobytes << " KB";
}

TEST(FaultTest, BinaryFileAsSourceLosesNothingBeforeItsCtrlZ) {
  std::string dir = MakeScratchDirectory();
  std::mt19937 random(20261222);
  std::string bytes;
  for (int i = 0; i < 1 << 20; ++i) {
    char c = static_cast<char>(random() & 0xFF);
    bytes.push_back(c == 26 ? 'z' : c);  // a Ctrl-Z would end the input early
  }
  WriteWholeFile(dir + "/demo.pas", bytes);
  ProgramRun run = RunVentrix(kKeys, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(NonBlank(ReadWholeFile(dir + "/OUT.STR")), NonBlank(bytes));
  EXPECT_EQ(NonBlank(ReadWholeFile(dir + "/OUT.EXP")), NonBlank(bytes));
  EXPECT_TRUE(FileExists(dir + "/OUT.GRA"));
}

TEST(FaultTest, WithoutThreadsOrOnOneProcessorTheRunGivesTheSameFilesAndMessages) {
  // Large enough for every helper: several read-ahead batches, a graphics
  // file composed in runs, and pushes beyond the block stack. The checks find
  // a fault behind a comment that runs over more than a batch, and a
  // parenthesis left open to the end.
  std::string source = LargeSource() + "  { it's (\n";
  for (int i = 0; i < 30000; ++i) source += "  x := 'y';\n";
  const int64_t commentEnd = std::count(source.begin(), source.end(), '\n') + 1;
  source += "  } X := \"A\" ) ;\n  F(\n";
  for (int i = 0; i < 60; ++i) source += "BEGIN\n";
  for (int i = 0; i < 60; ++i) source += "END;\n";
  const char* names[] = {"/OUT.STR", "/OUT.EXP", "/OUT.GRA"};
  std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", source);
  ProgramRun normal = RunVentrix(kKeys, dir);
  ASSERT_EQ(normal.status, 0);
  EXPECT_THAT(
      normal.output,
      EndsWith("Error with double inverted commas on line " + std::to_string(commentEnd) +
               "\nError with parenthesis on line " + std::to_string(commentEnd) +
               "\nError with parenthesis on line " + std::to_string(commentEnd + 1) + "\n"));
  std::vector<std::string> files;
  for (const char* name : names) files.push_back(ReadWholeFile(dir + name));

  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = inherited != nullptr ? std::string(inherited) + ":" : "";
  // Refused part way, the read-ahead has its reader and analyzers but not the
  // thread for the checks, which then run as each batch is taken.
  for (const char* mode : {"all", "alternate", "first:4"}) {
    SCOPED_TRACE(mode);
    std::string refused = MakeScratchDirectory();
    WriteWholeFile(refused + "/demo.pas", source);
    ProgramRun run = RunVentrix(kKeys, refused, {}, -1,
                                {std::string("LD_PRELOAD=") + VENTRIX_THREAD_REFUSAL,
                                 std::string("VENTRIX_REFUSE_THREADS=") + mode,
                                 // A sanitizer build lets the library come first.
                                 "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, normal.output);
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(ReadWholeFile(refused + names[i]) == files[i]) << names[i];
  }
  // On one processor the run takes no helpers at all, by its own choice.
  std::string single = MakeScratchDirectory();
  WriteWholeFile(single + "/demo.pas", source);
  ProgramRun run = RunVentrix(kKeys, single, {}, -1, {}, 1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, normal.output);
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ReadWholeFile(single + names[i]) == files[i]) << names[i];
}

// Starts ventrix in dir with the keys on standard input, the way RunVentrix
// does; its output comes through the pipe whose reading end is `output`.
pid_t StartVentrix(const std::string& dir, int& output) {
  int keys[2], out[2];
  if (pipe(keys) != 0) return -1;
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(keys[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(keys[0]);
    close(keys[1]);
    close(out[0]);
    close(out[1]);
    execl(VENTRIX_BINARY, VENTRIX_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  close(out[1]);
  output = out[0];
  if (pid > 0 && write(keys[1], kKeys, sizeof kKeys - 1) != static_cast<ssize_t>(sizeof kKeys - 1))
    kill(pid, SIGKILL);
  close(keys[1]);
  return pid;
}

// Reads the output to its end, which comes when whatever removes the
// temporaries of a killed run is done too.
void ReadToTheEnd(int output) {
  char buffer[4096];
  while (read(output, buffer, sizeof buffer) > 0) {
  }
  close(output);
}

// Whether the process has bytes in a file it opened in dir other than the
// source: it is writing its files. One without a name shows there too, as
// "#<inode> (deleted)".
bool WritingInto(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (const std::string& fd : ListDirectory(fds)) {
    char target[4096];
    ssize_t n = readlink((fds + fd).c_str(), target, sizeof target);
    if (n <= 0 || n == sizeof target) continue;
    std::string path(target, static_cast<size_t>(n));
    struct stat st;
    if (path.starts_with(dir + "/") && path != dir + "/demo.pas" &&
        stat((fds + fd).c_str(), &st) == 0 && st.st_size > 0)
      return true;
  }
  return false;
}

int StatusCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// When a signal sent to a run over old files came.
enum class SignalTiming { kWhileWriting, kTooLate, kNeverWriting };

// Sends the signal to a run over the old files in dir while it writes the
// new ones, unless it ended, or had put a file in place, before that.
SignalTiming SignalWhileWriting(const std::string& dir, int signalNumber, int& code) {
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  int output = -1;
  pid_t pid = StartVentrix(dir, output);
  if (pid < 0) return SignalTiming::kNeverWriting;
  int status = 0;
  bool writing = false;
  for (int i = 0; i < 120000 && !writing; ++i) {
    writing = WritingInto(pid, dir);
    if (!writing && waitpid(pid, &status, WNOHANG) == pid) {
      ReadToTheEnd(output);
      return SignalTiming::kTooLate;
    }
    if (!writing) usleep(500);
  }
  // Held still, the run shows whether any file is in place yet.
  kill(pid, SIGSTOP);
  waitpid(pid, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) {
    ReadToTheEnd(output);
    return SignalTiming::kTooLate;
  }
  bool old = true;
  for (const char* name : names) old = old && ReadWholeFile(dir + name) == "old";
  const bool inTime = writing && old;
  kill(pid, inTime ? signalNumber : SIGKILL);
  kill(pid, SIGCONT);
  waitpid(pid, &status, 0);
  ReadToTheEnd(output);
  code = StatusCode(status);
  if (!writing) return SignalTiming::kNeverWriting;
  return old ? SignalTiming::kWhileWriting : SignalTiming::kTooLate;
}

// A run ended by the signal while it writes its files over old ones leaves
// the directory as it was: the same names, the old files whole.
void ExpectSignalWhileWritingLeavesTheOldFiles(int signalNumber) {
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  std::string source;
  for (size_t megabytes = 40; megabytes <= 160; megabytes *= 2) {
    while (source.size() < (megabytes << 20)) source += LargeSource();
    char* real = realpath(MakeScratchDirectory().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string dir = real;
    std::free(real);
    WriteWholeFile(dir + "/demo.pas", source);
    for (const char* name : names) WriteWholeFile(dir + name, "old");
    const std::vector<std::string> before = ListDirectory(dir);
    int code = 0;
    SignalTiming timing = SignalWhileWriting(dir, signalNumber, code);
    ASSERT_NE(timing, SignalTiming::kNeverWriting) << "the files were never being written";
    // A run too quick for the signal is no fault; a larger source slows it.
    if (timing == SignalTiming::kTooLate) continue;
    EXPECT_EQ(code, 128 + signalNumber);
    EXPECT_EQ(ListDirectory(dir), before);
    for (const char* name : names) EXPECT_EQ(ReadWholeFile(dir + name), "old") << name;
    return;
  }
  GTEST_SKIP() << "every run was done before the signal";
}

TEST(FaultTest, TerminatedWhileTheFilesAreWrittenLeavesTheOldOnesAndNoTemporary) {
  ExpectSignalWhileWritingLeavesTheOldFiles(SIGTERM);
}

// Nothing in the program runs after this one: its temporaries must not have
// had a name.
TEST(FaultTest, KilledOutrightWhileTheFilesAreWrittenLeavesTheOldOnesAndNoTemporary) {
  ExpectSignalWhileWritingLeavesTheOldFiles(SIGKILL);
}

TEST(FaultTest, OldFilesInAFolderNotOursStayWholeWhenNoTemporaryCanBeMadeThere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  if (RunShell("setpriv --version").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("setpriv is missing");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string scratch = MakeScratchDirectory();
  ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
  // Root's folder, which nobody may not add to, holding nobody's old files.
  const std::string dir = scratch + "/folder";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteWholeFile(dir + "/demo.pas", LargeSource());
  const char* names[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  for (const char* name : names) {
    WriteWholeFile(dir + name, "old");
    ASSERT_EQ(chown((dir + name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  for (const char* processors : {"", "taskset -c 0 "}) {
    SCOPED_TRACE(processors);
    ShellRun run = RunShell("cd '" + dir + "' && printf 'demo.pas\\rout\\r\\r\\r\\r' | " +
                            processors + "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                            " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups " +
                            VENTRIX_BINARY);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.GRA"));
    EXPECT_THAT(ListDirectory(dir),
                ElementsAreArray({"OUT.EXP", "OUT.GRA", "OUT.STR", "demo.pas"}));
    for (const char* name : names) EXPECT_TRUE(ReadWholeFile(dir + name) == "old") << name;
  }
}

TEST(FaultTest, LinkAtAnOutputNameInAStickyFolderIsFollowedOnlyWhereTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own links as another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* what;
    bool folderOfNobody;
    bool linkOfNobody;
    bool followed;
  };
  for (const Case& link : {Case{"another user's link in root's folder", false, true, false},
                           Case{"our own link", false, false, true},
                           Case{"the link of the folder's owner", true, true, true}}) {
    SCOPED_TRACE(link.what);
    const std::string scratch = MakeScratchDirectory();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string target = scratch + "/precious";
    WriteWholeFile(target, "precious\n");
    // Sticky and world-writable, as /tmp.
    const std::string dir = scratch + "/shared";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    if (link.folderOfNobody) {
      ASSERT_EQ(chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
    const std::string name = dir + "/OUT.GRA";
    ASSERT_EQ(symlink("../precious", name.c_str()), 0);
    if (link.linkOfNobody) {
      ASSERT_EQ(lchown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ProgramRun run = RunVentrix(kKeys, dir);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (link.followed) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadWholeFile(target), kBeginEndGraphics);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_THAT(run.output, EndsWith("\nCannot access file OUT.GRA"));
      EXPECT_EQ(ReadWholeFile(target), "precious\n");
      EXPECT_THAT(ListDirectory(dir), ElementsAreArray({"OUT.GRA", "demo.pas"}));
    }
  }
}

// A script may start the program with many descriptors open (a lock, a
// log), so that the guard's pipe gets a high number. Once the program has
// ended, its output must still reach its end: a guard that kept the pipe's
// write end would wait for ever, and so would whoever reads the output.
TEST(FaultTest, OutputEndsWithTheRunWhateverDescriptorsItInherits) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  for (int lowestFree : {3, 255, 256, 300}) {
    SCOPED_TRACE("descriptors open below " + std::to_string(lowestFree));
    int keys[2], output[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      // A group of its own, so that whatever it leaves can be ended below.
      setpgid(0, 0);
      if (chdir(dir.c_str()) != 0) _exit(126);
      dup2(keys[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      for (int fd = 3; fd < lowestFree + 8; ++fd) close(fd);
      for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < lowestFree - 1;)
        fd = open("/dev/null", O_RDONLY);
      execl(VENTRIX_BINARY, VENTRIX_BINARY, nullptr);
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(keys[0]);
    close(output[1]);
    ASSERT_EQ(write(keys[1], kKeys, sizeof kKeys - 1), static_cast<ssize_t>(sizeof kKeys - 1));
    close(keys[1]);
    // Ended, but not reaped yet, so that its group cannot be another's below.
    siginfo_t ending = {};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &ending, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(ending.si_code, CLD_EXITED);
    EXPECT_EQ(ending.si_status, 0);
    // The end of its output follows at once, given half a minute on a loaded
    // machine.
    bool ended = false;
    for (char buffer[4096];;) {
      pollfd ready = {output[0], POLLIN, 0};
      if (poll(&ready, 1, 30000) <= 0) break;
      const ssize_t n = read(output[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = n == 0;
        break;
      }
    }
    EXPECT_TRUE(ended) << "something of the run still holds its output";
    close(output[0]);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Standard output on a full device: the run writes its files as usual, then
// says so on standard error and ends 1, so that a script sees its log is not
// whole.
TEST(FaultTest, StandardOutputThatCannotBeWrittenEndsTheRunWithStatusOne) {
  const std::string dir = MakeScratchDirectory();
  WriteWholeFile(dir + "/demo.pas", "BEGIN\nEND.\n");
  ShellRun run = RunShell("(cd '" + dir + "' && printf 'demo.pas\\rout\\r\\r\\r\\r' | " +
                          VENTRIX_BINARY + " 2>&3 >/dev/full) 3>&1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "Cannot write standard output\n");
  EXPECT_EQ(ReadWholeFile(dir + "/OUT.GRA"), kBeginEndGraphics);
}

// Faults at exact moments: strace stops the program at a given call and
// sends it a signal there. Only the main thread is traced (no -f): it makes,
// renames and removes every temporary name, and the process that removes what
// a killed run leaves must not be stopped by the tracing.
class ExactMomentTest : public testing::Test {
 protected:
  // Runs go side by side, each in a directory of its own.
  static constexpr size_t kSideBySide = 8;

  void SetUp() override {
    if (RunShell("strace -V").status != 0) SKIP_OR_FAIL_WITHOUT_TOOL("strace is not installed");
    for (size_t i = 0; i < kSideBySide; ++i) {
      char* real = realpath(MakeScratchDirectory().c_str(), nullptr);
      ASSERT_NE(real, nullptr);
      dirs.push_back(real);
      std::free(real);
    }
  }

  // The command that runs the program in dir, with the keys of a run over
  // demo.pas and the outputs OUT.*, under strace with the options. Its output
  // is read to the end, which waits for whatever removes the temporaries of a
  // killed run.
  static std::string Traced(const std::string& dir, const std::string& options, bool named,
                            bool oneProcessor) {
    // A sanitizer build looks for no leaks under a tracer (it cannot), and
    // lets the library come first.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string environment = std::string(" -E ASAN_OPTIONS=") +
                              (inherited != nullptr ? inherited : "") +
                              ":detect_leaks=0:verify_asan_link_order=0";
    if (named) environment += std::string(" -E LD_PRELOAD=") + VENTRIX_UNNAMED_FILE_REFUSAL;
    return "exec 2>&1; cd '" + dir + "' && printf 'demo.pas\\rout\\r\\r\\r\\r' | " +
           (oneProcessor ? "taskset -c 0 " : "") + "strace " + options + environment + " " +
           VENTRIX_BINARY + " 2>&1";
  }

  void WriteOldFiles(const std::string& dir) {
    for (const char* name : kNames) WriteWholeFile(dir + name, std::string("old ") + name);
  }

  // The new files, from a run over the old ones.
  void MakeNewFiles(const std::string& source) {
    for (const std::string& dir : dirs) {
      WriteWholeFile(dir + "/demo.pas", source);
      WriteOldFiles(dir);
    }
    ASSERT_EQ(RunShell(Traced(dirs[0], "-o /dev/null", false, false)).status, 0);
    newFiles.clear();
    for (const char* name : kNames) newFiles.push_back(ReadWholeFile(dirs[0] + name));
    WriteOldFiles(dirs[0]);
    before = ListDirectory(dirs[0]);
  }

  // A call of the main thread: its name, how many calls of that name came
  // before it and with it, and its line in the trace.
  struct Call {
    std::string name;
    int count;
    std::string line;
  };

  // The calls of the main thread in a run over the old files, but for the
  // C library's look at the memory overcommit setting: it is made once, by
  // whichever thread first gives back part of a thread's heap, so the main
  // thread makes its open, read and close in some runs only. Counted, they
  // would put a later call of those names where another run has none; left
  // out, a call of theirs is reached in every run, in one that looks at the
  // setting before it one call early.
  std::vector<Call> TraceCalls(bool named, bool oneProcessor) {
    const std::string log = MakeScratchDirectory() + "/trace.log";
    EXPECT_EQ(RunShell(Traced(dirs[0], "-o " + log, named, oneProcessor)).status, 0);
    WriteOldFiles(dirs[0]);
    std::vector<Call> calls;
    std::map<std::string, int> counts;
    std::string overcommitFd;
    std::istringstream lines(ReadWholeFile(log));
    for (std::string line; std::getline(lines, line);) {
      const size_t paren = line.find('(');
      if (paren == std::string::npos || paren == 0 || line.starts_with("---")) continue;
      const std::string name = line.substr(0, paren);
      if (line.find("\"/proc/sys/vm/overcommit_memory\"") != std::string::npos) {
        const size_t result = line.rfind("= ");
        if (result != std::string::npos && line.compare(result, 3, "= -") != 0)
          overcommitFd = line.substr(result + 2, line.find(' ', result + 2) - result - 2);
        continue;
      }
      if (!overcommitFd.empty() && (name == "read" || name == "close") &&
          (line.compare(paren + 1, overcommitFd.size() + 1, overcommitFd + ",") == 0 ||
           line.compare(paren + 1, overcommitFd.size() + 1, overcommitFd + ")") == 0)) {
        if (name == "close") overcommitFd.clear();
        continue;
      }
      calls.push_back({name, ++counts[name], line});
    }
    return calls;
  }

  // Sends each signal at each call, and checks that the run ended by it and
  // left the directory name for name as it was, each output old or new and
  // whole.
  void SignalAt(const std::vector<Call>& calls, const std::vector<int>& signalNumbers, bool named,
                bool oneProcessor) {
    std::vector<std::pair<const Call*, int>> points;
    for (const Call& call : calls)
      for (int signalNumber : signalNumbers) points.emplace_back(&call, signalNumber);
    for (size_t first = 0; first < points.size(); first += kSideBySide) {
      const size_t count = std::min(kSideBySide, points.size() - first);
      std::vector<FILE*> runs;
      for (size_t i = 0; i < count; ++i) {
        const auto [call, signalNumber] = points[first + i];
        const std::string options = "-o /dev/null -e inject=" + call->name +
                                    ":signal=" + std::to_string(signalNumber) +
                                    ":when=" + std::to_string(call->count);
        runs.push_back(popen(Traced(dirs[i], options, named, oneProcessor).c_str(), "r"));
      }
      for (size_t i = 0; i < count; ++i) {
        const auto [call, signalNumber] = points[first + i];
        SCOPED_TRACE(call->line + " (signal " + std::to_string(signalNumber) + ")");
        ASSERT_NE(runs[i], nullptr);
        char buffer[4096];
        while (fread(buffer, 1, sizeof buffer, runs[i]) > 0) {
        }
        const int status = pclose(runs[i]);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 128 + signalNumber);
        EXPECT_EQ(ListDirectory(dirs[i]), before);
        for (size_t n = 0; n < std::size(kNames); ++n) {
          const std::string now = ReadWholeFile(dirs[i] + kNames[n]);
          EXPECT_TRUE(now == std::string("old ") + kNames[n] || now == newFiles[n])
              << kNames[n] << " is neither old nor new";
        }
        WriteOldFiles(dirs[i]);
      }
    }
  }

  // Calls that come as the threads please: a wait, and memory whose reuse
  // depends on which thread was first.
  static bool ComesAsThreadsPlease(const Call& call) {
    for (const char* name : {"futex", "mmap", "munmap", "mremap", "brk", "madvise", "mprotect"})
      if (call.name == name) return true;
    return false;
  }

  static constexpr const char* kNames[] = {"/OUT.GRA", "/OUT.EXP", "/OUT.STR"};
  std::vector<std::string> dirs;
  std::vector<std::string> newFiles;
  std::vector<std::string> before;
};

TEST_F(ExactMomentTest, SignalAtEveryCallWhileATemporaryHasANameLeavesOldOrNewFilesOnly) {
  MakeNewFiles(LargeSource().substr(0, 4000) + "END.\n");
  struct Case {
    const char* what;
    bool named;
    bool oneProcessor;
  };
  for (const Case& path :
       {Case{"without a name, then linked and renamed", false, false},
        Case{"named, side by side", true, false}, Case{"named, one after the other", true, true}}) {
    SCOPED_TRACE(path.what);
    const std::vector<Call> calls = TraceCalls(path.named, path.oneProcessor);
    // From the call that makes the first temporary name to the rename that
    // puts the last one in place.
    size_t first = calls.size(), last = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].line.find(".ventrix-") == std::string::npos) continue;
      first = std::min(first, i);
      if (calls[i].name.starts_with("rename")) last = i;
    }
    ASSERT_LT(first, calls.size()) << "no temporary name was made";
    ASSERT_GE(last, first);
    std::vector<Call> window(calls.begin() + static_cast<long>(first),
                             calls.begin() + static_cast<long>(last) + 1);
    std::erase_if(window, ComesAsThreadsPlease);
    SignalAt(window, {SIGKILL, SIGTERM}, path.named, path.oneProcessor);
  }
}

TEST_F(ExactMomentTest, KillsSpreadOverAWholeReplacingRunLeaveOldOrNewFilesOnly) {
  std::string source;
  while (source.size() < (4u << 20)) source += LargeSource();
  MakeNewFiles(source);
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "without a name");
    std::vector<Call> calls = TraceCalls(named, false);
    // The first is strace's own start of the program.
    calls.erase(calls.begin());
    std::erase_if(calls, ComesAsThreadsPlease);
    ASSERT_GT(calls.size(), 40u);
    std::vector<Call> spread;
    for (size_t point = 0; point < 40; ++point)
      spread.push_back(calls[point * (calls.size() - 1) / 39]);
    SignalAt(spread, {SIGKILL}, named, false);
  }
}

}  // namespace
