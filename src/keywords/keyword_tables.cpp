#include "keywords/keyword_tables.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr auto kLeadEntries = [] {
  std::array<std::string_view, std::size(kLeadKeywords)> entries{};
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = kLeadKeywords[k].text;
  return entries;
}();

// Only a to z are folded: bytes of 128 or more must stay unmatched.
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// For every first character, the bit set of the lead entries that begin with
// it, so that a line is matched against its few candidates only (most lines
// begin with no keyword at all and need no comparison).
constexpr std::array<uint32_t, 256> kLeadByFirst = [] {
  static_assert(std::size(kLeadEntries) <= 32);
  std::array<uint32_t, 256> index{};
  for (size_t k = 0; k < std::size(kLeadEntries); ++k)
    index[static_cast<unsigned char>(kLeadEntries[k].front())] |= uint32_t{1} << k;
  return index;
}();

// The lead entries as words of up to eight bytes in memory order, with a mask
// of the bytes they cover: an entry is then checked with one comparison of
// the text's first eight bytes, folded all at once. Only PROCEDURE is longer,
// by its ninth byte.
struct LeadPattern {
  uint64_t bytes;
  uint64_t mask;
};

constexpr size_t kWordBytes = 8;

constexpr std::array<LeadPattern, std::size(kLeadEntries)> kLeadPatterns = [] {
  std::array<LeadPattern, std::size(kLeadEntries)> patterns{};
  for (size_t k = 0; k < std::size(kLeadEntries); ++k) {
    const std::string_view entry = kLeadEntries[k];
    for (size_t i = 0; i < entry.size() && i < kWordBytes; ++i) {
      const unsigned shift = std::endian::native == std::endian::little
                                 ? static_cast<unsigned>(8 * i)
                                 : static_cast<unsigned>(8 * (kWordBytes - 1 - i));
      patterns[k].bytes |= uint64_t{static_cast<unsigned char>(entry[i])} << shift;
      patterns[k].mask |= uint64_t{0xFF} << shift;
    }
  }
  return patterns;
}();

// The first eight bytes of the text (zeros past its end, which no entry
// holds), with a to z folded to upper case in every byte at once.
uint64_t FoldedLeadWord(std::string_view text) {
  uint64_t word = 0;
  if (text.size() >= kWordBytes) {
    std::memcpy(&word, text.data(), kWordBytes);
  } else {
    // Built in a register: a short copy through memory would stall the load.
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned shift = std::endian::native == std::endian::little
                                 ? static_cast<unsigned>(8 * i)
                                 : static_cast<unsigned>(8 * (kWordBytes - 1 - i));
      word |= uint64_t{static_cast<unsigned char>(text[i])} << shift;
    }
  }
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const uint64_t low = word & kLow7;
  // No carry crosses a byte: each byte of low is at most 0x7F.
  const uint64_t atLeastA = low + 0x1F1F1F1F1F1F1F1Fu;  // high bit set from 'a' on
  const uint64_t pastZ = low + 0x0505050505050505u;     // high bit set from '{' on
  const uint64_t lower = atLeastA & ~pastZ & ~word & kHigh;
  return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

bool IsPrefixOf(std::string_view entry, std::string_view text) {
  if (entry.size() > text.size()) return false;
  size_t m = 0;
  while (m < entry.size() && Fold(text[m]) == entry[m]) ++m;
  return m == entry.size();
}

// Where attempts at one entry can start: the positions whose folded
// character is the entry's first one. Found with memchr, as lines are mostly
// other characters; the next hit of each search is kept until the scan has
// passed it, so the text is searched once per entry, not once per attempt.
struct StartFinder {
  const char* base;
  size_t length;
  char upper;  // the first character as it stands in the entry
  char lower;  // its lower-case form, or the same character
  bool never;  // a lower-case letter: no folded character equals it
  size_t upperAt = 0;
  size_t lowerAt = 0;
  bool upperFound = false;
  bool lowerFound = false;
};

StartFinder MakeStartFinder(std::string_view text, char first) {
  const bool letter = first >= 'A' && first <= 'Z';
  return StartFinder{text.data(), text.size(), first,
                     letter ? static_cast<char>(first + ('a' - 'A')) : first,
                     first >= 'a' && first <= 'z'};
}

size_t NextHit(const StartFinder& finder, size_t p, char c, size_t& at, bool& found) {
  if (!found || at < p) {
    const void* hit = std::memchr(finder.base + p, c, finder.length - p);
    at = hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - finder.base)
                        : finder.length;
    found = true;
  }
  return at;
}

// The first possible start at or after p (the text's length when none).
size_t NextPossibleStart(StartFinder& finder, size_t p) {
  if (finder.never || p >= finder.length) return finder.length;
  const size_t upper = NextHit(finder, p, finder.upper, finder.upperAt, finder.upperFound);
  if (finder.lower == finder.upper) return upper;
  const size_t lower = NextHit(finder, p, finder.lower, finder.lowerAt, finder.lowerFound);
  return upper < lower ? upper : lower;
}

}  // namespace

constinit const KeywordTable LeadKeywordTable = {kLeadEntries.data(), kLeadEntries.size()};
constinit const KeywordTable SplitKeywordTable = {kSplitKeywords, std::size(kSplitKeywords)};
constinit const KeywordTable LabelKeywordTable = {kLabelKeywords, std::size(kLabelKeywords)};

KeywordCode MatchLeadKeyword(const KeywordTable& table, std::string_view text) {
  if (table.entries == LeadKeywordTable.entries && table.count == std::size(kLeadEntries) &&
      !text.empty()) {
    uint32_t candidates = kLeadByFirst[static_cast<unsigned char>(Fold(text[0]))];
    if (candidates == 0) return kNoKeyword;
    const uint64_t word = FoldedLeadWord(text);
    // The candidates in table order, so the first prefix still wins.
    for (; candidates != 0; candidates &= candidates - 1) {
      const int k = std::countr_zero(candidates);
      const LeadPattern& pattern = kLeadPatterns[k];
      if ((word & pattern.mask) != pattern.bytes) continue;
      const std::string_view entry = table.entries[k];
      if (entry.size() <= kWordBytes || IsPrefixOf(entry, text)) return static_cast<KeywordCode>(k);
    }
    return kNoKeyword;
  }
  for (size_t k = 0; k < table.count; ++k) {
    if (IsPrefixOf(table.entries[k], text)) return static_cast<KeywordCode>(k);
  }
  return kNoKeyword;
}

uint16_t ScanKeywords(const KeywordTable& table, std::string_view text, size_t& endPosition) {
  const size_t length = text.size();
  endPosition = length;
  uint16_t result = 0;
  for (size_t k = 0; k < table.count; ++k) {
    std::string_view entry = table.entries[k];
    size_t p = 0;
    size_t m = 0;
    StartFinder starts = MakeStartFinder(text, entry.empty() ? '\0' : entry[0]);
    for (;;) {
      // Characters that cannot begin the entry would each fail at once and
      // move the attempt on by one, with no other effect: skip them together.
      if (m == 0 && !entry.empty()) p = NextPossibleStart(starts, p);
      while (p < length && m < entry.size() && Fold(text[p]) == entry[m]) {
        ++p;
        ++m;
        // The split point is the blank right after a whole entry, or the end
        // of the text whenever an attempt, finished or not, runs into it.
        if (m == entry.size() && p < length && text[p] == ' ') {
          endPosition = p;
        } else if (p == length) {
          endPosition = p;
        }
      }
      if (m == entry.size()) {
        if (k < 16) result = static_cast<uint16_t>(result | (1u << k));
        break;
      }
      if (p >= length) break;
      // The character that failed is not tried as the start of a new attempt.
      m = 0;
      ++p;
    }
  }
  return result;
}

size_t FindWord(std::string_view word, std::string_view text) {
  size_t p = 0;
  size_t m = 0;
  while (p < text.size() && m < word.size()) {
    m = (Fold(text[p]) == word[m]) ? m + 1 : 0;
    ++p;
  }
  return m;
}

int HasSemicolon(std::string_view text) { return text.find(';') != std::string_view::npos ? 1 : 0; }

size_t LabelTextColumn(std::string_view text) {
  for (size_t colon = text.find(':'); colon != std::string_view::npos && colon + 1 < text.size();
       colon = text.find(':', colon + 1)) {
    if (text[colon + 1] == ' ') return colon + 1;
  }
  return 0;
}
