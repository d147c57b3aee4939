/*
 * Tests the line store through its public functions: texts and keyword codes must come back as
 * appended, an emptied store must take new lines in its old arrays, and running out of memory must
 * end with the right message. Memory is made to run out in two ways. One is the store's own limit,
 * tried in this process; the other is a real cap on the address space, which would hamper later
 * tests and is therefore set in a death test's child.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "intake/engine_failure.h"
#include "intake/line_store.h"
#include "writers/stripped_file_testutil.h"

namespace {

std::vector<std::string> StoredLines(const LineStore& store) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < StoredLineCount(store); ++i) lines.emplace_back(StoredLine(store, i));
  return lines;
}

TEST(LineStoreTest, EmptyStoreHasNoLines) {
  LineStore store;
  CreateLineStore(store);
  EXPECT_EQ(StoredLineCount(store), 0u);
  EXPECT_EQ(store.widestLabelColumn, 0);
  ReleaseLineStore(store);
}

TEST(LineStoreTest, TextsAreKeptExactlyByLength) {
  // The two texts with a NUL are built with explicit lengths, since a plain literal would end at
  // the NUL.
  const std::vector<std::string> texts = {
      "PROGRAM x;", std::string("a\0b", 3), std::string(1, '\0'),
      "\n",         "  tail with spaces  ", "\xb3\xda\xc4\xff",
      "x"};
  LineStore store;
  CreateLineStore(store);
  for (const std::string& text : texts) AppendLine(store, text);
  EXPECT_EQ(StoredLines(store), texts);
  ReleaseLineStore(store);
}

TEST(LineStoreTest, GrowsPastItsFirstBlocks) {
  // Far more lines and text than the first node array and string space
  // hold; every line and its lead keyword code must come back as appended.
  LineStore store;
  CreateLineStore(store);
  std::string text;
  const size_t count = 300000;
  // Codes run from -2 (i = 0) to 18 (i = 20) and start over at i = 21, so negative ones are stored
  // too. With text lengths repeating every 23 lines and letters every 26, code and text together
  // repeat only after 21 * 23 * 26 = 12558 lines, so a line put in a near slot shows.
  auto codeOf = [](size_t i) { return static_cast<KeywordCode>(static_cast<int>(i % 21) - 2); };
  for (size_t i = 0; i < count; ++i) {
    text.assign(1 + i % 23, static_cast<char>('a' + i % 26));
    AppendLine(store, text, codeOf(i));
  }
  std::string big(3 << 20, 'z');
  AppendLine(store, big);
  AppendLine(store, "end;");
  ASSERT_EQ(StoredLineCount(store), count + 2);
  for (size_t i = 0; i < count; ++i) {
    // Must stay the same formula as in the filling loop.
    text.assign(1 + i % 23, static_cast<char>('a' + i % 26));
    ASSERT_EQ(StoredLine(store, i), text) << "line " << i;
    ASSERT_EQ(StoredLeadCode(store, i), codeOf(i)) << "line " << i;
  }
  EXPECT_EQ(StoredLine(store, count), big);
  // Without a code the store matches the text's own.
  EXPECT_EQ(StoredLeadCode(store, count), kNoKeyword);
  EXPECT_EQ(StoredLeadCode(store, count + 1), kEndSemicolonCode);
  ReleaseLineStore(store);
}

TEST(LineStoreTest, EmptiedStoreKeepsItsRoomAndTakesNewLines) {
  LineStore store;
  CreateLineStore(store);
  for (int i = 0; i < 1000; ++i) AppendLine(store, "line " + std::to_string(i));
  store.widestLabelColumn = 7;
  KeepTextBlock(store, std::make_unique<std::string>("a block"));
  // Noted before the emptying: the same address afterwards shows that the arrays were kept, not
  // made anew.
  const char** arrays = store.starts;
  std::vector<std::unique_ptr<std::string>> spare;
  EmptyLineStore(store, spare);
  EXPECT_EQ(StoredLineCount(store), 0u);
  EXPECT_EQ(store.widestLabelColumn, 0);
  ASSERT_EQ(spare.size(), 1u);
  EXPECT_TRUE(spare[0]->empty());
  CreateLineStore(store);
  EXPECT_EQ(store.starts, arrays);
  AppendLine(store, "BEGIN");
  AppendLine(store, "END.");
  EXPECT_EQ(StoredLines(store), (std::vector<std::string>{"BEGIN", "END."}));
  ReleaseLineStore(store);
}

// The message of the conversion failure that the body ends with, or "".
template <typename Body>
std::string FailureOf(Body body) {
  // Other exceptions pass through, so they fail the test instead of looking like a message.
  try {
    body();
  } catch (const EngineFailure& failure) {
    return std::string(failure.Message());
  }
  return "";
}

TEST(LineStoreTest, ALimitRefusesTheArraysAndTheCopiesBeyondIt) {
  LineStore store;
  store.memoryLimit = size_t{2} << 20;
  CreateLineStore(store);
  EXPECT_EQ(FailureOf([&] {
              // Ends only by the failure. With 8-byte pointers a line takes 8 + 4 + 1 = 13 bytes
              // in the arrays but one byte of text, so the arrays meet the limit first.
              for (;;) AppendLine(store, "x");
            }),
            kOutOfLinesMessage.Text());
  const size_t lines = StoredLineCount(store);
  EXPECT_GT(lines, size_t{1} << 16);
  ReleaseLineStore(store);

  store.memoryLimit = size_t{3} << 20;
  CreateLineStore(store);
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(FailureOf([&] {
              for (;;) AppendLine(store, megabyte);
            }),
            kOutOfStringSpaceMessage.Text());
  // The arrays count toward the 3 MiB as well, so a third text of 1 MiB no longer fits.
  EXPECT_EQ(StoredLineCount(store), 2u);
  ReleaseLineStore(store);
}

// Lets the process map only `extra` more bytes than it maps now.
void LimitAddressSpace(size_t extra) {
  size_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // With 4096-byte pages, 10000 mapped pages and 64 MiB extra give 40960000 + 67108864 = 108068864
  // bytes.
  rlim_t limit = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + extra;
  rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

// Runs the body in a fresh process in which a failed allocation returns
// null, so that the store's own failure shows, and in which no leak check
// runs at exit, as it would find no memory left (the address sanitizer reads
// these options only at start-up).
class OutOfMemoryDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("ASAN_OPTIONS");
    savedOptions_ = old != nullptr ? old : "";
    // Tells an unset variable from an empty one, so that TearDown can unset it again.
    hadOptions_ = old != nullptr;
    std::string options = savedOptions_.empty() ? "" : savedOptions_ + ":";
    setenv("ASAN_OPTIONS", (options + "allocator_may_return_null=1:detect_leaks=0").c_str(), 1);
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    // This style starts the test program anew for the child, which therefore reads the options set
    // above at its start-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    if (hadOptions_)
      setenv("ASAN_OPTIONS", savedOptions_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    GTEST_FLAG_SET(death_test_style, savedStyle_);
  }

 private:
  std::string savedOptions_;
  bool hadOptions_ = false;
  std::string savedStyle_;
};

TEST_F(OutOfMemoryDeathTest, StringSpace) {
  // The child's stdout is pointed at stderr, the only stream the pattern is matched against. The
  // long text is built before the cap, so only the store's requests meet it, and _exit skips
  // destructors and exit handlers.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        static const std::string megabyte(1 << 20, 'x');
        LineStore store;
        CreateLineStore(store);
        LimitAddressSpace(size_t{64} << 20);
        const std::string failure = FailureOf([&] {
          for (;;) AppendLine(store, megabyte);
        });
        std::fputs(failure.c_str(), stdout);
        std::fflush(stdout);
        _exit(1);
      },
      testing::ExitedWithCode(1), "Out of string space\\.$");
}

TEST_F(OutOfMemoryDeathTest, NodeArray) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        LineStore store;
        CreateLineStore(store);
        LimitAddressSpace(size_t{64} << 20);
        const std::string failure = FailureOf([&] {
          // One-byte texts make the arrays outgrow the copies, so their message comes first.
          for (;;) AppendLine(store, "x");
        });
        std::fputs(failure.c_str(), stdout);
        std::fflush(stdout);
        _exit(1);
      },
      testing::ExitedWithCode(1), "Out of memory for linked list$");
}

}  // namespace
