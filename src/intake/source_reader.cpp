#include "intake/source_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int kLineFeed = 10;
constexpr int kFormFeed = 12;
constexpr int kSpace = 32;
// Lines taken from a block in one go.
constexpr size_t kRoundLines = 1024;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Skips the line number, colon and flow graphic that the graphics writer puts
// in front of every text, from its first character c on, each next one from
// next(); returns the first character after them.
template <typename NextChar>
int SkipGraphicsPrefix(int c, NextChar next) {
  while (IsDigit(c) || c == kFormFeed || c == kSpace) c = next();
  while (c == ':' || c == kFormFeed) c = next();
  while (c == kSpace || c == kFormFeed) c = next();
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
    c = next();
  }
}

// The place of the lowest byte of a non-zero word as memory holds it.
size_t FirstSetByte(uint64_t word) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<unsigned>(std::countr_zero(word)) / 8;
  else
    return static_cast<unsigned>(std::countl_zero(word)) / 8;
}

constexpr uint64_t kEightBlanks = 0x2020202020202020u;
constexpr uint64_t kEightLineFeeds = 0x0a0a0a0a0a0a0a0au;
constexpr uint64_t kLowSevenBits = 0x7f7f7f7f7f7f7f7fu;

// The top bit of each byte of word that is zero, and no other bit: exact for
// every byte, so that the first one found is the first zero byte in memory
// whatever the byte order.
uint64_t ZeroBytes(uint64_t word) {
  return ~(((word & kLowSevenBits) + kLowSevenBits) | word | kLowSevenBits);
}

// The first byte of [p, end) that is no blank, or end.
const char* SkipBlankBytes(const char* p, const char* end) {
  // Eight blanks at a time while there are as many: indentation is a good
  // part of a source's bytes. The first byte that is no blank is found in the
  // word itself, without a loop a byte at a time.
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t different = word ^ kEightBlanks;
    if (different != 0) return p + FirstSetByte(different);
    p += 8;
  }
  while (p < end && *p == ' ') ++p;
  return p;
}

// Takes the rest of a run of blanks straight from the block (the indentation
// of most lines) and returns the character after it.
int SkipBlanks(TextInput& input) {
  for (;;) {
    if (input.position >= input.length && !FillTextInput(input)) return kInputEnded;
    const char* end = input.buffer + input.length;
    const char* p = SkipBlankBytes(input.buffer + input.position, end);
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

// Takes the lines that lie whole in the current block straight from it into
// text[used, text.size()), each line's end onto ends, while text holds fewer
// than `bytes` of them; returns the new used. It stops before a line that the
// block's end cuts, before one that might not fit the room, and after
// kRoundLines lines.
size_t TakeBlockLines(TextInput& input, std::string& text, size_t used, size_t bytes,
                      std::vector<size_t>& ends, bool graphicsInput) {
  const char* p = input.buffer + input.position;
  const char* const end = input.buffer + input.length;
  char* const base = text.data();
  char* out = base + used;
  // The text is copied in words of 8 bytes with no check of its own: the
  // lines taken end 8 bytes or more before the block's end, and as a line
  // gives no more bytes than it takes from the block, as far before the
  // room's end. Each ends in a line feed, which stops every scan below.
  const size_t reach = std::min(static_cast<size_t>(end - p), text.size() - used);
  const char* stop = reach > 8 ? p + (reach - 8) : p;
  while (stop > p && stop[-1] != '\n') --stop;
  // Form feeds are rare: the block is searched for its next one once, not
  // every line on its own.
  if (input.position < input.markFrom || input.position >= input.markTo) {
    const void* ff = std::memchr(p, kFormFeed, end - p);
    input.markFrom = input.position;
    input.markTo = ff != nullptr ? static_cast<size_t>(static_cast<const char*>(ff) - input.buffer)
                                 : input.length;
  }
  const char* formFeed = input.buffer + input.markTo;
  // The ends are gathered here and appended together: the loop then reads
  // nothing from memory but the block (any byte written might be a vector's
  // own field).
  size_t lineEnds[kRoundLines];
  size_t lines = 0;
  while (p < stop && lines < kRoundLines && static_cast<size_t>(out - base) < bytes) {
    if (*p == kLineFeed) {
      // An empty line must not become empty text, which means "no line".
      *out++ = '\n';
      ++p;
      lineEnds[lines++] = static_cast<size_t>(out - base);
      continue;
    }
    char* const lineStart = out;
    if (graphicsInput) {
      const char* q = p;
      SkipGraphicsPrefix(static_cast<unsigned char>(*q),
                         [&q] { return static_cast<unsigned char>(*++q); });
      p = q;
    }
    p = SkipBlankBytes(p, end);
    // The text up to the line feed: the bytes a word brings beyond it are
    // written over by the next line.
    for (;;) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      std::memcpy(out, &word, 8);
      const uint64_t lineFeeds = ZeroBytes(word ^ kEightLineFeeds);
      if (lineFeeds != 0) {
        const size_t taken = FirstSetByte(lineFeeds);
        p += taken;
        out += taken;
        break;
      }
      p += 8;
      out += 8;
    }
    if (p > formFeed) {
      out = std::remove(lineStart, out, static_cast<char>(kFormFeed));
      const void* ff = std::memchr(p, kFormFeed, end - p);
      formFeed = ff != nullptr ? static_cast<const char*>(ff) : end;
    }
    ++p;
    lineEnds[lines++] = static_cast<size_t>(out - base);
  }
  ends.insert(ends.end(), lineEnds, lineEnds + lines);
  input.position = static_cast<size_t>(p - input.buffer);
  input.markFrom = input.position;
  input.markTo = static_cast<size_t>(formFeed - input.buffer);
  return static_cast<size_t>(out - base);
}

}  // namespace

int AppendSourceLine(TextInput& input, std::string& out, bool graphicsInput) {
  int c = ReadTextChar(input);
  if (c == kLineFeed) {
    // An empty line must not become empty text, which means "no line".
    out.push_back('\n');
    return kLineEnded;
  }
  if (graphicsInput) c = SkipGraphicsPrefix(c, [&input] { return ReadTextChar(input); });
  if (c == kSpace) c = SkipBlanks(input);
  if (c == kLineFeed || c == kInputEnded) return c;
  if (c != kFormFeed) out.push_back(static_cast<char>(c));
  return CopyRestOfLine(input, out);
}

int AppendSourceLines(TextInput& input, std::string& text, std::vector<size_t>& ends, size_t bytes,
                      bool graphicsInput) {
  size_t used = text.size();
  int result = kLineEnded;
  try {
    // The lines are written straight into the room the string already has.
    text.resize(text.capacity());
    while (used < bytes) {
      if (input.position >= input.length && !FillTextInput(input)) {
        ends.push_back(used);
        result = kInputEnded;
        break;
      }
      const size_t position = input.position;
      used = TakeBlockLines(input, text, used, bytes, ends, graphicsInput);
      if (input.position != position) continue;
      // The next line goes on in the next block, or is long: it is read on
      // its own, the string growing as it needs.
      text.resize(used);
      result = AppendSourceLine(input, text, graphicsInput);
      used = text.size();
      ends.push_back(used);
      if (result == kInputEnded) break;
      text.resize(text.capacity());
    }
  } catch (const std::bad_alloc&) {
    text.resize(std::min(used, text.size()));
    throw;
  }
  text.resize(used);
  return result;
}

int ReadSourceLine(TextInput& input, std::string& line, bool graphicsInput) {
  line.clear();
  return AppendSourceLine(input, line, graphicsInput);
}
