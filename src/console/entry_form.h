// The framed entry form: source name, output name and three on/off switches.
#pragma once

#include <array>
#include <string_view>

#include "console/run_settings.h"

using FormLines = std::array<std::string_view, 6>;

extern const FormLines kFormLines;

// Longest name a field takes, the longest path the system opens (4,096 bytes
// with the NUL); a key that would store one more is ignored.
constexpr int kMaxNameLength = 4095;

// Draws the form inside the frame and lets the user fill the settings. Ends
// the run with "\nInput ended before the entry form was complete" when the
// keys run out.
void RunEntryForm(const FormLines& lines, int top, int left, RunSettings& settings);

// Shows "on/off" at the field with the chosen half in normal video.
void ShowSwitch(int value, int row, int column);
