/*
 * Turns a composed page into a string, takes such a string apart, and works out the text a line
 * should show, so that the two can be compared. ParsePage is no general HTML parser: it looks for
 * the writer's tags by their exact spelling, line feeds inside them included, so a change of
 * spelling there has to be followed here. It walks the code list once, collecting lines and
 * keeping a stack of open folds. ShownText gives plain characters, not entities, to match the
 * decoded text of a parsed line.
 */
#include "writers/html_page_testutil.h"

#include "platform/code_page_437.h"

namespace {

// Each byte after the first carries six bits under the mark 0x80. U+0398 takes the second branch:
// 0x398 >> 6 is 0x0E, giving 0xCE, and its low six bits 0x18 give 0x98.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const size_t end = text.find(';', i);
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "#9")
      out += '\t';
    else
      out += "&?" + std::string(name) + ";";  // shows in a comparison
    // The loop's own step then passes the ';'. What was decoded is not read again, so "&amp;lt;"
    // gives the text "&lt;" and not '<'.
    i = end;
  }
  return out;
}

// Attributes of a tag's inside (after its name), values decoded.
std::map<std::string, std::string> Attributes(std::string_view inside) {
  // Takes quoted and bare values alike: data-s=12 id="L1" gives "12" and "L1". A name without '='
  // gets an empty value, and a repeated name keeps its last one.
  std::map<std::string, std::string> attributes;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
  while (i < inside.size()) {
    while (i < inside.size() && blank(inside[i])) ++i;
    const size_t nameStart = i;
    while (i < inside.size() && !blank(inside[i]) && inside[i] != '=') ++i;
    const std::string name(inside.substr(nameStart, i - nameStart));
    // Blanks after the last attribute end here; without this they would add an attribute with an
    // empty name.
    if (name.empty()) break;
    std::string value;
    if (i < inside.size() && inside[i] == '=') {
      ++i;
      if (i < inside.size() && inside[i] == '"') {
        const size_t end = inside.find('"', i + 1);
        value = Decoded(inside.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        const size_t start = i;
        while (i < inside.size() && !blank(inside[i])) ++i;
        value = Decoded(inside.substr(start, i - start));
      }
    }
    attributes[name] = value;
  }
  return attributes;
}

// The end of the tag that begins at `at` (the '>'); quoted values may hold
// '>'.
size_t TagEnd(std::string_view page, size_t at) {
  bool quoted = false;
  for (size_t i = at; i < page.size(); ++i) {
    if (page[i] == '"') quoted = !quoted;
    if (page[i] == '>' && !quoted) return i;
  }
  return std::string_view::npos;
}

// Gives an empty string when the opening text is missing, the same as for an element with nothing
// in it.
std::string Between(std::string_view page, std::string_view open, std::string_view close) {
  const size_t start = page.find(open);
  if (start == std::string_view::npos) return "";
  const size_t end = page.find(close, start + open.size());
  return std::string(page.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

std::string HtmlPageText(const HtmlPageSource& source, HtmlPageFacts* facts) {
  std::string page;
  // Captures nothing and reaches the string through its context pointer. Clearing the chunk leaves
  // it empty for what is composed next.
  const auto take = [](void* context, std::string& chunk) {
    static_cast<std::string*>(context)->append(chunk);
    chunk.clear();
  };
  const HtmlPageFacts found = ComposeHtmlPage(source, {take, &page});
  if (facts != nullptr) *facts = found;
  return page;
}

ParsedPage ParsePage(std::string_view written) {
  // A page written on Windows ends its lines with CR LF; a browser reads them
  // as line feeds, and so does this.
  std::string normalized;
  normalized.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i)
    if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n'))
      normalized.push_back(written[i]);
  const std::string_view page = normalized;
  ParsedPage parsed;
  parsed.style = Between(page, "<style>", "</style>");
  parsed.script = Between(page, "<script>", "</script>");
  const std::string policyTag = "<meta http-equiv=Content-Security-Policy content=\"";
  parsed.policy = Between(page, policyTag, "\"");
  const size_t mainTag = page.find("<ol id=code");
  const size_t mainEnd = page.rfind("</div></ol>\n<script>");
  // A text without the code list still returns its style, script and policy, with `whole` false
  // and no lines.
  if (mainTag == std::string_view::npos || mainEnd == std::string_view::npos) return parsed;
  // Tested on the normalized text, so the final line feed matches for either kind of line ending.
  parsed.whole = page.starts_with("<!DOCTYPE html>") && page.ends_with("</html>\n");
  size_t i = TagEnd(page, mainTag) + 1;
  std::vector<size_t> open;  // folds open, by their index in parsed.folds
  while (i < mainEnd) {
    if (page.compare(i, 6, "<div\n>") == 0 || page.compare(i, 6, "</div>") == 0) {
      i += 6;  // a group of lines
    } else if (page.compare(i, 5, "<ol\n>") == 0) {
      // The line pushed last is the one with the control. It was stored before its fold opened, so
      // it is not among the fold's own lines.
      parsed.folds.push_back({parsed.lines.size() - 1, {}});
      open.push_back(parsed.folds.size() - 1);
      i += 5;
    } else if (page.compare(i, 5, "</ol>") == 0) {
      if (!open.empty()) open.pop_back();
      i += 5;
    } else if (page.compare(i, 4, "<li\n") == 0) {
      const size_t end = TagEnd(page, i);
      PageLine line;
      line.attributes = Attributes(page.substr(i + 4, end - i - 4));
      size_t next = end + 1;
      // A line has no closing tag to look for: its markup runs up to the next line, fold or group
      // tag, or the end of the list.
      while (next < mainEnd && page.compare(next, 4, "<li\n") != 0 &&
             page.compare(next, 5, "<ol\n>") != 0 && page.compare(next, 5, "</ol>") != 0 &&
             page.compare(next, 6, "<div\n>") != 0 && page.compare(next, 6, "</div>") != 0)
        ++next;
      line.markup = std::string(page.substr(end + 1, next - end - 1));
      // The text: tags gone, entities decoded, underlines noted.
      std::string raw;
      for (size_t k = 0; k < line.markup.size(); ++k) {
        if (line.markup[k] != '<') {
          raw.push_back(line.markup[k]);
          continue;
        }
        const size_t close = TagEnd(line.markup, k);
        const std::string_view tag = std::string_view(line.markup).substr(k, close - k + 1);
        if (tag == "<b tabindex=0>") line.control = true;
        // Counts decoded bytes, so that the offset fits `text`: after "a &lt; " it is 4, not 7.
        if (tag == "<u>") line.underlined.push_back(Decoded(raw).size());
        // The 7 taken off are "<span " and the closing '>'.
        if (tag.starts_with("<span "))
          line.message = Attributes(tag.substr(6, tag.size() - 7))["data-m"];
        k = close;
      }
      // Decoded after the tags are gone, or the '<' from an "&lt;" would be taken for a tag.
      line.text = Decoded(raw);
      // The index this line is about to get goes to each open fold, so an outer fold also holds
      // the lines of those nested in it.
      for (const size_t fold : open) parsed.folds[fold].lines.push_back(parsed.lines.size());
      parsed.lines.push_back(std::move(line));
      i = next;
    } else {
      ++i;  // nothing else stands there; a stray byte shows as a missing line
    }
  }
  return parsed;
}

std::string ShownText(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    const uint8_t lead = static_cast<uint8_t>(line[i]);
    // Size 0 marks a continuation byte (0x80 to 0xBF) standing where a character should begin; it
    // counts as malformed.
    size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    char32_t point = size == 1   ? lead
                     : size == 2 ? (lead & 0x1F)
                     : size == 3 ? (lead & 0x0F)
                                 : (lead & 0x07);
    bool wellFormed = size > 0 && i + size <= line.size();
    for (size_t k = 1; wellFormed && k < size; ++k) {
      const uint8_t next = static_cast<uint8_t>(line[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    // Not the shortest form, a surrogate, or beyond the last code point.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes C0 AF give point 0x2F, below the 0x80 that two bytes need; ED A0 80 gives 0xD800,
    // a surrogate.
    if (wellFormed && size > 1)
      wellFormed =
          point >= kLeast[size] && !(point >= 0xD800 && point <= 0xDFFF) && point <= 0x10FFFF;
    if (!wellFormed) {
      // Just the lead byte is used up, and the next is judged afresh: C0 AF comes out as two
      // characters, one for each byte.
      AppendUtf8(out, Cp437ToUnicode(lead));
      ++i;
    } else if (size == 1 && (lead < 0x20 || lead == 0x7F) && lead != '\t') {
      AppendUtf8(out, lead == 0 ? U'\u2400' : Cp437ToUnicode(lead));
      ++i;
    } else {
      out.append(line.substr(i, size));
      i += size;
    }
  }
  return out;
}
