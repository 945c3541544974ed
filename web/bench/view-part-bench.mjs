// Benchmark of zema-fpdf view --part in headless Chromium at 1200×800: the time to the
// first frame of a page of COUNT fasteners (default 100,000) on a part of some 2,000
// faces, beside the same page without the part, in the same run. It reports figures; it
// is no test and fails on no figure.
//
//   node web/bench/view-part-bench.mjs ZEMA_FPDF ZEMA_CHECK_PART_BENCH [COUNT]
//                                                  (ZEMA_WEB_MODULES as for the tests)
//
// The part is zema-check-part-bench's (--step): a skin 2000 × 2000 × 3 mm with 400 pads
// 40 × 40 × 5 under it, 2,006 faces. The fasteners stand on it so that check finds
// nothing: rivets of grip 8.0 (skin and pad) 2.4 mm apart over the pads, along +Z, in
// routes of 100; the page with the part thus marks no finding, as the one without. First
// frame: from the start of the page's navigation to the end of its first drawn frame (the
// drawing waited for); the median of 5 runs of each, taken in turn.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../test/browser.mjs";

const [zemaFpdf, partBench, countArg] = process.argv.slice(2);
if (!zemaFpdf || !partBench) {
  console.error("usage: node view-part-bench.mjs ZEMA_FPDF ZEMA_CHECK_PART_BENCH [COUNT]");
  process.exit(2);
}
const count = Number(countArg ?? 100000);
const RUNS = 5;
const dir = mkdtempSync(join(tmpdir(), "zema-view-part-bench-"));

// 16 × 16 rivets on each pad (pads at 30–70 mm of each 100 mm cell), pad after pad.
function recording(n) {
  const f = (v) => v.toFixed(5).padStart(12);
  const lines = ["$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n"];
  for (let k = 0; k < n; k++) {
    if (k % 100 === 0) lines.push(`$$PATH, 03KL27M${String(k / 100).padStart(5, "0")}, ${String(Math.min(100, n - k)).padStart(2)}\r\n`);
    const pad = Math.floor(k / 256);
    const at = k % 256;
    const x = 100 * (pad % 20) + 31.5 + 2.4 * (at % 16);
    const y = 100 * Math.floor(pad / 20) + 31.5 + 2.4 * Math.floor(at / 16);
    const label = `03KL27M${String(Math.floor(k / 100)).padStart(5, "0")}_${String((k % 100) + 1).padStart(2, "0")}`;
    lines.push(`SA 3404579D35, 080, ${label}, 0, ${f(x)}, ${f(y)}, ${f(0)}, ${f(0)}, ${f(0)}, ${f(1)}, 1, 0, 0\r\n`);
  }
  return lines.join("");
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

if (count > 102400) {
  console.error("at most 102,400 fasteners stand on the pads");
  process.exit(2);
}
const step = join(dir, "part.stp");
execFileSync(partBench, ["--step", step]);
const fpdf = join(dir, "bench.fpdf");
writeFileSync(fpdf, recording(count), "latin1");
const pages = { bare: join(dir, "bare.html"), part: join(dir, "part.html") };
execFileSync(zemaFpdf, ["view", fpdf, "-o", pages.bare]);
let made = Date.now();
execFileSync(zemaFpdf, ["view", fpdf, "--part", step, "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0", "-o", pages.part], { stdio: ["ignore", "ignore", "ignore"] });
made = Date.now() - made;
const part = JSON.parse(readFileSync(pages.part, "utf8").match(/id="zema-part-data">(.*?)<\/script>/s)[1]);
const [{ mesh }] = part.parts; // one part, placed once

const browser = await launch();
const first = { bare: [], part: [] };
for (let run = 0; run < RUNS; run++)
  for (const kind of ["bare", "part"]) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(pathToFileURL(pages[kind]).href);
    await page.waitForFunction(() => window.zemaView?.firstFrame, null, { timeout: 300000 });
    first[kind].push(await page.evaluate(() => window.zemaView.firstFrame));
    if (kind === "part" && run === 0) {
      const drawn = await page.evaluate(() => window.zemaView.part.layer.triangles);
      if (drawn !== mesh.triangles) throw new Error(`the page drew ${drawn} of the part's ${mesh.triangles} triangles`);
    }
    await page.close();
  }
await browser.close();

const mb = (path) => (statSync(path).size / 1e6).toFixed(1);
const ms = (v) => `${Math.round(v)} ms`;
console.log(`${count} fasteners; the part: ${part.faces} faces, ${mesh.triangles} triangles, ${mesh.edges} edges; ${part.findings.length} findings against it`);
console.log(`view --part made the page in ${made} ms`);
console.log(`| page | size | first frame (median of ${RUNS}) | runs |`);
console.log("|---|---|---|---|");
for (const kind of ["bare", "part"])
  console.log(`| ${kind === "bare" ? "without the part" : "with the part"} | ${mb(pages[kind])} MB | ${ms(median(first[kind]))} | ${first[kind].map(Math.round).join(", ")} |`);
console.log(`with / without: ${(median(first.part) / median(first.bare)).toFixed(2)}`);
rmSync(dir, { recursive: true, force: true });
