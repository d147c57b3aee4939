// Hostile conditions through the real binary: a full disk, a source that
// cannot be read, deep nesting, a huge line, binary input, no threads, a run
// killed while it writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "run/program_runner_testutil.h"

namespace {

using testing::ElementsAreArray;
using testing::EndsWith;
using testing::HasSubstr;

const char kKeys[] = "demo.pas\rout\r\r\r\r";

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
  // The depth still follows every BEGIN: the first END; closes the 2000th
  // level and is drawn with 1999 bars.
  std::string graphics = ReadWholeFile(dir + "/OUT.GRA");
  std::string deepest = "2001:";
  for (int i = 0; i < 1999; ++i) deepest += "\xB3   ";
  EXPECT_NE(graphics.find(deepest + "\xC0\xC4  END;\n"), std::string::npos);
  EXPECT_TRUE(graphics.ends_with("\n4000:\xC0\xC4  END;\n"));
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
  EXPECT_TRUE(ReadWholeFile(dir + "/OUT.GRA") ==
              "   1:\xDA\xC4  IF a THEN \n   2:\xC0\xC4  " + tail + "\n");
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
// does, its output thrown away.
pid_t StartVentrix(const std::string& dir) {
  int keys[2];
  if (pipe(keys) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(keys[0], STDIN_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    close(keys[0]);
    close(keys[1]);
    execl(VENTRIX_BINARY, VENTRIX_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  if (pid > 0 && write(keys[1], kKeys, sizeof kKeys - 1) != static_cast<ssize_t>(sizeof kKeys - 1))
    kill(pid, SIGKILL);
  close(keys[1]);
  return pid;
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
  pid_t pid = StartVentrix(dir);
  if (pid < 0) return SignalTiming::kNeverWriting;
  int status = 0;
  bool writing = false;
  for (int i = 0; i < 120000 && !writing; ++i) {
    writing = WritingInto(pid, dir);
    if (!writing && waitpid(pid, &status, WNOHANG) == pid) return SignalTiming::kTooLate;
    if (!writing) usleep(500);
  }
  // Held still, the run shows whether any file is in place yet.
  kill(pid, SIGSTOP);
  waitpid(pid, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) return SignalTiming::kTooLate;
  bool old = true;
  for (const char* name : names) old = old && ReadWholeFile(dir + name) == "old";
  const bool inTime = writing && old;
  kill(pid, inTime ? signalNumber : SIGKILL);
  kill(pid, SIGCONT);
  waitpid(pid, &status, 0);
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

}  // namespace
