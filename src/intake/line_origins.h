// Where each stored line came from in the source, kept only when a page is to
// show it: the physical line that holds its first byte, and for the few stored
// lines that begin inside that line or hold more than one (IF lines cut or
// joined, the rest of an ELSE line), where each of their pieces lies. With the
// checks on it also keeps where each physical line's text lies in the line,
// so that a finding's column can be found in the stored text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "intake/line_shaping.h"
#include "intake/line_store.h"
#include "intake/source_reader.h"

// A piece of a stored line that does not simply begin its first source line.
struct OriginPiece {
  size_t storedLine;    // the stored line, from 0
  size_t storedOffset;  // where the piece begins in its text
  uint64_t line;        // the physical line, from 1
  size_t lineOffset;    // where it begins in that line's text as read
};

struct LineOrigins {
  // For each stored line, the physical line (from 1) of its first byte.
  std::vector<uint64_t> firstLines;
  // In stored order, every piece of each stored line that is not one piece
  // from the start of its first line's text; the lines not named here are.
  std::vector<OriginPiece> pieces;
  // Where the text of every physical line lies in it, in order, when the
  // places were noted (the checks were on).
  LinePlaces places;
  bool placesKept = false;
};

// Empties them for the next source, keeping their room unless it is large.
void ClearLineOrigins(LineOrigins& origins);

// The next stored line is the whole text of physical line `line` from its
// start (or all of it from there).
inline void NoteWholeLine(LineOrigins& origins, uint64_t line) {
  origins.firstLines.push_back(line);
}

// The next stored line is made of these pieces, their lines counted from
// physical line firstLine.
void NoteShapedLine(LineOrigins& origins, std::span<const ShapedPiece> pieces, uint64_t firstLine);

// Adds the places of the next `lines` physical lines, as a batch noted them.
void AppendLinePlaces(LinePlaces& all, const LinePlaces& batch, size_t lines);

// Where stored line `storedLine` begins in the source: its first piece's line
// and offset.
struct SourcePlace {
  uint64_t line = 0;
  size_t offset = 0;
};
SourcePlace StoredLineStart(const LineOrigins& origins, size_t storedLine);

// The stored line and the offset in its text that hold the byte at `column`
// (from 1, counted in the physical line, as the findings give it) of physical
// line `line`; found false when no stored line holds it (or the places were
// not kept).
struct StoredPlace {
  bool found = false;
  size_t line = 0;
  size_t offset = 0;
};
StoredPlace StoredPlaceOfByte(const LineOrigins& origins, const LineStore& store, uint64_t line,
                              int64_t column);
