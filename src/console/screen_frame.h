// Progress messages and the double-line frame of the entry form.
#pragma once

#include <span>
#include <string_view>

#include "console/entry_form.h"

// Clears the screen and shows the text at row 23, column 50.
void ShowStatus(std::string_view text);

// The frame that fits the lines: top = (24 - count) / 3, left = (80 - longest) / 2,
// bottom = top + count + 2, right = left + longest + 2.
void MeasureFormLines(std::span<const std::string_view> lines, int& top, int& left, int& bottom,
                      int& right);
void MeasureFormLines(const FormLines& lines, int& top, int& left, int& bottom, int& right);

// Draws the frame through standard output, with its separator at row top + 2.
void DrawFormFrame(int top, int left, int bottom, int right);
