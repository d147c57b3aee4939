/*
 * Composes a listing as one HTML page, handed to a sink in chunks, and builds the index table that
 * links such pages. A page takes two layout passes over the stored lines: the first gives the
 * totals the header prints ahead of the listing, the second drives the listing, running one line
 * ahead of the line being written. Findings become sorted marks that a cursor walks in step with
 * the lines, while a stack of open folds decides where nested lists begin and end. Both kinds of
 * page share one style sheet, script and policy, built on first use, the policy holding the hashes
 * of the other two. Text from the caller passes through one escaping routine on its way into the
 * markup.
 */
#include "writers/html_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "format/graphics_format.h"
#include "platform/code_page_437.h"
#include "platform/text_output.h"
#include "writers/laid_out_file.h"
#include "writers/layout.h"
#include "writers/sha256.h"

namespace {

// The page's script, the same in every page and in the index. It folds the
// blocks (a control on each opening line whose bar runs on; a folded block
// leaves a mark saying how many lines it hides), follows #L<n> (graphics line
// n) and #S<n> (the line holding source line n's first byte), and sorts the
// index's columns. It adds no style attribute and takes nothing from the
// page's text as code.
constexpr std::string_view kPageScript = R"JS(
"use strict";
(function () {
  var d = document, code = d.getElementById("code"), lit = null, all = null;
  d.documentElement.classList.add("js");
  // A line is a list item; a fold is a list of the lines it holds, inside
  // the line with its control.
  function lines() { return all || (all = code.querySelectorAll("li")); }
  function control(list) { return list.parentElement.querySelector("b[tabindex]"); }
  function foldOf(b) { return b.parentElement.querySelector(":scope > ol"); }
  function fold(list, folded) {
    if (folded) {
      list.setAttribute("data-n", list.getElementsByTagName("li").length);
      list.classList.add("x");
    } else {
      list.classList.remove("x");
    }
    var b = control(list);
    if (b) b.setAttribute("aria-expanded", folded ? "false" : "true");
  }
  function toggle(b) {
    var list = foldOf(b);
    if (list) fold(list, !list.classList.contains("x"));
  }
  function openTo(line) {
    for (var e = line.parentElement; e && e !== code; e = e.parentElement)
      if (e.classList.contains("x")) fold(e, false);
  }
  function show(n) {
    var list = lines();
    if (n < 0) n = 0;
    if (n >= list.length) return;
    var p = list[n];
    openTo(p);
    if (lit) lit.classList.remove("h");
    lit = p;
    p.classList.add("h");
    p.scrollIntoView({block: "center"});
  }
  // The line holding source line n's first byte: the first line that begins
  // with it, or the line before when that one begins inside it; a source
  // line that no line begins with was joined into the line before, or has
  // nothing to show: the nearest line before it.
  function sourceLine(n) {
    var list = lines(), lo = 0, hi = list.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (+list[mid].getAttribute("data-s") < n) lo = mid + 1; else hi = mid;
    }
    if (lo < list.length && +list[lo].getAttribute("data-s") === n)
      return list[lo].classList.contains("m") ? lo - 1 : lo;
    return lo - 1;
  }
  function go() {
    var m = /^#([LS])([0-9]+)$/.exec(location.hash);
    if (!m || !code) return;
    var n = +m[2];
    show(m[1] === "L" ? n - 1 : sourceLine(n));
  }
  function levelOf(list, width) {
    var b = control(list);
    return b ? b.textContent.indexOf("\u250C") / width : -1;
  }
  function tools() {
    var nav = d.getElementById("tools"), width = +code.getAttribute("data-w");
    var label = d.createElement("label"), depth = d.createElement("input");
    var foldButton = d.createElement("button"), openButton = d.createElement("button");
    label.textContent = "Fold below level ";
    depth.type = "number";
    depth.min = "0";
    depth.value = "1";
    depth.id = "depth";
    label.appendChild(depth);
    foldButton.textContent = "Fold";
    openButton.textContent = "Unfold all";
    foldButton.addEventListener("click", function () {
      var at = +depth.value, folds = code.getElementsByTagName("ol");
      for (var i = folds.length - 1; i >= 0; --i)
        if (levelOf(folds[i], width) >= at && !folds[i].classList.contains("x")) fold(folds[i], true);
    });
    openButton.addEventListener("click", function () {
      var folded = code.querySelectorAll("ol.x");
      for (var i = 0; i < folded.length; ++i) fold(folded[i], false);
    });
    nav.appendChild(label);
    nav.appendChild(foldButton);
    nav.appendChild(openButton);
  }
  if (code) {
    code.addEventListener("click", function (e) {
      var b = e.target.closest("b[tabindex]");
      if (b) toggle(b);
      else if (e.target.tagName === "OL" && e.target.classList.contains("x")) fold(e.target, false);
    });
    code.addEventListener("keydown", function (e) {
      var b = e.target.closest && e.target.closest("b[tabindex]");
      if (b && (e.key === "Enter" || e.key === " ")) {
        e.preventDefault();
        toggle(b);
      }
    });
    code.addEventListener("focusin", function (e) {
      var b = e.target.closest && e.target.closest("b[tabindex]");
      if (b && !b.hasAttribute("role")) {
        var list = foldOf(b);
        b.setAttribute("role", "button");
        b.setAttribute("aria-label", "fold the block");
        b.setAttribute("aria-expanded", list && list.classList.contains("x") ? "false" : "true");
      }
    });
    addEventListener("hashchange", go);
    tools();
    go();
  }
  var table = d.getElementById("index");
  if (table) {
    var heads = table.tHead.rows[0].cells, body = table.tBodies[0];
    Array.prototype.forEach.call(heads, function (th, column) {
      var button = d.createElement("button");
      button.textContent = th.textContent;
      th.textContent = "";
      th.appendChild(button);
      button.addEventListener("click", function () {
        var down = th.getAttribute("aria-sort") === "ascending";
        Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", down ? "descending" : "ascending");
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = a.cells[column], y = b.cells[column], order;
          if (column === 0) {
            order = x.textContent < y.textContent ? -1 : x.textContent > y.textContent ? 1 : 0;
          } else {
            order = (x ? +(x.getAttribute("data-v") || -1) : -1) -
                    (y ? +(y.getAttribute("data-v") || -1) : -1);
          }
          return (down ? -order : order) || (+a.getAttribute("data-i") - +b.getAttribute("data-i"));
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  }
})();
)JS";

// The style sheet. @BARS@ stands for the bars' colour gradient, and @LEVEL@
// for the width of a level in characters, both filled in from the format.
constexpr std::string_view kPageStyle = R"CSS(
:root { color-scheme: light dark; --bg: #@LIGHTBG@; --fg: #1a1a1a; --dim: #666666;
  --mark: #fff1a8; --lit: #d7e8ff; --warn: #b00020; @LIGHT@ }
@media (prefers-color-scheme: dark) {
  :root { --bg: #@DARKBG@; --fg: #e4e4e4; --dim: #9e9e9e; --mark: #4d4100; --lit: #213d63;
    --warn: #ff8f80; @DARK@ }
}
html { background: var(--bg); color: var(--fg); }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; }
header, nav, .listing { padding: 0 12px; max-width: 64em; }
h1 { font-size: 1.25em; margin: 0.6em 0 0.2em; overflow-wrap: anywhere; }
header p { margin: 0.2em 0; }
#findings { margin: 0.3em 0; padding-left: 1.6em; }
#findings a, .listing a { color: inherit; }
nav { margin: 0.4em 0; display: flex; flex-wrap: wrap; gap: 0.5em; align-items: center; }
nav input { width: 4em; }
#code, #code ol { list-style: none; margin: 0; padding: 0; }
#code div { content-visibility: auto; contain-intrinsic-size: auto none auto 3400px;
  width: max-content; min-width: 100%; }
#code { font: 13px/1.3 "DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace;
  overflow-x: auto; padding: 0.4em 0 3em; tab-size: 8; }
#code li { white-space: pre; }
#code li::before { content: attr(data-s); display: inline-block; width: 7ch; margin-right: 1ch;
  text-align: right; color: var(--dim); user-select: none; }
#code li.m::before { opacity: 0.5; }
#code b { font-weight: normal; background: repeating-linear-gradient(90deg, @BARS@);
  -webkit-background-clip: text; background-clip: text; color: transparent; }
#code b[tabindex] { cursor: pointer; }
#code b[tabindex]:focus-visible { outline: 2px solid var(--fg); outline-offset: 1px; }
#code ol.x > * { display: none; }
#code ol.x::before { content: "\22EF  " attr(data-n) " lines hidden"; display: block;
  padding-left: 8ch; color: var(--dim); cursor: pointer; white-space: pre; }
#code li.w { background: var(--mark); }
#code span[data-m]::after { content: "   \2190 " attr(data-m); color: var(--warn);
  font-family: system-ui, sans-serif; }
#code li.h { background: var(--lit); }
#code li.w > ol, #code li.h > ol { background: var(--bg); }
#code u { text-decoration: underline wavy var(--warn); text-decoration-skip-ink: none; }
#code i { font-style: normal; unicode-bidi: isolate; }
#code i::before { content: "\2039" attr(title) "\203A"; color: var(--warn); font-size: 0.8em; }
#index { border-collapse: collapse; margin: 0.6em 0 2em; font-variant-numeric: tabular-nums; }
#index th, #index td { padding: 0.15em 0.7em; text-align: right; border-bottom: 1px solid var(--dim); }
#index th:first-child, #index td:first-child { text-align: left; overflow-wrap: anywhere; }
#index th button { font: inherit; font-weight: bold; background: none; border: 0; color: inherit;
  cursor: pointer; padding: 0; width: 100%; text-align: inherit; }
#index th[aria-sort=ascending] button::after { content: " \25B2"; }
#index th[aria-sort=descending] button::after { content: " \25BC"; }
#index tr.f td { color: var(--warn); text-align: left; }
@media print {
  body { font-size: 10pt; }
  nav { display: none; }
  #code { overflow: visible; font-size: 8pt; padding: 0; }
  #code li { white-space: pre-wrap; break-inside: avoid; }
  #code div { content-visibility: visible; }
  #code ol.x > * { display: block; }
  #code ol.x::before { display: none; }
  #code b { background: none; color: inherit; }
  #code li.h { background: none; }
}
)CSS";

// A threshold, not a limit: the chunk's size is tested after a whole line is written, so a chunk
// can exceed this by that line's markup.
constexpr size_t kChunkSize = size_t{1} << 20;
// Lines in a group the browser may leave unlaid while out of view.
constexpr size_t kGroupLines = 200;

// The largest 64-bit value has 20 digits, so the buffer has room for any value and the
// conversion's error code need not be looked at.
void AppendNumber(std::string& out, uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Six digits, highest first, with leading zeros kept, as a style sheet colour needs them: 0x0072B2
// gives 0072b2.
std::string Hex(uint32_t colour) {
  std::string hex;
  for (int shift = 20; shift >= 0; shift -= 4)
    hex.push_back("0123456789abcdef"[(colour >> shift) & 15]);
  return hex;
}

// The search goes on after the inserted text, so a replacement that itself held the placeholder
// would not be expanded again. The closing @ is part of the name, which keeps @LIGHT@ from
// matching inside @LIGHTBG@.
void Replace(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The texts that do not depend on the source. The policy is made from the two others, so changing
// either after it is built would make the browser refuse it.
struct FixedPart {
  std::string style;
  std::string script;
  std::string policy;
};

// Built once, by the first caller, and kept until the program ends; the views that PageStyle,
// PageScript and PagePolicy return point into it.
const FixedPart& Fixed() {
  static const FixedPart fixed = [] {
    FixedPart part;
    part.style = std::string(kPageStyle);
    std::string light, dark, bars;
    constexpr size_t kColours = std::size(kLightBarColours);
    // The gradient names its colours by index and both schemes define those names, so the two
    // palettes must be equally long.
    static_assert(kColours == std::size(kDarkBarColours));
    const std::string width = std::to_string(kGraphicsLevelWidth);
    for (size_t i = 0; i < kColours; ++i) {
      const std::string name = "--c" + std::to_string(i);
      light += name + ": #" + Hex(kLightBarColours[i]) + "; ";
      dark += name + ": #" + Hex(kDarkBarColours[i]) + "; ";
      if (i > 0) bars += ", ";
      // Each colour covers one level's width with hard edges: with a width of w, colour 0 runs
      // from 0 to w and colour 1 from w to 2w. The gradient repeats after the last colour, so with
      // six colours level 6 has the colour of level 0 again.
      bars += "var(" + name + ") " + std::to_string(i * kGraphicsLevelWidth) + "ch " +
              std::to_string((i + 1) * kGraphicsLevelWidth) + "ch";
    }
    // Drops the blank after the last definition.
    light.pop_back();
    dark.pop_back();
    Replace(part.style, "@LIGHT@", light);
    Replace(part.style, "@DARK@", dark);
    Replace(part.style, "@BARS@", bars);
    Replace(part.style, "@LIGHTBG@", Hex(kLightBackground));
    Replace(part.style, "@DARKBG@", Hex(kDarkBackground));
    part.script = std::string(kPageScript);
    // The hashes are taken last, over the final texts with the placeholders filled in, since a
    // browser hashes exactly what stands between the tags. The policy holds single quotes but no
    // double ones, because AppendHead puts it inside a double-quoted attribute.
    part.policy = "default-src 'none'; script-src '" + PolicyHash(part.script) + "'; style-src '" +
                  PolicyHash(part.style) + "'; base-uri 'none'; form-action 'none'";
    return part;
  }();
  return fixed;
}

// Each code page 437 byte's character in UTF-8; NUL as U+2400, the picture of
// the NUL, since byte 0's glyph is blank.
struct Utf8Glyph {
  // Not terminated by a NUL: the size says how many of the bytes count.
  char bytes[4];
  uint8_t size;
};

const std::array<Utf8Glyph, 256>& Cp437Glyphs() {
  static const std::array<Utf8Glyph, 256> glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (int b = 0; b < 256; ++b) {
      // Code page 437's characters all lie below U+10000, so three bytes are enough. For byte 0,
      // U+2400 takes the last branch and becomes E2 90 80.
      const char32_t c = b == 0 ? U'\u2400' : Cp437ToUnicode(static_cast<uint8_t>(b));
      Utf8Glyph& g = table[static_cast<size_t>(b)];
      if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.size = 1;
      } else if (c < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 2;
      } else {
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.size = 3;
      }
    }
    return table;
  }();
  return glyphs;
}

// The bytes a page's text takes as they are: printable ASCII but & and <, and
// the tab. In an attribute " and > are escaped too.
constexpr auto kPlainInText = [] {
  // Bytes not set here stay false and leave the fast path in AppendPageText: the control bytes but
  // the tab, 0x7F and all bytes from 0x80 up.
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b) plain[static_cast<size_t>(b)] = b != '&' && b != '<';
  plain['\t'] = true;
  return plain;
}();
constexpr auto kPlainInAttribute = [] {
  std::array<bool, 256> plain = kPlainInText;
  // The tab is taken out as well, so that in an attribute it goes out as a character reference.
  plain['"'] = plain['>'] = plain['\t'] = false;
  return plain;
}();

// The length of the well-formed UTF-8 sequence at the start of `bytes` and its
// code point; 0 when none begins there.
size_t Utf8Sequence(std::string_view bytes, char32_t& point) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // Leads 0x80 to 0xC1 are refused, being continuation bytes or the start of overlong forms, and
  // so are those above 0xF4, which would pass U+10FFFF.
  const uint8_t lead = at(0);
  size_t size;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    point = lead & 0x0F;
    // The narrowed ranges shut out encodings longer than needed (E0 80 80, F0 80 80 80), and
    // below, for lead F4, values past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text is refused before its
  // second byte is read.
  if (bytes.size() < size || at(1) < low || at(1) > high) return 0;
  for (size_t i = 1; i < size; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    // Each continuation byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to
    // 0x20AC.
    point = point << 6 | (at(i) & 0x3F);
  }
  return size;
}

// Characters that act on the text around them or show as nothing: the C1
// controls, direction marks, embeddings, overrides and isolates, the line
// and paragraph separators, zero-width and other invisible format
// characters, the byte order mark, annotation marks and the noncharacters.
bool ActsOnText(char32_t c) {
  // The mask ignores the plane and the lowest bit, so one test catches the last two code points of
  // each plane, such as U+FFFE and U+1FFFF.
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xE0000 && c <= 0xE0FFF);
}

// At least four digits, and more only when needed: 0xAD becomes U+00AD, 0x200B becomes U+200B and
// 0xE0001 becomes U+E0001. Having neither blanks nor quotes, the label can stand as an unquoted
// attribute value.
void AppendCodePointLabel(std::string& out, char32_t c) {
  out += "U+";
  std::string hex;
  for (int shift = 20; shift >= 0; shift -= 4) hex.push_back("0123456789ABCDEF"[(c >> shift) & 15]);
  // The six digits lose their leading zeros, but not more than two of them. For a value of 0 the
  // search finds nothing and returns the largest size, which the minimum also turns into 2.
  const size_t first = std::min(hex.find_first_not_of('0'), hex.size() - 4);
  out.append(hex, first);
}

// AppendPageText sends only the bytes its table does not call plain. In text that leaves & and <,
// as > and the quote are copied there with the plain runs.
void AppendEscaped(std::string& out, char c, bool inAttribute) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\t': out += inAttribute ? "&#9;" : "\t"; return;
    default: out.push_back(c);
  }
}

}  // namespace

// Copies the longest run of plain bytes in one go, then deals with the one byte or sequence that
// stopped it, and repeats. Each round takes at least one byte, so the loop ends on any input.
void AppendPageText(std::string& out, std::string_view bytes, bool inAttribute) {
  const std::array<bool, 256>& plain = inAttribute ? kPlainInAttribute : kPlainInText;
  const std::array<Utf8Glyph, 256>& glyphs = Cp437Glyphs();
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = i;
    while (run < bytes.size() && plain[static_cast<uint8_t>(bytes[run])]) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i == bytes.size()) break;
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x80) {
      char32_t point = 0;
      const size_t size = Utf8Sequence(bytes.substr(i), point);
      // Just the one bad byte is replaced, and decoding starts afresh at the next. E2 82 followed
      // by A therefore shows two code page 437 characters and then the A, which is not swallowed.
      if (size == 0) {
        const Utf8Glyph& glyph = glyphs[byte];
        out.append(glyph.bytes, glyph.size);
        ++i;
      } else if (ActsOnText(point) && !inAttribute) {
        // Isolated, it cannot turn the text around it; the label shows it.
        out += "<i title=";
        AppendCodePointLabel(out, point);
        out += '>';
        out.append(bytes.data() + i, size);
        out += "</i>";
        i += size;
      } else {
        // Characters that act on the text also come here when in an attribute, since an
        // attribute's value cannot hold the element that would wrap them.
        out.append(bytes.data() + i, size);
        i += size;
      }
    } else if (byte < 0x20 && byte != '\t') {
      const Utf8Glyph& glyph = glyphs[byte];
      out.append(glyph.bytes, glyph.size);
      ++i;
    } else if (byte == 0x7F) {
      const Utf8Glyph& glyph = glyphs[byte];
      out.append(glyph.bytes, glyph.size);
      ++i;
    } else {
      AppendEscaped(out, static_cast<char>(byte), inAttribute);
      ++i;
    }
  }
}

// These views stay valid for the rest of the program, as the strings behind them are built once
// and not changed afterwards.
std::string_view PageStyle() { return Fixed().style; }
std::string_view PageScript() { return Fixed().script; }
std::string_view PagePolicy() { return Fixed().policy; }

namespace {

// The page's head, up to its body: the policy first, so that it governs the
// style sheet and the script.
void AppendHead(std::string& out, std::string_view title) {
  const FixedPart& fixed = Fixed();
  out += "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n";
  out += "<meta http-equiv=Content-Security-Policy content=\"";
  out += fixed.policy;
  out += "\">\n<meta name=viewport content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendPageText(out, title);
  out += "</title>\n<style>";
  // Nothing may be added between the tags and the style sheet, not even a line feed: its hash in
  // the policy would no longer match and the browser would drop the whole sheet. The same holds
  // for the script in AppendTail.
  out += fixed.style;
  out += "</style>\n</head>\n<body>\n";
}

// The script comes last in the body because it looks up the listing, the tool bar and the index
// table as soon as it runs, and they must exist by then.
void AppendTail(std::string& out) {
  out += "<script>";
  out += Fixed().script;
  out += "</script>\n</body>\n</html>\n";
}

// What a line's bar column of level k holds, as drawn.
enum class Column : uint8_t { kNothing, kBar, kOpen, kBranch, kClose };

// The marker stands in the column right after the bars, so its level equals the number of bars.
// With two bars and an opening marker, columns 0 and 1 hold bars, column 2 the opening and column
// 3 nothing.
struct Drawn {
  size_t levels = 0;  // bars drawn before the marker
  BranchMarker marker = MarkerNone;
};

// Looks at one column of a drawn line. With one bar and a double close, column 0 is a bar and
// columns 1 and 2 are both closes, so the line can end two folds at once.
Column ColumnOf(const Drawn& line, size_t level) {
  if (level < line.levels) return Column::kBar;
  if (level == line.levels) {
    switch (line.marker) {
      case MarkerOpen: return Column::kOpen;
      case MarkerBranch: return Column::kBranch;
      case MarkerClose:
      case MarkerDoubleClose: return Column::kClose;
      case MarkerNone: break;
    }
    return Column::kNothing;
  }
  // The double close's ┴ ends the bar of the level after its own.
  if (level == line.levels + 1 && line.marker == MarkerDoubleClose) return Column::kClose;
  return Column::kNothing;
}

// A fold goes on through a line whose column holds a bar, a branch or the
// close that ends it.
bool FoldGoesOn(const Drawn& line, size_t level) {
  // An opening in the fold's own column does not count: it starts another block there, so the
  // earlier fold has to end before that line.
  const Column column = ColumnOf(line, level);
  return column == Column::kBar || column == Column::kBranch || column == Column::kClose;
}

// A finding's place in the listing. The finding is an index into the findings and their messages,
// which are kept in the same order.
struct Mark {
  size_t line;    // stored line
  size_t offset;  // in its text
  size_t finding;
};

struct PageText {
  std::string chunk;
  PageSink sink;
  // The sink must leave the chunk empty or replace it, as nothing is cleared here. The composer
  // goes on appending to the same string object, so bytes left in it would be written twice.
  void Flush() { sink.take(sink.context, chunk); }
};

// Cuts the message from its last mention of a line, as the page already shows the place as a link
// or by the mark's position. A message without one is kept whole.
std::string FindingText(const BalanceFinding& finding) {
  std::string text = BalanceMessage(finding);
  const size_t onLine = text.rfind(" on line ");
  if (onLine != std::string::npos) text.erase(onLine);
  return text;
}

// One line: its number, the bars and marker in a <b> (the fold control when
// it has a fold), the pad, the blank, the text with each finding's byte
// underlined.
void AppendLine(std::string& out, const LineStore& store, size_t index, const Drawn& drawn,
                const LayoutLine& layout, uint64_t sourceLine, bool midLine, bool control,
                const Mark* marks, size_t markCount, const std::vector<std::string>& messages,
                bool stackFullHere) {
  // The line feed sits inside the tag so that it is not part of the content: items inherit
  // preserved white space, and a line feed between them would count as text. Items get no end tag;
  // the next item or the end of the list closes them.
  out += "<li\n";
  const bool warned = markCount > 0;
  if (midLine || warned) {
    out += "class=";
    if (midLine && warned)
      out += "\"m w\" ";
    else
      out += midLine ? "m " : "w ";
  }
  out += "data-s=";
  AppendNumber(out, sourceLine);
  // Just the lines that the header's list can link to get an id, so those links work without the
  // script. For other lines the script finds #L by counting the items.
  if (warned || stackFullHere) {
    out += " id=L";
    AppendNumber(out, index + 1);
  }
  out += '>';
  // The number right-aligned in its columns, and the colon.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index + 1).ptr;
  const size_t width = static_cast<size_t>(end - digits);
  // A number wider than its column is written in full and moves the rest of the line to the right.
  if (width < kGraphicsNumberWidth) out.append(kGraphicsNumberWidth - width, ' ');
  out.append(digits, end);
  out += kGraphicsNumberEnd;
  const std::string_view marker = MarkerTextUtf8(drawn.marker);
  if (drawn.levels > 0 || !marker.empty()) {
    out += control ? "<b tabindex=0>" : "<b>";
    // Each level takes exactly the level width in characters, counted from the start of the b
    // element. The colour gradient relies on this, and so does the script, which divides the
    // opening corner's position by the width: behind two bars of width w it stands at 2w, which is
    // level 2.
    for (size_t k = 0; k < drawn.levels; ++k) {
      out += kGraphicsBarUtf8;
      out.append(kGraphicsLevelWidth - 1, ' ');
    }
    out += marker;
    out += "</b>";
  }
  if (layout.pad > 0) out.append(static_cast<size_t>(layout.pad), ' ');
  out += ' ';
  std::string_view text = StoredLine(store, index);
  // An empty source line is stored as its line feed, which ends the line.
  if (!text.empty() && text.front() == '\n') text = {};
  size_t from = 0;
  // The marks must be in order of offset, and an offset must not lie beyond the text's end, where
  // taking the substring would throw. With marks at 4 and 4, the first moves the start to 5 and
  // the second is passed over.
  for (size_t k = 0; k < markCount; ++k) {
    const size_t at = marks[k].offset;
    if (at < from) continue;  // two findings on one byte: one underline
    AppendPageText(out, text.substr(from, at - from));
    out += "<u>";
    AppendPageText(out, text.substr(at, 1));
    out += "</u>";
    from = at + 1;
  }
  AppendPageText(out, text.substr(from));
  if (!warned) return;
  // The messages beside the text, shown by the style sheet: not the line's
  // text, so not copied with it.
  out += "<span data-m=\"";
  for (size_t k = 0; k < markCount; ++k) {
    // Drops a message equal to that of the mark just before it: A, A, B is shown as A; B, while A,
    // B, A keeps all three.
    if (k > 0 && messages[marks[k].finding] == messages[marks[k - 1].finding]) continue;
    if (k > 0) out += "; ";
    AppendPageText(out, messages[marks[k].finding], true);
  }
  out += "\"></span>";
}

// What the first layout pass finds out. The line index stays at its largest value when no line met
// a full stack, and since no stored line has that index, comparing against it is harmless.
struct Overview {
  int64_t deepest = 0;
  int64_t layoutStackFull = 0;
  size_t firstFullLine = SIZE_MAX;  // the first line whose layout found the stack full
};

// The header stands before the listing but needs these totals, so the lines are laid out once just
// for them. The lines must be taken in order from a fresh state, with the same inputs as the
// second pass in ComposeHtmlPage, or the header and the listing would disagree.
Overview LookOver(const LineStore& store) {
  Overview overview;
  LayoutState state;
  StartLayout(state, store.widestLabelColumn);
  for (size_t i = 0; i < StoredLineCount(store); ++i) {
    const int64_t before = state.stack.fullPushes;
    const LayoutLine line = NextLayoutLine(state, StoredLine(store, i), StoredLeadCode(store, i));
    overview.deepest = std::max(overview.deepest, line.depth);
    // The counter only tells how often the stack was full so far; a rise across this one call
    // shows that this line was the cause.
    if (state.stack.fullPushes > before && overview.firstFullLine == SIZE_MAX)
      overview.firstFullLine = i;
  }
  overview.layoutStackFull = state.stack.fullPushes;
  return overview;
}

}  // namespace

// The store must be set; the origins and the findings may be null. Without origins no finding can
// be placed on a stored line, and the source line numbers are written as 0.
HtmlPageFacts ComposeHtmlPage(const HtmlPageSource& source, PageSink sink) {
  const LineStore& store = *source.store;
  const size_t lineCount = StoredLineCount(store);
  PageText page{{}, sink};
  std::string& out = page.chunk;
  // The extra 64 KiB leave room for the line that takes a chunk past its threshold, so that it
  // seldom has to be reallocated.
  out.reserve(kChunkSize + (size_t{64} << 10));
  const Overview overview = LookOver(store);
  HtmlPageFacts facts;
  facts.storedLines = lineCount;
  facts.deepestLevel = overview.deepest;
  // The layout count is doubled because it stands for two output files with the same layout,
  // though the page runs the counting pass once: 1 from reading and 3 from layout make 7.
  facts.stackFull = source.readingStackFull + 2 * overview.layoutStackFull;

  // The findings, each on the stored line that holds its byte.
  const std::vector<BalanceFinding> none;
  const std::vector<BalanceFinding>& findings =
      source.findings != nullptr ? *source.findings : none;
  std::vector<std::string> messages;
  std::vector<Mark> marks;
  std::vector<StoredPlace> places;
  for (size_t f = 0; f < findings.size(); ++f) {
    messages.push_back(FindingText(findings[f]));
    StoredPlace place;
    if (source.origins != nullptr)
      place = StoredPlaceOfByte(*source.origins, store, static_cast<uint64_t>(findings[f].line),
                                findings[f].column);
    // One entry for each finding, placed or not, because the header looks places up by the
    // finding's index. The marks hold just the placed ones.
    places.push_back(place);
    if (place.found) marks.push_back({place.line, place.offset, f});
  }
  // The listing walks the marks with one cursor that does not go back, so they must be in line
  // order, and within a line AppendLine needs them by offset. Findings on the same byte keep their
  // order.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.line < b.line || (a.line == b.line && a.offset < b.offset);
  });

  AppendHead(out, source.sourceName);
  out += "<header>\n<h1>";
  AppendPageText(out, source.sourceName);
  out += "</h1>\n<p>";
  AppendNumber(out, lineCount);
  out += lineCount == 1 ? " line" : " lines";
  if (overview.deepest > 0) {
    out += ", the deepest at level ";
    AppendNumber(out, static_cast<uint64_t>(overview.deepest));
  }
  out += ".";
  if (!findings.empty() || facts.stackFull > 0) {
    out += "\n<ol id=findings>\n";
    for (size_t f = 0; f < findings.size(); ++f) {
      out += "<li><a href=\"#";
      // A placed finding links straight to its line's id. Any other links to its source line,
      // which the script resolves to the nearest stored line.
      if (places[f].found) {
        out += 'L';
        AppendNumber(out, places[f].line + 1);
      } else {
        out += 'S';
        AppendNumber(out, static_cast<uint64_t>(findings[f].line));
      }
      out += "\">Source line ";
      AppendNumber(out, static_cast<uint64_t>(findings[f].line));
      out += ", column ";
      // A column below 1 is shown as 1.
      AppendNumber(out, static_cast<uint64_t>(std::max<int64_t>(findings[f].column, 1)));
      out += "</a>: ";
      AppendPageText(out, messages[f]);
      out += "</li>\n";
    }
    if (facts.stackFull > 0) {
      out += "<li>";
      // When the stack was full during reading alone there is no line to point at, and the entry
      // is plain text.
      if (overview.firstFullLine != SIZE_MAX) {
        out += "<a href=\"#L";
        AppendNumber(out, overview.firstFullLine + 1);
        out += "\">";
      }
      out += "private stack full (";
      AppendNumber(out, static_cast<uint64_t>(facts.stackFull));
      out += " times)";
      if (overview.firstFullLine != SIZE_MAX) out += "</a>";
      out += "</li>\n";
    }
    out += "</ol>";
  }
  out += "\n</header>\n<nav id=tools></nav>\n<ol id=code data-w=";
  AppendNumber(out, kGraphicsLevelWidth);
  out += "><div\n>";

  // The lines, a list item each (a <p> would copy with an empty line after
  // it), each fold's lines in a list of their own inside the line that opens
  // it. Every list's lines go in groups of about kGroupLines, each a <div>
  // the browser lays out only when it comes into view.
  LayoutState state;
  // The second pass starts again from a fresh state, as the first one has used up its own.
  StartLayout(state, store.widestLabelColumn);
  // An open list, innermost last on the stack. The bottom entry is the listing itself: its level
  // is no real column, and the loops that close folds stop before it.
  struct Fold {
    size_t level;       // the bar's column it follows
    size_t groupLines;  // lines in the list's group so far
  };
  std::vector<Fold> folds = {{SIZE_MAX, 0}};  // the listing itself, then the folds open
  // Ends the list's current group and then the list. The innermost fold must go first, or the end
  // tags would not match the nesting.
  const auto closeFold = [&] {
    out += "</div></ol>";
    folds.pop_back();
  };
  LayoutLine layout{};
  LayoutLine nextLayout{};
  // The layout stays one line ahead of the writing, because whether an opening line gets a control
  // depends on the line after it.
  if (lineCount > 0)
    nextLayout = NextLayoutLine(state, StoredLine(store, 0), StoredLeadCode(store, 0));
  size_t mark = 0;
  size_t piece = 0;  // the origins' next listed piece
  for (size_t i = 0; i < lineCount; ++i) {
    layout = nextLayout;
    const Drawn drawn{DrawnLevels(layout.depth), layout.marker};
    Drawn next;
    const bool last = i + 1 == lineCount;
    if (!last) {
      nextLayout = NextLayoutLine(state, StoredLine(store, i + 1), StoredLeadCode(store, i + 1));
      next = {DrawnLevels(nextLayout.depth), nextLayout.marker};
    }
    while (folds.size() > 1 && !FoldGoesOn(drawn, folds.back().level)) closeFold();
    // Comes after the folds that do not reach this line are closed, so the group that is split
    // belongs to the list the line goes into. An outer list's group cannot be split while a fold
    // inside it is open, so it may grow well past the limit.
    if (folds.back().groupLines >= kGroupLines) {
      out += "</div><div\n>";
      folds.back().groupLines = 0;
    }
    // A line counts for all the lists around it. After a fold of 500 lines closes, the outer
    // list's group is over the limit, and its next line begins a new one.
    for (Fold& fold : folds) ++fold.groupLines;
    // A block gets a control only if its bar runs on into the next line. An opening behind one bar
    // followed by a line with two bars does, as column 1 is then a bar; an opening on the last
    // line does not.
    const bool control = !last && drawn.marker == MarkerOpen && FoldGoesOn(next, drawn.levels);
    uint64_t sourceLine = 0;
    bool midLine = false;
    if (source.origins != nullptr && i < source.origins->firstLines.size()) {
      const LineOrigins& origins = *source.origins;
      sourceLine = origins.firstLines[i];
      while (piece < origins.pieces.size() && origins.pieces[piece].storedLine < i) ++piece;
      // The cursor has just skipped the pieces of earlier lines, which relies on the pieces being
      // ordered by stored line. Of several pieces on this line the first decides, and a line with
      // no piece counts as starting its source line.
      if (piece < origins.pieces.size() && origins.pieces[piece].storedLine == i) {
        // Its first byte is not its line's first: a cut's tail, an ELSE's rest.
        const OriginPiece& first = origins.pieces[piece];
        midLine = first.lineOffset > 0;
      }
    }
    // The marks of this line are the range from here to where the cursor stops; for most files it
    // is empty.
    const size_t firstMark = mark;
    while (mark < marks.size() && marks[mark].line == i) ++mark;
    // The line is written before the folds it closes are ended, so a closing line is the last one
    // inside its fold and is hidden with it. A double close ends the folds of two levels, the
    // inner one first.
    AppendLine(out, store, i, drawn, layout, sourceLine, midLine, control, marks.data() + firstMark,
               mark - firstMark, messages, i == overview.firstFullLine);
    while (folds.size() > 1 && ColumnOf(drawn, folds.back().level) == Column::kClose) closeFold();
    // The new list opens inside the item just written, which has no end tag yet. The script
    // depends on that nesting to get from a control to its fold and back.
    if (control) {
      out += "<ol\n><div\n>";
      folds.push_back({drawn.levels, 0});
    }
    if (out.size() >= kChunkSize) {
      page.Flush();
      // Reserved again because the sink may have handed back a different string without the room.
      out.reserve(kChunkSize + (size_t{64} << 10));
    }
  }
  while (folds.size() > 1) closeFold();
  // Ends the listing's own last group and list, which closeFold leaves alone. With no stored lines
  // this closes one empty group.
  out += "</div></ol>\n";
  AppendTail(out);
  page.Flush();
  return facts;
}

namespace {

// The context must be the TextOutput that WriteHtmlPage passes in.
void HandOver(void* context, std::string& chunk) {
  TextOutput& output = *static_cast<TextOutput*>(context);
  // Once a write failed nothing more goes out; the caller finds it at the end.
  if (output.failed) {
    // The page is still composed to its end after a failure, so the chunk has to be emptied here
    // or the rest of the page would pile up in memory.
    chunk.clear();
    return;
  }
  HandOverChunk(output, chunk);
}

}  // namespace

HtmlPageFacts WriteHtmlPage(TextOutput& output, const HtmlPageSource& source) {
  // The sink holds a bare pointer to the output, which is enough because the page is complete
  // before this call returns.
  return ComposeHtmlPage(source, {HandOver, &output});
}

std::string IndexPageText(std::string_view title, const std::vector<PageIndexRow>& rows) {
  std::string out;
  AppendHead(out, title);
  out += "<header>\n<h1>";
  AppendPageText(out, title);
  out += "</h1>\n<p>";
  AppendNumber(out, rows.size());
  out += rows.size() == 1 ? " source" : " sources";
  out += ", in the order they were found.</p>\n</header>\n<div class=listing>\n<table id=index>\n";
  out += "<thead><tr><th>Source<th>Lines<th>Deepest level<th>Findings<th>Stack full</tr></thead>\n";
  out += "<tbody>\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const PageIndexRow& row = rows[i];
    // The value is written twice, as the attribute the script sorts by and as the text shown. It
    // is unsigned, so the signed counts in a row must not be negative.
    const auto cell = [&](uint64_t value) {
      out += "<td data-v=";
      AppendNumber(out, value);
      out += '>';
      AppendNumber(out, value);
    };
    out += row.failure.empty() ? "<tr data-i=" : "<tr class=f data-i=";
    // The row's original position. The script uses it to settle ties, so rows with equal values
    // keep the order they were found in, whichever way a column is sorted.
    AppendNumber(out, i);
    out += "><td>";
    if (row.failure.empty()) {
      out += "<a href=\"";
      AppendPageText(out, row.link, true);
      out += "\">";
      AppendPageText(out, row.path);
      out += "</a>";
      cell(row.storedLines);
      cell(static_cast<uint64_t>(row.deepestLevel));
      cell(row.findings);
      cell(static_cast<uint64_t>(row.stackFull));
    } else {
      AppendPageText(out, row.path);
      // One cell spans the four number columns and carries no sort value. The script counts a
      // missing value or cell as -1, so failed sources come before those with 0 in ascending
      // order.
      out += "<td colspan=4>";
      AppendPageText(out, row.failure);
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n";
  AppendTail(out);
  return out;
}
