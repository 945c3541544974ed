// Benchmark of zema-fpdf view in headless Chromium: the time to the first frame and from
// a click on a fastener to its highlight drawn, at 1,000, 10,000 and 100,000 fasteners.
// It reports figures; it is no test and fails on no figure.
//
//   node web/bench/view-bench.mjs ZEMA_FPDF [COUNTS…]      (ZEMA_WEB_MODULES as for the tests)
//
// The recordings are made here: blocks of 100 rivets in rows over a curved panel, each
// axis normal to the panel. First frame: from the start of the page's navigation to the
// end of its first drawn frame (the drawing waited for). Click to highlight: from the
// click's arrival in the page (its pointerup) through the pick, the table's selection
// and the frame that draws the highlight, waited for; the median of 25 clicks on
// different fasteners, with the slowest.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../test/browser.mjs";

const [zemaFpdf, ...countArgs] = process.argv.slice(2);
if (!zemaFpdf) {
  console.error("usage: node view-bench.mjs ZEMA_FPDF [COUNTS…]");
  process.exit(2);
}
const counts = countArgs.length ? countArgs.map(Number) : [1000, 10000, 100000];
const dir = mkdtempSync(join(tmpdir(), "zema-view-bench-"));

function recording(count) {
  const f = (v) => v.toFixed(5).padStart(12);
  const lines = ["$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n"];
  const perBlock = 100;
  const blocks = Math.ceil(count / perBlock);
  const side = Math.ceil(Math.sqrt(count));
  let k = 0;
  for (let b = 0; b < blocks; b++) {
    const n = Math.min(perBlock, count - b * perBlock);
    const route = `03KL27M${String(b).padStart(5, "0")}`;
    lines.push(`$$PATH, ${route}, ${String(n).padStart(2)}\r\n`);
    for (let p = 1; p <= n; p++, k++) {
      const u = k % side;
      const v = Math.floor(k / side);
      const x = u * 25;
      const y = v * 25;
      const z = 0.0004 * (x - side * 12.5) ** 2; // a panel curved about Y
      const slope = 0.0008 * (x - side * 12.5);
      const norm = Math.hypot(slope, 1);
      lines.push(
        `SA 3404579D35, 095, ${route}_${String(p).padStart(2, "0")}, 0, ${f(x)}, ${f(y)}, ${f(z)}, ${f(-slope / norm)}, ${f(0)}, ${f(1 / norm)}, 1, 0, 0\r\n`,
      );
    }
  }
  return lines.join("");
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

const browser = await launch();
console.log("fasteners  page MB  first frame ms  index ms  click→highlight ms (median / slowest)  pick ms (median)");
for (const count of counts) {
  const fpdf = join(dir, `bench-${count}.fpdf`);
  const html = join(dir, `bench-${count}.html`);
  writeFileSync(fpdf, recording(count), "latin1");
  execFileSync(zemaFpdf, ["view", fpdf, "-o", html]);
  const size = (execFileSync("stat", ["-c", "%s", html], { encoding: "utf8" }) / 1e6).toFixed(1);
  const firsts = [];
  let clicks = [];
  let picks = [];
  let index = 0;
  for (let run = 0; run < 3; run++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(pathToFileURL(html).href);
    await page.waitForFunction(() => window.zemaView?.indexReady, null, { timeout: 120000 });
    const times = await page.evaluate(() => ({ first: window.zemaView.firstFrame, index: window.zemaView.indexReady - window.zemaView.firstFrame }));
    firsts.push(times.first);
    index = times.index;
    if (run === 2) {
      // Clicks at the projected places of fasteners spread over the file.
      await page.evaluate(() => {
        const z = window.zemaView;
        z.clickTimes = [];
        // The click's handling starts in the capture phase and ends when the viewer's own
        // pointerup handler has picked, selected the row and drawn the highlight; a
        // listener added after the viewer's runs right after it.
        let start = 0;
        z.viewer.canvas.addEventListener("pointerup", () => (start = performance.now()), { capture: true });
        z.viewer.canvas.addEventListener("pointerup", () => {
          // The overlay's pixels are final once read back.
          z.viewer.highlight.context.getImageData(0, 0, 1, 1);
          z.clickTimes.push({ start, drawn: performance.now() });
        });
      });
      for (let c = 0; c < 25; c++) {
        const i = Math.floor(((c + 0.5) / 25) * count);
        const p = await page.evaluate((i) => window.zemaView.viewer.clientPositionOf(i), i);
        await page.mouse.click(p.x, p.y);
        await page.waitForFunction((n) => window.zemaView.clickTimes.length >= n, c + 1);
      }
      const result = await page.evaluate(() => {
        const z = window.zemaView;
        const picks = [];
        for (let c = 0; c < 25; c++) {
          const p = z.viewer.clientPositionOf(Math.floor(((c + 0.5) / 25) * z.viewer.fasteners.count));
          const t = performance.now();
          z.viewer.pickAt(p.x, p.y);
          picks.push(performance.now() - t);
        }
        return { clicks: z.clickTimes.map((t) => t.drawn - t.start), picks, selected: z.viewer.selection };
      });
      clicks = result.clicks;
      picks = result.picks;
    }
    await page.close();
  }
  console.log(
    `${String(count).padStart(9)}  ${size.padStart(7)}  ${median(firsts).toFixed(0).padStart(14)}  ${index.toFixed(0).padStart(8)}  ${median(clicks).toFixed(1).padStart(17)} / ${Math.max(...clicks).toFixed(1).padEnd(20)}  ${median(picks).toFixed(2).padStart(8)}`,
  );
}
await browser.close();
rmSync(dir, { recursive: true, force: true });
