// All finished lines of a run in memory: where each line's text is and how
// long it is, with a byte a line beside it for the line's lead keyword, which
// the read phase has already found and both layout passes need. Most lines are
// kept where the read-ahead put them as read; only the lines the read phase
// changes are copied, into blocks of the store's own. Texts are kept by
// length, so a NUL byte is an ordinary character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "intake/engine_failure.h"
#include "keywords/keyword_tables.h"

// What a run ends with when memory cannot be had for its lines: for the
// array of lines, and for their texts (the store's, and those the read phase
// works on).
inline constexpr FixedMessage kOutOfLinesMessage = "Out of memory for linked list";
inline constexpr FixedMessage kOutOfStringSpaceMessage = "Out of string space.";

struct LineStore {
  const char** starts = nullptr;  // starts[i] is where line i's text begins
  uint32_t* sizes = nullptr;      // sizes[i] is its length
  int8_t* leadCodes = nullptr;    // leadCodes[i] is line i's lead keyword code
  size_t lineCount = 0;
  size_t nodeCapacity = 0;  // lines that the three arrays have room for
  // The blocks of text given to the store; a block never moves or changes
  // once lines point into it.
  std::vector<std::unique_ptr<std::string>> texts;
  // The store's own blocks, for the copies: the last one takes the next copy.
  char** copyBlocks = nullptr;
  size_t copyBlockCount = 0;
  size_t copyBlockCapacity = 0;
  size_t copyUsed = 0;       // bytes used in the last copy block
  size_t copyRoom = 0;       // its size
  size_t copyBytesHeld = 0;  // of all copy blocks
  int64_t widestLabelColumn = 0;
  // The most bytes the line arrays and copy blocks may hold (0: no limit),
  // refused as the system would refuse them: a per-call limit for tests.
  size_t memoryLimit = 0;
};

// Starts an empty store. Fails the conversion (EngineFailure) with
// "Out of memory for linked list" or "Out of string space." when memory
// cannot be had. A store emptied by EmptyLineStore keeps its room.
void CreateLineStore(LineStore& store);

// Empties the store for the next source while keeping some of its room: line
// arrays and one copy block up to a bound, and up to a few of its text blocks,
// which go to `spare` for the read-ahead to fill again. What is larger goes
// back, so that one large source does not keep its memory for the next.
void EmptyLineStore(LineStore& store, std::vector<std::unique_ptr<std::string>>& spare);

// Makes room at once for the lines of a source of about sourceBytes, so that
// the arrays need not be moved again and again while they fill (pages are
// only taken as the lines come). Only a hint: without the memory the store
// grows as before.
void ReserveLineStore(LineStore& store, size_t sourceBytes);

// The store keeps the block to its end: lines appended in place may lie in it.
void KeepTextBlock(LineStore& store, std::unique_ptr<std::string> block);

// Gives the blocks back (a run, once its files are written; tests, fuzzing).
void ReleaseLineStore(LineStore& store);

// Appends one finished line (never empty) whose lead keyword code, as
// MatchLeadKeyword gives it for the text, is already known; the text is
// copied. Fails with "Out of memory for linked list" or "Out of string space." when
// memory cannot be had, the latter too for a line of 4 GiB or more.
void AppendLine(LineStore& store, std::string_view text, KeywordCode leadCode);

// Makes room in the line arrays for one more line of textSize bytes; the same
// messages.
void MakeRoomForLine(LineStore& store, size_t textSize);

// The same without a copy: the text lies in a block given, or still to be
// given, to KeepTextBlock. The read phase stores nearly every line this way.
inline void AppendLineInPlace(LineStore& store, std::string_view text, KeywordCode leadCode) {
  if (store.lineCount >= store.nodeCapacity || text.size() > UINT32_MAX)
    MakeRoomForLine(store, text.size());
  store.starts[store.lineCount] = text.data();
  store.sizes[store.lineCount] = static_cast<uint32_t>(text.size());
  store.leadCodes[store.lineCount] = static_cast<int8_t>(leadCode);
  ++store.lineCount;
}

// The same, matching the lead keyword here.
inline void AppendLine(LineStore& store, std::string_view text) {
  AppendLine(store, text, MatchLeadKeyword(LeadKeywordTable, text));
}

inline size_t StoredLineCount(const LineStore& store) { return store.lineCount; }

inline KeywordCode StoredLeadCode(const LineStore& store, size_t index) {
  return store.leadCodes[index];
}

// The bytes of every stored text together, or `limit` once they reach it.
size_t StoredTextBytes(const LineStore& store, size_t limit = SIZE_MAX);

inline std::string_view StoredLine(const LineStore& store, size_t index) {
  return std::string_view(store.starts[index], store.sizes[index]);
}
