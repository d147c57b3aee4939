#include "intake/source_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "format/graphics_format.h"

namespace {

constexpr int kLineFeed = 10;
constexpr int kFormFeed = 12;
constexpr int kSpace = 32;
// Lines taken from a block in one go.
constexpr size_t kRoundLines = 1024;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The length of the writer's own drawing (format/graphics_format.h) that
// begins at p, or 0: the bar or a marker, each as a whole, in code page 437
// or as UTF-8 (a graphics file converted for an editor).
size_t DrawingLength(const char* p, const char* end) {
  if (*p == kGraphicsBar) return 1;
  // Every drawing begins with a byte of 128 or more; text mostly does not.
  if (static_cast<unsigned char>(*p) < 0x80) return 0;
  const std::string_view rest(p, static_cast<size_t>(end - p));
  for (std::string_view drawing : kGraphicsDrawings)
    if (rest.starts_with(drawing)) return drawing.size();
  return 0;
}

const char* SkipBlankBytes(const char* p, const char* end);

// Where the text of a graphics line [p, end) begins: after the line number,
// the colon and the flow graphic when the line has the shape the graphics
// writer gives it, else at p. The number is blanks and digits filling
// kGraphicsNumberWidth columns or more, a digit among them and no blank after
// one; form feeds may stand anywhere in it. After the colon only blanks, form
// feeds and the writer's drawing go, so that a letter of 128 or more that
// begins the text stays.
inline const char* GraphicsTextStart(const char* p, const char* end) {
  const char* q = p;
  size_t columns = 0;
  bool digit = false;
  for (; q < end; ++q) {
    if (*q == kFormFeed) continue;
    if (*q == kSpace) {
      if (digit) return p;
    } else if (IsDigit(static_cast<unsigned char>(*q))) {
      digit = true;
    } else {
      break;
    }
    ++columns;
  }
  if (q == end || *q != kGraphicsNumberEnd || !digit || columns < kGraphicsNumberWidth) return p;
  ++q;
  while (q < end && (*q == kSpace || *q == kFormFeed)) ++q;
  // Bars, markers and the blanks between them. After more blanks in a row
  // than a bar's we are in the case-label pad, where a form feed no longer
  // belongs to the graphic.
  size_t blanks = 0;
  bool formFeedsTaken = true;
  while (q < end) {
    if (*q == kSpace) {
      // The pad of a wide CASE label is a long run of them.
      const char* const run = q;
      q = SkipBlankBytes(q, end);
      blanks += static_cast<size_t>(q - run);
      if (blanks > kGraphicsDrawingBlanksMost) formFeedsTaken = false;
    } else if (const size_t drawing = DrawingLength(q, end); drawing != 0) {
      blanks = 0;
      q += drawing;
    } else if (*q == kFormFeed && formFeedsTaken) {
      ++q;
    } else {
      break;
    }
  }
  return q;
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
// of most lines), counting them onto skipped, and returns the character after
// it.
int SkipBlanks(TextInput& input, size_t& skipped) {
  for (;;) {
    if (input.position >= input.length && !FillTextInput(input)) return kInputEnded;
    const char* end = input.buffer + input.length;
    const char* p = SkipBlankBytes(input.buffer + input.position, end);
    skipped += static_cast<size_t>(p - (input.buffer + input.position));
    input.position = static_cast<size_t>(p - input.buffer);
    if (p < end) {
      ++input.position;
      return static_cast<unsigned char>(*p);
    }
  }
}

// Where the line being read goes, for noting the form feeds left out of it in
// the places (none: nothing noted).
struct PlaceNotes {
  LinePlaces* places = nullptr;
  size_t line = 0;       // its index in places
  size_t textStart = 0;  // where its text begins in the string it goes into
};

void NoteFormFeed(const PlaceNotes& notes, size_t textBytes) {
  if (notes.places == nullptr) return;
  notes.places->formFeedLines.push_back(notes.line);
  notes.places->formFeedBytes.push_back(textBytes);
}

// The byte leads holds for the line's lead, a long one noted apart.
uint8_t NoteLead(LinePlaces& places, size_t line, size_t lead) {
  if (lead < kLongLead) return static_cast<uint8_t>(lead);
  places.longLeadLines.push_back(line);
  places.longLeads.push_back(lead);
  return kLongLead;
}

// Appends bytes with every form feed left out.
void AppendWithoutFormFeeds(std::string& line, const char* bytes, size_t size,
                            const PlaceNotes& notes) {
  const char* end = bytes + size;
  while (bytes < end) {
    const char* ff = static_cast<const char*>(std::memchr(bytes, kFormFeed, end - bytes));
    const char* stop = ff != nullptr ? ff : end;
    line.append(bytes, static_cast<size_t>(stop - bytes));
    if (ff != nullptr) NoteFormFeed(notes, line.size() - notes.textStart);
    bytes = stop + 1;
  }
}

// Copies up to the line feed, a block at a time; returns 10 or -1.
int CopyRestOfLine(TextInput& input, std::string& line, const PlaceNotes& notes) {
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
      AppendWithoutFormFeeds(line, start, taken, notes);
    input.position += taken;
    if (lf != nullptr) {
      ++input.position;
      return kLineEnded;
    }
  }
}

// Takes the lines that lie whole in the current block straight from it into
// text[used, text.size()), each line's end onto ends and, with kPlaces, its
// place onto places, while text holds fewer than `bytes` of them; returns the
// new used. It stops before a line that the block's end cuts, before one that
// might not fit the room, and after kRoundLines lines.
template <bool kPlaces>
size_t TakeBlockLines(TextInput& input, std::string& text, size_t used, size_t bytes,
                      std::vector<size_t>& ends, bool graphicsInput, LinePlaces* places) {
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
  [[maybe_unused]] uint8_t lineLeads[kPlaces ? kRoundLines : 1];
  size_t lines = 0;
  while (p < stop && lines < kRoundLines && static_cast<size_t>(out - base) < bytes) {
    if (*p == kLineFeed) {
      // An empty line must not become empty text, which means "no line".
      *out++ = '\n';
      ++p;
      if constexpr (kPlaces) lineLeads[lines] = 0;
      lineEnds[lines++] = static_cast<size_t>(out - base);
      continue;
    }
    char* const lineStart = out;
    [[maybe_unused]] const char* const physicalStart = p;
    // The line's own line feed ends every scan of its prefix.
    if (graphicsInput) p = GraphicsTextStart(p, end);
    p = SkipBlankBytes(p, end);
    [[maybe_unused]] const char* const textStart = p;
    if constexpr (kPlaces)
      lineLeads[lines] =
          NoteLead(*places, places->leads.size() + lines, static_cast<size_t>(p - physicalStart));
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
      if constexpr (kPlaces) {
        const PlaceNotes notes{places, places->leads.size() + lines, 0};
        size_t textBytes = 0;
        for (const char* q = textStart; q < p; ++q)
          if (*q == kFormFeed)
            NoteFormFeed(notes, textBytes);
          else
            ++textBytes;
      }
      out = std::remove(lineStart, out, static_cast<char>(kFormFeed));
      const void* ff = std::memchr(p, kFormFeed, end - p);
      formFeed = ff != nullptr ? static_cast<const char*>(ff) : end;
    }
    ++p;
    lineEnds[lines++] = static_cast<size_t>(out - base);
  }
  ends.insert(ends.end(), lineEnds, lineEnds + lines);
  if constexpr (kPlaces) places->leads.insert(places->leads.end(), lineLeads, lineLeads + lines);
  input.position = static_cast<size_t>(p - input.buffer);
  input.markFrom = input.position;
  input.markTo = static_cast<size_t>(formFeed - input.buffer);
  return static_cast<size_t>(out - base);
}

// Copies up to the line feed as it stands, form feeds and all; returns 10 or
// -1.
int CopyWholeRestOfLine(TextInput& input, std::string& line) {
  for (;;) {
    if (input.position >= input.length && !FillTextInput(input)) return kInputEnded;
    const char* start = input.buffer + input.position;
    const size_t available = input.length - input.position;
    const char* lf = static_cast<const char*>(std::memchr(start, kLineFeed, available));
    const size_t taken = lf != nullptr ? static_cast<size_t>(lf - start) : available;
    line.append(start, taken);
    input.position += taken;
    if (lf != nullptr) {
      ++input.position;
      return kLineEnded;
    }
  }
}

// A line of a graphics file, from its first character c (no line feed): it
// must be seen whole before its prefix can be told from text, so it is
// copied into out first and its text then moved to where it began.
int AppendGraphicsLine(TextInput& input, std::string& out, int c, size_t& lead,
                       const PlaceNotes& notes) {
  if (c == kInputEnded) return c;
  const size_t start = out.size();
  out.push_back(static_cast<char>(c));
  const int result = CopyWholeRestOfLine(input, out);
  char* const line = out.data() + start;
  const char* const end = out.data() + out.size();
  const char* text = SkipBlankBytes(GraphicsTextStart(line, end), end);
  lead = static_cast<size_t>(text - line);
  char* kept = line;
  for (; text < end; ++text) {
    if (*text != kFormFeed)
      *kept++ = *text;
    else
      NoteFormFeed(notes, static_cast<size_t>(kept - line));
  }
  out.resize(static_cast<size_t>(kept - out.data()));
  return result;
}

// One line, and with notes.places the form feeds left out of it; lead gets
// the bytes skipped in front of its text.
int AppendPlacedLine(TextInput& input, std::string& out, bool graphicsInput, size_t& lead,
                     PlaceNotes& notes) {
  int c = ReadTextChar(input);
  if (c == kLineFeed) {
    // An empty line must not become empty text, which means "no line".
    out.push_back('\n');
    return kLineEnded;
  }
  notes.textStart = out.size();
  if (graphicsInput) return AppendGraphicsLine(input, out, c, lead, notes);
  if (c == kSpace) {
    lead = 1;
    c = SkipBlanks(input, lead);
  }
  if (c == kLineFeed || c == kInputEnded) return c;
  if (c != kFormFeed)
    out.push_back(static_cast<char>(c));
  else
    NoteFormFeed(notes, 0);
  return CopyRestOfLine(input, out, notes);
}

// Keeps the notes of a pair of vectors that belong to the first `lines`
// lines; a note whose second half could not be kept goes too.
void KeepNotes(std::vector<size_t>& noteLines, std::vector<size_t>& values, size_t lines) {
  size_t kept = std::min(noteLines.size(), values.size());
  while (kept > 0 && noteLines[kept - 1] >= lines) --kept;
  noteLines.resize(kept);
  values.resize(kept);
}

}  // namespace

void KeepLinePlaces(LinePlaces& places, size_t lines) {
  if (places.leads.size() > lines) places.leads.resize(lines);
  KeepNotes(places.longLeadLines, places.longLeads, lines);
  KeepNotes(places.formFeedLines, places.formFeedBytes, lines);
}

TextPlace NextTextPlace(const LinePlaces& places, PlaceCursor& cursor) {
  const size_t line = cursor.line++;
  TextPlace place;
  if (line < places.leads.size()) {
    place.lead = places.leads[line];
    if (place.lead == kLongLead && cursor.longLead < places.longLeads.size() &&
        places.longLeadLines[cursor.longLead] == line)
      place.lead = static_cast<int64_t>(places.longLeads[cursor.longLead++]);
  }
  const size_t first = cursor.formFeed;
  while (cursor.formFeed < places.formFeedLines.size() &&
         places.formFeedLines[cursor.formFeed] == line)
    ++cursor.formFeed;
  place.formFeeds =
      std::span<const size_t>(places.formFeedBytes).subspan(first, cursor.formFeed - first);
  return place;
}

int64_t PhysicalColumn(const TextPlace& place, int64_t textColumn) {
  int64_t column = place.lead + textColumn;
  // A form feed left out before the byte stood in front of it.
  for (const size_t before : place.formFeeds) {
    if (static_cast<int64_t>(before) >= textColumn) break;
    ++column;
  }
  return column;
}

int64_t TextColumn(const TextPlace& place, int64_t physicalColumn) {
  int64_t column = physicalColumn - place.lead;
  // Form feed k stood after `before` bytes of the text and the k before it.
  int64_t formFeeds = 0;
  for (const size_t before : place.formFeeds) {
    if (static_cast<int64_t>(before) + formFeeds + 1 >= column) break;
    ++formFeeds;
  }
  return column - formFeeds;
}

TextPlace PlaceOfLine(const LinePlaces& places, size_t index) {
  TextPlace place;
  if (index >= places.leads.size()) return place;
  place.lead = places.leads[index];
  if (place.lead == kLongLead) {
    const auto at =
        std::lower_bound(places.longLeadLines.begin(), places.longLeadLines.end(), index);
    if (at != places.longLeadLines.end() && *at == index)
      place.lead = static_cast<int64_t>(places.longLeads[at - places.longLeadLines.begin()]);
  }
  const auto [from, to] =
      std::equal_range(places.formFeedLines.begin(), places.formFeedLines.end(), index);
  place.formFeeds = std::span<const size_t>(places.formFeedBytes)
                        .subspan(static_cast<size_t>(from - places.formFeedLines.begin()),
                                 static_cast<size_t>(to - from));
  return place;
}

int AppendSourceLine(TextInput& input, std::string& out, bool graphicsInput, LinePlaces* places) {
  size_t lead = 0;
  PlaceNotes notes{places, places != nullptr ? places->leads.size() : 0, 0};
  const int result = AppendPlacedLine(input, out, graphicsInput, lead, notes);
  if (places != nullptr) places->leads.push_back(NoteLead(*places, notes.line, lead));
  return result;
}

int AppendSourceLines(TextInput& input, std::string& text, std::vector<size_t>& ends, size_t bytes,
                      bool graphicsInput, LinePlaces* places) {
  size_t used = text.size();
  int result = kLineEnded;
  try {
    // The lines are written straight into the room the string already has.
    text.resize(text.capacity());
    while (used < bytes) {
      if (input.position >= input.length && !FillTextInput(input)) {
        ends.push_back(used);
        if (places != nullptr) places->leads.push_back(0);
        result = kInputEnded;
        break;
      }
      const size_t position = input.position;
      used = places != nullptr
                 ? TakeBlockLines<true>(input, text, used, bytes, ends, graphicsInput, places)
                 : TakeBlockLines<false>(input, text, used, bytes, ends, graphicsInput, nullptr);
      if (input.position != position) continue;
      // The next line goes on in the next block, or is long: it is read on
      // its own, the string growing as it needs.
      text.resize(used);
      result = AppendSourceLine(input, text, graphicsInput, places);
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
