#include "intake/line_shaping.h"

#include "intake/line_facts.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr size_t kElseSize = LeadKeywordOf(kElseCode).text.size();

// Cuts an ELSE line after its ELSE when a blank separates it from more text;
// the rest, without the separating blanks, waits in pendingLine. Any other
// character after ELSE belongs to the line (ELSE; or ELSEWHERE). Returns
// where the rest began in the line, 0 when there was no cut.
size_t CutAfterElse(std::string& line, std::string& pendingLine) {
  if (line.size() <= kElseSize || !IsBlank(line[kElseSize])) return 0;
  size_t rest = kElseSize + 1;
  while (rest < line.size() && IsBlank(line[rest])) ++rest;
  pendingLine.assign(line, rest, std::string::npos);
  line.resize(kElseSize);
  return rest;
}

// The pieces that lie before `size`.
void ClipPieces(std::vector<ShapedPiece>& pieces, size_t size) {
  while (pieces.size() > 1 && pieces.back().offset >= size) pieces.pop_back();
}

}  // namespace

bool ShapeLines(const SourceLine& first, ShapingBuffers& buffers, NextLineFunction next,
                ShapedLineFunction shaped, void* context) {
  std::string& line = buffers.line;
  std::string& nextLine = buffers.nextLine;
  std::string& pendingLine = buffers.pendingLine;
  std::string& writeBack = buffers.writeBack;
  ShapingPieces* pieces = buffers.pieces;
  size_t linesRead = 0;  // after the first
  line.assign(first.text);
  KeywordCode code = first.leadCode;
  nextLine.clear();
  pendingLine.clear();
  if (pieces != nullptr) {
    pieces->line.assign(1, {0, 0, 0});
    pieces->nextLine.clear();
    pieces->pendingLine.clear();
  }
  for (;;) {
    // The rest of an ELSE line is shaped in its turn, as a line of its own.
    if (IsShapedLine(code)) {
      bool joining = code == kIfCode;
      if (code == kElseCode) {
        const size_t rest = CutAfterElse(line, pendingLine);
        if (pieces != nullptr && rest > 0) SlicePieces(pieces->pendingLine, pieces->line, rest);
      }
      while (joining) {
        joining = false;
        const SplitFacts split = FindSplitFacts(line);
        if (split.comment)
          writeBack.assign(line, split.keptSize, std::string::npos);
        else
          writeBack.clear();
        line.resize(split.keptSize);
        const size_t endPosition = split.endPosition;
        if (split.oddApostrophes) {
          // A cut or a join there would fall inside a string literal.
          line += writeBack;
        } else if (line.size() >= endPosition + 2) {
          MoveTail(nextLine, line, endPosition);
          nextLine += writeBack;
          // The tail and what was set apart stood together in the line.
          if (pieces != nullptr) SlicePieces(pieces->nextLine, pieces->line, endPosition + 1);
        } else if (split.found == kSplitIfThenBegin || !writeBack.empty()) {
          // Whole, and never joined behind a comment: the next line would end
          // up inside it.
          line += writeBack;
        } else {
          SourceLine read;
          if (!next(context, read)) return false;
          ++linesRead;
          nextLine.assign(read.text);
          if (pieces != nullptr) pieces->nextLine.assign(1, {0, linesRead, 0});
          if (read.leadCode == kBeginCode || read.leadCode == kThenCode) {
            if (pieces != nullptr) {
              ClipPieces(pieces->line, line.size());
              pieces->line.push_back({line.size() + 1, linesRead, 0});
            }
            line.push_back(' ');
            line += nextLine;
            nextLine.clear();
            joining = true;
          }
        }
      }
    }
    // The cuts and joins above never change how the line begins (ELSE stays
    // ELSE, an IF line keeps at least its IF), so its code still holds. A line
    // read ahead is stored as it was read.
    if (!line.empty()) {
      if (pieces != nullptr) {
        pieces->finished = pieces->line;
        ClipPieces(pieces->finished, line.size());
      }
      shaped(context, line, code);
      if (!nextLine.empty()) {
        if (pieces != nullptr) pieces->finished = pieces->nextLine;
        shaped(context, nextLine, MatchLeadKeyword(LeadKeywordTable, nextLine));
      }
    }
    nextLine.clear();
    if (pendingLine.empty()) return true;
    line.swap(pendingLine);
    pendingLine.clear();
    if (pieces != nullptr) pieces->line.swap(pieces->pendingLine);
    code = MatchLeadKeyword(LeadKeywordTable, line);
  }
}

void SplitOffComment(std::string& commentSlot, std::string& line) {
  const size_t start = CommentStart(line);
  const size_t end = KeptSizeBefore(line, start);
  if (start < line.size())
    commentSlot.assign(line, end, std::string::npos);
  else
    commentSlot.clear();
  line.resize(end);
}

void MoveTail(std::string& destination, std::string& source, size_t position) {
  if (position >= source.size()) {
    destination.clear();
    return;
  }
  destination.assign(source, position + 1, std::string::npos);
  source.resize(position + 1);
}

void SlicePieces(std::vector<ShapedPiece>& slice, const std::vector<ShapedPiece>& pieces,
                 size_t from) {
  slice.clear();
  size_t first = 0;  // the piece `from` lies in
  while (first + 1 < pieces.size() && pieces[first + 1].offset <= from) ++first;
  const ShapedPiece& holder = pieces[first];
  if (first + 1 < pieces.size() && pieces[first + 1].offset == from + 1) {
    // The blank of a join: the slice's text begins with it, its first
    // source byte one further on.
    ++first;
    slice.push_back({1, pieces[first].line, pieces[first].lineOffset});
  } else {
    slice.push_back({0, holder.line, holder.lineOffset + (from - holder.offset)});
  }
  for (size_t i = first + 1; i < pieces.size(); ++i)
    slice.push_back({pieces[i].offset - from, pieces[i].line, pieces[i].lineOffset});
}
