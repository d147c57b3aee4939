// All finished lines of a run in memory: one growing block of text and one
// growing array of offsets, with a byte a line beside it for the line's lead
// keyword, which the read phase has already found and both layout passes
// need. Texts are kept by length, so a NUL byte is an ordinary character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keywords/keyword_tables.h"

// What a run ends with when memory cannot be had for its lines: for the
// array of lines, and for their texts (the store's, and those the read phase
// works on).
inline constexpr std::string_view kOutOfLinesMessage = "\nOut of memory for linked list";
inline constexpr std::string_view kOutOfStringSpaceMessage = "\nOut of string space.";

struct LineStore {
  char* stringSpace = nullptr;  // all texts back to back, in reading order
  size_t stringCursor = 0;      // bytes used in stringSpace
  size_t stringCapacity = 0;
  size_t* nodes = nullptr;  // nodes[i] is where line i starts; nodes[lineCount] == stringCursor
  size_t lineCount = 0;
  int8_t* leadCodes = nullptr;  // leadCodes[i] is line i's lead keyword code
  size_t nodeCapacity = 0;      // lines that nodes and leadCodes have room for
  int64_t widestLabelColumn = 0;
};

// Starts an empty store. Ends the run with "\nOut of memory for linked list" or
// "\nOut of string space." when memory cannot be had.
void CreateLineStore(LineStore& store);

// Makes room at once for the lines of a source of about sourceBytes, so that
// the blocks need not be moved again and again while they fill (pages are
// only taken as the lines come). Only a hint: without the memory the store
// grows as before.
void ReserveLineStore(LineStore& store, size_t sourceBytes);

// Gives the blocks back (tests, fuzzing: a run keeps its store to the end).
void ReleaseLineStore(LineStore& store);

// Appends one finished line (never empty) whose lead keyword code, as
// MatchLeadKeyword gives it for the text, is already known; the same two
// messages on memory.
void AppendLine(LineStore& store, std::string_view text, KeywordCode leadCode);

// The same, matching the lead keyword here.
inline void AppendLine(LineStore& store, std::string_view text) {
  AppendLine(store, text, MatchLeadKeyword(LeadKeywordTable, text));
}

inline size_t StoredLineCount(const LineStore& store) { return store.lineCount; }

inline KeywordCode StoredLeadCode(const LineStore& store, size_t index) {
  return store.leadCodes[index];
}

inline std::string_view StoredLine(const LineStore& store, size_t index) {
  return std::string_view(store.stringSpace + store.nodes[index],
                          store.nodes[index + 1] - store.nodes[index]);
}

struct TextOutput;

// Writes every stored text followed by a line feed to an open output.
void WriteStrippedText(TextOutput& output, const LineStore& store);

// Writes every stored text followed by a line feed. "\nCannot access file %s"
// when the file cannot be created, "\nCannot write file %s" when it cannot be
// written.
void WriteStrippedFile(const std::string& name, const LineStore& store);

// The same bytes appended to a string (tests, fuzzing).
void AppendStrippedText(std::string& out, const LineStore& store);
