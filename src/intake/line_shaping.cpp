#include "intake/line_shaping.h"

#include "intake/line_facts.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr size_t kElseSize = LeadKeywordOf(kElseCode).text.size();

// Cuts an ELSE line after its ELSE when a blank separates it from more text;
// the rest, without the separating blanks, waits in pendingLine. Any other
// character after ELSE belongs to the line (ELSE; or ELSEWHERE).
void CutAfterElse(std::string& line, std::string& pendingLine) {
  if (line.size() <= kElseSize || !IsBlank(line[kElseSize])) return;
  size_t rest = kElseSize + 1;
  while (rest < line.size() && IsBlank(line[rest])) ++rest;
  pendingLine.assign(line, rest, std::string::npos);
  line.resize(kElseSize);
}

}  // namespace

bool ShapeLines(const SourceLine& first, ShapingBuffers& buffers, NextLineFunction next,
                ShapedLineFunction shaped, void* context) {
  std::string& line = buffers.line;
  std::string& nextLine = buffers.nextLine;
  std::string& pendingLine = buffers.pendingLine;
  std::string& writeBack = buffers.writeBack;
  line.assign(first.text);
  KeywordCode code = first.leadCode;
  nextLine.clear();
  pendingLine.clear();
  for (;;) {
    // The rest of an ELSE line is shaped in its turn, as a line of its own.
    if (IsShapedLine(code)) {
      bool joining = code == kIfCode;
      if (code == kElseCode) CutAfterElse(line, pendingLine);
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
        } else if (split.found == kSplitIfThenBegin || !writeBack.empty()) {
          // Whole, and never joined behind a comment: the next line would end
          // up inside it.
          line += writeBack;
        } else {
          SourceLine read;
          if (!next(context, read)) return false;
          nextLine.assign(read.text);
          if (read.leadCode == kBeginCode || read.leadCode == kThenCode) {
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
      shaped(context, line, code);
      if (!nextLine.empty())
        shaped(context, nextLine, MatchLeadKeyword(LeadKeywordTable, nextLine));
    }
    nextLine.clear();
    if (pendingLine.empty()) return true;
    line.swap(pendingLine);
    pendingLine.clear();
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
