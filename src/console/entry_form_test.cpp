/*
 * Drives the entry form with scripted key bytes and compares the resulting names, switches, cursor
 * and screen cells with expected values. A run writes its keys into a pipe, draws the frame on a
 * cleared screen and then lets the form read until its last Enter. The expected screen is a
 * separate model built from literal coordinates, so a shift in the layout code shows up as a
 * differing cell. Keyboard, console output and screen are shared by the whole process, so set-up
 * comes before the form and the fixture restores input and output afterwards. Key scripts must
 * finish both names and all three switches, because running out of keys ends the process; the
 * death tests check that case in a child process.
 */
#include "console/entry_form.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/screen_frame.h"
#include "platform/console_output.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace {

// The form acts on these as extended keys, with character code 0 and a scan code, so although they
// are several bytes long each counts as one key press.
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kBackspace = "\x7f";

std::string Times(int n, const std::string& key) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key;
  return keys;
}

// The lengths and the colon position carry the layout. The longest line, 63, sets the frame's
// width, and a colon at index 38 drawn from column 10 lands on column 48, which puts the field at
// column 49. A second colon in a line would record an extra field and shift the ones after it,
// hence the check that find and rfind agree.
TEST(FormLinesTest, TheSixLinesStandAsTheFormShowsThem) {
  EXPECT_EQ(kFormLines[0], " Ventrix, the program to make Pascal programmers go home early ");
  EXPECT_EQ(kFormLines[1], "      Input name of source Program    :            ");
  EXPECT_EQ(kFormLines[2], "      Input name of output File       :         ");
  EXPECT_EQ(kFormLines[3], "      Switch - Parenthesis check      :- on/off ");
  EXPECT_EQ(kFormLines[4], "      Switch - Single inverted commas :- on/off ");
  EXPECT_EQ(kFormLines[5], "      Switch - Double inverted commas :- on/off ");
  const size_t lengths[] = {63, 51, 48, 48, 48, 48};
  for (size_t i = 0; i < kFormLines.size(); ++i) {
    EXPECT_EQ(kFormLines[i].size(), lengths[i]) << i;
    EXPECT_EQ(kFormLines[i].find(':'), i == 0 ? std::string_view::npos : 38u) << i;
    EXPECT_EQ(kFormLines[i].rfind(':'), kFormLines[i].find(':')) << i;
  }
}

// The screen as the frame and the form's lines leave it: what every test
// below expects, before the typing and the switches change their cells.
struct ExpectedScreen {
  ScreenCell cells[kScreenRows][kScreenColumns];

  ExpectedScreen() {
    for (auto& row : cells)
      for (auto& cell : row) cell = {' ', kNormalAttribute};
    // Rows 6, 8 and 14 are the top edge, the separator under the title and the bottom edge; the
    // corner columns 8 and 73 are filled in below.
    for (int c = 9; c <= 72; ++c)
      cells[6][c].character = cells[8][c].character = cells[14][c].character = 205;
    for (int r = 7; r <= 13; ++r) cells[r][8].character = cells[r][73].character = 186;
    cells[6][8].character = 201;
    cells[6][73].character = 187;
    cells[14][8].character = 200;
    cells[14][73].character = 188;
    // These two joints must come after the vertical bars, which also cover row 8 and would
    // otherwise overwrite them.
    cells[8][8].character = 204;
    cells[8][73].character = 185;
    // The title takes row 7 and the other lines start at 9, because the separator occupies row 8.
    const int rows[] = {7, 9, 10, 11, 12, 13};
    for (size_t i = 0; i < kFormLines.size(); ++i)
      for (size_t k = 0; k < kFormLines[i].size(); ++k)
        cells[rows[i]][10 + k] = {static_cast<uint8_t>(kFormLines[i][k]),
                                  i > 0 && k > 38 ? kReverseAttribute : kNormalAttribute};
  }

  // Models one switch: the field is at column 49 and "on/off" starts two further right, at 51.
  // Offsets 0 and 1 are "on", 3 to 5 are "off", and the slash at 2 is in reverse video either way.
  void Switch(int row, bool on) {
    for (int i = 0; i < 6; ++i) {
      bool chosen = on ? i <= 1 : i >= 3;
      cells[row][51 + i].attribute = chosen ? kNormalAttribute : kReverseAttribute;
    }
  }

  // The first difference from the model, or "" when there is none.
  std::string Difference() const {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c) {
        ScreenCell actual = CellAt(r, c);
        if (actual.character != cells[r][c].character ||
            actual.attribute != cells[r][c].attribute) {
          char text[128];
          std::snprintf(text, sizeof text, "(%d,%d): %d/%d, expected %d/%d", r, c, actual.character,
                        actual.attribute, cells[r][c].character, cells[r][c].attribute);
          return text;
        }
      }
    return "";
  }
};

// The read end stays open while the form runs and is closed by the next StartForm or by TearDown;
// -1 means there is none to close.
int keyFds[2] = {-1, -1};

// Sets up the screen as the run does and feeds the keys through a pipe.
void StartForm(const std::string& keys) {
  // A test that loops over cases calls this repeatedly before TearDown, so the previous case's
  // read end is released here.
  if (keyFds[0] >= 0) close(keyFds[0]);
  AttachScreenTerminal(-1);
  SetConsoleOutput(true, -1);
  ASSERT_EQ(pipe(keyFds), 0);
  // Nothing reads until the form runs, so the whole script has to fit in the pipe's buffer or this
  // write would block. The longest script here is a little over 8,200 bytes.
  ASSERT_EQ(write(keyFds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  // With the write end closed, a read past the last key reports end of input instead of waiting
  // forever.
  close(keyFds[1]);
  SetKeyboardInput(keyFds[0]);
  ClearScreen();
  int top, left, bottom, right;
  // For these lines the result is top (24 - 6) / 3 = 6, left (80 - 63) / 2 = 8, bottom 6 + 6 + 2 =
  // 14 and right 8 + 63 + 2 = 73.
  MeasureFormLines(kFormLines, top, left, bottom, right);
  DrawFormFrame(top, left, bottom, right);
}

RunSettings RunForm(const std::string& keys) {
  StartForm(keys);
  RunSettings settings;
  // The 9s show that the form resets the switches itself: from 0 the flip on arrival gives 1, but
  // from a leftover 9 it would give 0.
  settings.parenthesisCheck = settings.singleCommasCheck = settings.doubleCommasCheck = 9;
  // 6 and 8 must match the top and left measured in StartForm, or the text would not sit inside
  // the frame.
  RunEntryForm(kFormLines, 6, 8, settings);
  return settings;
}

class EntryFormTest : public testing::Test {
 protected:
  // The keyboard is pointed back at standard input before the pipe is closed, so it is not left
  // reading a closed descriptor.
  void TearDown() override {
    SetKeyboardInput(STDIN_FILENO);
    ResetConsoleOutput();
    close(keyFds[0]);
    keyFds[0] = -1;
  }
};

// Finishes the form after the names: a switch turns on when reached and Enter keeps it, so three
// Enters leave all three on.
const std::string kSwitchesOn = "\r\r\r";

TEST_F(EntryFormTest, TheNameFieldsFollowTheKeyTable) {
  struct Case {
    const char* what;
    std::string keys;
    std::string sourceName;
    std::string outputName;
  };
  // Enter cuts the name at the write index, not at the end of what was typed: "PQR" then Left
  // moves the index from 3 to 2 and gives "PQ". In the write-limit case nine Lefts return to 0 and
  // twelve Rights reach only 7, so z replaces H and Enter cuts off I. In the never-written case Q
  // lands at index 3, but the NUL at index 1 ends the name at "P".
  const Case cases[] = {
      {"Enter at once", "\r\r", "", ""},
      {"typed names", "demo.pas\rout\r", "demo.pas", "out"},
      {"P Q Backspace R", "PQ" + kBackspace + "R\r\r", "PR", ""},
      {"Backspace as 8", "PQ\bR\r\r", "PR", ""},
      {"P Q R Left", "PQR" + kLeft + "\r\r", "PQ", ""},
      {"P Q R Left Left", "PQR" + kLeft + kLeft + "\r\r", "P", ""},
      {"Backspace at the start, then Enter", kBackspace + "\r\r", "", ""},
      {"Backspace at the start, then a key", kBackspace + "X\r\r", "X", ""},
      {"Right stops the write index at 7",
       "ABCDEFGHI" + Times(9, kLeft) + Times(12, kRight) + "z\r\r", "ABCDEFGz", ""},
      {"Down shares the buffer", "PQ" + kDown + kRight + kRight + "\r", "", "PQ"},
      {"Enter in field 0 ends the shared text", "A\r" + kRight + "\r", "A", ""},
      {"Up returns to field 0", "A\rB" + kUp + "C\r\r", "C", ""},
      {"Up in field 0 and Down in field 1 do nothing", kUp + "S\r" + kDown + "O\r", "S", "O"},
      {"a position never written ends the name", "P" + kRight + kRight + "Q\r\r", "P", ""},
      {"Left and Right over typed text", "abc" + kLeft + kLeft + kRight + "\r\r", "ab", ""},
      {"control keys are stored",
       "a\tb\x1b"
       "c\r\r",
       "a\tb\x1b"
       "c",
       ""},
      {"other extended keys do nothing", "a\x1b[H\x1b[3~b\r\r", "ab", ""},
      {"names longer than the visible fields",
       std::string(40, 's') + "\r" + std::string(20, 'o') + "\r", std::string(40, 's'),
       std::string(20, 'o')},
  };
  for (const Case& c : cases) {
    RunSettings settings = RunForm(c.keys + kSwitchesOn);
    EXPECT_EQ(settings.sourceName, c.sourceName) << c.what;
    EXPECT_EQ(settings.outputName, c.outputName) << c.what;
  }
}

TEST_F(EntryFormTest, ANameStopsAtThePathLimitAndTheOtherKeysStillWork) {
  struct Case {
    const char* what;
    std::string keys;
    std::string sourceName;
  };
  // 4,095 bytes: the longest path the system opens.
  const std::string full(4095, 'a');
  const std::string less(4094, 'a');
  // At the limit only keys that would store a character are dropped. After the ignored "bbb",
  // Backspace takes the index from 4,095 to 4,094, so c replaces the last a and the length is full
  // again.
  const Case cases[] = {
      {"a name of 4,000 bytes", std::string(4000, 'a') + "\r", std::string(4000, 'a')},
      {"keys past the limit are ignored", full + "aaaaaa\r", full},
      {"Backspace at the limit", full + "bbb" + kBackspace + "c\r", less + "c"},
      {"Left at the limit", full + "b" + kLeft + "d\r", less + "d"},
      {"Enter at the limit", full + "\r", full},
  };
  for (const Case& c : cases) {
    // The output name gets 4,100 keys in every case, five too many, which checks that the limit
    // applies afresh to the second field.
    RunSettings settings = RunForm(c.keys + std::string(4100, 'o') + "\r" + kSwitchesOn);
    EXPECT_TRUE(settings.sourceName == c.sourceName)
        << c.what << ": " << settings.sourceName.size() << " bytes";
    EXPECT_TRUE(settings.outputName == std::string(4095, 'o'))
        << c.what << ": " << settings.outputName.size() << " bytes";
  }
}

TEST_F(EntryFormTest, SwitchesTurnOnWhenReachedAndEveryOtherKeyFlipsThem) {
  struct Case {
    std::string keys;
    int16_t parenthesis, single, doubleCommas;
  };
  // Flips start from on, so an odd number of keys before Enter leaves a switch off: "xyz" goes 1,
  // 0, 1, 0. An arrow key counts as one flip despite its three bytes.
  const Case cases[] = {
      {"\r\r\r", 1, 1, 1},
      {"\rx\rxy\r", 1, 0, 1},
      {"xyz\r\r" + kUp + "\r", 0, 1, 0},
      {"\x1b\r \r\t\r", 0, 0, 0},
  };
  for (const Case& c : cases) {
    RunSettings settings = RunForm("\r\r" + c.keys);
    EXPECT_EQ(settings.parenthesisCheck, c.parenthesis) << testing::PrintToString(c.keys);
    EXPECT_EQ(settings.singleCommasCheck, c.single) << testing::PrintToString(c.keys);
    EXPECT_EQ(settings.doubleCommasCheck, c.doubleCommas) << testing::PrintToString(c.keys);
    // Both names are left empty, and Enter's echo only moves the cursor, so the switch cells are
    // the only difference from the freshly drawn form.
    ExpectedScreen expected;
    expected.Switch(11, c.parenthesis);
    expected.Switch(12, c.single);
    expected.Switch(13, c.doubleCommas);
    EXPECT_EQ(expected.Difference(), "") << testing::PrintToString(c.keys);
  }
}

TEST_F(EntryFormTest, EnterOnTheLastSwitchEndsTheFormAndTakesNoFurtherKey) {
  // Two Enters pass the names and three the switches, leaving Q unread in the pipe. The cursor is
  // put back at the last field's start, row 13, column 49.
  RunForm("\r\r\r\r\rQ");
  EXPECT_EQ(CursorRow(), 13);
  EXPECT_EQ(CursorColumn(), 49);
  KeyPress key{};
  ASSERT_TRUE(WaitForKey(key));
  EXPECT_EQ(key.charCode, 'Q');
}

TEST_F(EntryFormTest, TypingShowsInTheFieldAndLeftBlanksTheCellAfterTheText) {
  // Left echoes its character code 0 at offset 3, column 52, before the cursor moves back. R
  // therefore stays visible although the stored name is only "PQ".
  RunForm("PQR" + kLeft + "\r\r" + kSwitchesOn);
  ExpectedScreen expected;
  for (int row = 11; row <= 13; ++row) expected.Switch(row, true);
  expected.cells[9][49].character = 'P';
  expected.cells[9][50].character = 'Q';
  expected.cells[9][51].character = 'R';
  expected.cells[9][52].character = 0;  // the extended key's echo
  EXPECT_EQ(expected.Difference(), "");
}

// The first Left brings the offset from 3 to 2, so the second one's echo falls on column 51 and
// wipes R, while Q at column 50 remains.
TEST_F(EntryFormTest, ASecondLeftBlanksTheLastCharacter) {
  RunForm("PQR" + kLeft + kLeft + "\r\r" + kSwitchesOn);
  EXPECT_EQ(CellAt(9, 50).character, 'Q');
  EXPECT_EQ(CellAt(9, 51).character, 0);
  EXPECT_EQ(CellAt(9, 51).attribute, kReverseAttribute);
}

TEST_F(EntryFormTest, BackspaceAtTheStartLeavesAReverseBlank) {
  // The first Backspace steps back and blanks A at column 49; the second has nowhere to go and
  // blanks the same cell again.
  RunForm("A" + kBackspace + kBackspace + "\r\r" + kSwitchesOn);
  EXPECT_EQ(CellAt(9, 49).character, ' ');
  EXPECT_EQ(CellAt(9, 49).attribute, kReverseAttribute);
  EXPECT_EQ(CellAt(9, 50).character, ' ');
  EXPECT_EQ(CellAt(9, 50).attribute, kReverseAttribute);
}

TEST_F(EntryFormTest, RightTwelveTimesWrapsTheCursorBackToTheFieldStart) {
  // The key typed after twelve Rights lands on the field's first cell.
  RunForm(Times(12, kRight) + "z\r\r" + kSwitchesOn);
  EXPECT_EQ(CellAt(9, 49).character, 'z');
  // Each Right's echo blanked the cell the cursor stood on.
  for (int c = 50; c <= 60; ++c) EXPECT_EQ(CellAt(9, c).character, 0) << c;
  // The twelfth Right echoes at offset 11, column 60, and then wraps the offset to 0, so column 61
  // is never touched.
  EXPECT_EQ(CellAt(9, 61).character, ' ');
}

TEST_F(EntryFormTest, EchoPastTheFieldRunsOverTheFrameButNeverOffTheScreen) {
  // 40 characters from column 49: columns 49 to 79 get the first 31, the rest
  // would lie past the screen's edge and change nothing, not even on row 10.
  std::string name;
  for (int i = 0; i < 40; ++i) name += static_cast<char>('A' + i % 26);
  RunForm(name + "\r\r" + kSwitchesOn);
  ExpectedScreen expected;
  for (int row = 11; row <= 13; ++row) expected.Switch(row, true);
  // The echo replaces characters only; each cell keeps the attribute it was drawn with, even over
  // the frame.
  for (int i = 0; i < 31; ++i) expected.cells[9][49 + i].character = static_cast<uint8_t>(name[i]);
  EXPECT_EQ(expected.Difference(), "");
  EXPECT_EQ(CellAt(9, 61).attribute, kNormalAttribute);  // past the field, its own attribute
  EXPECT_EQ(CellAt(9, 73).character, 'Y');               // over the right border
}

TEST_F(EntryFormTest, TheEchoOfALongNameStopsAtTheScreensEdge) {
  // 4,000 bytes in each name field: each row shows what fits up to column 79
  // and nothing else changes, neither the rows below nor the switches.
  std::string source, output;
  for (int i = 0; i < 4000; ++i) source += static_cast<char>('A' + i % 26);
  for (int i = 0; i < 4000; ++i) output += static_cast<char>('a' + i % 26);
  RunSettings settings = RunForm(source + "\r" + output + "\r" + kSwitchesOn);
  EXPECT_EQ(settings.sourceName.size(), 4000u);
  EXPECT_EQ(settings.outputName.size(), 4000u);
  ExpectedScreen expected;
  for (int row = 11; row <= 13; ++row) expected.Switch(row, true);
  for (int i = 0; i < 31; ++i) {
    expected.cells[9][49 + i].character = static_cast<uint8_t>(source[i]);
    expected.cells[10][49 + i].character = static_cast<uint8_t>(output[i]);
  }
  EXPECT_EQ(expected.Difference(), "");
}

// Death tests: the form ends the process when the keys run out.
void ExpectDrawnFormAndEnd() {
  ExpectedScreen expected;
  // This runs while the process is already ending, so the result is passed on through the exit
  // status: 0 for a match, 2 for a difference, which is described on standard error.
  std::string difference = expected.Difference();
  if (!difference.empty()) {
    std::fprintf(stderr, "screen differs at %s\n", difference.c_str());
    _exit(2);
  }
  // Replaces the failure status the form was ending with, so the parent sees 0 only when the
  // screen matched.
  _exit(0);
}

TEST(EntryFormDeathTest, UntilTheSwitchesAreReachedTheFormStandsAsDrawn) {
  // Enter in field 0 echoes a carriage return, which moves only the cursor;
  // the keys end in field 1 and the check runs as the process ends.
  EXPECT_EXIT(
      {
        StartForm("\r");
        SetConsoleOutput(false, STDERR_FILENO);  // the message must not hide the form
        AtProcessEnd(ExpectDrawnFormAndEnd);
        RunSettings settings;
        RunEntryForm(kFormLines, 6, 8, settings);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EntryFormDeathTest, KeysEndingBeforeTheFormIsCompleteEndTheRun) {
  // The cuts fall before any key, within the first name, at the second field, back in the first
  // after Up, at the first switch and at the last one. If the form returned instead of ending the
  // run, the child would exit with 5 and not the expected 1.
  const std::string cuts[] = {"", "ab", "ab\r", "ab\rcd" + kUp, "ab\rcd\r", "ab\rcd\r\rx\r"};
  for (const std::string& keys : cuts) {
    EXPECT_EXIT(
        {
          StartForm(keys);
          SetConsoleOutput(false, STDERR_FILENO);
          RunSettings settings;
          RunEntryForm(kFormLines, 6, 8, settings);
          std::exit(5);
        },
        testing::ExitedWithCode(1), "\nInput ended before the entry form was complete")
        << testing::PrintToString(keys);
  }
}

TEST(ShowSwitchTest, TheChosenHalfStandsOutInNormalVideo) {
  struct Case {
    int value;
    uint8_t attributes[6];
  };
  constexpr uint8_t N = kNormalAttribute, R = kReverseAttribute;
  // Any nonzero value means on. 256 would come out as off if the value were narrowed to eight
  // bits, and -1 if only positive values counted.
  const Case cases[] = {
      {1, {N, N, R, R, R, R}},
      {0, {R, R, R, N, N, N}},
      {-1, {N, N, R, R, R, R}},
      {256, {N, N, R, R, R, R}},
  };
  for (const Case& c : cases) {
    // Filling a wider stretch than the switch uses makes a stray write visible at columns 50 and
    // 57, just outside "on/off".
    for (int col = 45; col <= 60; ++col) {
      SetCursor(12, col);
      PutCharAttr('x', 0x1E);
    }
    ShowSwitch(c.value, 12, 49);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(CellAt(12, 51 + i).character, "on/off"[i]) << c.value;
      EXPECT_EQ(CellAt(12, 51 + i).attribute, c.attributes[i]) << c.value << " " << i;
    }
    EXPECT_EQ(CellAt(12, 50).character, 'x');
    EXPECT_EQ(CellAt(12, 57).character, 'x');
    EXPECT_EQ(CursorRow(), 12);
    // The cursor is set for each character and stays on the last one, 51 + 5 = 56.
    EXPECT_EQ(CursorColumn(), 56);
  }
}

}  // namespace
