#include "intake/read_phase.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "intake/line_facts.h"
#include "intake/read_ahead.h"
#include "intake/source_reader.h"
#include "keywords/block_stack.h"
#include "keywords/keyword_tables.h"
#include "platform/process.h"

namespace {

constexpr uint16_t kIfThenBegin = 11;   // IF, THEN and BEGIN bits of a split scan
constexpr uint16_t kColonAndBegin = 3;  // both bits of a label scan
constexpr BlockCode kLabelBlock = 3;    // a case label that opens a BEGIN block

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts an ELSE line after its ELSE when a blank separates it from more text;
// the rest, without the separating blanks, waits in pendingLine. Any other
// character after ELSE belongs to the line (ELSE; or ELSEWHERE).
void CutAfterElse(std::string& line, std::string& pendingLine) {
  if (line.size() <= 4 || !IsBlank(line[4])) return;
  size_t rest = 5;
  while (rest < line.size() && IsBlank(line[rest])) ++rest;
  pendingLine.assign(line, rest, std::string::npos);
  line.resize(4);
}

// Follows CASE statements over one finished line, for the widest label
// column: its leading keyword is code, its label facts those given (nullptr,
// or not found ahead: found here, when they are needed).
void FollowCase(std::string_view line, KeywordCode code, const LabelFacts* known,
                bool& caseTracking, LineStore& store) {
  if (code == kCaseCode) {
    caseTracking = true;
    PushBlock(kCaseCode);
  }
  if (!caseTracking) return;
  const LabelFacts labels = known != nullptr && known->found ? *known : FindLabelFacts(line);
  if (labels.colon && labels.scan == kColonAndBegin) PushBlock(kLabelBlock);
  const int64_t column = static_cast<int64_t>(labels.column);
  if (column > store.widestLabelColumn) store.widestLabelColumn = column;
  if (code == kBeginCode || code == kIfCode || code == kRepeatCode) PushBlock(code);
  if (code == kEndSemicolonCode || code == kUntilCode || code == kEndDotCode || code == kEndCode)
    PopBlock();
  if (BlockStackCount() == 0) caseTracking = false;
}

// The storing pass for one finished line: CASE statements followed, then the
// line appended, where it lies when it is a line as read, else as a copy.
void StoreLine(std::string_view line, KeywordCode code, const LabelFacts* known, bool asRead,
               bool& caseTracking, LineStore& store) {
  FollowCase(line, code, known, caseTracking, store);
  if (asRead)
    AppendLineInPlace(store, line, code);
  else
    AppendLine(store, line, code);
}

// Stores the lines ahead up to the next IF or ELSE line, which may be cut or
// joined, all at once where they lie: most lines of a source.
void StoreLinesAsRead(ReadAhead& ahead, bool& caseTracking, LineStore& store) {
  const SourceLineRun run = PeekBatchLines(ahead);
  size_t count = 0;
  size_t start = run.from;
  for (; count < run.count; ++count) {
    const KeywordCode code = run.leadCodes[count];
    if (code == kIfCode || code == kElseCode) break;
    const size_t end = run.ends[count];
    // An empty text is no line (a line of blanks).
    if (end != start && (caseTracking || code == kCaseCode))
      FollowCase(std::string_view(run.text + start, end - start), code, &run.labels[count],
                 caseTracking, store);
    start = end;
  }
  AppendLinesInPlace(store, run.text, run.from, run.ends, run.leadCodes, count);
  TakeBatchLines(ahead, count);
}

}  // namespace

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

namespace {

void ReadAllLines(TextInput& source, bool graphicsInput, LineStore& store, BalanceCheck* check,
                  ReadAhead& ahead) {
  // The working buffers live for the whole phase and are only cleared, so
  // lines cost no allocation once the buffers have grown to the longest line.
  std::string line;         // buffer 0, when its line must be changed
  std::string nextLine;     // buffer 1: the tail of a cut, or a line read ahead
  std::string pendingLine;  // the rest of an ELSE line
  std::string writeBack;    // what SplitOffComment set apart from an IF line
  bool caseTracking = false;

  ReserveLineStore(store, source.sizeHint);
  StartReadAhead(ahead, source, graphicsInput, check);
  // Buffer 0's text: most lines are stored just as they were read, where the
  // read-ahead put them; only IF and ELSE lines are copied to change.
  SourceLine current = NextSourceLine(ahead);
  int lastResult = current.result;
  // A last line without a line feed comes with the end of input; it is still
  // a line, and so is the tail of an ELSE cut made on it.
  while (lastResult != kInputEnded || !current.text.empty()) {
    std::string_view text = current.text;
    const KeywordCode code = current.leadCode;
    // Not the rest of an ELSE line, which waited in buffer 0 itself.
    const bool asRead = current.text.data() != line.data();
    bool changed = !asRead;
    if (code == kIfCode || code == kElseCode) {
      changed = true;
      if (asRead) line.assign(text);
      bool joining = code == kIfCode;
      if (code == kElseCode) CutAfterElse(line, pendingLine);

      // The first round works on the line as read, whose facts are known.
      bool firstRound = asRead;
      while (joining) {
        joining = false;
        const SplitFacts split = firstRound ? *current.split : FindSplitFacts(line);
        firstRound = false;
        if (split.comment)
          writeBack.assign(line, split.keptSize, std::string::npos);
        else
          writeBack.clear();
        line.resize(split.keptSize);
        const size_t endPosition = split.endPosition;
        const uint16_t found = split.found;
        if (split.oddApostrophes) {
          // A cut or a join there would fall inside a string literal.
          line += writeBack;
        } else if (line.size() >= endPosition + 2) {
          MoveTail(nextLine, line, endPosition);
          nextLine += writeBack;
        } else if (found == kIfThenBegin || !writeBack.empty()) {
          // Whole, and never joined behind a comment: the next line would end
          // up inside it.
          line += writeBack;
        } else {
          SourceLine read = NextSourceLine(ahead);
          lastResult = read.result;
          nextLine.assign(read.text);
          if (read.leadCode == kBeginCode || read.leadCode == kThenCode) {
            line.push_back(' ');
            line += nextLine;
            nextLine.clear();
            joining = true;
          }
        }
      }
      text = line;
    }

    if (!text.empty()) {
      // The cuts and joins above never change how buffer 0 begins (ELSE stays
      // ELSE, an IF line keeps at least its IF), so its code still holds.
      // Facts found ahead hold for a line as read; a very long one has none.
      // They are only looked at inside a CASE.
      const LabelFacts* labels = changed ? nullptr : current.labels;
      StoreLine(text, code, labels, !changed, caseTracking, store);
      if (!nextLine.empty())
        StoreLine(nextLine, MatchLeadKeyword(LeadKeywordTable, nextLine), nullptr, false,
                  caseTracking, store);
    }
    nextLine.clear();

    if (!pendingLine.empty()) {
      line.swap(pendingLine);
      pendingLine.clear();
      current.text = line;
      current.leadCode = MatchLeadKeyword(LeadKeywordTable, line);
      current.labels = nullptr;  // found anew: the line has changed
      current.split = nullptr;
    } else {
      StoreLinesAsRead(ahead, caseTracking, store);
      current = NextSourceLine(ahead);
      lastResult = current.result;
    }
  }
  // The lines stored in place lie in the blocks the read-ahead read them into.
  for (std::unique_ptr<std::string>& block : StopReadAhead(ahead))
    KeepTextBlock(store, std::move(block));
  if (check != nullptr) FinishBalanceCheck(*check);
}

}  // namespace

void RunReadPhase(TextInput& source, bool graphicsInput, LineStore& store, BalanceCheck* check) {
  ReadAhead ahead;
  try {
    ReadAllLines(source, graphicsInput, store, check, ahead);
  } catch (const std::bad_alloc&) {
    // A line too long for the memory left, in a working buffer. The helpers
    // still reading ahead end with the process.
    Fatal(kOutOfStringSpaceMessage);
  }
}
