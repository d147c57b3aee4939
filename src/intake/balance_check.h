// The three balance checks of the entry form's switches: string literals left
// open at the end of their line, double quotation marks in code, and
// parentheses that close nothing or stay open to the end of the source. One
// lexical pass over the source's physical lines, in order, knows comments,
// string literals, words and assembler blocks, so that a quote or parenthesis
// in a comment or literal is not taken for a fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "intake/source_reader.h"

// In the order in which the findings of one line are listed.
enum class BalanceKind : uint8_t { kSingleCommas, kDoubleCommas, kParenthesis };

struct BalanceFinding {
  int64_t line;  // physical line of the source, from 1
  BalanceKind kind;
  // The byte, from 1, of the character that leaves the line unbalanced: the
  // quote that opens the literal left open, the first double quote, the first
  // parenthesis left open or the closing one with nothing to close. Counted
  // in the physical line (as the text stream gives it, before the reader
  // skipped anything), where the line's TextPlace puts the text the checks
  // saw.
  int64_t column = 0;
  bool operator==(const BalanceFinding&) const = default;
};

// The form's switches: which checks run.
struct BalanceSwitches {
  bool parenthesis = false;
  bool singleCommas = false;
  bool doubleCommas = false;
};

inline bool AnyBalanceCheck(const BalanceSwitches& switches) {
  return switches.parenthesis || switches.singleCommas || switches.doubleCommas;
}

// Parentheses opened on one line and not closed yet.
struct OpenParentheses {
  int64_t line;
  int64_t count;
  int64_t column;  // of the line's first one still open
};

enum class BalanceComment : uint8_t { kNone, kBrace, kStar };

// The pass's state between lines, and what it has found.
struct BalanceCheck {
  BalanceSwitches switches;
  BalanceComment comment = BalanceComment::kNone;  // a comment open at the end of the last line
  bool assembler = false;                          // inside ASM ... END
  std::vector<OpenParentheses> open;               // oldest first
  // In line order, and on one line in the order of the kinds; complete once
  // FinishBalanceCheck has added the parentheses left open.
  std::vector<BalanceFinding> findings;
  bool outOfMemory = false;  // a finding could not be kept; the pass has stopped
  // Scratch of one line: the column of each closing that reached deeper
  // below the line's start than any before it.
  std::vector<int64_t> lowColumns;
};

// Takes the next physical line of the source: its text as the reader keeps
// it (no line end, no leading blanks or form feeds, no graphics prefix), its
// number, and where the text lies in it, as the reader noted.
void CheckBalanceLine(BalanceCheck& check, std::string_view text, int64_t lineNumber,
                      const TextPlace& place = {});

// At the end of the source: each parenthesis still open is a finding on the
// line that opened it. Fails the conversion with "Out of string space." when the
// pass ran out of memory.
void FinishBalanceCheck(BalanceCheck& check);

// The pass over a part of the source on its own, for MergeBalancePart to
// join to the pass over the lines before it: parts can be checked side by
// side. It starts outside any comment and assembler block, with nothing open.
// Closings of one line of a part beyond the part's own open parentheses:
// they close parentheses of the lines before the part, or are findings.
struct PendingClosings {
  int64_t line;
  int64_t count;
  size_t firstColumn;  // their columns, in order: closingColumns[firstColumn, + count)
};

struct BalancePart {
  BalanceCheck check;
  std::vector<PendingClosings> closings;  // by line
  std::vector<int64_t> closingColumns;
};

void StartBalancePart(BalancePart& part, const BalanceSwitches& switches);

// Takes the part's next physical line, as CheckBalanceLine does.
void CheckBalancePartLine(BalancePart& part, std::string_view text, int64_t lineNumber,
                          const TextPlace& place = {});

// Joins the part to the pass over the lines before it, with the findings and
// open parentheses the pass would have had from its lines one by one. False,
// with nothing changed, when the lines before the part end inside a comment
// or an assembler block: the part's lines must then be checked one by one.
bool MergeBalancePart(BalanceCheck& check, const BalancePart& part);

// "Error with single inverted commas on line 12" and its two kin.
std::string BalanceMessage(const BalanceFinding& finding);
