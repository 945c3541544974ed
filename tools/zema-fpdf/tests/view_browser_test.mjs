// zema-fpdf view in a real browser (Debian's Chromium, driven by playwright-core), at a
// laptop's 1024×640 and at 1400×900: the bundled example's page opened from disk shows
// its 17 records, links rows and fasteners both ways, filters (the rows a person sees are
// the count's, under every filter and sort), turns to the four views with labels that
// never overlap, goes through the records at one spot, measures, clips, reads out
// coordinates, saves a picture, keeps the view in its address, marks findings, shows
// hostile texts as typed, and makes no request outside itself; a recording of 50 routes
// (2,913 rivets) has the same rows and its glyphs sized on screen; without WebGL the
// table, the filters and the findings still work. Screenshots are kept in ZEMA_TEST_OUT
// for a person to look at.
//
// Environment: ZEMA_FPDF (the program), ZEMA_EXAMPLE_FPDF (the example's recording),
// ZEMA_FPDF_CORPUS (the broken files), ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../../../web/test/browser.mjs";
import { largeRecording } from "../../../web/test/recordings.mjs";
import {
  choose,
  chooseRoute,
  findingsOf,
  framed,
  framesPast,
  glyphs,
  hasView,
  highlightAt,
  marked,
  openView,
  positionOf,
  ready,
  records as recordsOf,
  routeField,
  routeOptions,
  settled,
  viewDirection,
  viewState,
  waitForBodies,
  waitForPlace,
} from "../../../web/test/view-page.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });

function view(fpdf, html, extra = []) {
  try {
    execFileSync(process.env.ZEMA_FPDF, ["view", fpdf, "-o", html, ...extra], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (e) {
    if (e.status !== 1) throw e; // 1: findings, the page is still written
  }
  return pathToFileURL(html).href;
}

// An FPDF file of one block whose route name is `route` (ASCII), with `n` rivets.
function recording(route, n) {
  const line = (k) => {
    const f = (v) => v.toFixed(5).padStart(12);
    return `SA 3404579D35, 095, ${route}_${String(k).padStart(2, "0")}, 0, ${f(10 * k)}, ${f(5)}, ${f(1)}, ${f(0)}, ${f(0)}, ${f(1)}, 1, 0, 0\r\n`;
  };
  let text = `$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n$$PATH, ${route}, ${String(n).padStart(2)}\r\n`;
  for (let k = 1; k <= n; k++) text += line(k);
  return text;
}

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const SIZES = [
  { width: 1024, height: 640 },
  { width: 1400, height: 900 },
];

// Opens a page and records every request it makes.
const open = (url, viewport = SIZES[1], on = browser) => openView(on, url, viewport);

const shownRows = (page) =>
  page.$$eval(".zema-row:not([hidden])", (rows) =>
    rows.map((r) => ({ record: Number(r.dataset.record), cells: [...r.children].map((c) => c.textContent), selected: r.classList.contains("selected") })),
  );

for (const size of SIZES) describe(`the example's page at ${size.width}×${size.height}`, () => {
  let page, requests, errors, url;
  const shot = (name) => join(out, `${name}-${size.width}x${size.height}.png`);
  before(async () => {
    url = view(process.env.ZEMA_EXAMPLE_FPDF, join(out, "example.html"));
    ({ page, requests, errors } = await open(url, size));
  });

  test("shows the header and the 17 records in file order", async () => {
    const rows = await shownRows(page);
    assert.equal(rows.length, 17);
    assert.deepEqual(rows[0].cells.slice(0, 5), ["1", "03KL27M01_01", "219.26145", "-13.49287", "59.86970"]);
    assert.deepEqual(rows[0].cells.slice(6), ["S", "A", "3404579D35", "095"]);
    assert.equal(rows[16].cells[1], "04KL27B02_05");
    const facts = await page.$eval(".zema-facts", (e) => e.textContent);
    for (const text of ["Part numberKL27.010", "Zone02", "7-3-2005", "Fasteners17", "well-formed"]) assert.ok(facts.includes(text), facts);
    const routes = await page.$$eval(".zema-route:not([hidden])", (e) => e.map((x) => x.textContent));
    assert.deepEqual(routes.sort(), ["03KL27M01", "03KL27M01 (2)", "04KL27B02"]);
  });

  test("a click on a row highlights its fastener and frames it", async () => {
    const row = page.locator('.zema-row[data-record="14"]');
    await row.click();
    assert.deepEqual((await viewState(page)).selection, [14]);
    const box = await page.locator(".zema-scene").boundingBox();
    await waitForPlace(page, 14, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    const p = await positionOf(page, 14);
    assert.ok(Math.abs(p.x - (box.x + box.width / 2)) < 2 && Math.abs(p.y - (box.y + box.height / 2)) < 2, JSON.stringify(p));
    // The highlight's ring (orange) stands around the fastener, and nothing far from it.
    const [r, g, b, a] = await highlightAt(page, p.x + 9, p.y);
    assert.ok(r > 200 && g > 140 && g < 210 && b < 60 && a > 200, `ring colour ${[r, g, b, a]}`);
    assert.equal((await highlightAt(page, p.x + 60, p.y + 60))[3], 0);
    assert.equal((await shownRows(page)).find((x) => x.selected).cells[1], "04KL27B02_03");
  });

  test("a click on a fastener selects its row, a click on nothing clears it; neither draws the scene again nor builds the table again", async () => {
    await page.click('button[data-view="top"]');
    await page.click("text=Fit all");
    // Once the frames of the fit are drawn: the frames so far, and the table's element marked.
    const drawn = async (mark) => ({
      frames: await settled(page),
      table: await page.$eval(
        ".zema-table",
        (table, mark) => {
          if (mark) table.dataset.seen = "before the clicks";
          return table.dataset.seen ?? "new";
        },
        mark,
      ),
    });
    const before = await drawn(true);
    for (const i of [12, 16, 0]) {
      const p = await positionOf(page, i);
      await page.mouse.click(p.x, p.y);
      const selected = (await shownRows(page)).filter((x) => x.selected);
      assert.equal(selected.length, 1);
      // Fasteners 0 and 11 stand at the same place (the route picked again in reverse).
      if (i === 0) assert.ok([0, 11].includes(selected[0].record), JSON.stringify(selected));
      else assert.equal(selected[0].record, i);
    }
    const box = await page.locator(".zema-scene").boundingBox();
    await page.mouse.click(box.x + 30, box.y + 30);
    assert.equal((await shownRows(page)).filter((x) => x.selected).length, 0);
    assert.deepEqual((await viewState(page)).selection, []);
    assert.deepEqual(await drawn(false), { frames: before.frames, table: "before the clicks" });
  });

  test("hovering a fastener tells its label and codes", async () => {
    const p = await positionOf(page, 13);
    await page.mouse.move(p.x, p.y);
    await page.waitForSelector(".zema-tooltip:not([hidden])");
    const text = await page.$eval(".zema-tooltip", (e) => e.textContent);
    assert.ok(text.includes("04KL27B02_02") && text.includes("DB 3004787D50") && text.includes("grip code 037"), text);
    await page.mouse.move(5, 5);
  });

  test("the route and fastener filters hide the rest in the table and the scene", async () => {
    const cases = [
      { route: "04KL27B02", code: "", rows: 5 },
      { route: "03KL27M01", code: "", rows: 12 },
      { route: "", code: "3004787D50", rows: 5 },
      { route: "03KL27M01", code: "3004787D50", rows: 0 },
      { route: "", code: "", rows: 17 },
    ];
    for (const c of cases) {
      await chooseRoute(page, c.route);
      await page.selectOption(".zema-code-filter", { label: c.code || "All fastener codes" });
      const rows = await shownRows(page);
      assert.equal(rows.length, c.rows, JSON.stringify(c));
      // A hidden fastener can't be picked: a click at its place selects nothing.
      const hidden = (await viewState(page)).hidden.indexOf(true);
      assert.equal(hidden >= 0, c.rows < 17);
      if (hidden >= 0 && c.route === "04KL27B02") {
        const p = await positionOf(page, hidden);
        await page.mouse.click(p.x, p.y);
        assert.deepEqual((await viewState(page)).selection, []);
      }
    }
  });

  test("the view buttons look along the work axes", async () => {
    const cases = [
      ["top", [0, 0, -1]],
      ["front", [0, 1, 0]],
      ["side", [-1, 0, 0]],
      ["iso", [-1 / Math.sqrt(3), 1 / Math.sqrt(3), -1 / Math.sqrt(3)]],
    ];
    for (const [name, direction] of cases) {
      await page.click(`button[data-view="${name}"]`);
      const d = await viewDirection(page);
      d.forEach((x, k) => assert.ok(Math.abs(x - direction[k]) < 1e-6, `${name}: ${d}`));
      // Every fastener stays in sight.
      await page.click("text=Fit all");
      assert.ok((await framed(page)).fasteners, name);
    }
    // In the top view X runs to the right and Y upwards.
    await page.click('button[data-view="top"]');
    const [a, b, c] = await Promise.all([0, 5, 12].map((i) => positionOf(page, i)));
    assert.ok(b.x > a.x, "X to the right");
    assert.ok(c.y < a.y, "Y upwards"); // fastener 12 lies at greater Y than 0
  });

  test("the page made no request outside itself and reported no error", async () => {
    assert.deepEqual(requests, [url]);
    assert.deepEqual(errors.filter((e) => !e.includes("GPU stall")), []);
  });

  test("a screenshot is kept for a person to look at", async () => {
    await page.click('button[data-view="iso"]');
    await page.click("text=Fit all");
    await page.locator('.zema-row[data-record="3"]').click();
    await settled(page);
    await page.screenshot({ path: shot("view-example") });
  });

  exampleTools(() => page, size, shot);
});

// The records a person sees in the table, top to bottom: the table is scrolled through
// and at each row's height the element under the point is asked which record it shows,
// so a stale row left in sight, or one drawn over another, is seen as it is.
async function seenRows(page) {
  return page.evaluate(async () => {
    const body = document.querySelector(".zema-table-body");
    const head = document.querySelector(".zema-table-head").offsetHeight;
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const seen = new Map();
    body.scrollTop = 0;
    await frame();
    for (;;) {
      const rect = body.getBoundingClientRect();
      for (let y = rect.top + head + 11; y < rect.top + body.clientHeight; y += 22) {
        const row = document.elementFromPoint(rect.left + 30, y)?.closest(".zema-row");
        if (!row) continue;
        const index = Math.floor((body.scrollTop + (y - rect.top) - head) / 22);
        const record = Number(row.dataset.record);
        if (seen.has(index) && seen.get(index) !== record) throw new Error(`row ${index} shows two records`);
        seen.set(index, record);
      }
      if (body.scrollTop + body.clientHeight >= body.scrollHeight - 1) break;
      body.scrollTop += body.clientHeight - head - 22;
      await frame();
    }
    body.scrollTop = 0;
    const indices = [...seen.keys()].sort((a, b) => a - b);
    if (indices.some((v, k) => v !== k)) throw new Error(`rows ${indices} are not one run from the top`);
    return indices.map((k) => seen.get(k));
  });
}

async function shownCount(page) {
  const text = await page.locator(".zema-shown").textContent();
  const m = /^(\d+)(?: of (\d+))? shown(?:, \d+ clipped from the view)?$/.exec(text);
  assert.ok(m, text);
  return Number(m[1]);
}

// Sets the filters by their texts ("" for all), then waits for the count to say so.
async function filter(page, { route = "", code = "", search = "" }) {
  await chooseRoute(page, route);
  await page.selectOption(".zema-code-filter", { label: code || "All fastener codes" });
  await page.fill(".zema-search", search);
}

// Checks the rows seen against the count and the records the filter should leave.
async function rowsMatch(page, expected, name) {
  const seen = await seenRows(page);
  assert.equal(seen.length, await shownCount(page), `${name}: rows seen against the count`);
  assert.deepEqual(seen, expected, name);
  // Nothing seen is selected unless the selection is shown.
  const { selection: selected } = await viewState(page);
  const marked = await page.$$eval(".zema-row.selected:not([hidden])", (r) => r.map((x) => Number(x.dataset.record)));
  assert.ok(marked.every((r) => selected.includes(r) && expected.includes(r)), `${name}: a hidden row is marked selected`);
}

// No two labels over the view share a pixel, nor does one cover the corner's triad or the
// scale bar; each reads on its backing (a contrast of 4.5 at least).
async function labelsApart(page, name) {
  const boxes = await page.$$eval(".zema-label:not([hidden]), .zema-gizmo, .zema-scale", (labels) =>
    labels.map((l) => {
      const r = l.getBoundingClientRect();
      const style = getComputedStyle(l);
      const named = l.classList.contains("zema-route") || l.classList.contains("zema-number");
      return { text: l.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom, color: style.color, backing: style.backgroundColor, label: l.classList.contains("zema-label"), named };
    }),
  );
  const rgba = (css) => css.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => [r, g, b].map((c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4)).reduce((s, v, k) => s + v * [0.2126, 0.7152, 0.0722][k], 0);
  for (const l of boxes.filter((b) => b.named)) {
    // The backing over the darkest the view shows beneath it (a part's grey faces, 128).
    const [r, g, b, a = 1] = rgba(l.backing);
    const under = [r, g, b].map((c) => c * a + 100 * (1 - a));
    const [hi, lo] = [luminance(rgba(l.color)), luminance(under)].sort((x, y) => y - x);
    assert.ok((hi + 0.05) / (lo + 0.05) >= 4.5, `${name}: "${l.text}" in ${l.color} on ${l.backing}`);
  }
  for (let a = 0; a < boxes.length; a++)
    for (let b = a + 1; b < boxes.length; b++) {
      if (!boxes[a].label && !boxes[b].label) continue;
      const p = boxes[a];
      const q = boxes[b];
      const overlap = Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 0.5;
      assert.ok(!overlap, `${name}: labels "${p.text}" and "${q.text}" overlap`);
    }
  return boxes.filter((b) => b.label).length;
}

// The example's records by what the filters see in them (from the file, not the page).
function exampleRecords() {
  const lines = readFileSync(process.env.ZEMA_EXAMPLE_FPDF, "latin1").split(/\r?\n/);
  const records = [];
  let route = null;
  let block = -1;
  let name = null;
  const picked = new Map(); // blocks so far of each route: the name's "(2)"
  for (const line of lines) {
    if (line.startsWith("$$PATH")) {
      route = line.split(",")[1].trim();
      block++;
      picked.set(route, (picked.get(route) ?? 0) + 1);
      name = picked.get(route) > 1 ? `${route} (${picked.get(route)})` : route;
    } else if (route && line.trim()) {
      const fields = line.split(",").map((x) => x.trim());
      records.push({ route, block, name, code: fields[0].split(" ")[1], label: fields[2], position: fields.slice(4, 7).map(Number) });
    }
  }
  return records;
}

const FILTERS = [
  { route: "04KL27B02" },
  { route: "03KL27M01" },
  { code: "3004787D50" },
  { route: "03KL27M01", code: "3004787D50" },
  { search: "_0" },
  { search: "m01_03" },
  { route: "04KL27B02", search: "_02" },
  {},
];

// What a filter leaves, in file order.
function left(records, f) {
  return records
    .map((r, i) => [r, i])
    .filter(([r]) => (!f.route || r.route === f.route) && (!f.code || r.code === f.code) && (!f.search || r.label.toLowerCase().includes(f.search.toLowerCase())))
    .map(([, i]) => i);
}

async function clickFastener(page, i) {
  const p = await positionOf(page, i);
  await page.mouse.click(p.x, p.y);
}

// The example's page's tools, at one size.
function exampleTools(pageOf, size, shot) {
  test("the rows seen are the count's under every filter, and a sort orders them", async () => {
    const page = pageOf();
    const records = exampleRecords();
    await page.locator('.zema-row[data-record="14"]').click(); // selected, then filtered out
    for (const f of FILTERS) {
      await filter(page, f);
      await rowsMatch(page, left(records, f), JSON.stringify(f));
    }
    await page.click('.zema-table-head [data-key="label"]');
    const sorted = [...Array(17).keys()].sort((a, b) => (records[a].label < records[b].label ? -1 : records[a].label > records[b].label ? 1 : a - b));
    await rowsMatch(page, sorted, "sorted by label");
    await page.click('.zema-table-head [data-key="label"]');
    await rowsMatch(page, [...sorted].reverse().sort((a, b) => (records[a].label === records[b].label ? a - b : 0)), "sorted by label, descending");
    await page.click('.zema-table-head [data-key="label"]');
    await rowsMatch(page, [...Array(17).keys()], "in file order again");
    // The Label column stays in sight when the table is scrolled to its right end.
    await page.evaluate(() => (document.querySelector(".zema-table-body").scrollLeft = 1e6));
    const label = await page.locator('.zema-row[data-record="0"] .zema-label-cell').boundingBox();
    const body = await page.locator(".zema-table-body").boundingBox();
    assert.ok(label.x >= body.x - 1 && label.x + label.width <= body.x + body.width + 1, JSON.stringify({ label, body }));
    await page.evaluate(() => (document.querySelector(".zema-table-body").scrollLeft = 0));
  });

  test("labels never overlap, in every view", async () => {
    const page = pageOf();
    for (const name of ["top", "front", "side", "iso"]) {
      await page.click(`button[data-view="${name}"]`);
      await page.click("text=Fit all");
      await settled(page);
      const n = await labelsApart(page, name);
      assert.ok(n >= 4, `${name}: ${n} labels`);
    }
    // A route name is placed before point numbers: every route's name is shown.
    await page.click('button[data-view="iso"]');
    const routes = await page.$$eval(".zema-route:not([hidden])", (e) => e.length);
    assert.equal(routes, 3);
  });

  test("the table shows the coordinates without scrolling, and the header names each fact apart", async () => {
    const page = pageOf();
    const body = await page.locator(".zema-table-body").boundingBox();
    const seen = [];
    for (const key of ["label", "x", "y", "z", "axis"]) {
      const cell = await page.locator(`.zema-table-head [data-key="${key}"]`).boundingBox();
      if (cell.x >= body.x - 1 && cell.x + cell.width <= body.x + body.width + 1) seen.push(key);
    }
    // At a laptop's width the axis may be cut; at 1400 nothing of the place and the axis is.
    assert.deepEqual(seen.slice(0, 4), ["label", "x", "y", "z"], JSON.stringify(body));
    if (size.width >= 1400) assert.deepEqual(seen, ["label", "x", "y", "z", "axis"]);
    const names = await page.$$eval(".zema-fact-name", (e) => e.map((x) => x.textContent));
    assert.equal(new Set(names).size, names.length, String(names));
  });

  test("a route's name shows once for each block a filter and the clip leave a fastener of", async () => {
    const page = pageOf();
    const records = exampleRecords();
    await page.click('button[data-view="top"]');
    await page.click("text=Fit all");
    const extent = (k) => [Math.min(...records.map((r) => r.position[k])), Math.max(...records.map((r) => r.position[k]))];
    // The clip at a slider's step (0 to 1000) along an axis, and the plane's place.
    const clips = [null, [0, 1000], [1, 1000], [2, 1000], [0, 500], [1, 300], [2, 0]].map((c) => {
      if (!c) return null;
      const [lo, hi] = extent(c[0]);
      return { axis: c[0], step: c[1], at: c[1] === 1000 ? hi : lo + ((hi - lo) * c[1]) / 1000 };
    });
    for (const f of [{ route: "04KL27B02" }, { route: "03KL27M01" }, { code: "3004787D50" }, { search: "_06" }, {}])
      for (const clip of clips) {
        const name = JSON.stringify({ ...f, clip });
        await filter(page, f);
        await page.selectOption(".zema-clip-axis", { label: clip ? "XYZ"[clip.axis] : "off" });
        if (clip) await page.locator(".zema-clip-at").fill(String(clip.step));
        const kept = new Set(left(records, f));
        const inView = records.map((r, i) => kept.has(i) && !(clip && r.position[clip.axis] > clip.at + 1e-9));
        const state = await viewState(page);
        assert.deepEqual(state.hidden, inView.map((v) => !v), name);
        const names = [...new Set(records.filter((r, i) => inView[i]).map((r) => r.name))];
        assert.deepEqual([...state.routeNames].sort(), names.sort(), name);
        // The count tells what the table lists and what the clip takes out of the view.
        const cut = [...kept].filter((i) => !inView[i]).length;
        assert.equal(state.shown, `${kept.size === 17 ? "17" : `${kept.size} of 17`} shown${cut ? `, ${cut} clipped from the view` : ""}`, name);
      }
    await page.selectOption(".zema-clip-axis", { label: "off" });
  });

  test("clicks on one spot go through the records there, and the side says how many", async () => {
    const page = pageOf();
    await page.click('button[data-view="top"]');
    await page.click("text=Fit all");
    await clickFastener(page, 0);
    const first = ((await viewState(page)).selection)[0];
    assert.ok([0, 11].includes(first));
    await page.waitForSelector(".zema-here:not([hidden])");
    assert.match(await page.locator(".zema-here").textContent(), /^2 records here: 03KL27M01_01, 03KL27M01_06/);
    await clickFastener(page, 0);
    assert.deepEqual((await viewState(page)).selection, [first === 0 ? 11 : 0]);
    await clickFastener(page, 0);
    assert.deepEqual((await viewState(page)).selection, [first]);
  });

  test("Escape clears the selection, f fits the view to it or to all", async () => {
    const page = pageOf();
    await page.locator('.zema-row[data-record="14"]').click();
    await page.click("text=Fit all");
    await page.locator(".zema-viewer-canvas").hover({ position: { x: 5, y: 5 } });
    await page.keyboard.press("f");
    const p = await positionOf(page, 14);
    const r = await page.locator(".zema-viewer-canvas").boundingBox();
    assert.ok(Math.abs(p.x - (r.x + r.width / 2)) < 2 && Math.abs(p.y - (r.y + r.height / 2)) < 2, "f frames the selection");
    await page.keyboard.press("Escape");
    assert.deepEqual((await viewState(page)).selection, []);
    assert.equal(await page.locator(".zema-row.selected:not([hidden])").count(), 0);
    await page.keyboard.press("f");
    assert.ok((await framed(page)).fasteners, "f with nothing selected fits all");
  });

  test("measure gives the distance of two fasteners and the angle of three", async () => {
    const page = pageOf();
    const records = exampleRecords();
    await page.keyboard.press("Escape");
    await page.click('button[data-view="top"]');
    await page.click("text=Fit all");
    await page.click('button[data-tool="measure"]');
    await clickFastener(page, 12);
    await clickFastener(page, 13);
    const [a, b, c] = [12, 13, 14].map((i) => records[i].position);
    const d = (p, q) => Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    assert.match(await page.locator(".zema-measure").textContent(), new RegExp(`^distance ${d(a, b).toFixed(3)} `));
    await clickFastener(page, 14);
    const u = a.map((v, k) => v - b[k]);
    const w = c.map((v, k) => v - b[k]);
    const angle = (Math.acos(u.reduce((s, v, k) => s + v * w[k], 0) / (d(a, b) * d(c, b))) * 180) / Math.PI;
    assert.equal(await page.locator(".zema-measure").textContent(), `distances ${d(a, b).toFixed(3)} and ${d(c, b).toFixed(3)}, angle ${angle.toFixed(2)}° at the second`);
    // Measuring selects nothing; Escape ends the measurement, the button the tool.
    assert.deepEqual((await viewState(page)).selection, []);
    await page.screenshot({ path: shot("view-measure") });
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".zema-measure").textContent(), "click a fastener");
    await page.click('button[data-tool="measure"]');
  });

  test("the clip plane hides what lies beyond it in the view, not in the table", async () => {
    const page = pageOf();
    const records = exampleRecords();
    await page.selectOption(".zema-clip-axis", { label: "X" });
    await page.locator(".zema-clip-at").fill("500");
    const xs = records.map((r) => r.position[0]);
    const middle = (Math.min(...xs) + Math.max(...xs)) / 2;
    const { hidden } = await viewState(page);
    assert.deepEqual(hidden, xs.map((x) => x > middle + 1e-6));
    assert.equal((await seenRows(page)).length, 17);
    await page.selectOption(".zema-clip-axis", { label: "off" });
    assert.ok((await viewState(page)).hidden.every((h) => !h));
  });

  test("the readout gives the work coordinates and axis of the fastener under the cursor", async () => {
    const page = pageOf();
    const records = exampleRecords();
    const p = await positionOf(page, 13);
    await page.mouse.move(p.x, p.y);
    await page.waitForFunction(() => document.querySelector(".zema-readout").textContent.includes("axis"));
    const [x, y, z] = records[13].position;
    assert.match(await page.locator(".zema-readout").textContent(), new RegExp(`^X ${x.toFixed(3)}  Y ${y.toFixed(3)}  Z ${z.toFixed(3)}  axis `));
    await page.mouse.move(p.x + 200, p.y + 200);
    await page.waitForFunction(() => document.querySelector(".zema-readout").textContent.includes("grid"));
  });

  test("PNG saves the view as a picture of the view's size", async () => {
    const page = pageOf();
    const [download] = await Promise.all([page.waitForEvent("download"), page.click('button[data-tool="png"]')]);
    assert.equal(download.suggestedFilename(), "view.png");
    const file = shot("view-export");
    await download.saveAs(file);
    const png = readFileSync(file);
    assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
    const canvas = await page.$eval(".zema-viewer-canvas", (c) => [c.width, c.height]);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], canvas);
  });

  test("the splitter sets the table's width, and the page remembers it", async () => {
    const page = pageOf();
    const width = () => page.locator(".zema-side").evaluate((e) => e.getBoundingClientRect().width);
    const before = await width();
    const handle = page.locator(".zema-splitter");
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 80, box.y + 100, { steps: 4 });
    await page.mouse.up();
    const dragged = await width();
    assert.ok(Math.abs(dragged - (before + 80)) < 4, `${before} → ${dragged}`);
    await handle.focus();
    await page.keyboard.press("ArrowRight");
    const keyed = await width();
    assert.ok(Math.abs(keyed - (dragged - 40)) < 2, `${dragged} → ${keyed}`);
    await page.reload();
    await ready(page);
    assert.ok(Math.abs((await width()) - keyed) < 2);
    await page.evaluate(() => localStorage.clear());
  });

  test("the view is kept in the page's address, and the address opens it again", async () => {
    const page = pageOf();
    await page.click('button[data-view="top"]');
    await page.waitForFunction(() => location.hash.startsWith("#view="));
    const before = await page.evaluate(() => location.hash);
    await page.click('button[data-view="side"]');
    await page.waitForFunction((before) => location.hash.startsWith("#view=") && location.hash !== before, before);
    const address = page.url();
    const again = await browser.newPage({ viewport: size });
    await again.goto(address);
    await ready(again);
    const direction = await viewDirection(again);
    [-1, 0, 0].forEach((v, k) => assert.ok(Math.abs(direction[k] - v) < 1e-5, String(direction)));
    await again.close();
  });
}

describe("a recording of 50 routes and 2,913 rivets", () => {
  const large = largeRecording();
  let url;
  before(() => {
    const file = join(out, "large.fpdf");
    writeFileSync(file, large.text, "latin1");
    url = view(file, join(out, "large.html"));
  });

  for (const size of SIZES)
    test(`at ${size.width}×${size.height}: rows seen against the count, labels apart, glyphs sized on screen`, async () => {
      const { page, errors } = await open(url, size);
      const cases = size.width === 1024 ? FILTERS.slice(0, 1).concat([{ code: "163768D40", search: "_07" }]) : [{ route: "04KL27B02" }, { search: "_3" }, {}];
      for (const f of cases) {
        await filter(page, f);
        await rowsMatch(page, left(large.records, f), JSON.stringify(f));
      }
      await filter(page, {});
      // The glyphs of the fasteners in view, zoomed out and in, against each one's gap
      // to its nearest neighbour measured here (from the recording, not the page).
      const p = large.records.map((r) => r.position);
      const gapOf = (i) => {
        let gap = Infinity;
        for (const q of p) {
          const d = Math.hypot(q[0] - p[i][0], q[1] - p[i][1], q[2] - p[i][2]);
          if (d > 1e-6 && d < gap) gap = d;
        }
        return gap;
      };
      const inView = async () => {
        const { perPixel, glyphs: list } = await glyphs(page);
        return list.map((g) => ({ ...g, gap: gapOf(g.i) / perPixel }));
      };
      for (const zoom of ["all", "in"]) {
        if (zoom === "in") {
          await choose(page, 40); // as a click on its row
          await waitForBodies(page);
        }
        await ready(page);
        await framesPast(page, 1);
        const list = await inView();
        assert.ok(list.length > 0);
        for (const g of list) {
          assert.ok(g.body === 0 || (g.body >= 6 - 1e-9 && g.body <= 36 + 1e-9), `${zoom}: body ${g.body}px`);
          // The view holds the places as 32-bit reals: its gaps are the true ones within a
          // few millionths.
          const most = 0.8 * g.gap * (1 + 1e-5);
          assert.ok(g.body <= most, `${zoom}: body ${g.body}px over its gap ${g.gap}px`);
          assert.ok(g.dot <= 7 && g.dot <= Math.max(2, most), `${zoom}: dot ${g.dot}px, gap ${g.gap}px`);
        }
        if (zoom === "in") assert.ok(list.some((g) => g.body > 0), "zoomed in, bodies are drawn");
        await labelsApart(page, `zoomed ${zoom}`);
        await page.screenshot({ path: join(out, `large-${zoom}-${size.width}x${size.height}.png`) });
      }
      assert.deepEqual(errors.filter((e) => !e.includes("GPU stall")), []);
      await page.close();
    });
});

describe("a recording of 10,000 rivets", () => {
  // A frame of many fasteners costs the software renderer a second at a million, and a
  // click meanwhile is shown only once that frame is drawn: past 8,000 fasteners the page
  // draws its first frame once, at the size the page around it leaves the view, and
  // nothing more until asked.
  test("draws its first frame once, at the view's own size", async () => {
    let text = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
    for (let b = 0; b < 100; b++) {
      const route = `03KL27M${String(b).padStart(3, "0")}`;
      text += `$$PATH, ${route}, 100\r\n`;
      for (let k = 1; k <= 100; k++) {
        const f = (v) => v.toFixed(5).padStart(12);
        text += `SA 3404579D35, 095, ${route}_${String(k).padStart(2, "0")}, 0, ${f(10 * k)}, ${f(10 * b)}, ${f(0)}, ${f(0)}, ${f(0)}, ${f(1)}, 1, 0, 0\r\n`;
      }
    }
    const file = join(out, "ten-thousand.fpdf");
    writeFileSync(file, text, "latin1");
    const { page, errors } = await open(view(file, join(out, "ten-thousand.html")), SIZES[0]);
    assert.equal(await settled(page), 1, "frames drawn");
    const box = await page.locator(".zema-viewer-canvas").boundingBox();
    const scene = await page.locator(".zema-scene").boundingBox();
    assert.ok(Math.abs(box.width - scene.width) < 1 && Math.abs(box.height - scene.height) < 1, JSON.stringify({ box, scene }));
    assert.ok((await framed(page)).fasteners, "Fit all at the view's own size");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("a recording of 3,000 routes", () => {
  // The route field filters the routes as one types and its list makes elements only for
  // the options in sight; keys and the mouse both choose. Each step below acts, then
  // the field, its list and the count are read.
  test("the route field lists the routes that hold the text typed, a few at a time, by keys and clicks", async () => {
    const f = (v) => v.toFixed(5).padStart(12);
    let text = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
    for (let k = 1; k <= 3000; k++)
      text += `$$PATH, RT${k},  1\r\nSA 3404579D35, 095, RT${k}_01, 0, ${f(10 * (k % 60))}, ${f(10 * Math.floor(k / 60))}, ${f(0)}, ${f(0)}, ${f(0)}, ${f(1)}, 1, 0, 0\r\n`;
    const file = join(out, "routes.fpdf");
    writeFileSync(file, text, "latin1");
    const { page, errors } = await open(view(file, join(out, "routes.html")), SIZES[0]);
    const field = routeField(page);
    const list = page.getByRole("listbox", { name: "Route" });
    // What a person sees of the field and its list, and what assistive technology is told.
    const read = () =>
      page.evaluate(() => {
        const field = document.querySelector("[role=combobox]");
        const list = document.getElementById(field.getAttribute("aria-controls"));
        const open = field.getAttribute("aria-expanded") === "true";
        const active = field.getAttribute("aria-activedescendant");
        const options = open ? [...list.querySelectorAll("[role=option]:not([hidden])")].sort((a, b) => Number(a.dataset.position) - Number(b.dataset.position)) : [];
        const none = list.querySelector(".zema-choice-none");
        return {
          value: field.value,
          open: open && list.getClientRects().length > 0,
          active: active ? document.getElementById(active)?.textContent ?? "(no such option)" : null,
          options: options.map((o) => ({ text: o.textContent, selected: o.getAttribute("aria-selected") })),
          none: open && !none.hidden ? none.textContent : null,
          shown: document.querySelector(".zema-shown").textContent,
        };
      });
    const one = "1 of 3000 shown";
    const steps = [
      ["↓ opens the whole list on All routes", () => field.press("ArrowDown"), { value: "", open: true, active: "All routes", shown: "3000 shown" }],
      ["↓ ↓ ↓ stand on the third route", async () => { for (let k = 0; k < 3; k++) await field.press("ArrowDown"); }, { active: "RT3" }],
      ["Enter chooses it", () => field.press("Enter"), { value: "RT3", open: false, active: null, shown: one }],
      ["typing filters the list, in any case, the name typed whole first", () => field.fill("rt25"), { open: true, active: "RT25", first: ["RT25", "RT250", "RT251"] }],
      ["Page Down goes a list's height", () => field.press("PageDown"), { active: "RT2500" }],
      ["Enter chooses it", () => field.press("Enter"), { value: "RT2500", open: false, shown: one }],
      ["Escape gives the field back the route chosen", async () => { await field.fill("RT7"); await field.press("Escape"); }, { value: "RT2500", open: false, shown: one }],
      ["a text no route holds is said so", () => field.fill("XYZ"), { open: true, active: null, none: "None of the routes holds “XYZ”", first: [] }],
      ["…and Enter then keeps the route chosen", () => field.press("Enter"), { value: "RT2500", open: false, shown: one }],
      ["leaving the field keeps a route typed whole", async () => { await field.fill("rt42"); await field.press("Tab"); }, { value: "RT42", open: false, shown: one }],
      ["…and gives way to the route chosen for a part of one", async () => { await field.fill("T4"); await field.press("Tab"); }, { value: "RT42", open: false }],
      ["the button opens the whole list on the route chosen", () => page.click(".zema-choice-open"), { open: true, active: "RT42" }],
      ["a click on an option chooses it", () => list.getByRole("option", { name: "RT44", exact: true }).click(), { value: "RT44", open: false, shown: one }],
      ["an empty field and Enter: all routes", async () => { await field.fill(""); await field.press("Enter"); }, { value: "", open: false, shown: "3000 shown" }],
    ];
    for (const [name, act, expected] of steps) {
      await act();
      const state = await read();
      for (const [key, want] of Object.entries(expected)) {
        if (key === "first") assert.deepEqual(state.options.slice(0, want.length).map((o) => o.text), want, name);
        else assert.equal(state[key], want, `${name}: ${key}`);
      }
      // The option the keys stand on is the one marked selected, and the only one.
      const selected = state.options.filter((o) => o.selected === "true").map((o) => o.text);
      assert.deepEqual(selected, state.active ? [state.active] : [], `${name}: the selected option`);
    }
    // The whole list scrolled to its end: its last route drawn, and never more than a few
    // dozen options in the page; the list stays inside the window.
    await page.click(".zema-choice-open");
    const box = await list.boundingBox();
    assert.ok(box.y + box.height <= SIZES[0].height, JSON.stringify(box));
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 3001 * 22);
    await page.waitForFunction(() => [...document.querySelectorAll("[role=option]:not([hidden])")].some((o) => o.textContent === "RT3000"));
    assert.ok((await page.locator("[role=option]").count()) <= 30);
    await page.screenshot({ path: join(out, "route-list-1024x640.png") });
    // An option keeps its element while it stays in sight: one found before the list
    // scrolls (as a click finds it) is still that option after.
    const held = await list.getByRole("option", { name: "RT2995", exact: true }).elementHandle();
    await page.mouse.wheel(0, -3 * 22);
    await page.waitForFunction(() => [...document.querySelectorAll("[role=option]:not([hidden])")].some((o) => o.textContent === "RT2982"));
    assert.equal(await held.textContent(), "RT2995");
    await field.press("Escape");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("a browser with no WebGL", () => {
  let plain;
  before(async () => {
    plain = await launch(["--disable-3d-apis"]);
  });
  after(async () => {
    await plain?.close();
  });

  test("says 3D is not available here, and the table, filters and findings work", async () => {
    const url = view(process.env.ZEMA_EXAMPLE_FPDF, join(out, "example.html"));
    const { page, errors } = await open(url, SIZES[0], plain);
    assert.match(await page.locator(".zema-no-3d-note").textContent(), /3D is not available here/);
    assert.equal(await hasView(page), false);
    // The controls of the view are there, switched off.
    for (const control of ['button[data-view="top"]', 'button[data-tool="measure"]', 'button[data-tool="png"]', ".zema-clip-axis"])
      assert.equal(await page.locator(control).isDisabled(), true, control);
    const records = exampleRecords();
    for (const f of [{ route: "04KL27B02" }, {}]) {
      await filter(page, f);
      await rowsMatch(page, left(records, f), JSON.stringify(f));
    }
    await page.locator('.zema-row[data-record="3"]').click();
    assert.equal(await page.locator(".zema-row.selected").getAttribute("data-record"), "3");
    await page.screenshot({ path: join(out, "view-no-webgl.png") });
    assert.deepEqual(errors, []);
    await page.close();
    // Findings are listed and lead to their rows.
    const findings = view(join(process.env.ZEMA_FPDF_CORPUS, "grip_codes.fpdf"), join(out, "findings-plain.html"));
    const second = await open(findings, SIZES[0], plain);
    await second.page.locator(".zema-finding.linked").first().click();
    assert.equal(await second.page.locator(".zema-row.selected").count(), 1);
    await second.page.close();
  });
});

describe("numbers as the file writes them", () => {
  // The page carries coordinates as differences of hundred-thousandths where each one is
  // a whole number of them, else as 64-bit reals: the table reads either back as the
  // file's value. Cases: past what 32 bits hold, differences past 28 and 32 bits (the
  // decoder's two paths), both signs, zero, and one of six decimals (64-bit reals).
  const cases = [
    ["large and signed", [["98765.43210", "-45678.00001", "0.00000"], ["-98765.43210", "45678.00001", "-0.00001"], ["12345678.12345", "-87654321.54321", "7.00000"], ["0.00001", "21474.83648", "-21474.83649"]]],
    ["six decimals", [["98765.432109", "1.00000", "2.00000"], ["3.00000", "-4.50000", "5.25000"]]],
  ];
  for (const [name, points] of cases)
    test(`${name}: X, Y and Z in the table are the file's`, async () => {
      const lines = points.map(([x, y, z], k) => `SA 3404579D35, 095, 03KL27M01_0${k + 1}, 0, ${x.padStart(12)}, ${y.padStart(12)}, ${z.padStart(12)}, 0.00000, 0.00000, 1.00000, 1, 0, 0\r\n`);
      const file = join(out, `numbers-${points.length}.fpdf`);
      writeFileSync(file, `$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n$$PATH, 03KL27M01, ${String(points.length).padStart(2)}\r\n${lines.join("")}`, "latin1");
      const { page, errors } = await open(view(file, join(out, `numbers-${points.length}.html`)));
      const rows = await shownRows(page);
      assert.deepEqual(
        rows.map((r) => r.cells.slice(2, 5)),
        points.map((p) => p.map((v) => Number(v).toFixed(5))),
      );
      assert.deepEqual(errors.filter((e) => !e.includes("GPU stall")), []);
      await page.close();
    });
});

describe("hostile and broken files", () => {
  test("a route name of markup shows as typed and runs nothing", async () => {
    const route = "03</script><img src=x onerror=window.__zemaHacked=1><!--";
    const file = join(out, "hostile.fpdf");
    writeFileSync(file, recording(route, 3), "latin1");
    const url = view(file, join(out, "hostile.html"), ["--title", "<b onmouseover=alert(1)>title</b>"]);
    const { page, requests, errors } = await open(url);
    const rows = await shownRows(page);
    assert.equal(rows.length, 3);
    assert.equal(rows[0].cells[1], `${route}_01`);
    assert.equal(await page.$eval(".zema-title", (e) => e.textContent), "<b onmouseover=alert(1)>title</b>");
    assert.equal(await page.title(), "<b onmouseover=alert(1)>title</b> · zema-fpdf view");
    assert.deepEqual(await routeOptions(page), ["All routes", route]);
    const routes = await page.$$eval(".zema-route:not([hidden])", (e) => e.map((x) => x.textContent));
    assert.deepEqual(routes, [route]);
    assert.equal(await page.evaluate(() => window.__zemaHacked), undefined);
    assert.equal(await page.$$eval("img, b", (e) => e.length), 0);
    assert.deepEqual(requests, [url]);
    assert.deepEqual(errors.filter((e) => !e.includes("GPU stall")), []);
    await page.close();
  });

  test("findings of the check are marked on their rows and points", async () => {
    const file = join(process.env.ZEMA_FPDF_CORPUS, "grip_codes.fpdf");
    const url = view(file, join(out, "findings.html"));
    const { page } = await open(url);
    let checked = "";
    try {
      execFileSync(process.env.ZEMA_FPDF, ["check", file], { encoding: "utf8" });
    } catch (e) {
      checked = e.stdout; // exit 1: the findings
    }
    const checkLines = checked.trim().split("\n").map((l) => Number(l.slice(file.length + 1).split(":")[0]));
    const state = { marked: await marked(page), findings: await findingsOf(page), lines: (await recordsOf(page)).map((r) => r.line) };
    assert.ok(state.findings.length > 0);
    assert.deepEqual(state.findings.map((f) => f.line), checkLines);
    const findingLines = new Set(checkLines);
    const expectMarked = state.lines.map((l, i) => [l, i]).filter(([l]) => findingLines.has(l)).map(([, i]) => i);
    assert.ok(expectMarked.length > 0);
    for (const i of expectMarked) assert.ok(state.marked.includes(i), `point ${i} marked`);
    const rows = await page.$$eval(".zema-row.finding", (r) => r.map((x) => ({ record: Number(x.dataset.record), title: x.title })));
    assert.deepEqual(rows.map((r) => r.record).sort((a, b) => a - b), expectMarked);
    assert.ok(rows.every((r) => r.title.startsWith("line ")));
    const listed = await page.$$eval(".zema-finding", (e) => e.length);
    assert.equal(listed, state.findings.length);
    assert.ok((await page.$eval(".zema-findings-count", (e) => e.textContent)).includes("finding"));
    await page.close();
  });
});
