#include "platform/text_output_posix.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_output.h"
#include "platform/process.h"
#include "platform/text_output.h"
#include "platform/text_output_testutil.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "ventrix-out-XXXXXX").string();
    dir = mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string Path(const char* name) const { return (dir / name).string(); }
  size_t Entries() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether outputs in the directory get files without a name (the file system
// and the build both have them).
bool HasUnnamedFiles(const fs::path& dir) {
  TextOutput probe;
  if (!CreateTemporaryOutput(probe, (dir / "probe").string())) return false;
  const bool unnamed = probe.unnamed;
  DropTextOutput(probe);
  return unnamed;
}

// The temporaries a test asks for (without a name, or named as on a file
// system without such files), until it ends.
struct TemporaryKind {
  explicit TemporaryKind(bool unnamed) { RefuseUnnamedFiles(!unnamed); }
  ~TemporaryKind() { RefuseUnnamedFiles(false); }
};

// Both kinds where the file system here has both, else the named one.
std::vector<bool> TemporaryKinds() {
  Scratch scratch;
  if (HasUnnamedFiles(scratch.dir)) return {true, false};
  return {false};
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TextOutputTest, TemporaryOutputShowsOnlyWhenCommittedAndThenWhole) {
  const mode_t mask = umask(0);
  umask(mask);
  for (bool unnamed : TemporaryKinds()) {
    for (bool old : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (old ? ", over an old file" : ""));
      TemporaryKind kind(unnamed);
      Scratch scratch;
      const std::string name = scratch.Path("OUT.GRA");
      if (old) {
        Write(name, "old");
        chmod(name.c_str(), 0640);
      }
      TextOutput output;
      ASSERT_TRUE(CreateTemporaryOutput(output, name));
      WriteTextOutput(output, std::string(3 << 20, 'x'));  // more than one block
      ASSERT_TRUE(FinishTextOutput(output));
      // Until then the old file stands whole, and only a named temporary shows.
      EXPECT_EQ(Read(name), old ? "old" : "");
      EXPECT_EQ(scratch.Entries(), (old ? 1u : 0u) + (unnamed ? 0u : 1u));
      CommitTextOutput(output);
      EXPECT_EQ(Read(name), std::string(3 << 20, 'x'));
      EXPECT_EQ(scratch.Entries(), 1u);
      EXPECT_EQ(ModeOf(name), old ? 0640 : 0666 & ~mask);
    }
  }
}

TEST(TextOutputTest, FailedCommitLeavesNoTemporaryBehind) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    const std::string name = scratch.Path("OUT.GRA");
    Write(name, "old");
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    WriteTextOutput(output, "new\n");
    ASSERT_TRUE(FinishTextOutput(output));
    // A directory in the file's place cannot be replaced by it.
    fs::remove(name);
    fs::create_directory(name);
    EXPECT_FALSE(CommitTextOutput(output));
    EXPECT_EQ(scratch.Entries(), 1u);
    EXPECT_TRUE(fs::is_directory(name));
  }
}

TEST(TextOutputTest, ProcessEndingBeforeTheCommitLeavesTheOldFileAlone) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    const std::string name = scratch.Path("OUT.EXP");
    Write(name, "old");
    auto endWhileWriting = [&] {
      TextOutput output;
      if (!CreateTemporaryOutput(output, name)) _exit(2);
      WriteTextOutput(output, std::string(3 << 20, 'x'));
      // Nothing removes a file without a name, even after a hard kill; a
      // named one goes only with a process that ends its own way.
      if (unnamed) raise(SIGKILL);
      EndProcess(1);
    };
    if (unnamed)
      EXPECT_EXIT(endWhileWriting(), testing::KilledBySignal(SIGKILL), "");
    else
      EXPECT_EXIT(endWhileWriting(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(scratch.Entries(), 1u);
    EXPECT_EQ(Read(name), "old");
  }
}

TEST(TextOutputTest, DroppedTemporaryLeavesNothingBehind) {
  for (bool unnamed : TemporaryKinds()) {
    TemporaryKind kind(unnamed);
    Scratch scratch;
    const std::string name = scratch.Path("OUT.EXP");
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    WriteTextOutput(output, "text\n");
    DropTextOutput(output);
    EXPECT_EQ(scratch.Entries(), 0u) << (unnamed ? "unnamed" : "named");
  }
}

// Exits 0 when a write beyond the file size limit is recorded, not fatal.
[[noreturn]] void WriteBeyondTheLimit(const std::string& name) {
  struct rlimit limit = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  TextOutput output;
  if (!CreateTemporaryOutput(output, name)) _exit(2);
  WriteTextOutput(output, std::string(2 << 20, 'x'));
  if (!output.failed) _exit(3);
  WriteTextOutput(output, "more");  // dropped, not fatal
  // And on the writer thread.
  StartOutputWriter(output);
  std::string chunk(1 << 20, 'y');
  HandOverChunk(output, chunk);
  if (FinishTextOutput(output)) _exit(4);
  DropTextOutput(output);
  _exit(0);
}

TEST(TextOutputTest, FailedWriteOfATemporaryIsRecordedAndTheRunGoesOn) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    const std::string name = scratch.Path("OUT.STR");
    Write(name, "old");
    // In a child: the file size limit stands for a full disk.
    EXPECT_EXIT(WriteBeyondTheLimit(name), testing::ExitedWithCode(0), "");
    EXPECT_EQ(Read(name), "old");
    EXPECT_EQ(scratch.Entries(), 1u);
  }
}

TEST(TextOutputTest, TargetsThatCannotTakeATemporaryAreLeftUntouched) {
  Scratch scratch;
  const std::string fifo = scratch.Path("OUT.GRA");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string directory = scratch.Path("OUT.EXP");
  fs::create_directory(directory);
  for (const std::string& name : {fifo, directory, scratch.Path("missing/OUT.STR")}) {
    TextOutput output;
    // A fifo would block an open for writing; a refusal here never opens it.
    EXPECT_FALSE(CreateTemporaryOutput(output, name)) << name;
    EXPECT_EQ(output.handle, -1) << name;
  }
  EXPECT_EQ(scratch.Entries(), 2u);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Names are made relative to the output's folder: a folder whose path leaves
// no room for a hidden name beside the file takes one all the same.
// ventrix-batch's rules: a name that is no regular file, or another user's
// link, is refused; a new file takes the bits it is given, less the umask,
// never a set-id or sticky bit. The defaults keep the interactive program's.
TEST(TextOutputPosixTest, TheRulesRefuseSpecialFilesAndOthersLinksAndGiveTheBitsAsked) {
  const mode_t mask = umask(022);
  umask(mask);
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    const char* plant;  // "fifo", "our link", "their link", "" for nothing
    OutputRules rules;
    bool created;
    mode_t mode;  // of a new file
  };
  OutputRules strict;
  strict.regularFilesOnly = true;
  strict.othersLinksRefused = true;
  OutputRules secret = strict;
  secret.newFilePermissions = 04640;
  const Case cases[] = {
      {"a FIFO, by default written in place", "fifo", {}, true, 0},
      {"a FIFO, refused", "fifo", strict, false, 0},
      {"our own link, followed", "our link", strict, true, 0},
      {"another user's link, followed by default", "their link", {}, true, 0},
      {"another user's link, refused", "their link", strict, false, 0},
      {"a new file", "", secret, true, static_cast<mode_t>(0640 & ~mask)},
      {"a new file by default", "", {}, true, static_cast<mode_t>(0666 & ~mask)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.plant) == "their link" && !root) continue;
    Scratch scratch;
    const std::string name = scratch.Path("OUT.GRA");
    const std::string target = scratch.Path("target");
    const std::string plant = c.plant;
    if (plant == "fifo") {
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
      // A reader, so that writing in place cannot wait for ever.
      ASSERT_GE(open(name.c_str(), O_RDONLY | O_NONBLOCK), 0);
    } else if (plant != "") {
      Write(target, "target\n");
      ASSERT_EQ(symlink("target", name.c_str()), 0);
      if (plant == "their link") {
        ASSERT_EQ(lchown(name.c_str(), 12345, 12345), 0);
      }
    }
    TextOutput output;
    ASSERT_EQ(CreateTextOutput(output, name, c.rules), c.created);
    if (!c.created) {
      EXPECT_EQ(output.error, 0);
      if (plant != "fifo") {
        EXPECT_EQ(Read(target), "target\n");
      }
      continue;
    }
    WriteTextOutput(output, "new\n");
    ASSERT_TRUE(CloseTextOutput(output));
    if (plant == "") {
      EXPECT_EQ(Read(name), "new\n");
      EXPECT_EQ(ModeOf(name), c.mode);
    } else if (plant != "fifo") {
      EXPECT_EQ(Read(target), "new\n");
    }
  }
}

// A file that replaces an old one, its sync left to its group, waits open
// and out of sight until the group is flushed, then goes in place; one whose
// flush failed never does; one put in place unflushed is synced alone.
TEST(TextOutputPosixTest, FilesLeftToTheirGroupWaitUntilFlushedAndFailedOnesNeverLand) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "without a name" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    const int folder = open(scratch.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const bool grouped = GroupFlushHonoured(folder);
    close(folder);
    OutputRules rules;
    rules.syncLeftToGroup = true;
    TextOutput outputs[3];
    const char* names[] = {"flushed", "failed", "alone"};
    for (size_t i = 0; i < 3; ++i) {
      Write(scratch.Path(names[i]), "old");
      ASSERT_TRUE(CreateTemporaryOutput(outputs[i], scratch.Path(names[i]), rules));
      EXPECT_EQ(outputs[i].syncLeftToGroup, grouped);
      WriteTextOutput(outputs[i], std::string("new ") + names[i]);
      ASSERT_TRUE(FinishTextOutput(outputs[i]));
      // Open till its group's flush, named or not.
      if (grouped) {
        EXPECT_GE(outputs[i].handle, 0);
      }
      EXPECT_EQ(Read(scratch.Path(names[i])), "old");
    }
    TextOutput* first = &outputs[0];
    EXPECT_TRUE(FlushOutputGroup(&first, 1));
    EXPECT_FALSE(outputs[0].syncLeftToGroup);
    EXPECT_TRUE(CommitTextOutput(outputs[0]));
    outputs[1].failed = true;  // as a failed flush leaves it
    EXPECT_FALSE(CommitTextOutput(outputs[1]));
    EXPECT_TRUE(CommitTextOutput(outputs[2]));
    EXPECT_EQ(Read(scratch.Path("flushed")), "new flushed");
    EXPECT_EQ(Read(scratch.Path("failed")), "old");
    EXPECT_EQ(Read(scratch.Path("alone")), "new alone");
    TextOutput* all[] = {&outputs[0], &outputs[1], &outputs[2]};
    ReleaseReplacedFiles(all, 3, false);
    EXPECT_EQ(scratch.Entries(), 3u);
  }
}

// Made in a folder given open, a file lands there whatever its path names by
// then, and its failure tells the system's reason.
TEST(TextOutputPosixTest, AnOutputInAFolderGivenOpenLandsThereWhateverItsPathNames) {
  Scratch scratch;
  fs::create_directories(scratch.dir / "a");
  const int folder = open(scratch.Path("a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::rename(scratch.dir / "a", scratch.dir / "moved");
  fs::create_directories(scratch.dir / "a");
  OutputRules rules;
  rules.folder = folder;
  TextOutput output;
  ASSERT_TRUE(CreateTextOutput(output, "a/OUT.GRA", rules));
  WriteTextOutput(output, "new\n");
  ASSERT_TRUE(CloseTextOutput(output));
  EXPECT_EQ(Read(scratch.Path("moved/OUT.GRA")), "new\n");
  EXPECT_FALSE(fs::exists(scratch.dir / "a/OUT.GRA"));
  // A name too long for the file system.
  ASSERT_FALSE(CreateTextOutput(output, std::string(300, 'x'), rules));
  EXPECT_EQ(output.error, ENAMETOOLONG);
  close(folder);
}

TEST(TextOutputPosixTest, OldFileInAFolderTooDeepForAWholeTemporaryPathIsReplaced) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    fs::path folder = scratch.dir;
    while (folder.native().size() + 250 < 4080) {
      folder /= std::string(200, 'd');
      ASSERT_TRUE(fs::create_directory(folder));
    }
    folder /= std::string(4080 - folder.native().size() - 1, 'e');
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string name = (folder / "OUT.GRA").string();
    ASSERT_LT(name.size(), 4096u);
    Write(name, "old");
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    WriteTextOutput(output, "new\n");
    EXPECT_TRUE(CloseTextOutput(output));
    EXPECT_EQ(Read(name), "new\n");
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              1u);
  }
}

// The end of the process removes its temporary names only while they name
// its own files: a file another run has put under the same name stays.
TEST(TextOutputPosixTest, EndOfTheProcessLeavesAFileThatIsNotOursUnderATemporaryName) {
  std::string pattern = (fs::temp_directory_path() / "ventrix-posix-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  const std::string name = (dir / "OUT.GRA").string();
  const std::string record = (dir / "temporary-name").string();
  auto endWithAnotherFileUnderTheName = [&] {
    RefuseUnnamedFiles(true);
    TextOutput output;
    if (!CreateTemporaryOutput(output, name)) _exit(2);
    std::ofstream(record) << output.tempPath;
    // Another run's file, where ours was.
    unlink(output.tempPath.c_str());
    std::ofstream(output.tempPath) << "theirs";
    EndProcess(1);
  };
  EXPECT_EXIT(endWithAnotherFileUnderTheName(), testing::ExitedWithCode(1), "");
  const std::string temporary = Read(record);
  ASSERT_NE(temporary, "");
  EXPECT_EQ(Read(temporary), "theirs");
  fs::remove_all(dir);
}

// Eight runs at once, each with its three outputs over old files: every
// output holds its temporary while all the others hold theirs too.
constexpr int kRunsAtOnce = 8;
constexpr const char* kOutputNames[] = {"GRA", "EXP", "STR"};

std::string OutputName(const Scratch& scratch, int run, int output) {
  return scratch.Path(("RUN" + std::to_string(run) + "." + kOutputNames[output]).c_str());
}

void WriteOldOutputs(const Scratch& scratch) {
  for (int run = 0; run < kRunsAtOnce; ++run)
    for (int output = 0; output < 3; ++output) Write(OutputName(scratch, run, output), "old");
}

// Each thread creates its three outputs, waits until every thread has, and
// then does `then` with them.
template <typename Then>
void CreateOnEightThreadsThen(const Scratch& scratch, std::vector<int>& created, Then then) {
  std::barrier allCreated(kRunsAtOnce);
  std::vector<std::thread> threads;
  for (int run = 0; run < kRunsAtOnce; ++run) {
    threads.emplace_back([&, run] {
      TextOutput outputs[3];
      for (int output = 0; output < 3; ++output)
        created[run] += CreateTemporaryOutput(outputs[output], OutputName(scratch, run, output));
      allCreated.arrive_and_wait();
      then(run, outputs);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(TextOutputPosixTest, EightRunsReplacingFilesAtOnceOnEightThreadsAllLand) {
  for (bool unnamed : TemporaryKinds()) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    TemporaryKind kind(unnamed);
    Scratch scratch;
    WriteOldOutputs(scratch);
    std::vector<int> created(kRunsAtOnce), committed(kRunsAtOnce);
    CreateOnEightThreadsThen(scratch, created, [&](int run, TextOutput* outputs) {
      for (int output = 0; output < 3; ++output) {
        WriteTextOutput(outputs[output], std::string(100000 + run, kOutputNames[output][0]));
        committed[run] += CloseTextOutput(outputs[output]);
      }
      TextOutput* replaced[] = {&outputs[0], &outputs[1], &outputs[2]};
      ReleaseReplacedFiles(replaced, 3, false);
    });
    for (int run = 0; run < kRunsAtOnce; ++run) {
      EXPECT_EQ(created[run], 3) << run;
      EXPECT_EQ(committed[run], 3) << run;
      for (int output = 0; output < 3; ++output)
        EXPECT_TRUE(Read(OutputName(scratch, run, output)) ==
                    std::string(100000 + run, kOutputNames[output][0]))
            << run << " " << kOutputNames[output];
    }
    EXPECT_EQ(scratch.Entries(), size_t{3 * kRunsAtOnce});
  }
}

// Killed outright while eight runs hold named temporaries: the guard removes
// every one of them, and only them.
TEST(TextOutputPosixTest, KilledOutrightWhileEightRunsWriteTheGuardRemovesEveryTemporary) {
  Scratch scratch;
  WriteOldOutputs(scratch);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The guard keeps standard error open till it is done: the test reads
    // the pipe to its end to wait for it.
    dup2(ends[1], STDERR_FILENO);
    close(ends[0]);
    close(ends[1]);
    RefuseUnnamedFiles(true);
    StartOutputGuard();
    std::vector<int> created(kRunsAtOnce);
    CreateOnEightThreadsThen(scratch, created, [&](int, TextOutput* outputs) {
      for (int output = 0; output < 3; ++output) WriteTextOutput(outputs[output], "new\n");
    });
    for (int run = 0; run < kRunsAtOnce; ++run)
      if (created[run] != 3) _exit(2);
    // 24 temporaries, and the old files.
    if (scratch.Entries() != size_t{6 * kRunsAtOnce}) _exit(3);
    raise(SIGKILL);
  }
  close(ends[1]);
  char byte;
  while (read(ends[0], &byte, 1) > 0) {
  }
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended " << WEXITSTATUS(status);
  EXPECT_EQ(scratch.Entries(), size_t{3 * kRunsAtOnce});
  for (int run = 0; run < kRunsAtOnce; ++run)
    for (int output = 0; output < 3; ++output)
      EXPECT_EQ(Read(OutputName(scratch, run, output)), "old");
}

}  // namespace
