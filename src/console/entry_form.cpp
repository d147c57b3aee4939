#include "console/entry_form.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/screen.h"

const FormLines kFormLines = {
    " Ventrix, the program to make Pascal programmers go home early ",
    "      Input name of source Program    :            ",
    "      Input name of output File       :         ",
    "      Switch - Parenthesis check      :- on/off ",
    "      Switch - Single inverted commas :- on/off ",
    "      Switch - Double inverted commas :- on/off ",
};

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kUpScan = 72, kDownScan = 80, kLeftScan = 75, kRightScan = 77;

// Right moves the write index over at most this many never-typed positions,
// and the cursor offset wraps back to the field's start past 11.
constexpr int kRightWriteLimit = 7;
constexpr int kRightOffsetLimit = 11;

constexpr int kMaxFields = 8;
constexpr int kSwitchFields = 3;
constexpr int kFirstSwitchField = 2;

struct FormField {
  int row;
  int column;
};

struct Form {
  FormField fields[kMaxFields]{};
  int fieldCount = 0;
};

// One edit buffer serves both name fields; positions never written hold NUL,
// so a name reached with Right over them ends there.
struct EditBuffer {
  std::array<char, kMaxNameLength + 1> text{};
  int writeIndex = 0;
  int cursorOffset = 0;
};

// Writes the lines into the frame, each character placed and given its
// attribute, and records a field just right of each ':'.
void DrawForm(const FormLines& lines, int top, int left, Form& form) {
  int row = top + 1;
  for (std::string_view line : lines) {
    int column = left + 2;
    bool pastColon = false;
    for (size_t i = 0; i < line.size(); ++i, ++column) {
      SetCursor(row, column);
      PutCharAttr(static_cast<uint8_t>(line[i]), pastColon ? kReverseAttribute : kNormalAttribute);
      if (line[i] == ':') pastColon = true;
      if (i + 1 < line.size() && line[i + 1] == ':' && form.fieldCount < kMaxFields)
        form.fields[form.fieldCount++] = {row, column + 2};
    }
    ++row;
    if (row == top + 2) ++row;  // the separator row below the title
  }
}

void PlaceCursor(const FormField& field, int offset) {
  SetCursor(field.row, field.column + offset);
}

KeyPress NextKey() {
  KeyPress key;
  if (!WaitForKey(key)) Fatal("\nInput ended before the entry form was complete");
  return key;
}

// Keys that store themselves in the buffer: everything but Enter, Backspace
// and the extended keys.
bool StoresCharacter(const KeyPress& key) {
  return key.charCode != 0 && key.charCode != kEnter && key.charCode != kBackspace;
}

void RunNameFields(const Form& form, RunSettings& settings) {
  EditBuffer edit;
  int focus = 0;
  PlaceCursor(form.fields[focus], 0);
  while (focus < kFirstSwitchField) {
    KeyPress key = NextKey();
    const FormField& field = form.fields[focus];
    // A full name ignores a key that would store one more outright, not even
    // echoed. Past the screen's edge the echo changes nothing.
    if (StoresCharacter(key) && edit.writeIndex >= kMaxNameLength) continue;

    PlaceCursor(field, edit.cursorOffset);
    PutCharTeletype(key.charCode);

    if (key.charCode == kEnter) {
      edit.text[edit.writeIndex] = '\0';
      std::string name(edit.text.data(), strnlen(edit.text.data(), edit.text.size()));
      if (focus == 0) {
        settings.sourceName = name;
        edit.text[0] = '\0';
      } else {
        settings.outputName = name;
      }
      edit.writeIndex = edit.cursorOffset = 0;
      ++focus;
    } else if (key.charCode == kBackspace) {
      edit.text[edit.writeIndex] = ' ';
      if (edit.writeIndex > 0) --edit.writeIndex;
      if (edit.cursorOffset > 0) --edit.cursorOffset;
      PlaceCursor(field, edit.cursorOffset);
      PutCharAttr(' ', kReverseAttribute);
    } else if (key.charCode != 0) {
      edit.text[edit.writeIndex++] = static_cast<char>(key.charCode);
      ++edit.cursorOffset;
    } else if (key.scanCode == kUpScan) {
      if (focus == 1) {
        focus = 0;
        edit.writeIndex = edit.cursorOffset = 0;
      }
    } else if (key.scanCode == kDownScan) {
      if (focus == 0) {
        focus = 1;
        edit.writeIndex = edit.cursorOffset = 0;
      }
    } else if (key.scanCode == kLeftScan) {
      if (edit.writeIndex > 0) --edit.writeIndex;
      if (edit.cursorOffset > 0) --edit.cursorOffset;
    } else if (key.scanCode == kRightScan) {
      if (edit.writeIndex < kRightWriteLimit) ++edit.writeIndex;
      if (++edit.cursorOffset > kRightOffsetLimit) edit.cursorOffset = 0;
    }
    PlaceCursor(form.fields[focus], edit.cursorOffset);
  }
}

int16_t Flipped(int16_t value) { return value != 0 ? 0 : 1; }

// Each switch is set on when reached; every key but Enter flips it, Enter
// keeps it and moves on.
void RunSwitches(const Form& form, RunSettings& settings) {
  int16_t* values[kSwitchFields] = {&settings.parenthesisCheck, &settings.singleCommasCheck,
                                    &settings.doubleCommasCheck};
  for (int i = 0; i < kSwitchFields; ++i) {
    const FormField& field = form.fields[kFirstSwitchField + i];
    int16_t& value = *values[i];
    PlaceCursor(field, 0);
    value = Flipped(value);
    ShowSwitch(value, field.row, field.column);
    while (NextKey().charCode != kEnter) {
      value = Flipped(value);
      ShowSwitch(value, field.row, field.column);
    }
  }
  PlaceCursor(form.fields[kFirstSwitchField + kSwitchFields - 1], 0);
}

}  // namespace

void RunEntryForm(const FormLines& lines, int top, int left, RunSettings& settings) {
  settings.parenthesisCheck = settings.singleCommasCheck = settings.doubleCommasCheck = 0;
  Form form;
  DrawForm(lines, top, left, form);
  RunNameFields(form, settings);
  RunSwitches(form, settings);
}

void ShowSwitch(int value, int row, int column) {
  constexpr std::string_view kOnOff = "on/off";
  for (int i = 0; i < static_cast<int>(kOnOff.size()); ++i) {
    SetCursor(row, column + 2 + i);
    bool chosen = value != 0 ? i <= 1 : i >= 3;
    PutCharAttr(static_cast<uint8_t>(kOnOff[i]), chosen ? kNormalAttribute : kReverseAttribute);
  }
}
