// The graphics file's format, spelt out in this one place. A line is its
// number, right-aligned in kGraphicsNumberWidth columns (a longer number
// whole), a colon, a bar and its blanks for each level drawn, the branch
// marker, the case-label pad, a blank and the stored text. The writer composes
// lines from what is here, reading a graphics file back takes them apart by
// it, and the tests build their fixtures from it.
#pragma once

#include <cstddef>
#include <string_view>

// Columns the line number fills at the least, and the byte that ends it.
inline constexpr size_t kGraphicsNumberWidth = 4;
inline constexpr char kGraphicsNumberEnd = ':';

// Columns a nesting level takes: its bar and the blanks after it. One build of
// the tests alone sets VENTRIX_GRAPHICS_LEVELS_WIDER to 1, drawing every level
// a column wider, to show that nothing else knows the width.
#ifndef VENTRIX_GRAPHICS_LEVELS_WIDER
#define VENTRIX_GRAPHICS_LEVELS_WIDER 0
#endif
inline constexpr size_t kGraphicsLevelWidth = 4 + VENTRIX_GRAPHICS_LEVELS_WIDER;
static_assert(kGraphicsLevelWidth >= 1, "a level holds at least its bar");

// The bar: code page 437's vertical line, and U+2502 for editors that read
// UTF-8.
inline constexpr char kGraphicsBar = '\xB3';
inline constexpr std::string_view kGraphicsBarUtf8 = "\xE2\x94\x82";
// Bytes a level takes at most: the bar in UTF-8 and its blanks.
inline constexpr size_t kGraphicsLevelBytesMost = kGraphicsBarUtf8.size() + kGraphicsLevelWidth - 1;

// What the layout pass gives a line that opens, closes or branches a block,
// drawn as below.
enum BranchMarker { MarkerNone, MarkerOpen, MarkerClose, MarkerBranch, MarkerDoubleClose };

// A marker's code page 437 bytes: "┌─ ", "└─ ", "├─ ", and the double close
// "└───┴──", which has no blank of its own.
constexpr std::string_view MarkerText(BranchMarker marker) {
  switch (marker) {
    case MarkerOpen: return "\xDA\xC4 ";
    case MarkerClose: return "\xC0\xC4 ";
    case MarkerBranch: return "\xC3\xC4 ";
    case MarkerDoubleClose: return "\xC0\xC4\xC4\xC4\xC1\xC4\xC4";
    case MarkerNone: break;
  }
  return {};
}

// The same in UTF-8: U+250C, U+2514 and U+251C with U+2500 and a blank; the
// double close U+2514, U+2500 three times, U+2534, U+2500 twice.
constexpr std::string_view MarkerTextUtf8(BranchMarker marker) {
  switch (marker) {
    case MarkerOpen: return "\xE2\x94\x8C\xE2\x94\x80 ";
    case MarkerClose: return "\xE2\x94\x94\xE2\x94\x80 ";
    case MarkerBranch: return "\xE2\x94\x9C\xE2\x94\x80 ";
    case MarkerDoubleClose:
      return "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\xB4\xE2\x94\x80\xE2\x94\x80";
    case MarkerNone: break;
  }
  return {};
}

// Reading a line back. Between the colon and the text the reader takes off
// blanks and the drawing below. No more blanks stand in a row in the drawing
// than after a bar: a longer run is the case-label pad, where a form feed no
// longer belongs to the drawing.
inline constexpr size_t kGraphicsDrawingBlanksMost = kGraphicsLevelWidth - 1;

// A marker's drawing: its text without the blank that ends it.
constexpr std::string_view MarkerDrawing(std::string_view markerText) {
  return markerText.ends_with(' ') ? markerText.substr(0, markerText.size() - 1) : markerText;
}

// The drawing the reader takes off, each piece whole: the markers and the bar,
// in code page 437 and in UTF-8; the double close before the close it begins
// with. Each begins with a byte of 128 or more.
inline constexpr std::string_view kGraphicsDrawings[] = {
    // Code page 437.
    MarkerDrawing(MarkerText(MarkerDoubleClose)),
    MarkerDrawing(MarkerText(MarkerOpen)),
    MarkerDrawing(MarkerText(MarkerBranch)),
    MarkerDrawing(MarkerText(MarkerClose)),
    std::string_view(&kGraphicsBar, 1),
    // UTF-8.
    MarkerDrawing(MarkerTextUtf8(MarkerDoubleClose)),
    MarkerDrawing(MarkerTextUtf8(MarkerOpen)),
    MarkerDrawing(MarkerTextUtf8(MarkerBranch)),
    MarkerDrawing(MarkerTextUtf8(MarkerClose)),
    kGraphicsBarUtf8,
};
