#include "platform/text_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/system_testutil.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TextOutputTest, ChunksHandedToTheWriterThreadGoOutInOrder) {
  const std::string folder = MakeScratchFolder("ventrix-out-");
  const std::string name = folder + "/OUT.EXP";
  for (bool threaded : {false, true}) {
    TextOutput output;
    ASSERT_TRUE(CreateTemporaryOutput(output, name));
    WriteTextOutput(output, "head\n");
    if (threaded) StartOutputWriter(output);
    std::string expected = "head\n", chunk;
    for (int i = 0; i < 200; ++i) {
      // Lengths climb by 97 and wrap at 5000: i = 51 gives 4947 letters, i = 52 only 44, and i = 0
      // none.
      chunk.append(std::string(i * 97 % 5000, static_cast<char>('a' + i % 26)));
      chunk.append(std::to_string(i) + "\n");
      // Taken before the handover, which leaves the chunk empty.
      expected += chunk;
      HandOverChunk(output, chunk);
      EXPECT_TRUE(chunk.empty());
      // The chunks given back keep their room, and no more.
      EXPECT_LT(chunk.capacity(), size_t{1} << 16);
    }
    ASSERT_TRUE(FinishTextOutput(output));
    CommitTextOutput(output);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(WithLineFeeds(Read(name)) == expected) << (threaded ? "threaded" : "at once");
  }
  std::filesystem::remove_all(folder);
}

// A stream gets the bytes as a file of the same name would, line ends too;
// finishing and putting it in place only close its copy: the descriptor
// given stays open for more, and no file is made.
TEST(TextOutputTest, AStreamGetsAFilesBytesAndStaysOpen) {
  const std::string folder = MakeScratchFolder("ventrix-out-");
  TextOutput file;
  ASSERT_TRUE(CreateTextOutput(file, folder + "/FILE.EXP"));
  WriteTextOutput(file, "one\ntwo\n");
  ASSERT_TRUE(CloseTextOutput(file));
  int fds[2];
  ASSERT_TRUE(OpenTestPipe(fds));
  for (const char* name : {"first", "second"}) {
    TextOutput stream;
    ASSERT_TRUE(OpenStreamOutput(stream, fds[1], name));
    WriteTextOutput(stream, "one\ntwo\n");
    ASSERT_TRUE(FinishTextOutput(stream));
    ASSERT_TRUE(CommitTextOutput(stream));
  }
  CloseTestDescriptor(fds[1]);
  EXPECT_EQ(ReadAllBytes(fds[0]), Read(folder + "/FILE.EXP") + Read(folder + "/FILE.EXP"));
  CloseTestDescriptor(fds[0]);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
