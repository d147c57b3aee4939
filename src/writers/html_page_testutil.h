// For tests and the benchmark: a page in memory, the page taken apart again
// (its lines, their attributes and text, its folds), and the text item by
// item that a page must show for a line of the UTF-8 graphics file, worked
// out apart from the page's own writer.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "writers/html_page.h"

// The whole page in a string.
std::string HtmlPageText(const HtmlPageSource& source, HtmlPageFacts* facts = nullptr);

struct PageLine {
  std::map<std::string, std::string> attributes;  // of its <li>, entities decoded
  std::string text;                // its text as a browser shows it: tags gone, entities decoded
  std::string markup;              // what stands between its <p ...> and the next line or fold
  bool control = false;            // its drawing is a fold control
  std::vector<size_t> underlined;  // the bytes of `text` underlined
  std::string message;             // the findings' words shown beside it
};

struct PageFold {
  size_t opener;              // the line (from 0) with the control
  std::vector<size_t> lines;  // the lines the fold holds, in order
};

struct ParsedPage {
  bool whole = false;  // the page was what the writer writes around its lines
  std::string style;   // the text of its <style> and <script>
  std::string script;
  std::string policy;  // its Content-Security-Policy
  std::vector<PageLine> lines;
  std::vector<PageFold> folds;  // in the order they open
};

ParsedPage ParsePage(std::string_view page);

// What the page shows of a line of the UTF-8 graphics file: each well-formed
// UTF-8 character as it is, every other byte and every control byte but the
// tab as its code page 437 character, NUL as U+2400; in UTF-8.
std::string ShownText(std::string_view utf8GraphicsLine);
