// How the read phase reshapes lines: an ELSE line is cut after its ELSE, an
// IF line is cut once after a splitting keyword or joined with a following
// THEN or BEGIN line. A line that is neither is stored as it was read. The
// same rules run on the read-ahead's threads, batch by batch, and on the read
// phase's own where a batch edge falls inside the lines one IF line takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "intake/source_reader.h"
#include "keywords/keyword_tables.h"

// A line as the read-ahead gives it.
struct SourceLine {
  std::string_view text;  // lies in a batch's text block
  int result;             // kLineEnded, or kInputEnded for the last line and after it
  KeywordCode leadCode;   // MatchLeadKeyword over the lead keyword table, for the text
};

inline bool IsShapedLine(KeywordCode leadCode) {
  return leadCode == kIfCode || leadCode == kElseCode;
}

// Where the lines after the first come from: false when none can be had here
// (the rest lies in a batch not yet read).
using NextLineFunction = bool (*)(void* context, SourceLine& line);
// Where each finished line goes, in order: its text, valid only during the
// call, and its lead keyword code.
using ShapedLineFunction = void (*)(void* context, std::string_view text, KeywordCode leadCode);

// Where a piece of a finished line came from, followed only when asked (a
// page shows each stored line's source line): the line read that holds it,
// counted from the one shaping began with (0), and where in that line's text
// the piece begins. A join puts one blank of its own between two pieces.
struct ShapedPiece {
  size_t offset;      // where the piece begins in the finished line
  size_t line;        // 0 the first line, 1 the next line read, ...
  size_t lineOffset;  // where it begins in that line's text
};

// The pieces of each working buffer, and of the finished line just given.
struct ShapingPieces {
  std::vector<ShapedPiece> line, nextLine, pendingLine;
  std::vector<ShapedPiece> finished;
};

// Working buffers, kept from one IF or ELSE line to the next so that lines
// cost no allocation once they have grown to the longest line.
struct ShapingBuffers {
  std::string line;         // the line being changed
  std::string nextLine;     // the tail of a cut, or a line read ahead
  std::string pendingLine;  // the rest of an ELSE line
  std::string writeBack;    // what was set apart from an IF line
  // When given, the pieces of each finished line are in its `finished` while
  // the line is handed over.
  ShapingPieces* pieces = nullptr;
};

// Shapes `first`, an IF or ELSE line as read, and whatever it takes after it:
// the rest of an ELSE line in its turn, the lines an IF line joins, the line
// an IF line reads ahead and then stores unchanged. Gives each finished line
// to `shaped` and returns true once no part of a line is left over. Returns
// false when `next` has no line to give: the lines given so far are then to
// be dropped, for the lines to be shaped again where the rest can be had.
bool ShapeLines(const SourceLine& first, ShapingBuffers& buffers, NextLineFunction next,
                ShapedLineFunction shaped, void* context);

// Sets the comment of an IF line apart: commentSlot receives the write-back
// text (the blanks before the comment, the comment and all after it, or
// nothing when the line has no comment) and line is ended just after its last
// non-blank before the comment.
void SplitOffComment(std::string& commentSlot, std::string& line);

// destination = source from position + 1 on; source keeps position + 1 bytes.
void MoveTail(std::string& destination, std::string& source, size_t position);

// The pieces of the text from `from` on of a text made of `pieces`: where a
// piece's first byte stands, or, where `from` is the blank a join put in, its
// next piece after that blank.
void SlicePieces(std::vector<ShapedPiece>& slice, const std::vector<ShapedPiece>& pieces,
                 size_t from);
