// Benchmark of zema-fpdf view in headless Chromium at 1200×800, beside its anchor (a
// plain three.js page of the same fasteners, anchor.js) in the same run: the time to the
// first frame (and how many frames the view drew up to it), where that time went (the
// page's own marks), an orbit step, a click on a fastener to its highlight drawn, the
// JavaScript heap a fastener and the typed arrays' bytes beside it, at 1,000, 10,000,
// 100,000 and 1,000,000 fasteners. It
// reports figures; it is no test and fails on no figure.
//
//   node web/bench/view-bench.mjs ZEMA_FPDF [--profile DIR] [COUNTS…]
//                                             (ZEMA_WEB_MODULES as for the tests)
//
// --profile DIR: the view at each count is loaded once more, its script not minified (the
// functions keep their names) and recorded by Chromium's sampling profiler, written to
// DIR/view-COUNT.cpuprofile (DevTools opens it); the functions that took most of the
// page's own time are listed. That load counts in no figure.
//
// The recordings are made here: blocks of 100 rivets in rows over a curved panel, each
// axis normal to the panel. First frame: from the start of the page's navigation to the
// end of its first drawn frame (the drawing waited for); the median of 3 loads. Click to
// highlight: from the click's arrival in the page (its pointerup) through the pick, the
// table's selection and the frame that draws the highlight, waited for; the median of 25
// clicks on different fasteners, with the slowest; and clicks from the first frame on
// (earlyClicks), while the page still builds its picking tree and its table, beside the
// longest task the page's thread ran after its first frame (longestTask, from a trace of
// one more load): what a click that comes meanwhile may wait for. The anchor takes seconds
// a step at a million: its orbit and clicks stop after 3 steps once they have taken 10 s.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch } from "../test/browser.mjs";

const args = process.argv.slice(2);
const profileAt = args.indexOf("--profile");
const profileDir = profileAt >= 0 ? args.splice(profileAt, 2)[1] : null;
const [zemaFpdf, ...countArgs] = args;
if (!zemaFpdf || (profileAt >= 0 && !profileDir)) {
  console.error("usage: node view-bench.mjs ZEMA_FPDF [--profile DIR] [COUNTS…]");
  process.exit(2);
}
if (profileDir) mkdirSync(profileDir, { recursive: true });
const counts = countArgs.length ? countArgs.map(Number) : [1000, 10000, 100000, 1000000];
const dir = mkdtempSync(join(tmpdir(), "zema-view-bench-"));
const here = dirname(fileURLToPath(import.meta.url));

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

// The anchor's page: the same fasteners' places and axes, and the anchor's script.
function anchorPage(fpdfText, script) {
  const position = [];
  const axis = [];
  for (const line of fpdfText.split("\r\n")) {
    if (!line || line.startsWith("$$")) continue;
    const f = line.split(",").map(Number);
    position.push(f[4], f[5], f[6]);
    axis.push(f[7], f[8], f[9]);
  }
  const b64 = (values) => Buffer.from(new Float32Array(values).buffer).toString("base64");
  const data = JSON.stringify({ count: position.length / 3, position: b64(position), axis: b64(axis) });
  return `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script type="application/json" id="anchor-data">${data}</script><script>${script}</script></body></html>`;
}

// The functions of a CPU profile that took most time of their own, with where they are.
function topFunctions(profile, n) {
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  profile.samples.forEach((id, k) => {
    const { functionName, lineNumber, url } = byId.get(id).callFrame;
    if (!url) return; // the browser's own work: (program), (idle), (garbage collector)
    const key = `${functionName || "(anonymous)"} (${url.split("/").pop()}:${lineNumber + 1})`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[k + 1] ?? 0) / 1000);
  });
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, n);
}

// Milliseconds from the start of navigation to the page's marks: the script running, the
// data read, the view made, the scene given to it, the frame drawn and waited for.
function phasesOf(marks, first) {
  const at = Object.fromEntries(marks);
  const steps = [
    ["script", at["zema:script"]],
    ["data", at["zema:page"]],
    ["viewer", at["zema:viewer"]],
    ["scene", at["zema:scene"]],
    ["drawn", at["zema:drawn"]],
    ["shown", first],
  ];
  return steps.map(([name, t]) => `${name} ${Math.round(t ?? NaN)}`).join(", ");
}

// The JavaScript heap in use after a full collection, and the array buffers' contents
// beside it (typed arrays live outside the heap), in bytes.
async function heapOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize, backingStorageSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return { heap: usedSize, buffers: backingStorageSize ?? NaN };
}

const modules = process.env.ZEMA_WEB_MODULES;
const anchorScript = join(dir, "anchor.js");
execFileSync(process.execPath, [join(here, "..", "build.mjs"), join(here, "anchor.js"), anchorScript, modules]);
const anchorCode = readFileSync(anchorScript, "utf8");

// The view's script not minified, for the profiled loads.
let plainViewScript = null;
if (profileDir) {
  const { build } = await import(pathToFileURL(join(modules, "esbuild", "lib", "main.js")).href);
  const built = await build({
    entryPoints: [join(here, "..", "src", "pages", "view.js")],
    bundle: true,
    write: false,
    format: "iife",
    target: "es2020",
    loader: { ".css": "text" },
    nodePaths: [modules],
    logLevel: "warning",
  });
  plainViewScript = built.outputFiles[0].text;
}

// The page of zema-fpdf view with its script not minified (and no content security
// policy, which admits only the minified one).
function plainPage(html) {
  const text = readFileSync(html, "utf8").replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, "");
  const at = text.lastIndexOf("<script>") + "<script>".length;
  return text.slice(0, at) + plainViewScript.replaceAll("</script", "<\\/script") + text.slice(text.lastIndexOf("</script>"));
}

// Loads the page of `html` once, recorded by the profiler, and lists where its time went.
async function profileOf(html, count) {
  const plain = join(dir, `plain-${count}.html`);
  writeFileSync(plain, plainPage(html));
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 250 });
  await cdp.send("Profiler.start");
  await page.goto(pathToFileURL(plain).href);
  await page.waitForFunction(() => window.zemaView?.indexReady, null, { timeout: 300000 });
  const { profile } = await cdp.send("Profiler.stop");
  await page.close();
  const file = join(profileDir, `view-${count}.cpuprofile`);
  writeFileSync(file, JSON.stringify(profile));
  console.log(`${count}: ${file}; the page's own time, by function (to its picking tree built):`);
  for (const [name, ms] of topFunctions(profile, 15)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
}

// Clicks from the first frame on: the page loaded again, and clicks sent one after
// another on fasteners from before its first frame until a second after its table is
// made, each timed from the moment the browser took it (the event's time stamp) to its
// highlight drawn: what a person waits who clicks as soon as the view shows. The places
// are those of the first view, taken from a load before.
async function earlyClicks(html, count) {
  const url = pathToFileURL(html).href;
  const first = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await first.goto(url);
  await first.waitForFunction(() => window.zemaView?.indexReady, null, { timeout: 300000 });
  const places = await first.evaluate((count) => {
    const v = window.zemaView.viewer;
    return Array.from({ length: 25 }, (_, c) => v.clientPositionOf(Math.floor(((c + 0.5) / 25) * count)));
  }, count);
  await first.close();
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.addInitScript(() => {
    window.zemaClicks = [];
    // The viewer's own pointerup handler picks, selects and draws the highlight; one on
    // the window runs after it.
    window.addEventListener("pointerup", (e) => {
      if (!window.zemaView?.viewer || e.target !== window.zemaView.viewer.canvas) return;
      window.zemaView.viewer.highlight.context.getImageData(0, 0, 1, 1);
      window.zemaClicks.push({ at: e.timeStamp, took: performance.now() - e.timeStamp });
    });
  });
  await page.goto(url, { waitUntil: "commit", timeout: 300000 });
  let done = false;
  page
    .waitForFunction(() => window.zemaView?.table && window.zemaView.indexReady, null, { timeout: 300000, polling: 100 })
    .then(() => new Promise((r) => setTimeout(r, 1000)))
    .then(() => (done = true));
  for (let c = 0; !done; c++) {
    const p = places[c % places.length];
    await page.mouse.click(p.x, p.y);
    await new Promise((r) => setTimeout(r, 15));
  }
  const { clicks, firstFrame } = await page.evaluate(() => ({ clicks: window.zemaClicks, firstFrame: window.zemaView.firstFrame }));
  await page.close();
  return clicks.filter((c) => c.at >= firstFrame).map((c) => c.took);
}

// The longest task of the page's main thread after the one that drew its first frame,
// until a second after its table is made and its picking tree built, in ms: the page
// loaded once more under Chromium's trace (its tasks and the page's marks only).
async function longestTask(html) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  await browser.startTracing(page, { categories: ["disabled-by-default-devtools.timeline", "blink.user_timing"] });
  await page.goto(pathToFileURL(html).href, { timeout: 300000 });
  await page.waitForFunction(() => window.zemaView?.table && window.zemaView.indexReady, null, { timeout: 300000, polling: 100 });
  await new Promise((r) => setTimeout(r, 1000));
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  await page.close();
  const drawn = events.find((e) => e.name === "zema:drawn");
  if (!drawn) return NaN;
  const main = events.filter((e) => e.pid === drawn.pid && e.tid === drawn.tid);
  const tasks = main.filter((e) => e.name === "RunTask" && e.ph === "X" && e.ts > drawn.ts);
  return tasks.reduce((most, e) => Math.max(most, e.dur / 1000), 0);
}

const browser = await launch();
const rows = [];
const loadBefore = loadavg();
for (const count of counts) {
  const fpdf = join(dir, `bench-${count}.fpdf`);
  const html = join(dir, `bench-${count}.html`);
  const text = recording(count);
  writeFileSync(fpdf, text, "latin1");
  execFileSync(zemaFpdf, ["view", fpdf, "-o", html]);
  const anchorHtml = join(dir, `anchor-${count}.html`);
  writeFileSync(anchorHtml, anchorPage(text, anchorCode));
  const size = (statSync(html).size / 1e6).toFixed(1);
  const ours = { first: [], index: 0, frames: 0, orbit: [], clicks: [], early: [], heap: {}, phases: "" };
  const anchor = { first: [], orbit: [], clicks: [], heap: {} };
  for (let run = 0; run < 3; run++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(pathToFileURL(html).href);
    await page.waitForFunction(() => window.zemaView?.indexReady, null, { timeout: 300000 });
    const times = await page.evaluate(() => ({
      first: window.zemaView.firstFrame,
      index: window.zemaView.indexReady - window.zemaView.firstFrame,
      frames: window.zemaView.framesToFirst,
      marks: performance.getEntriesByType("mark").map((m) => [m.name, m.startTime]),
    }));
    if (run === 0) ours.phases = phasesOf(times.marks, times.first);
    ours.first.push(times.first);
    ours.index = times.index;
    ours.frames = Math.max(ours.frames, times.frames);
    if (run === 2) {
      ours.heap = await heapOf(page);
      // Orbit steps: the camera turned about the view's middle and the frame drawn, as a
      // drag's move draws it (the controls tell the viewer that a drag has started).
      ours.orbit = await page.evaluate(() => {
        const v = window.zemaView.viewer;
        const gl = v.renderer.getContext();
        const out = [];
        v.setMoving(true); // as the controls do when a drag starts
        for (let k = 0; k < 21; k++) {
          const t = performance.now();
          const target = v.controls.target;
          v.camera.position.sub(target).applyAxisAngle(v.camera.up, 0.02).add(target);
          v.camera.lookAt(target);
          v.render();
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
          out.push(performance.now() - t);
        }
        v.setMoving(false);
        return out;
      });
      await page.evaluate(() => {
        const z = window.zemaView;
        z.clickTimes = [];
        // The click's handling starts in the capture phase and ends when the viewer's own
        // pointerup handler has picked, selected the row and drawn the highlight; a
        // listener added after the viewer's runs right after it.
        let start = 0;
        z.viewer.canvas.addEventListener("pointerup", () => (start = performance.now()), { capture: true });
        z.viewer.canvas.addEventListener("pointerup", () => {
          z.viewer.highlight.context.getImageData(0, 0, 1, 1); // the overlay's pixels are final once read back
          z.clickTimes.push(performance.now() - start);
        });
      });
      for (let c = 0; c < 25; c++) {
        const i = Math.floor(((c + 0.5) / 25) * count);
        const p = await page.evaluate((i) => window.zemaView.viewer.clientPositionOf(i), i);
        await page.mouse.click(p.x, p.y);
        await page.waitForFunction((n) => window.zemaView.clickTimes.length >= n, c + 1);
      }
      ours.clicks = await page.evaluate(() => window.zemaView.clickTimes);
    }
    await page.close();
    if (run === 2) {
      ours.early = await earlyClicks(html, count);
      ours.longest = await longestTask(html);
    }

    const plain = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await plain.goto(pathToFileURL(anchorHtml).href, { timeout: 300000 });
    await plain.waitForFunction(() => window.anchor, null, { timeout: 300000 });
    anchor.first.push(await plain.evaluate(() => window.anchor.firstFrame));
    if (run === 2) {
      anchor.heap = await heapOf(plain);
      // Steps until there are enough, or 3 of them have taken 10 s.
      anchor.orbit = await plain.evaluate(() => {
        const out = [];
        for (let spent = 0; out.length < 21 && (out.length < 3 || spent < 10000); ) spent += out[out.push(window.anchor.orbit(0.02)) - 1];
        return out;
      });
      anchor.clicks = await plain.evaluate((count) => {
        const out = [];
        for (let c = 0, spent = 0; c < 25 && (c < 3 || spent < 10000); c++) spent += out[out.push(window.anchor.click(...window.anchor.screenOf(Math.floor(((c + 0.5) / 25) * count)))) - 1];
        return out;
      }, count);
    }
    await plain.close();
  }
  if (profileDir) await profileOf(html, count);
  rows.push({ count, size, ours, anchor });
}
await browser.close();
rmSync(dir, { recursive: true, force: true });

const loadAfter = loadavg();
const ms = (v) => v.toFixed(v < 10 ? 1 : 0).padStart(7);
const load = (l) => l.map((v) => v.toFixed(2)).join(", ");
console.log(`load average (1, 5, 15 min): ${load(loadBefore)} before, ${load(loadAfter)} after`);
console.log("fasteners  page MB | view: first ms  frames  orbit ms  click ms (median/slowest)  heap B/fastener  buffers B/fastener  index ms | anchor: first ms  orbit ms  click ms  heap B/fastener  buffers B/fastener");
const perFastener = (bytes, count) => String(Math.round(bytes / count)).padStart(10);
for (const { count, size, ours, anchor } of rows)
  console.log(
    [
      String(count).padStart(9),
      size.padStart(8),
      "|",
      ms(median(ours.first)),
      String(ours.frames).padStart(6),
      ms(median(ours.orbit)),
      `${ms(median(ours.clicks))} / ${ms(Math.max(...ours.clicks))}`,
      perFastener(ours.heap.heap, count),
      perFastener(ours.heap.buffers, count),
      ms(ours.index),
      "|",
      ms(median(anchor.first)),
      ms(median(anchor.orbit)),
      ms(median(anchor.clicks)),
      perFastener(anchor.heap.heap, count),
      perFastener(anchor.heap.buffers, count),
    ].join("  "),
  );
console.log("clicks from the first frame on (sent one after another until a second after the table is made; ms from the browser taking the click to its highlight drawn), and the longest task after the first frame (a load of its own, traced):");
for (const { count, ours } of rows) {
  const e = ours.early ?? [];
  console.log(`${String(count).padStart(9)}  ${e.length} clicks: median ${e.length ? ms(median(e)).trim() : "-"}, slowest ${e.length ? ms(Math.max(...e)).trim() : "-"}; longest task ${ms(ours.longest ?? NaN).trim()}`);
}
console.log("where the view's first frame went (ms from navigation: the script running, its data read, the viewer made, the scene given, drawn, shown):");
for (const { count, ours } of rows) console.log(`${String(count).padStart(9)}  ${ours.phases}`);
