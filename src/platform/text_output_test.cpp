#include "platform/text_output.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

TEST(TextOutputTest, TemporaryOutputReplacesTheOldFileOnlyWhenCommitted) {
  Scratch scratch;
  const std::string name = scratch.Path("OUT.GRA");
  Write(name, "old");
  TextOutput output;
  ASSERT_TRUE(CreateTemporaryOutput(output, name));
  WriteTextOutput(output, std::string(3 << 20, 'x'));  // more than one block
  ASSERT_TRUE(FinishTextOutput(output));
  EXPECT_EQ(Read(name), "old");
  EXPECT_EQ(scratch.Entries(), 2u);
  CommitTextOutput(output);
  EXPECT_EQ(Read(name), std::string(3 << 20, 'x'));
  EXPECT_EQ(scratch.Entries(), 1u);
}

TEST(TextOutputTest, ChunksHandedToTheWriterThreadGoOutInOrder) {
  Scratch scratch;
  const std::string name = scratch.Path("OUT.EXP");
  for (bool threaded : {false, true}) {
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    WriteTextOutput(output, "head\n");
    if (threaded) StartOutputWriter(output);
    std::string expected = "head\n", chunk;
    for (int i = 0; i < 200; ++i) {
      chunk.append(std::string(i * 97 % 5000, static_cast<char>('a' + i % 26)));
      chunk.append(std::to_string(i) + "\n");
      expected += chunk;
      HandOverChunk(output, chunk);
      EXPECT_TRUE(chunk.empty());
      // The chunks given back keep their room, and no more.
      EXPECT_LT(chunk.capacity(), size_t{1} << 16);
    }
    ASSERT_TRUE(FinishTextOutput(output));
    CommitTextOutput(output);
    EXPECT_TRUE(Read(name) == expected) << (threaded ? "threaded" : "at once");
  }
}

TEST(TextOutputTest, DroppedTemporaryLeavesNothingBehind) {
  Scratch scratch;
  const std::string name = scratch.Path("OUT.EXP");
  TextOutput output;
  ASSERT_TRUE(CreateTemporaryOutput(output, name));
  WriteTextOutput(output, "text\n");
  DropTextOutput(output);
  EXPECT_EQ(scratch.Entries(), 0u);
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
  Scratch scratch;
  const std::string name = scratch.Path("OUT.STR");
  Write(name, "old");
  // In a child: the file size limit stands for a full disk.
  EXPECT_EXIT(WriteBeyondTheLimit(name), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read(name), "old");
  EXPECT_EQ(scratch.Entries(), 1u);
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
    EXPECT_EQ(output.fd, -1) << name;
  }
  EXPECT_EQ(scratch.Entries(), 2u);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
