// The benchmark's browser figures for ventrix-batch's pages (not a test): how
// long headless Chromium takes to open each page given and lay it out, and
// how long folding and unfolding its largest block takes. Medians of RUNS.
//
// Usage: node bench/page_timing.js RUNS PAGE.HTML...
// Needs tests/browser's playwright-core (npm ci there) and chromium on PATH
// (or VENTRIX_CHROMIUM). Prints one line a page:
//   PAGE lines N open MS fold LINES MS unfold MS
"use strict";

const path = require("path");
const fs = require("fs");
const { chromium } = require(path.join(__dirname, "..", "tests", "browser", "node_modules", "playwright-core"));

function findChromium() {
  if (process.env.VENTRIX_CHROMIUM) return process.env.VENTRIX_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter))
    for (const name of ["chromium", "chromium-browser"])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error("no chromium on PATH");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

async function main() {
  const runs = +process.argv[2];
  const pages = process.argv.slice(3);
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--disable-quic"],
  });
  for (const file of pages) {
    const open = [], fold = [], unfold = [];
    let lines = 0, folded = 0;
    for (let r = 0; r < runs; ++r) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
      // From the request to a page the browser has laid out whole: loaded,
      // its script run, and a layout forced.
      const start = Date.now();
      await page.goto("file://" + path.resolve(file), { waitUntil: "load", timeout: 600000 });
      await page.evaluate(() => document.body.offsetHeight);
      open.push(Date.now() - start);
      // The largest fold: folded and unfolded, each to the browser's next
      // frame after it.
      const times = await page.evaluate(async () => {
        const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const lists = Array.from(document.querySelectorAll("#code ol"));
        let best = null, most = 0;
        for (const list of lists) {
          const n = list.getElementsByTagName("li").length;
          if (n > most) { most = n; best = list; }
        }
        const all = document.querySelectorAll("#code li").length;
        if (!best) return { all, most: 0, fold: 0, unfold: 0 };
        const control = best.parentElement.querySelector("b[tabindex]");
        control.scrollIntoView();
        await frame();
        let t = performance.now();
        control.click();
        await frame();
        const fold = performance.now() - t;
        t = performance.now();
        control.click();
        await frame();
        const unfold = performance.now() - t;
        return { all, most, fold, unfold };
      });
      lines = times.all;
      folded = times.most;
      fold.push(times.fold);
      unfold.push(times.unfold);
      await page.close();
    }
    console.log(`${file} lines ${lines} open ${median(open).toFixed(0)} fold ${folded} ` +
                `${median(fold).toFixed(1)} unfold ${median(unfold).toFixed(1)}`);
  }
  await browser.close();
}

main().catch((error) => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(1);
});
