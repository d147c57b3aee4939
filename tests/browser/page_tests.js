// ventrix-batch's pages in a real browser: Debian's Chromium, headless,
// driven by playwright-core, which downloads nothing (its executablePath is
// the system's chromium). For a table of sources the pages of one run are
// checked: the text of every line, each fold control and what it hides,
// the keyboard, the findings' marks, #L and #S, that no source's script
// runs, the narrow screen, print and the dark scheme, and the index.
//
// Usage: node tests/browser/page_tests.js VENTRIX_BATCH [--screenshot FILE.png]
// The browser: $VENTRIX_CHROMIUM, else chromium (or chromium-browser) on PATH.
// Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
// there is no browser or no playwright-core and VENTRIX_TESTS_NEED_EVERY_TOOL
// is not 1.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");

const repo = path.resolve(__dirname, "..", "..");
const everyTool = process.env.VENTRIX_TESTS_NEED_EVERY_TOOL === "1";

function missing(what) {
  console.log(`${what}; ${everyTool ? "failed" : "skipped"}`);
  process.exit(everyTool ? 1 : 77);
}

let playwright;
try {
  playwright = require("playwright-core");
} catch (e) {
  missing("playwright-core is not installed (cd tests/browser && npm ci)");
}

function findChromium() {
  if (process.env.VENTRIX_CHROMIUM) return process.env.VENTRIX_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (e) {
        // not there
      }
    }
  }
  return null;
}

// --- what the pages must show, worked out here from the UTF-8 graphics file

// Code page 437's pictures of the control bytes (the page shows them for a
// control byte); the upper half comes from the system's converter.
const kControlPictures =
  "\u2400\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C" +
  "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
const kDeletePicture = "\u2302";

function upperHalf() {
  const bytes = Buffer.alloc(128);
  for (let i = 0; i < 128; ++i) bytes[i] = 128 + i;
  const text = execFileSync("iconv", ["-f", "CP437", "-t", "UTF-8"], { input: bytes }).toString("utf8");
  const chars = Array.from(text);
  if (chars.length !== 128) throw new Error("iconv gave " + chars.length + " characters");
  return chars;
}

// The text of a line of the UTF-8 graphics file as the page shows it.
function shown(bytes, upper) {
  let out = "";
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    let size = 0, min = 0;
    if (b >= 0xc0 && b < 0xe0) { size = 2; min = 0x80; }
    else if (b >= 0xe0 && b < 0xf0) { size = 3; min = 0x800; }
    else if (b >= 0xf0 && b < 0xf8) { size = 4; min = 0x10000; }
    if (size > 0 && i + size <= bytes.length) {
      let point = b & (0xff >> (size + 1)), ok = true;
      for (let k = 1; k < size; ++k) {
        if ((bytes[i + k] & 0xc0) !== 0x80) ok = false;
        point = point * 64 + (bytes[i + k] & 0x3f);
      }
      if (ok && point >= min && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff)) {
        out += String.fromCodePoint(point);
        i += size;
        continue;
      }
    }
    if (b >= 0x80) out += upper[b - 128];
    else if (b === 0x7f) out += kDeletePicture;
    else if (b < 0x20 && b !== 9) out += kControlPictures[b];
    else out += String.fromCharCode(b);
    ++i;
  }
  return out;
}

function graphicsLines(file) {
  const bytes = fs.readFileSync(file);
  const lines = [];
  let start = 0;
  for (let i = 0; i < bytes.length; ++i)
    if (bytes[i] === 10) { lines.push(bytes.subarray(start, i)); start = i + 1; }
  return lines;
}

// What a line's drawing holds: the bars before its marker, and the marker.
function drawing(text, width) {
  let i = text.indexOf(":") + 1, levels = 0;
  const bar = "\u2502" + " ".repeat(width - 1);
  while (text.startsWith(bar, i)) { ++levels; i += width; }
  let marker = "none";
  if (text.startsWith("\u2514" + "\u2500".repeat(width - 1) + "\u2534", i)) marker = "double";
  else if (text[i] === "\u250C") marker = "open";
  else if (text[i] === "\u251C") marker = "branch";
  else if (text[i] === "\u2514") marker = "close";
  return { levels, marker };
}

function column(line, level) {
  if (level < line.levels) return "bar";
  if (level === line.levels)
    return { open: "open", branch: "branch", close: "close", double: "close", none: "nothing" }[line.marker];
  if (level === line.levels + 1 && line.marker === "double") return "close";
  return "nothing";
}

// The folds as the bars give them: for a line that opens a block at level k,
// the lines after it while column k holds a bar or a branch, through the
// first close in it; none when the next line's column holds neither.
function expectedFolds(texts, width) {
  const lines = texts.map((t) => drawing(t, width));
  const folds = new Map();
  lines.forEach((line, i) => {
    if (line.marker !== "open") return;
    const k = line.levels, hidden = [];
    for (let j = i + 1; j < lines.length; ++j) {
      const c = column(lines[j], k);
      if (c !== "bar" && c !== "branch" && c !== "close") break;
      hidden.push(j);
      if (c === "close") break;
    }
    if (hidden.length > 0) folds.set(i, hidden);
  });
  return folds;
}

// --- the sources

function largeSource() {
  // A block of 10,000 lines, and more around it.
  let text = "PROGRAM Large;\nBEGIN\n";
  for (let b = 0; b < 3; ++b) {
    text += "  IF a > b THEN\n  BEGIN\n";
    for (let i = 0; i < (b === 1 ? 9998 : 300); ++i) text += `    x${i} := (x${i} + 1) * ${b};\n`;
    text += "  END;\n";
  }
  return text + "END.\n";
}

const kFindings =
  "PROGRAM F;\n" +                   // 1
  "BEGIN\n" +                        // 2
  "  IF ab\n" +                      // 3
  "    THEN f(x)) BEGIN\n" +         // 4: joined to 3; a parenthesis closing nothing, column 14
  "  x := (1;\n" +                   // 5: a parenthesis left open, column 8
  "  IF b THEN s := 'a' + (2;\n" +   // 6: cut after THEN; another left open, column 24
  "  t := 'open\n" +                 // 7: a literal left open, column 8
  "  u := \"q\";\n" +                 // 8: a double quote, column 8
  "  END;\n" +                       // 9
  "\n" +                             // 10: empty
  "   \n" +                          // 11: blanks only, no stored line
  "END.\n";                          // 12

const kHostile =
  "PROGRAM H;\n" +
  "{ <script>alert(1)</script> }\n" +
  "s := '<img src=x onerror=alert(2)>';\n" +
  "t := '</script><!-- & &amp; &lt; \" ';\n" +
  "u := '\u2028x\u2029y\u202Eevil\u202C';\n" +
  "<style>p { display: none }</style>\n" +
  "END.\n";

function bytesSource() {
  return Buffer.concat([
    Buffer.from("PROGRAM B;\n"),
    Buffer.from([0x73, 0x20, 0x3a, 0x3d, 0x20, 0x27, 0xe9, 0x74, 0xe9, 0x27, 0x3b, 0x0a]), // 'été' in Latin-1
    Buffer.from("t := '\u00e9t\u00e9';\n"),                                             // in UTF-8
    Buffer.from([0x75, 0x20, 0x27, 0x01, 0x1b, 0x7f, 0x00, 0x09, 0x27, 0x0a]),          // controls, NUL, a tab
    Buffer.from([0x76, 0x20, 0x27, 0xed, 0xa0, 0x80, 0xc0, 0xaf, 0xe2, 0x94, 0x27, 0x0a]), // surrogate, overlong, cut short
    Buffer.from("END.\n"),
  ]);
}

const kCase =
  "PROGRAM C;\nBEGIN\n  CASE k OF\n    1: a := 1;\n    2, 3: BEGIN\n      a := 2;\n    END;\n" +
  "    ecFindDeclaration: a := 3;\n  ELSE\n    a := 4;\n  END;\nEND.\n";

// --- checks

let passed = 0, failed = 0;
function check(name, ok, detail) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    console.log(`FAILED ${name}${detail !== undefined ? ": " + detail : ""}`);
  }
}

function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

// Each line's own text: what its list item holds before the fold it holds.
// (The whole listing's copied text below is what the browser renders.)
async function lineTexts(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#code li"), (li) => {
    let text = "";
    for (const node of li.childNodes) {
      if (node.nodeName === "OL") break;
      text += node.textContent;
    }
    return text;
  }));
}

// The text a browser copies from the whole listing.
async function copiedText(page) {
  return page.evaluate(() => {
    const selection = getSelection();
    selection.removeAllRanges();
    const range = document.createRange();
    range.selectNodeContents(document.getElementById("code"));
    selection.addRange(range);
    const text = selection.toString();
    selection.removeAllRanges();
    return text;
  });
}

// For each fold control (by its line), the lines hidden once it is clicked;
// each is unfolded again, and then every line must show.
async function foldsByClicking(page, only) {
  return page.evaluate((only) => {
    const lines = Array.from(document.querySelectorAll("#code li"));
    const index = new Map(lines.map((p, i) => [p, i]));
    const result = {};
    let restored = true;
    for (const b of document.querySelectorAll("#code b[tabindex]")) {
      const at = index.get(b.parentElement);
      if (only && !only.includes(at)) continue;
      b.click();
      const hidden = [];
      lines.forEach((p, i) => { if (!p.checkVisibility()) hidden.push(i); });
      const mark = b.parentElement.querySelector(":scope > ol");
      const told = getComputedStyle(mark, "::before").content;
      result[at] = { hidden, told };
      b.click();
      if (lines.some((p) => !p.checkVisibility())) restored = false;
    }
    return { result, restored };
  }, only || null);
}

async function pageCase(browser, name, file, graFile, upper, extra) {
  const page = await browser.newPage();
  const problems = [];
  page.on("dialog", async (dialog) => { problems.push("dialog " + dialog.message()); await dialog.dismiss(); });
  page.on("console", (message) => { if (message.type() === "error") problems.push("console " + message.text()); });
  page.on("pageerror", (error) => problems.push("error " + error.message));
  page.on("request", (request) => {
    if (!request.url().startsWith("file://")) problems.push("request " + request.url());
  });
  const url = "file://" + file;
  await page.goto(url);
  const width = +(await page.getAttribute("#code", "data-w"));

  // Every line's text, one by one and as copied whole.
  const graphics = graphicsLines(graFile).map((bytes) => shown(bytes, upper));
  const texts = await lineTexts(page);
  check(`${name}: one line a graphics line`, texts.length === graphics.length, `${texts.length} against ${graphics.length}`);
  const wrong = texts.findIndex((t, i) => t !== graphics[i]);
  check(`${name}: every line's text`, wrong < 0,
        wrong < 0 ? "" : `line ${wrong + 1}: ${JSON.stringify(texts[wrong])} against ${JSON.stringify(graphics[wrong])}`);
  const copied = (await copiedText(page)).replace(/\n+$/, "");
  check(`${name}: the copied text`, copied === graphics.join("\n"),
        copied.slice(0, 200) + " ... against " + graphics.join("\n").slice(0, 200));

  // Each fold control hides what the bars say, and unfolding shows it again.
  const expected = expectedFolds(graphics, width);
  const only = extra && extra.foldsToTry;
  const clicked = await foldsByClicking(page, only);
  const controls = Object.keys(clicked.result).map(Number);
  const expectedControls = [...expected.keys()].filter((k) => !only || only.includes(k));
  check(`${name}: a control on each line with a fold`, same(controls, expectedControls),
        `${controls} against ${expectedControls}`);
  for (const at of controls) {
    const got = clicked.result[at];
    check(`${name}: the fold of line ${at + 1}`, same(got.hidden, expected.get(at)),
          `${got.hidden.slice(0, 20)} against ${(expected.get(at) || []).slice(0, 20)}`);
    check(`${name}: the mark of line ${at + 1}`, got.told.includes(`${expected.get(at).length} lines hidden`), got.told);
  }
  check(`${name}: unfolding shows every line`, clicked.restored);
  check(`${name}: nothing went wrong`, problems.length === 0, problems.join("; "));
  return { page, graphics, expected, problems };
}

async function main() {
  const batch = process.argv[2] && path.resolve(process.argv[2]);
  if (!batch) { console.log("usage: node page_tests.js VENTRIX_BATCH [--screenshot FILE]"); process.exit(2); }
  const screenshot = process.argv[3] === "--screenshot" ? process.argv[4] : null;
  const executablePath = findChromium();
  if (!executablePath) missing("no chromium on PATH (apt-get install chromium) nor in VENTRIX_CHROMIUM");
  const upper = upperHalf();

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ventrix-browser-"));
  const src = path.join(dir, "src");
  fs.mkdirSync(src);
  fs.copyFileSync(path.join(repo, "examples", "demo.pas"), path.join(src, "demo.pas"));
  fs.copyFileSync(path.join(repo, "examples", "drift.pas"), path.join(src, "drift.pas"));
  // A graphics file is read back when named; a walk never takes one.
  fs.copyFileSync(path.join(repo, "examples", "DEMO.GRA"), path.join(dir, "readback.gra"));
  fs.writeFileSync(path.join(src, "case.pas"), kCase);
  fs.writeFileSync(path.join(src, "findings.pas"), kFindings);
  fs.writeFileSync(path.join(src, "hostile.pas"), kHostile);
  fs.writeFileSync(path.join(src, "bytes.pas"), bytesSource());
  fs.writeFileSync(path.join(src, "large.pas"), largeSource());
  const out = path.join(dir, "out");
  // Run in the folder, so that the pages name their sources as src/demo.pas.
  const run = spawnSync(batch, ["-q", "--utf8", "--html", "-o", "out", "src", "readback.gra"],
                        { encoding: "utf8", cwd: dir });
  check("ventrix-batch ran", run.status === 0, run.stderr);
  const findingLines = run.stdout.split("\n").filter((l) => l.includes("findings.pas("));

  const browser = await playwright.chromium.launch({
    executablePath,
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--disable-quic"],
  });
  try {
    const pages = {};
    for (const name of ["DEMO.PAS", "DRIFT.PAS", "README.GRA", "CASE.PAS", "FINDINGS.PAS", "HOSTILE.PAS", "BYTES.PAS", "LARGE.PAS"]) {
      const base = name === "README.GRA" ? "READBACK.GRA" : name;
      pages[name] = await pageCase(browser, name, path.join(out, base + ".HTML"), path.join(out, base + ".GRA"), upper);
    }

    // The keyboard: Tab reaches a control, Enter folds, Space unfolds.
    {
      const { page, expected } = pages["DEMO.PAS"];
      await page.focus("#depth");
      await page.keyboard.press("Tab");  // the Fold button
      await page.keyboard.press("Tab");  // Unfold all
      await page.keyboard.press("Tab");  // the first control: line 3
      const focused = await page.evaluate(() => {
        const p = document.activeElement.parentElement;
        return Array.from(document.querySelectorAll("#code li")).indexOf(p);
      });
      check("keyboard: Tab reaches the first control", focused === 2, focused);
      await page.keyboard.press("Enter");
      const hidden = await page.evaluate(() => Array.from(document.querySelectorAll("#code li")).filter((p) => !p.checkVisibility()).length);
      check("keyboard: Enter folds", hidden === expected.get(2).length, hidden);
      const role = await page.evaluate(() => [document.activeElement.getAttribute("role"), document.activeElement.getAttribute("aria-expanded")]);
      check("keyboard: the control says it is a folded button", same(role, ["button", "false"]), role);
      await page.keyboard.press(" ");
      const after = await page.evaluate(() => Array.from(document.querySelectorAll("#code li")).filter((p) => !p.checkVisibility()).length);
      check("keyboard: Space unfolds", after === 0, after);
      // Fold below level 2, then unfold all.
      await page.fill("#depth", "2");
      await page.click('button:text-is("Fold")');
      const belowTwo = await page.evaluate(() => Array.from(document.querySelectorAll("#code li")).filter((p) => !p.checkVisibility()).length);
      // The folds opened at level 2 and deeper hide lines 16-18, 22-27 and 29-38.
      check("Fold below level 2", belowTwo === 3 + 6 + 10, belowTwo);
      await page.click('button:text-is("Unfold all")');
      const none = await page.evaluate(() => document.querySelectorAll("#code ol.x").length);
      check("Unfold all", none === 0, none);
      // A real mouse click on a control.
      await page.locator("#code li").nth(8).locator(":scope > b").click();
      const clicked = await page.evaluate(() => document.querySelectorAll("#code ol.x").length);
      check("a mouse click folds", clicked === 1, clicked);
      await page.locator("#code li").nth(8).locator(":scope > b").click();
    }

    // Findings: each marked on its line and column, and listed with a link.
    {
      const { page } = pages["FINDINGS.PAS"];
      const source = kFindings.split("\n");
      const marks = await page.evaluate(() => Array.from(document.querySelectorAll("#code u"), (u) => {
        const p = u.closest("li");
        return { line: Array.from(document.querySelectorAll("#code li")).indexOf(p) + 1, text: u.textContent,
                 message: p.querySelector(":scope > span[data-m]").getAttribute("data-m"), source: +p.getAttribute("data-s") };
      }));
      check("findings: five", findingLines.length === 5 && marks.length === 5, findingLines.join("|") + " " + JSON.stringify(marks));
      // Graphics line 3 is source line 3 joined with 4, 4 is line 5, 5 and 6
      // are line 6 cut after THEN, 7 and 8 lines 7 and 8.
      const expectedMarks = [[3, ")", 3], [4, "(", 5], [6, "(", 6], [7, "'", 7], [8, "\"", 8]];
      findingLines.forEach((l, i) => {
        const m = /\((\d+),(\d+)\) Warning: (.*)$/.exec(l);
        const byte = source[+m[1] - 1][+m[2] - 1];
        const mark = marks[i] || {};
        check(`finding ${l}: underlined byte`, mark.text === byte && byte === expectedMarks[i][1], JSON.stringify(mark));
        check(`finding ${l}: on its graphics line`, mark.line === expectedMarks[i][0], mark.line);
        check(`finding ${l}: from its source line`, mark.source === expectedMarks[i][2], mark.source);
        check(`finding ${l}: its message beside it`, mark.message === m[3], mark.message);
      });
      const links = await page.evaluate(() => Array.from(document.querySelectorAll("#findings a"), (a) => a.getAttribute("href")));
      check("findings: the list links each to its line", same(links, expectedMarks.map((m) => "#L" + m[0])), links);
      await page.click("#findings a >> nth=1");
      const lit = await page.evaluate(() => Array.from(document.querySelectorAll("#code li")).findIndex((p) => p.classList.contains("h")) + 1);
      check("findings: a link lands on its line", lit === 4, lit);
    }

    // #L and #S, also inside a folded block.
    {
      const cases = [
        ["FINDINGS.PAS", "#L6", 6], ["FINDINGS.PAS", "#S4", 3],   // joined into the IF line
        ["FINDINGS.PAS", "#S6", 5],                                // the IF line, not its tail
        ["FINDINGS.PAS", "#S10", 10], ["FINDINGS.PAS", "#S11", 10], // blanks only: the line before
        ["FINDINGS.PAS", "#S12", 11], ["FINDINGS.PAS", "#S1", 1],
        // Each IF line of the large source takes its BEGIN line: line 10305 is graphics line 10303.
        ["LARGE.PAS", "#L5000", 5000], ["LARGE.PAS", "#S10305", 10303],
      ];
      for (const [name, hash, line] of cases) {
        const page = pages[name].page;
        await page.evaluate(() => { for (const b of document.querySelectorAll("#code b[tabindex]")) if (b.parentElement.querySelector(":scope > ol").getElementsByTagName("li").length > 1000) b.click(); });
        await page.evaluate((h) => { location.hash = h; }, hash);
        await page.waitForFunction(() => document.querySelector("#code li.h") !== null);
        const got = await page.evaluate(() => {
          const list = Array.from(document.querySelectorAll("#code li"));
          const lit = document.querySelector("#code li.h");
          const box = lit.getBoundingClientRect();
          return { line: list.indexOf(lit) + 1, shown: lit.checkVisibility(), inView: box.top >= 0 && box.bottom <= innerHeight };
        });
        check(`${name}${hash} lands on line ${line}`, got.line === line && got.shown && got.inView, JSON.stringify(got));
        await page.evaluate(() => { location.hash = ""; });
      }
      // Opened from the address itself.
      const fresh = await browser.newPage();
      await fresh.goto("file://" + path.join(out, "LARGE.PAS.HTML") + "#L9000");
      const lit = await fresh.evaluate(() => Array.from(document.querySelectorAll("#code li")).findIndex((p) => p.classList.contains("h")) + 1);
      check("#L9000 in the address", lit === 9000, lit);
      await fresh.close();
    }

    // No script of a source runs, and no element of one is made.
    {
      const { page, problems } = pages["HOSTILE.PAS"];
      const tags = await page.evaluate(() => {
        const seen = new Set();
        for (const e of document.querySelectorAll("*")) seen.add(e.tagName.toLowerCase());
        return { tags: [...seen].sort(), scripts: document.scripts.length, styles: document.querySelectorAll("style").length };
      });
      const allowed = new Set(["html", "head", "meta", "title", "style", "body", "header", "h1", "li", "ol", "li", "a", "p",
                               "nav", "label", "input", "button", "b", "div", "script", "i", "s", "u", "span"]);
      check("hostile: no element but the page's own", tags.tags.every((t) => allowed.has(t)), tags.tags.join(" "));
      check("hostile: one script, one style sheet", tags.scripts === 1 && tags.styles === 1, JSON.stringify(tags));
      check("hostile: no dialog, no error", problems.length === 0, problems.join("; "));
      const bidi = await page.evaluate(() => Array.from(document.querySelectorAll("#code i"), (i) => i.title));
      check("hostile: odd characters show as labels", same(bidi, ["U+2028", "U+2029", "U+202E", "U+202C"]), bidi);
    }

    // At 360 pixels only the code lines scroll sideways.
    {
      const page = await browser.newPage({ viewport: { width: 360, height: 640 } });
      await page.goto("file://" + path.join(out, "HOSTILE.PAS.HTML"));
      const widths = await page.evaluate(() => {
        const code = document.getElementById("code");
        return { page: document.documentElement.scrollWidth, code: code.scrollWidth, box: code.clientWidth };
      });
      check("360 pixels: the page itself does not scroll sideways", widths.page <= 360, JSON.stringify(widths));
      check("360 pixels: the code lines do", widths.code > widths.box, JSON.stringify(widths));
      await page.close();
    }

    // Print: every fold open, no line broken across pages, bars kept.
    {
      const { page } = pages["DEMO.PAS"];
      await page.locator("#code li").nth(8).locator(":scope > b").click();
      await page.emulateMedia({ media: "print" });
      const printed = await page.evaluate(() => ({
        hidden: Array.from(document.querySelectorAll("#code li")).filter((p) => !p.checkVisibility()).length,
        breaks: getComputedStyle(document.querySelector("#code li")).breakInside,
        bars: getComputedStyle(document.querySelector("#code b")).color,
        tools: getComputedStyle(document.getElementById("tools")).display,
      }));
      check("print: every fold open", printed.hidden === 0, printed.hidden);
      check("print: no line broken", printed.breaks === "avoid", printed.breaks);
      check("print: the bars drawn", printed.bars !== "rgba(0, 0, 0, 0)", printed.bars);
      check("print: no controls", printed.tools === "none", printed.tools);
      const pdf = await page.pdf();
      check("print: a PDF", pdf.length > 1000, pdf.length);
      await page.emulateMedia({ media: "screen" });
    }

    // The dark scheme has a dark background and bars of its own colours.
    {
      const page = await browser.newPage({ colorScheme: "dark" });
      await page.goto("file://" + path.join(out, "DEMO.PAS.HTML"));
      const dark = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor,
                                              getComputedStyle(document.documentElement).getPropertyValue("--c0").trim()]);
      check("dark scheme", same(dark, ["rgb(27, 27, 27)", "#e69f00"]), dark);
      await page.close();
    }

    // The index lists every source in the order found, links each page and sorts.
    {
      const page = await browser.newPage();
      await page.goto("file://" + path.join(out, "index.html"));
      const rows = async () => page.evaluate(() => Array.from(document.querySelectorAll("#index tbody tr"), (r) => [r.cells[0].textContent, r.cells[1] ? +r.cells[1].textContent : -1]));
      const found = await rows();
      const names = ["bytes.pas", "case.pas", "demo.pas", "drift.pas", "findings.pas", "hostile.pas", "large.pas", "readback.gra"];
      check("index: every source in walk order", same(found.map((r) => path.basename(r[0])), names), found);
      const links = await page.evaluate(() => Array.from(document.querySelectorAll("#index a"), (a) => a.href));
      check("index: each links its page", links.length === names.length && links.every((l) => fs_exists(l)), links);
      await page.click("#index th button >> nth=1");
      const up = (await rows()).map((r) => r[1]);
      check("index: sorted by lines", same(up, [...up].sort((a, b) => a - b)), up);
      await page.click("#index th button >> nth=1");
      const down = (await rows()).map((r) => r[1]);
      check("index: and back down", same(down, [...up].reverse()), down);
      await page.click("#index th button >> nth=0");
      const byName = (await rows()).map((r) => r[0]);
      check("index: sorted by source", same(byName, [...byName].sort()), byName);
      await page.close();
    }

    if (screenshot) {
      const page = await browser.newPage({ viewport: { width: 760, height: 820 } });
      await page.goto("file://" + path.join(out, "DEMO.PAS.HTML") + "#S15");
      await page.locator("#code li").nth(20).locator(":scope > b").click();
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: screenshot });
      await page.close();
    }
  } finally {
    await browser.close();
  }
  fs.rmSync(dir, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

function fs_exists(url) {
  try {
    return fs.existsSync(decodeURIComponent(new URL(url).pathname));
  } catch (e) {
    return false;
  }
}

main().catch((error) => {
  console.log("FAILED: " + (error && error.stack ? error.stack : error));
  process.exit(1);
});
