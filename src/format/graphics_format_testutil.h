// For tests: graphics lines and their pieces built from the format, so that a
// fixture keeps to the format when it changes. A test that must see a change
// of the format spells its one golden line out instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/graphics_format.h"

enum DrawingBytes { kCodePage437Drawing, kUtf8Drawing };

// The blanks that follow a bar.
std::string GraphicsBarBlanks();

// The bars of `levels` levels, each its bar and blanks; none for 0 or less.
std::string GraphicsBars(int64_t levels, DrawingBytes bytes = kCodePage437Drawing);

// What stands between a graphics line's colon and its text: the bars of
// `depth` levels, the marker, `pad` blanks and the separator blank.
std::string GraphicsDrawing(int64_t depth, BranchMarker marker, int64_t pad = 0,
                            DrawingBytes bytes = kCodePage437Drawing);

// A graphics line as the writer composes it, without its line feed: the
// number right-aligned, the colon, the drawing and the text.
std::string GraphicsLine(size_t lineNumber, int64_t depth, BranchMarker marker,
                         std::string_view text, int64_t pad = 0,
                         DrawingBytes bytes = kCodePage437Drawing);

// The UTF-8 form of a box-drawing byte the writer draws (the bar's or a
// marker's), or nothing for any other byte.
std::string_view BoxCharacterInUtf8(char cp437);

// A figure drawn with the bar's and the markers' characters in UTF-8, as the
// code page 437 bytes the file holds; every other byte stays.
std::string Cp437(std::string_view utf8);
