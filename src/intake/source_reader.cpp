#include "intake/source_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kLineFeed = 10;
constexpr int kFormFeed = 12;
constexpr int kSpace = 32;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Skips the line number, colon and flow graphic that the graphics writer puts
// in front of every text; returns the first character after them.
int SkipGraphicsPrefix(TextInput& input, int c) {
  while (IsDigit(c) || c == kFormFeed || c == kSpace) c = ReadTextChar(input);
  while (c == ':' || c == kFormFeed) c = ReadTextChar(input);
  while (c == kSpace || c == kFormFeed) c = ReadTextChar(input);
  // Bars, markers and the blanks between them. After more than three blanks
  // in a row we are in the case-label pad, where a form feed no longer
  // belongs to the graphic.
  int64_t blanks = 0;
  bool formFeedsTaken = true;
  for (;;) {
    if (c == kSpace) {
      if (++blanks > 3) formFeedsTaken = false;
    } else if (c >= 128) {
      blanks = 0;
    } else if (c != kFormFeed || !formFeedsTaken) {
      return c;
    }
    c = ReadTextChar(input);
  }
}

// The place of the lowest byte of a non-zero word as memory holds it.
size_t FirstSetByte(uint64_t word) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<size_t>(std::countr_zero(word)) / 8;
  else
    return static_cast<size_t>(std::countl_zero(word)) / 8;
}

// Takes the rest of a run of blanks straight from the block (the indentation
// of most lines) and returns the character after it.
int SkipBlanks(TextInput& input) {
  for (;;) {
    if (input.position >= input.length && !FillTextInput(input)) return kInputEnded;
    const char* p = input.buffer + input.position;
    const char* end = input.buffer + input.length;
    // Eight blanks at a time while there are as many: indentation is a good
    // part of a source's bytes.
    // The first byte that is no blank is found in the word itself (bytes
    // are in memory order, lowest first), without a loop a byte at a time.
    constexpr uint64_t kEightBlanks = 0x2020202020202020u;
    bool found = false;
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t different = word ^ kEightBlanks;
      if (different != 0) {
        p += FirstSetByte(different);
        found = true;
        break;
      }
      p += 8;
    }
    if (!found) {
      while (p < end && *p == ' ') ++p;
    }
    input.position = static_cast<size_t>(p - input.buffer);
    if (p < end) {
      ++input.position;
      return static_cast<unsigned char>(*p);
    }
  }
}

// Appends bytes with every form feed left out.
void AppendWithoutFormFeeds(std::string& line, const char* bytes, size_t size) {
  const char* end = bytes + size;
  while (bytes < end) {
    const char* ff = static_cast<const char*>(std::memchr(bytes, kFormFeed, end - bytes));
    const char* stop = ff != nullptr ? ff : end;
    line.append(bytes, static_cast<size_t>(stop - bytes));
    bytes = stop + 1;
  }
}

// Copies up to the line feed, a block at a time; returns 10 or -1.
int CopyRestOfLine(TextInput& input, std::string& line) {
  for (;;) {
    if (input.position >= input.length && !FillTextInput(input)) return kInputEnded;
    const char* start = input.buffer + input.position;
    size_t available = input.length - input.position;
    const char* lf = static_cast<const char*>(std::memchr(start, kLineFeed, available));
    size_t taken = lf != nullptr ? static_cast<size_t>(lf - start) : available;
    // Form feeds are rare: the block is searched for its next one once, not
    // every line on its own.
    if (input.position < input.markFrom || input.position + taken > input.markTo) {
      const void* ff = std::memchr(start, kFormFeed, input.length - input.position);
      input.markFrom = input.position;
      input.markTo = ff != nullptr
                         ? static_cast<size_t>(static_cast<const char*>(ff) - input.buffer)
                         : input.length;
    }
    if (input.position + taken <= input.markTo)
      line.append(start, taken);
    else
      AppendWithoutFormFeeds(line, start, taken);
    input.position += taken;
    if (lf != nullptr) {
      ++input.position;
      return kLineEnded;
    }
  }
}

}  // namespace

int AppendSourceLine(TextInput& input, std::string& out, bool graphicsInput) {
  int c = ReadTextChar(input);
  if (c == kLineFeed) {
    // An empty line must not become empty text, which means "no line".
    out.push_back('\n');
    return kLineEnded;
  }
  if (graphicsInput) c = SkipGraphicsPrefix(input, c);
  if (c == kSpace) c = SkipBlanks(input);
  if (c == kLineFeed || c == kInputEnded) return c;
  if (c != kFormFeed) out.push_back(static_cast<char>(c));
  return CopyRestOfLine(input, out);
}

int ReadSourceLine(TextInput& input, std::string& line, bool graphicsInput) {
  line.clear();
  return AppendSourceLine(input, line, graphicsInput);
}
