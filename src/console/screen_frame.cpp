#include "console/screen_frame.h"

#include <cstdint>

#include "platform/console_output.h"
#include "platform/screen.h"

namespace {

// Code page 437 double-line box characters.
constexpr uint8_t kTopLeft = 201;
constexpr uint8_t kHorizontal = 205;
constexpr uint8_t kTopRight = 187;
constexpr uint8_t kVertical = 186;
constexpr uint8_t kBottomRight = 188;
constexpr uint8_t kBottomLeft = 200;
constexpr uint8_t kSeparatorLeft = 204;
constexpr uint8_t kSeparatorRight = 185;

// Each frame character goes through standard output at its own cell, so a
// redirected run has the frame in its output file, in drawing order.
void DrawAt(int row, int column, uint8_t character) {
  SetCursor(row, column);
  char byte = static_cast<char>(character);
  ConsoleWrite(std::string_view(&byte, 1));
}

}  // namespace

void ShowStatus(std::string_view text) {
  ClearScreen();
  SetCursor(23, 50);
  ConsoleWrite(text);
  // The work that follows may take a while: show it now.
  ShowScreen();
}

void MeasureFormLines(std::span<const std::string_view> lines, int& top, int& left, int& bottom,
                      int& right) {
  int count = static_cast<int>(lines.size());
  int longest = 0;
  for (std::string_view line : lines)
    if (static_cast<int>(line.size()) > longest) longest = static_cast<int>(line.size());
  top = (24 - count) / 3;
  left = (80 - longest) / 2;
  bottom = top + count + 2;
  right = left + longest + 2;
}

void MeasureFormLines(const FormLines& lines, int& top, int& left, int& bottom, int& right) {
  MeasureFormLines(std::span<const std::string_view>(lines), top, left, bottom, right);
}

void DrawFormFrame(int top, int left, int bottom, int right) {
  DrawAt(top, left, kTopLeft);
  for (int c = left + 1; c <= right - 1; ++c) DrawAt(top, c, kHorizontal);
  DrawAt(top, right, kTopRight);
  for (int r = top + 1; r <= bottom - 1; ++r) DrawAt(r, right, kVertical);
  DrawAt(bottom, right, kBottomRight);
  for (int c = right - 1; c >= left + 1; --c) DrawAt(bottom, c, kHorizontal);
  DrawAt(bottom, left, kBottomLeft);
  for (int r = bottom - 1; r >= top + 1; --r) DrawAt(r, left, kVertical);
  DrawAt(top + 2, left, kSeparatorLeft);
  for (int c = left + 1; c <= right - 1; ++c) DrawAt(top + 2, c, kHorizontal);
  DrawAt(top + 2, right, kSeparatorRight);
}
