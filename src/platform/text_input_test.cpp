#include "platform/text_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/system_testutil.h"

namespace {

std::string MakeTempDir() { return MakeScratchFolder("text_input_"); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything the stream hands out, then checks that its end sticks.
std::string Drain(TextInput& input) {
  std::string out;
  for (int c; (c = ReadTextChar(input)) != -1;) out.push_back(static_cast<char>(c));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadTextChar(input), -1);
    EXPECT_FALSE(FillTextInput(input));
  }
  return out;
}

struct StreamCase {
  const char* name;
  std::string raw;
  std::string clean;
};

const StreamCase kStreamCases[] = {
    {"Empty", "", ""},
    {"PlainLines", "ab\ncd\n", "ab\ncd\n"},
    {"CarriageReturnLineFeed", "ab\r\ncd\r\n", "ab\ncd\n"},
    // Any CR that no LF follows ends a line as an LF does.
    {"LoneCarriageReturns", "a\rb\r\r\rc\r", "a\nb\n\n\nc\n"},
    {"OnlyCarriageReturns", "\r\r\r\r\r", "\n\n\n\n\n"},
    {"CarriageReturnThenPair", "a\r\r\nb\r\r\n", "a\n\nb\n\n"},
    {"PairThenCarriageReturn", "a\r\n\rb\n\r\n", "a\n\nb\n\n"},
    {"MixedLineEnds", "ab\rcd\r\nef\ngh\n\rij", "ab\ncd\nef\ngh\n\nij"},
    {"LineFeedThenCarriageReturn", "a\n\rb", "a\n\nb"},
    {"CarriageReturnLast", "abc\r", "abc\n"},
    {"PairAtTheStart", "\r\nab", "\nab"},
    {"CtrlZEndsInput",
     "ab\n\x1a"
     "cd\n",
     "ab\n"},
    {"CtrlZFirst",
     "\x1a"
     "abc",
     ""},
    {"CtrlZAfterCarriageReturns", "\r\r\x1a\r\nx", "\n\n"},
    {"CarriageReturnsThenCtrlZ", "a\r\r\rb\x1a\x1a", "a\n\n\nb"},
    {"CarriageReturnRightBeforeCtrlZ", "a\r\x1a\nb", "a\n"},
    {"NulIsText", std::string("a\0b\n\0", 5), std::string("a\0b\n\0", 5)},
    {"HighBytesAreText", "\xb3\xda\xc4\xff\n", "\xb3\xda\xc4\xff\n"},
};

// Small blocks put every carriage return and Ctrl-Z of the cases on a block
// edge in one of the sizes, and split every CR LF pair in one of them.
const size_t kBlockSizes[] = {1, 2, 3, 4, 7, kTextInputBlockSize};

TEST(TextInputTest, MemoryInputCleansAcrossAnyBlockEdge) {
  for (const StreamCase& c : kStreamCases) {
    for (size_t blockSize : kBlockSizes) {
      for (bool prefetch : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(blockSize) +
                     (prefetch ? " prefetched" : ""));
        TextInput input;
        OpenMemoryInput(input, c.raw);
        input.blockSize = blockSize;
        if (prefetch) StartBlockPrefetch(input);
        EXPECT_EQ(Drain(input), c.clean);
        CloseTextInput(input);
      }
    }
  }
}

TEST(TextInputTest, FileInputCleansAcrossAnyBlockEdge) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/source.pas";
  for (const StreamCase& c : kStreamCases) {
    WriteFile(path, c.raw);
    for (size_t blockSize : kBlockSizes) {
      for (bool prefetch : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(blockSize) +
                     (prefetch ? " prefetched" : ""));
        TextInput input;
        ASSERT_TRUE(OpenTextInput(input, path));
        input.blockSize = blockSize;
        if (prefetch) StartBlockPrefetch(input);
        EXPECT_EQ(Drain(input), c.clean);
        CloseTextInput(input);
      }
    }
  }
  std::remove(path.c_str());
  std::filesystem::remove_all(dir);
}

TEST(TextInputTest, FullSizeBlocksMeetCarriageReturnAndCtrlZOnTheirEdge) {
  // A CR LF split by the first block edge, a lone CR as the first byte of the
  // third block and one as the last byte of the second block that a CR LF
  // follows, a CR and a Ctrl-Z as the last bytes of the fourth block.
  const size_t b = kTextInputBlockSize;
  std::string raw(4 * b + 100, 'x');
  raw[b - 1] = '\r';
  raw[b] = '\n';
  raw[2 * b - 1] = '\r';
  raw[2 * b] = '\r';
  raw[2 * b + 1] = '\n';
  raw[3 * b] = '\r';
  raw[4 * b - 2] = '\r';
  raw[4 * b - 1] = '\x1a';
  std::string clean = raw.substr(0, 4 * b - 1);
  clean[4 * b - 2] = '\n';
  clean[3 * b] = '\n';
  clean.erase(2 * b, 1);
  clean[2 * b - 1] = '\n';
  clean.erase(b - 1, 1);

  std::string dir = MakeTempDir();
  std::string path = dir + "/big.pas";
  WriteFile(path, raw);
  for (bool prefetch : {false, true}) {
    TextInput input;
    ASSERT_TRUE(OpenTextInput(input, path));
    if (prefetch) StartBlockPrefetch(input);
    EXPECT_TRUE(Drain(input) == clean) << (prefetch ? "prefetched" : "");
    CloseTextInput(input);
  }
  std::remove(path.c_str());
  std::filesystem::remove_all(dir);
}

// A small file's blocks are sized to it when it is opened; what is written
// to it afterwards is still read, to its new end, a CR LF pair on the edge of
// such a block included.
TEST(TextInputTest, FileThatGrowsAfterItIsOpenedIsReadToItsEnd) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/growing.pas";
  std::string more(300000, 'y');
  // Its CR LF pairs straddle byte 64 K and 128 K of the file.
  for (size_t edge : {size_t{1} << 16, size_t{1} << 17}) more.replace(edge - 4, 2, "\r\n");
  std::string clean = "ab\n" + more;
  for (size_t edge : {size_t{1} << 17, size_t{1} << 16}) clean.erase(edge - 1, 1);
  for (bool prefetch : {false, true}) {
    WriteFile(path, "ab\n");
    TextInput input;
    ASSERT_TRUE(OpenTextInput(input, path));
    std::ofstream(path, std::ios::binary | std::ios::app) << more;
    if (prefetch) StartBlockPrefetch(input);
    EXPECT_TRUE(Drain(input) == clean) << (prefetch ? "prefetched" : "");
    CloseTextInput(input);
  }
  std::remove(path.c_str());
  std::filesystem::remove_all(dir);
}

TEST(TextInputTest, BlockIsOpenToBulkReaders) {
  TextInput input;
  OpenMemoryInput(input, "ab\r\ncd");
  ASSERT_TRUE(FillTextInput(input));
  EXPECT_EQ(std::string(input.buffer + input.position, input.length - input.position), "ab\ncd");
  input.position = input.length;
  EXPECT_FALSE(FillTextInput(input));
}

TEST(TextInputTest, OpenRefusesMissingFileAndDirectory) {
  std::string dir = MakeTempDir();
  TextInput input;
  EXPECT_FALSE(OpenTextInput(input, dir + "/missing.pas"));
  EXPECT_EQ(ReadTextChar(input), -1);
  EXPECT_FALSE(OpenTextInput(input, dir));
  EXPECT_EQ(ReadTextChar(input), -1);
  EXPECT_FALSE(OpenTextInput(input, ""));
  std::filesystem::remove_all(dir);
}

TEST(TextInputTest, CloseEndsTheInput) {
  TextInput input;
  OpenMemoryInput(input, "abc");
  EXPECT_EQ(ReadTextChar(input), 'a');
  CloseTextInput(input);
  EXPECT_EQ(ReadTextChar(input), -1);
}

// A descriptor given is read from where it stands and left open when the
// input closes; after a Ctrl-Z the rest of it is read to its end on demand,
// and only then: at the end of its text without one nothing more is read (a
// terminal would wait for another line).
TEST(TextInputTest, AStreamIsReadFromWhereItStandsAndLeftOpen) {
  int fds[2];
  ASSERT_TRUE(OpenTestPipe(fds));
  ASSERT_TRUE(WriteAllBytes(fds[1],
                            "ab\r\ncd\x1a"
                            "ef\n"));
  TextInput input;
  OpenTextInputStream(input, fds[0], "-");
  EXPECT_EQ(input.name, "-");
  EXPECT_EQ(Drain(input), "ab\ncd");
  EXPECT_TRUE(input.endedByCtrlZ);
  CloseTextInput(input);
  // Still open: what is written next is there to read (what followed the
  // Ctrl-Z in the block read is gone with it).
  ASSERT_TRUE(WriteAllBytes(fds[1], "gh"));
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "gh");

  // Without a Ctrl-Z the writer need not be done: draining reads nothing.
  ASSERT_TRUE(WriteAllBytes(fds[1], "last"));
  OpenTextInputStream(input, fds[0], "-");
  input.blockSize = 2;
  EXPECT_EQ(ReadTextChar(input), 'l');
  DrainTextInput(input);
  CloseTextInput(input);
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "st");

  // After a Ctrl-Z, to the end.
  ASSERT_TRUE(WriteAllBytes(fds[1],
                            "x\x1a"
                            "yz"));
  CloseTestDescriptor(fds[1]);
  OpenTextInputStream(input, fds[0], "-");
  EXPECT_EQ(Drain(input), "x");
  DrainTextInput(input);
  CloseTextInput(input);
  EXPECT_EQ(ReadWaitingBytes(fds[0]), "");
  CloseTestDescriptor(fds[0]);
}

}  // namespace
