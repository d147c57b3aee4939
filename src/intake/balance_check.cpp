#include "intake/balance_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "intake/engine_failure.h"
#include "intake/line_store.h"

namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet SetOf(std::string_view bytes) {
  ByteSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// Where an assembler block has something to look at: only comments and the
// word END count there.
constexpr ByteSet kAssemblerStops = SetOf("{(/Ee");

constexpr ByteSet kWordBytes =
    SetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");

// True when the word at i, taken whole, is the three upper-case letters of
// `word` in any letter case. Words and numbers both run over letters, digits
// and '_', so the bytes around it must be none of those.
bool WholeWordAt(const unsigned char* p, size_t n, size_t i, const char (&word)[4]) {
  if (n - i < 3 || (i > 0 && kWordBytes[p[i - 1]])) return false;
  for (size_t k = 0; k < 3; ++k)
    if ((p[i + k] & 0xDF) != static_cast<unsigned char>(word[k])) return false;
  return n - i == 3 || !kWordBytes[p[i + 3]];
}

// The position of the first `c` at or after `from`, or n.
size_t Find(const unsigned char* p, size_t n, size_t from, unsigned char c) {
  if (from >= n) return n;
  const void* found = std::memchr(p + from, c, n - from);
  return found != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(found) - p) : n;
}

// Past the literal whose text starts at `from` (after its opening quote); an
// apostrophe doubled inside stands for itself. Sets open when the line ends
// first.
size_t PastLiteral(const unsigned char* p, size_t n, size_t from, bool& open) {
  for (;;) {
    const size_t quote = Find(p, n, from, '\'');
    if (quote == n) {
      open = true;
      return n;
    }
    if (quote + 1 < n && p[quote + 1] == '\'') {
      from = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

// Past the "*)" that closes a comment whose text starts at `from`, or n when
// it goes on beyond the line (comment stays open).
size_t PastStarComment(const unsigned char* p, size_t n, size_t from, BalanceComment& comment) {
  for (;;) {
    const size_t star = Find(p, n, from, '*');
    if (star + 1 >= n) return n;
    if (p[star + 1] == ')') {
      comment = BalanceComment::kNone;
      return star + 2;
    }
    from = star + 1;
  }
}

// Where code has something to look at: comments, literals, double quotes,
// parentheses, and an M after an S, which may end the word ASM. Looked up by
// a byte and the one before it, as one 16-bit load gives them, so that the
// many other M's of real sources cost no stop.
constexpr size_t PairIndex(unsigned char before, unsigned char byte) {
  return std::endian::native == std::endian::little ? before | byte << 8 : before << 8 | byte;
}

constexpr std::array<bool, 65536> kCodeStops = [] {
  std::array<bool, 65536> stops{};
  const ByteSet always = SetOf("{()/'\"");
  for (unsigned before = 0; before < 256; ++before)
    for (unsigned byte = 0; byte < 256; ++byte)
      stops[PairIndex(before, byte)] =
          always[byte] || ((before | 0x20) == 's' && (byte | 0x20) == 'm');
  return stops;
}();

// The position of the first byte of code at or after `from` that the pass
// must look at, or n. The first byte of a line has nothing before it.
size_t FindCodeStop(const unsigned char* p, size_t n, size_t from) {
  if (from == 0) {
    if (n == 0 || kCodeStops[PairIndex(0, p[0])]) return 0;
    from = 1;
  }
  for (; from < n; ++from) {
    uint16_t pair;
    std::memcpy(&pair, p + from - 1, 2);
    if (kCodeStops[pair]) break;
  }
  return from;
}

// The parentheses of one line: opened minus closed so far, and the least
// that reached. Closings below zero close parentheses of earlier lines.
struct LineParentheses {
  int64_t depth = 0;
  int64_t lowest = 0;
  int64_t firstOpenColumn = 0;  // the '(' after the depth was last at its lowest
};

// Closes `closing` parentheses still open, the latest first; what is left
// found nothing to close.
int64_t CloseOpenParentheses(BalanceCheck& check, int64_t closing) {
  while (closing > 0 && !check.open.empty()) {
    OpenParentheses& last = check.open.back();
    const int64_t closed = std::min(closing, last.count);
    closing -= closed;
    last.count -= closed;
    if (last.count == 0) check.open.pop_back();
  }
  return closing;
}

// Takes the line's parentheses into the list of those still open, as if one
// by one in their order: each closing takes the latest still open, from this
// line first. The column of the first closing that found nothing to close,
// or 0; in a part, such closings wait in `closings` instead, for the lines
// before the part.
int64_t TakeParentheses(BalanceCheck& check, const LineParentheses& line, int64_t lineNumber,
                        const TextPlace& place, BalancePart* part) {
  const int64_t excess = -line.lowest;
  int64_t closing = CloseOpenParentheses(check, excess);
  int64_t column = 0;
  if (closing > 0) {
    // Closings reach below the line's start one level at a time: the first
    // left over is the one that first reached that deep.
    const size_t first = static_cast<size_t>(excess - closing);
    if (part != nullptr) {
      part->closings.push_back({lineNumber, closing, part->closingColumns.size()});
      for (size_t k = first; k < check.lowColumns.size(); ++k)
        part->closingColumns.push_back(PhysicalColumn(place, check.lowColumns[k]));
    } else {
      column = PhysicalColumn(place, check.lowColumns[first]);
    }
  }
  const int64_t opened = line.depth - line.lowest;  // of this line, still open
  if (opened > 0) {
    if (!check.open.empty() && check.open.back().line == lineNumber)
      check.open.back().count += opened;
    else
      check.open.push_back({lineNumber, opened, PhysicalColumn(place, line.firstOpenColumn)});
  }
  return column;
}

// The columns it finds are the text's; those it keeps, the physical line's.
void ScanLine(BalanceCheck& check, std::string_view text, int64_t lineNumber,
              const TextPlace& place, BalancePart* part = nullptr) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  bool openLiteral = false;
  size_t literalStart = 0, doubleQuote = 0;  // columns, 0 for none
  LineParentheses parentheses;
  check.lowColumns.clear();
  size_t i = 0;
  while (i < n) {
    if (check.comment == BalanceComment::kBrace) {
      i = Find(p, n, i, '}');
      if (i < n) {
        check.comment = BalanceComment::kNone;
        ++i;
      }
      continue;
    }
    if (check.comment == BalanceComment::kStar) {
      i = PastStarComment(p, n, i, check.comment);
      continue;
    }
    if (check.assembler) {
      while (i < n && !kAssemblerStops[p[i]]) ++i;
      if (i == n) break;
      const unsigned char c = p[i];
      const unsigned char next = i + 1 < n ? p[i + 1] : 0;
      if (c == '{') {
        check.comment = BalanceComment::kBrace;
        ++i;
      } else if (c == '(' && next == '*') {
        // The '*' opens only: "(*)" leaves the comment open.
        check.comment = BalanceComment::kStar;
        i += 2;
      } else if (c == '/' && next == '/') {
        break;
      } else if ((c == 'E' || c == 'e') && WholeWordAt(p, n, i, "END")) {
        check.assembler = false;
        i += 3;
      } else {
        ++i;
      }
      continue;
    }
    // Parentheses are most of the stops in code: they are counted here, with
    // one branch for both, and taken into the list at the end of the line.
    for (;;) {
      i = FindCodeStop(p, n, i);
      if (i == n) break;
      const unsigned char c = p[i];
      const bool parenthesis = (c | 1) == ')';  // '(' or ')'
      if (!parenthesis || (c == '(' && i + 1 < n && p[i + 1] == '*')) break;
      if (c == '(') {
        if (parentheses.depth == parentheses.lowest)
          parentheses.firstOpenColumn = static_cast<int64_t>(i) + 1;
        ++parentheses.depth;
      } else if (--parentheses.depth < parentheses.lowest) {
        parentheses.lowest = parentheses.depth;
        check.lowColumns.push_back(static_cast<int64_t>(i) + 1);
      }
      ++i;
    }
    if (i == n) break;
    const unsigned char c = p[i];
    if (c == '{') {
      check.comment = BalanceComment::kBrace;
      ++i;
    } else if (c == '(') {  // "(*"; the '*' opens only: "(*)" leaves the comment open
      check.comment = BalanceComment::kStar;
      i += 2;
    } else if (c == '/') {
      if (i + 1 < n && p[i + 1] == '/') break;
      ++i;
    } else if (c == '\'') {
      const size_t quote = i;
      i = PastLiteral(p, n, i + 1, openLiteral);
      if (openLiteral) literalStart = quote + 1;
    } else if (c == '"') {
      if (doubleQuote == 0) doubleQuote = i + 1;
      ++i;
    } else {  // an M after an S
      if (i >= 2 && WholeWordAt(p, n, i - 2, "ASM")) check.assembler = true;
      ++i;
    }
  }
  const int64_t unmatched =
      check.switches.parenthesis ? TakeParentheses(check, parentheses, lineNumber, place, part) : 0;
  if (openLiteral && check.switches.singleCommas)
    check.findings.push_back({lineNumber, BalanceKind::kSingleCommas,
                              PhysicalColumn(place, static_cast<int64_t>(literalStart))});
  if (doubleQuote != 0 && check.switches.doubleCommas)
    check.findings.push_back({lineNumber, BalanceKind::kDoubleCommas,
                              PhysicalColumn(place, static_cast<int64_t>(doubleQuote))});
  if (unmatched != 0) check.findings.push_back({lineNumber, BalanceKind::kParenthesis, unmatched});
}

}  // namespace

void CheckBalanceLine(BalanceCheck& check, std::string_view text, int64_t lineNumber,
                      const TextPlace& place) {
  if (check.outOfMemory) return;
  try {
    ScanLine(check, text, lineNumber, place);
  } catch (const std::bad_alloc&) {
    check.outOfMemory = true;
  }
}

void StartBalancePart(BalancePart& part, const BalanceSwitches& switches) {
  part.check = BalanceCheck{};
  part.check.switches = switches;
  part.closings.clear();
  part.closingColumns.clear();
}

void CheckBalancePartLine(BalancePart& part, std::string_view text, int64_t lineNumber,
                          const TextPlace& place) {
  if (part.check.outOfMemory) return;
  try {
    ScanLine(part.check, text, lineNumber, place, &part);
  } catch (const std::bad_alloc&) {
    part.check.outOfMemory = true;
  }
}

bool MergeBalancePart(BalanceCheck& check, const BalancePart& part) {
  if (check.comment != BalanceComment::kNone || check.assembler) return false;
  if (part.check.outOfMemory) check.outOfMemory = true;
  if (check.outOfMemory) return true;
  try {
    // A line's parenthesis finding comes after its others, as the pass
    // lists them.
    size_t next = 0;
    const auto closeUpTo = [&](int64_t line) {
      for (; next < part.closings.size() && part.closings[next].line < line; ++next) {
        const PendingClosings& closings = part.closings[next];
        const int64_t left = CloseOpenParentheses(check, closings.count);
        if (left > 0)
          check.findings.push_back(
              {closings.line, BalanceKind::kParenthesis,
               part.closingColumns[closings.firstColumn +
                                   static_cast<size_t>(closings.count - left)]});
      }
    };
    for (const BalanceFinding& finding : part.check.findings) {
      closeUpTo(finding.line);
      check.findings.push_back(finding);
    }
    closeUpTo(INT64_MAX);
    check.open.insert(check.open.end(), part.check.open.begin(), part.check.open.end());
  } catch (const std::bad_alloc&) {
    check.outOfMemory = true;
  }
  check.comment = part.check.comment;
  check.assembler = part.check.assembler;
  return true;
}

void FinishBalanceCheck(BalanceCheck& check) {
  if (!check.outOfMemory && !check.open.empty()) {
    try {
      // Both lists are in line order: merge them, a line's parenthesis
      // finding only once.
      std::vector<BalanceFinding> all;
      all.reserve(check.findings.size() + check.open.size());
      size_t k = 0;
      for (const BalanceFinding& finding : check.findings) {
        while (k < check.open.size() && check.open[k].line < finding.line) {
          all.push_back({check.open[k].line, BalanceKind::kParenthesis, check.open[k].column});
          ++k;
        }
        all.push_back(finding);
        // A line with a closing too many and one left open: the one first
        // in the line is where it goes wrong.
        if (k < check.open.size() && check.open[k].line == finding.line &&
            finding.kind == BalanceKind::kParenthesis) {
          all.back().column = std::min(all.back().column, check.open[k].column);
          ++k;
        }
      }
      for (; k < check.open.size(); ++k)
        all.push_back({check.open[k].line, BalanceKind::kParenthesis, check.open[k].column});
      check.findings.swap(all);
      check.open.clear();
    } catch (const std::bad_alloc&) {
      check.outOfMemory = true;
    }
  }
  if (check.outOfMemory) FailConversion(kOutOfStringSpaceMessage);
}

std::string BalanceMessage(const BalanceFinding& finding) {
  const char* what = finding.kind == BalanceKind::kSingleCommas   ? "single inverted commas"
                     : finding.kind == BalanceKind::kDoubleCommas ? "double inverted commas"
                                                                  : "parenthesis";
  return std::string("Error with ") + what + " on line " + std::to_string(finding.line);
}
