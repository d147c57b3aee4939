// The page of a conversion: one self-contained HTML file that shows every line
// of the graphics file (its text as the UTF-8 graphics file's line), each
// level's bar in a colour of its own, the source line each stored line came
// from, folding controls that follow the bars, and the findings marked on
// their lines. And the index page of a tree of them. No source byte becomes
// markup: the text is escaped, and the page's policy lets only its own script
// and style sheet run, by their hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "intake/balance_check.h"
#include "intake/line_origins.h"
#include "intake/line_store.h"

struct HtmlPageSource {
  const LineStore* store = nullptr;
  const LineOrigins* origins = nullptr;                   // each stored line's source line
  std::string_view sourceName;                            // what the page is the picture of
  const std::vector<BalanceFinding>* findings = nullptr;  // none when null
  int64_t readingStackFull = 0;  // the read phase's "private stack full" messages
};

// What the page found out on the way, for an index.
struct HtmlPageFacts {
  size_t storedLines = 0;
  int64_t deepestLevel = 0;  // the most levels a line is drawn inside, 0 for none
  // "private stack full" as the program counts it for the source: the read
  // phase's, and the two layout passes' (the graphics and the expanded file's
  // are the same pass, which is the page's too).
  int64_t stackFull = 0;
};

// Where the page goes, a chunk at a time, in order: the sink may keep the
// string's bytes and hand back another string to fill.
struct PageSink {
  void (*take)(void* context, std::string& chunk) = nullptr;
  void* context = nullptr;
};

// Composes the page in chunks of about a megabyte.
HtmlPageFacts ComposeHtmlPage(const HtmlPageSource& source, PageSink sink);

struct TextOutput;

// The page to an open output (a file, or any stream the output layer
// writes), in large chunks; nothing more is composed once a write failed.
HtmlPageFacts WriteHtmlPage(TextOutput& output, const HtmlPageSource& source);

// A row of the index of a tree's pages.
struct PageIndexRow {
  std::string path;     // the source as found
  std::string link;     // its page, relative to the index
  std::string failure;  // the message of a source not converted; empty when converted
  size_t storedLines = 0;
  int64_t deepestLevel = 0;
  size_t findings = 0;
  int64_t stackFull = 0;
};

// The whole index page: a table of the rows in their order, sortable.
std::string IndexPageText(std::string_view title, const std::vector<PageIndexRow>& rows);

// The page's fixed part, the same in every page and in the index: its one
// style sheet and its one script, and the policy that allows them alone.
std::string_view PageStyle();
std::string_view PageScript();
std::string_view PagePolicy();

// The bars' colours, level after level and again, in the light and the dark
// scheme, each at least 3:1 against its scheme's background; and those
// backgrounds. Colours as 0xRRGGBB.
inline constexpr uint32_t kLightBackground = 0xFFFFFF;
inline constexpr uint32_t kDarkBackground = 0x1B1B1B;
inline constexpr uint32_t kLightBarColours[] = {0x0072B2, 0xC25400, 0x00785A,
                                                0xB0508A, 0x8A6500, 0x4D4D4D};
inline constexpr uint32_t kDarkBarColours[] = {0xE69F00, 0x56B4E9, 0x00A67A,
                                               0xF0E442, 0xE8743B, 0xCC79A7};

// Text shown in the page: valid UTF-8 as it is, any other byte and every
// control byte but the tab as its code page 437 character (NUL as U+2400),
// with & and < (and in an attribute " and > too) escaped, and characters that
// would act on the text around them (direction controls, line separators,
// other invisible format characters) wrapped so that they show as a label.
void AppendPageText(std::string& out, std::string_view bytes, bool inAttribute = false);
