// Benchmark of zema-host serve in headless Chromium at 1200×800, with a session of COUNT
// components (serve-session.mjs; default 100,000): the time to the page's first frame,
// a click on a fastener to its pick shown (median and slowest over the picks), the
// frames of the whole scene the picks drew, the bytes of the host's replies to them, and
// zema-host's resident memory before and after the picks. It reports figures; it is no
// test and fails on no figure.
//
//   node web/bench/serve-bench.mjs ZEMA_HOST [COUNT] [PICKS]   (ZEMA_WEB_MODULES as for the tests)
//
// First frame: from the start of the page's navigation to the end of its first drawn
// frame (the drawing waited for), the session fetched and read on the way. The route is
// stated through the host's answers (its name, PICKS points, OK, the analysis and the
// summary answered to go on), as the page would send them; then the fasteners are
// clicked in the view, each one not picked yet. Click to pick shown: from the click's
// arrival in the page (its pointerup) to the host's reply drawn: the picks' list in the
// selection's window and the highlight on the view, its pixels read back; and on to the
// frame that puts them on screen (the task after that frame's callbacks). Memory: the
// host's VmRSS (and its peak, VmHWM) read from /proc after the selection opens, after
// the first pick and after the last.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch } from "../test/browser.mjs";
import { instanceOf, serveSession } from "./serve-session.mjs";

const [zemaHost, countArg, picksArg] = process.argv.slice(2);
if (!zemaHost) {
  console.error("usage: node serve-bench.mjs ZEMA_HOST [COUNT] [PICKS]");
  process.exit(2);
}
const count = Number(countArg ?? 100000);
const picks = Number(picksArg ?? 25);
const dir = mkdtempSync(join(tmpdir(), "zema-serve-bench-"));
const sessionFile = join(dir, "session.json");
writeFileSync(sessionFile, JSON.stringify(serveSession(count)));

const host = spawn(zemaHost, ["serve", sessionFile, "--out", join(dir, "out")], { stdio: ["ignore", "ignore", "pipe"] });
const url = await new Promise((resolve, reject) => {
  let stderr = "";
  host.stderr.on("data", (d) => {
    stderr += d;
    const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(stderr);
    if (found) resolve(found[0]);
  });
  host.on("exit", () => reject(new Error(`zema-host ended before printing its URL: ${stderr}`)));
});

// zema-host's resident memory and its peak, in MiB.
function memory() {
  const status = readFileSync(`/proc/${host.pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)[1]);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

const browser = await launch();
const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
const errors = [];
page.on("pageerror", (e) => errors.push(String(e)));
await page.goto(url);
await page.waitForFunction(() => window.zemaServe?.timings.indexReady, null, { timeout: 300000 });
const loading = await page.evaluate(() => {
  const session = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/api/session"));
  const script = performance.getEntriesByType("resource").find((e) => e.name.endsWith("/page/serve.js"));
  const t = window.zemaServe.timings;
  return { first: t.firstFrame, index: t.indexReady, bytes: session.encodedBodySize, asked: session.requestStart, fetched: session.responseEnd, script: script.responseEnd };
});
const firstFrame = loading.first;
const sessionBytes = loading.bytes;

// The route stated as the page would answer: each answer to the request at hand.
await page.evaluate(async (points) => {
  const headers = { "X-Zema-Token": sessionStorage.getItem("zema-token") };
  const state = async () => (await fetch("/api/state", { headers })).json();
  const answer = async (body) => {
    const { request } = await state();
    const response = await fetch("/api/answer", {
      method: "POST",
      headers: { ...headers, "Content-Type": "application/json" },
      body: JSON.stringify({ request: request.id, ...body }),
    });
    if (!response.ok) throw new Error(`${JSON.stringify(body)}: ${response.status} ${await response.text()}`);
  };
  const press = async (label) => {
    const { request } = await state();
    await answer({ action: "press", response: request.buttons.find((b) => b.label === label).response });
  };
  await answer({ action: "set", item: "MARSHRUT", value: "KL27M01" });
  await answer({ action: "set", item: "NUM_POINTS", value: points });
  await answer({ action: "ok" });
  await press("Идем дальше");
  await press("OK");
}, picks);
await page.waitForFunction(() => document.querySelector(".serve-selection .serve-picked"), null, { timeout: 60000 });
const atSelection = memory();
// A frame the selection's window asked for (the view fitted beside it) is drawn first.
await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));


// Each click timed from its pointerup to the pick drawn: the store's selection set from
// the host's reply has been drawn by the view (a watcher added after the view's runs
// right after it) and the picks' list shows it.
await page.evaluate(() => {
  const z = window.zemaServe;
  z.bench = { times: [], painted: [], start: 0, frames: z.viewer.framesDrawn };
  z.viewer.canvas.addEventListener("pointerup", () => (z.bench.start = performance.now()), { capture: true });
  z.store.watch("selection", ({ ids }) => {
    if (!z.bench.start) return;
    z.viewer.highlight.context.getImageData(0, 0, 1, 1); // the overlay's pixels are final once read back
    const listed = document.querySelectorAll(".serve-picked li").length;
    const start = z.bench.start;
    if (listed === ids.length) {
      z.bench.times.push(performance.now() - start);
      // And to the frame that puts it on screen: the task right after that frame's callbacks.
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => z.bench.painted.push(performance.now() - start);
        channel.port2.postMessage(0);
      });
    }
    z.bench.start = 0;
  });
  // The bytes of each reply to an answer, as the page receives them.
  z.bench.replies = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name.endsWith("/api/answer") || e.name.includes("/api/answer?")) z.bench.replies.push(e.encodedBodySize);
  }).observe({ type: "resource" });
});

// Fasteners in sight and not under a window, spread over the assembly.
const targets = [];
for (let k = 0; targets.length < picks && k < picks * 40; k++) {
  const i = Math.floor(((k * 7919) % (picks * 40) + 0.5) / (picks * 40) * count);
  const at = await page.evaluate((name) => {
    const p = window.zemaServe.clientPositionOf(name);
    return p && document.elementFromPoint(p.x, p.y)?.closest("canvas") ? p : null;
  }, instanceOf(i));
  if (at && !targets.some((t) => Math.hypot(t.x - at.x, t.y - at.y) < 12)) targets.push(at);
}
let afterFirst = null;
// As a person clicks: the pointer brought onto the fastener (its tooltip drawn), then
// pressed and let go.
const nextFrames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
for (const [c, at] of targets.entries()) {
  await page.mouse.move(at.x, at.y);
  await nextFrames();
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction((n) => document.querySelectorAll(".serve-picked li").length === n, c + 1, { timeout: 60000 });
  if (c === 0) afterFirst = memory();
}
const afterPicks = memory();
await page.waitForFunction((n) => window.zemaServe.bench.painted.length >= n, targets.length);
const bench = await page.evaluate(() => {
  const z = window.zemaServe;
  return { times: z.bench.times, painted: z.bench.painted, frames: z.viewer.framesDrawn - z.bench.frames, replies: z.bench.replies };
});

await browser.close();
host.kill("SIGTERM");
await new Promise((resolve) => host.on("exit", resolve));
rmSync(dir, { recursive: true, force: true });

const ms = (v) => `${v.toFixed(v < 10 ? 1 : 0)} ms`;
const mib = (m) => `${m.rss.toFixed(0)} MiB (peak ${m.peak.toFixed(0)})`;
console.log(`components             ${count}  (session file ${(sessionBytes / 1e6).toFixed(1)} MB as served)`);
console.log(`first frame            ${ms(firstFrame)}`);
console.log(`click → pick shown     ${ms(median(bench.times))} median, ${ms(Math.max(...bench.times))} slowest, over ${bench.times.length} picks`);
console.log(`… to its frame          ${ms(median(bench.painted))} median, ${ms(Math.max(...bench.painted))} slowest (the next frame's callbacks run, at the display's rate)`);
console.log(`scene frames drawn     ${bench.frames} over the picks`);
console.log(`reply to a pick        ${median(bench.replies)} bytes median, ${Math.max(...bench.replies)} largest`);
console.log(`zema-host memory       ${mib(atSelection)} at the selection, ${mib(afterFirst)} after the first pick, ${mib(afterPicks)} after ${targets.length}`);
if (errors.length) console.log(`page errors: ${errors.join("; ")}`);
