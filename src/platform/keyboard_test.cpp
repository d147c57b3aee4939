#include "platform/keyboard.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_output.h"
#include "platform/screen.h"
#include "tests/system_testutil.h"

namespace {

struct Key {
  int charCode;
  int scanCode;  // checked only for character code 0
  bool operator==(const Key& other) const {
    return charCode == other.charCode && (charCode != 0 || scanCode == other.scanCode);
  }
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << "{" << key.charCode << "," << key.scanCode << "}";
}

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    AttachScreenTerminal(-1);
    SetConsoleOutput(true, -1);
    ASSERT_TRUE(OpenTestPipe(fds));
    SetKeyboardInput(fds[0]);
    // A decoder that waits where it must not would hang the test; end it.
    LimitTestTime(20);
  }
  void TearDown() override {
    LimitTestTime(0);
    SetKeyboardInput(STDIN_FILENO);
    ResetConsoleOutput();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void EndInput() {
    close(fds[1]);
    fds[1] = -1;
  }
  Key Next() {
    KeyPress key{};
    EXPECT_TRUE(WaitForKey(key));
    return {key.charCode, key.scanCode};
  }
  // Every key up to the end of input.
  std::vector<Key> All() {
    std::vector<Key> keys;
    KeyPress key{};
    while (WaitForKey(key)) keys.push_back({key.charCode, key.scanCode});
    return keys;
  }
  int fds[2];
};

TEST_F(KeyboardTest, DecodesKeysAsTheFormExpectsThem) {
  const Key kEnter{13, 0}, kBackspace{8, 0}, kEscape{27, 0};
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"ab", {{'a', 0}, {'b', 0}}},
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {"\r\n", {kEnter}},
      {"a\r\nb", {{'a', 0}, kEnter, {'b', 0}}},
      {"\r\r", {kEnter, kEnter}},
      {"\n\r", {kEnter, kEnter}},
      {"\n\n", {kEnter, kEnter}},
      {"\r\n\n", {kEnter, kEnter}},
      {"\r\n\r\n", {kEnter, kEnter}},
      {"\x7f\x08", {kBackspace, kBackspace}},
      {"\t\x01\x1a\xe9", {{9, 0}, {1, 0}, {26, 0}, {0xe9, 0}}},
      {std::string(1, '\0'), {{0, 0}}},
      // Arrows, both forms.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      // Modified arrows are still the arrow.
      {"\x1b[1;5C", {{0, 77}}},
      // Other keys, read whole, with their PC scan codes.
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {{0, 71}, {0, 79}, {0, 71}, {0, 79}}},
      {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {{0, 71}, {0, 82}, {0, 83}, {0, 79}, {0, 73}, {0, 81}}},
      {"\x1bOP\x1bOS\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[24~",
       {{0, 59}, {0, 62}, {0, 59}, {0, 63}, {0, 64}, {0, 68}, {0, 134}}},
      {"\x1b[[A\x1b[[E", {{0, 59}, {0, 63}}},
      {"\x1b[Z", {{0, 15}}},
      // Unknown sequences are one key with scan 0, not a spray of letters.
      {"\x1b[99~x", {{0, 0}, {'x', 0}}},
      {"\x1b[200;3;5qx", {{0, 0}, {'x', 0}}},
      // Escape followed by another byte: Escape, then that byte.
      {"\x1bx", {kEscape, {'x', 0}}},
      {"\x1b\x1b[A", {kEscape, {0, 72}}},
      {"\x1b\r", {kEscape, kEnter}},
      // Escape at the end of input, also after '[' or 'O'.
      {"\x1b", {kEscape}},
      {"\x1b[", {kEscape, {'[', 0}}},
      {"\x1bO", {kEscape, {'O', 0}}},
      {"\x1b[\r", {kEscape, {'[', 0}, kEnter}},
      {"", {}},
  };
  close(fds[0]);
  close(fds[1]);
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenTestPipe(fds));
    SetKeyboardInput(fds[0]);
    Send(c.bytes);
    EndInput();
    EXPECT_EQ(All(), c.keys) << testing::PrintToString(c.bytes);
    close(fds[0]);
  }
  ASSERT_TRUE(OpenTestPipe(fds));  // for TearDown
}

TEST_F(KeyboardTest, EnterIsDecidedWithoutWaitingForALineFeed) {
  Send("a\r");
  EXPECT_EQ(Next(), (Key{'a', 0}));
  EXPECT_EQ(Next(), (Key{13, 0}));  // must not wait to see what follows
  Send("\nb\n");
  EXPECT_EQ(Next(), (Key{'b', 0}));  // the line feed of CR LF was skipped
  EXPECT_EQ(Next(), (Key{13, 0}));
  EndInput();
  EXPECT_EQ(All(), std::vector<Key>{});
}

TEST_F(KeyboardTest, EscapeAloneIsEscapeOnceNothingFollowsForAWhile) {
  Send("\x1b");
  EXPECT_EQ(Next(), (Key{27, 0}));
  Send("[A");
  EndInput();
  // Too late to be a sequence: two keys of their own.
  EXPECT_EQ(All(), (std::vector<Key>{{'[', 0}, {'A', 0}}));
}

TEST_F(KeyboardTest, EndOfInputStaysTheEnd) {
  Send("q");
  EndInput();
  EXPECT_EQ(Next(), (Key{'q', 0}));
  KeyPress key{};
  EXPECT_FALSE(WaitForKey(key));
  EXPECT_FALSE(WaitForKey(key));
}

TEST_F(KeyboardTest, ALongPipedSessionIsReadInFull) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "abc\r\n\x1b[D";
  Send(bytes);
  EndInput();
  std::vector<Key> keys = All();
  ASSERT_EQ(keys.size(), 25000u);
  EXPECT_EQ(keys[4], (Key{0, 75}));
  EXPECT_EQ(keys[24999], (Key{0, 75}));
  EXPECT_EQ(keys[24998], (Key{13, 0}));
}

}  // namespace
