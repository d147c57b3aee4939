#include "tests/pipeline_check.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "format/graphics_format.h"
#include "intake/read_phase.h"
#include "intake/source_reader.h"
#include "keywords/keyword_tables.h"
#include "platform/text_input.h"
#include "writers/expanded_file_testutil.h"
#include "writers/graphics_file_testutil.h"
#include "writers/stripped_file_testutil.h"

namespace {

// The markers a graphics line may carry, the longest first so that the
// double close is not taken for a close followed by text.
constexpr std::string_view kMarkers[] = {MarkerText(MarkerDoubleClose), MarkerText(MarkerOpen),
                                         MarkerText(MarkerClose), MarkerText(MarkerBranch)};
// A level: its bar and the blanks after it.
const std::string kLevel = kGraphicsBar + std::string(kGraphicsLevelWidth - 1, ' ');

// The text part of a line: an empty source line is stored as a lone line feed,
// and that line feed ends its line in both files.
std::string_view TextPart(std::string_view stored) {
  // The writers' line feed is already gone once a file is split into lines, so a stored lone line
  // feed has to compare as empty text.
  return stored == "\n" ? std::string_view() : stored;
}

// Splits at line feeds; a last piece without a line feed is kept as well.
std::vector<std::string_view> SplitLines(std::string_view text, bool& lastEnded) {
  // The pieces are views into text, which has to outlive them. "a\nb" gives two pieces and
  // lastEnded false, "a\n" gives one piece and true.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      lastEnded = false;
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Empty text comes here too: no lines, and nothing left unended.
  lastEnded = true;
  return lines;
}

// The 1-based line of text that holds its nonBlankIndex-th non-blank byte.
size_t LineOfNonBlank(std::string_view text, size_t nonBlankIndex) {
  size_t line = 1;
  size_t seen = 0;
  for (unsigned char c : text) {
    if (!IsBlank(c)) {
      if (seen == nonBlankIndex) return line;
      ++seen;
    }
    if (c == '\n') ++line;
  }
  return line;
}

// Where a graphics line's prefix is well formed: the line's number
// right-aligned and its colon, then bars, at most one marker, and at least one
// blank.
bool IsGraphicsPrefix(std::string_view prefix, size_t lineNumber) {
  char digits[24];
  const size_t count =
      static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, lineNumber).ptr - digits);
  const size_t pad = kGraphicsNumberWidth > count ? kGraphicsNumberWidth - count : 0;
  if (prefix.size() < pad + count + 1 ||
      prefix.substr(0, pad).find_first_not_of(' ') != std::string_view::npos ||
      prefix.substr(pad, count) != std::string_view(digits, count) ||
      prefix[pad + count] != kGraphicsNumberEnd)
    return false;
  prefix.remove_prefix(pad + count + 1);
  while (prefix.starts_with(kLevel)) prefix.remove_prefix(kLevel.size());
  for (std::string_view marker : kMarkers) {
    if (prefix.substr(0, marker.size()) == marker) {
      prefix.remove_prefix(marker.size());
      break;
    }
  }
  if (prefix.empty()) return false;
  return prefix.find_first_not_of(' ') == std::string_view::npos;
}

// ExpectedReadBack without the copy: the part of the stored text that reads
// back.
std::string_view ReadBackPart(std::string_view storedText) {
  if (storedText == "\n") return {};
  // The graphics writer's bar and markers, in code page 437 and in UTF-8.
  std::string_view rest = storedText;
  for (;;) {
    if (rest.starts_with(' ')) {
      rest.remove_prefix(1);
      continue;
    }
    const auto drawing = std::find_if(std::begin(kGraphicsDrawings), std::end(kGraphicsDrawings),
                                      [rest](std::string_view d) { return rest.starts_with(d); });
    if (drawing == std::end(kGraphicsDrawings)) break;
    rest.remove_prefix(drawing->size());
  }
  return rest;
}

// Whether the texts hold the same bytes in the same order, blanks aside.
bool SameNonBlank(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && IsBlank(static_cast<unsigned char>(a[i]))) ++i;
    while (j < b.size() && IsBlank(static_cast<unsigned char>(b[j]))) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i] != b[j]) return false;
    ++i;
    ++j;
  }
}

bool HasNonBlank(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return !IsBlank(static_cast<unsigned char>(c)); });
}

std::string LineMessage(const char* file, size_t index, std::string_view line,
                        std::string_view stored) {
  return std::string(file) + " line " + std::to_string(index + 1) + " is \"" + Printable(line) +
         "\" for the stored text \"" + Printable(stored) + "\"";
}

}  // namespace

// Copying is deleted in the class, so two runs cannot release the same store.
PipelineRun::~PipelineRun() { ReleaseLineStore(store); }

void RunPipeline(std::string_view source, bool graphicsInput, PipelineRun& run) {
  // The store is emptied with the same spare list that the read phase gets below, which lets text
  // blocks go from one run to the next.
  EmptyLineStore(run.store, run.spareTexts);
  // The source must not be a view of this run's own files: they are cleared here, before the
  // source is read.
  run.graphics.clear();
  run.expanded.clear();
  run.stripped.clear();
  TextInput input;
  OpenMemoryInput(input, source);
  input.blockSize = run.blockSize;
  CreateLineStore(run.store);
  ReadPhaseOptions options;
  options.processors = run.processors;
  options.spareTexts = &run.spareTexts;
  RunReadPhase(input, graphicsInput, run.store, options);
  CloseTextInput(input);
  AppendGraphicsText(run.graphics, run.store);
  AppendExpandedText(run.expanded, run.store);
  AppendStrippedText(run.stripped, run.store);
}

bool IsBlank(unsigned char c) {
  // Bytes of 128 or more, such as \xA0, and the zero byte count as text, so losing one of them is
  // reported.
  return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n';
}

std::string NonBlankBytes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (unsigned char c : text)
    if (!IsBlank(c)) kept.push_back(static_cast<char>(c));
  return kept;
}

std::string_view CutAtCtrlZ(std::string_view source) {
  // The result is a view into the source. A Ctrl-Z as the first byte leaves nothing, and later
  // ones fall away with the tail.
  size_t end = source.find('\x1A');
  return end == std::string_view::npos ? source : source.substr(0, end);
}

std::string ExpectedReadBack(std::string_view storedText) {
  return std::string(ReadBackPart(storedText));
}

std::string CompareNonBlank(std::string_view expectedText, std::string_view actualText,
                            const std::string& what) {
  if (SameNonBlank(expectedText, actualText)) return "";
  std::string expected = NonBlankBytes(expectedText);
  std::string actual = NonBlankBytes(actualText);
  if (expected == actual) return "";
  size_t k = 0;
  while (k < expected.size() && k < actual.size() && expected[k] == actual[k]) ++k;
  size_t from = k >= 20 ? k - 20 : 0;
  return what + ": non-blank bytes differ at byte " + std::to_string(k) + " of " +
         std::to_string(expected.size()) + " expected (" + std::to_string(actual.size()) +
         " found), near line " + std::to_string(LineOfNonBlank(expectedText, k)) + "; expected \"" +
         Printable(std::string_view(expected).substr(from, 60)) + "\", found \"" +
         Printable(std::string_view(actual).substr(from, 60)) + "\"";
}

std::string CheckFileShapes(const PipelineRun& run) {
  size_t count = StoredLineCount(run.store);
  bool graphicsEnded = true;
  bool expandedEnded = true;
  std::vector<std::string_view> graphics = SplitLines(run.graphics, graphicsEnded);
  std::vector<std::string_view> expanded = SplitLines(run.expanded, expandedEnded);
  if (!graphicsEnded) return "graphics file does not end with a line feed";
  if (!expandedEnded) return "expanded file does not end with a line feed";
  // Both counts must match before the loop, which indexes the two lists by stored line.
  if (graphics.size() != count)
    return "graphics file has " + std::to_string(graphics.size()) + " lines for " +
           std::to_string(count) + " stored lines";
  if (expanded.size() != count)
    return "expanded file has " + std::to_string(expanded.size()) + " lines for " +
           std::to_string(count) + " stored lines";
  for (size_t i = 0; i < count; ++i) {
    std::string_view stored = StoredLine(run.store, i);
    // The layout passes take the kept code for the keyword the text leads with.
    if (StoredLeadCode(run.store, i) != MatchLeadKeyword(LeadKeywordTable, stored))
      return "stored line " + std::to_string(i + 1) + " \"" + Printable(stored) +
             "\" keeps the lead keyword code " + std::to_string(StoredLeadCode(run.store, i));
    std::string_view text = TextPart(stored);
    // The text is matched from the line's end and whatever precedes it must be a prefix. Comparing
    // the sizes first keeps the subtraction from wrapping.
    std::string_view line = graphics[i];
    if (line.size() < text.size() || line.substr(line.size() - text.size()) != text ||
        !IsGraphicsPrefix(line.substr(0, line.size() - text.size()), i + 1))
      return LineMessage("graphics", i, line, stored);
    line = expanded[i];
    // The first line's byte order mark stands ahead of its indent.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // The mark is taken off both views, because the blanks between mark and text would otherwise
    // break the match at the line's end.
    if (i == 0 && text.starts_with(kMark) && line.starts_with(kMark)) {
      text.remove_prefix(kMark.size());
      line.remove_prefix(kMark.size());
    }
    if (line.size() <= text.size() || line.substr(line.size() - text.size()) != text ||
        line.substr(0, line.size() - text.size()).find_first_not_of(' ') != std::string_view::npos)
      return LineMessage("expanded", i, line, stored);
  }
  return "";
}

std::string CheckReadBack(const PipelineRun& run, std::string& readBack) {
  TextInput input;
  OpenMemoryInput(input, run.graphics);
  input.blockSize = run.blockSize;
  std::string line;
  std::string failure;
  size_t count = StoredLineCount(run.store);
  for (size_t i = 0; i < count && failure.empty(); ++i) {
    int result = ReadSourceLine(input, line, true);
    readBack += line;
    readBack += '\n';
    std::string_view stored = StoredLine(run.store, i);
    if (line != ReadBackPart(stored))
      failure = "read-back of graphics line " + std::to_string(i + 1) + " gives \"" +
                Printable(line) + "\" for the stored text \"" + Printable(stored) + "\"";
    else if (result != kLineEnded)
      failure =
          "read-back of graphics line " + std::to_string(i + 1) + " ends without its line feed";
  }
  if (failure.empty()) {
    int result = ReadSourceLine(input, line, true);
    if (result != kInputEnded || !line.empty())
      failure = "read-back finds more than the " + std::to_string(count) + " graphics lines: \"" +
                Printable(line) + "\"";
  }
  CloseTextInput(input);
  return failure;
}

std::vector<std::string> CheckWholePipeline(std::string_view source) {
  PipelineRun first, second;
  return CheckWholePipeline(source, first, second);
}

std::vector<std::string> CheckWholePipeline(std::string_view source, PipelineRun& first,
                                            PipelineRun& second) {
  std::vector<std::string> failures;
  auto note = [&failures](std::string failure) {
    if (!failure.empty()) failures.push_back(std::move(failure));
  };
  RunPipeline(source, false, first);
  std::string_view read = CutAtCtrlZ(source);
  note(CompareNonBlank(read, first.stripped, "stripped file"));
  note(CompareNonBlank(read, first.expanded, "expanded file"));
  note(CheckFileShapes(first));
  if (!failures.empty()) return failures;
  // With the shapes right, the text parts of the graphics lines are exactly
  // the stored texts.
  std::string texts;
  texts.reserve(first.stripped.size());
  for (size_t i = 0; i < StoredLineCount(first.store); ++i) {
    texts += TextPart(StoredLine(first.store, i));
    texts += '\n';
  }
  note(CompareNonBlank(read, texts, "graphics text parts"));
  if (!failures.empty()) return failures;
  std::string readBack;
  note(CheckReadBack(first, readBack));
  if (!failures.empty()) return failures;

  // The reader cannot tell the writer's drawing at the start of a text from
  // the graphics in front of it, also when blanks come first.
  // What the read-back leaves out of a text is its front; the text keeps
  // its non-blank bytes when nothing but blanks is left out.
  bool leadingDrawing = false;
  for (size_t i = 0; i < StoredLineCount(first.store) && !leadingDrawing; ++i) {
    std::string_view text = StoredLine(first.store, i);
    leadingDrawing = HasNonBlank(text.substr(0, text.size() - ReadBackPart(text).size()));
  }
  RunPipeline(first.graphics, true, second);
  note(CompareNonBlank(readBack, second.stripped, "second run's stripped file"));
  if (!leadingDrawing)
    note(CompareNonBlank(first.stripped, second.stripped,
                         "second run's stripped file against the first"));
  return failures;
}

std::string Printable(std::string_view bytes, size_t limit) {
  std::string out;
  // The limit counts bytes of the input, not of the result, where an escaped byte takes four
  // characters.
  bool cut = bytes.size() > limit;
  if (cut) bytes = bytes.substr(0, limit);
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so that a \x in a message always stands for an escaped byte.
    if (c < 32 || c >= 127 || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (cut) out += "...";
  return out;
}
