// zema-fpdf view in a real browser (Debian's Chromium, driven by playwright-core): the
// bundled example's page opened from disk shows its 17 records, links rows and fasteners
// both ways, filters, turns to the four views, marks findings, shows hostile texts as
// typed, and makes no request outside itself. A screenshot of the example is kept in
// ZEMA_TEST_OUT for a person to look at.
//
// Environment: ZEMA_FPDF (the program), ZEMA_EXAMPLE_FPDF (the example's recording),
// ZEMA_FPDF_CORPUS (the broken files), ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../../../web/test/browser.mjs";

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

// Opens a page and records every request it makes.
async function open(url) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 820 } });
  const requests = [];
  const errors = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.goto(url);
  await page.waitForFunction(() => window.zemaView && window.zemaView.firstFrame && window.zemaView.indexReady);
  return { page, requests, errors };
}

// The colour of the highlight overlay at a point of the page (transparent where nothing
// is highlighted).
async function highlightAt(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const h = window.zemaView.viewer.highlight;
      const rect = h.canvas.getBoundingClientRect();
      const ratio = h.ratio;
      return Array.from(h.context.getImageData(Math.round((x - rect.left) * ratio), Math.round((y - rect.top) * ratio), 1, 1).data);
    },
    [x, y],
  );
}

const shownRows = (page) =>
  page.$$eval(".zema-row:not([hidden])", (rows) =>
    rows.map((r) => ({ record: Number(r.dataset.record), cells: [...r.children].map((c) => c.textContent), selected: r.classList.contains("selected") })),
  );
const positionOf = (page, i) => page.evaluate((i) => window.zemaView.viewer.clientPositionOf(i), i);

describe("the example's page", () => {
  let page, requests, errors, url;
  before(async () => {
    url = view(process.env.ZEMA_EXAMPLE_FPDF, join(out, "example.html"));
    ({ page, requests, errors } = await open(url));
  });

  test("shows the header and the 17 records in file order", async () => {
    const rows = await shownRows(page);
    assert.equal(rows.length, 17);
    assert.deepEqual(rows[0].cells.slice(0, 6), ["1", "03KL27M01_01", "S", "A", "3404579D35", "095"]);
    assert.deepEqual(rows[0].cells.slice(6, 9), ["219.26145", "-13.49287", "59.86970"]);
    assert.equal(rows[16].cells[1], "04KL27B02_05");
    const facts = await page.$eval(".zema-facts", (e) => e.textContent);
    for (const text of ["KL27.010", "Zone02", "7-3-2005", "Fasteners17", "well-formed"]) assert.ok(facts.includes(text), facts);
    const routes = await page.$$eval(".zema-route:not([hidden])", (e) => e.map((x) => x.textContent));
    assert.deepEqual(routes.sort(), ["03KL27M01", "03KL27M01 (2)", "04KL27B02"]);
  });

  test("a click on a row highlights its fastener and frames it", async () => {
    const row = page.locator('.zema-row[data-record="14"]');
    await row.click();
    assert.deepEqual(await page.evaluate(() => window.zemaView.viewer.selection), [14]);
    await page.waitForTimeout(50);
    const p = await positionOf(page, 14);
    const box = await page.locator(".zema-scene").boundingBox();
    assert.ok(Math.abs(p.x - (box.x + box.width / 2)) < 2 && Math.abs(p.y - (box.y + box.height / 2)) < 2, JSON.stringify(p));
    // The highlight's ring (orange) stands around the fastener, and nothing far from it.
    const [r, g, b, a] = await highlightAt(page, p.x + 9, p.y);
    assert.ok(r > 200 && g > 140 && g < 210 && b < 60 && a > 200, `ring colour ${[r, g, b, a]}`);
    assert.equal((await highlightAt(page, p.x + 60, p.y + 60))[3], 0);
    assert.equal((await shownRows(page)).find((x) => x.selected).cells[1], "04KL27B02_03");
  });

  test("a click on a fastener selects its row, a click on nothing clears it", async () => {
    await page.click('button[data-view="top"]');
    await page.click("text=Fit all");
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
    assert.deepEqual(await page.evaluate(() => window.zemaView.viewer.selection), []);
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
      await page.selectOption(".zema-filter >> nth=0", { label: c.route || "All routes" });
      await page.selectOption(".zema-filter >> nth=1", { label: c.code || "All fastener codes" });
      const rows = await shownRows(page);
      assert.equal(rows.length, c.rows, JSON.stringify(c));
      // A hidden fastener can't be picked: a click at its place selects nothing.
      const hidden = await page.evaluate(() => {
        const v = window.zemaView.viewer;
        for (let i = 0; i < 17; i++) if (v.isHidden(i)) return i;
        return -1;
      });
      assert.equal(hidden >= 0, c.rows < 17);
      if (hidden >= 0 && c.route === "04KL27B02") {
        const p = await positionOf(page, hidden);
        await page.mouse.click(p.x, p.y);
        assert.deepEqual(await page.evaluate(() => window.zemaView.viewer.selection), []);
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
      const d = await page.evaluate(() => {
        const v = window.zemaView.viewer;
        const e = v.camera.matrixWorld.elements;
        return [-e[8], -e[9], -e[10]];
      });
      d.forEach((x, k) => assert.ok(Math.abs(x - direction[k]) < 1e-6, `${name}: ${d}`));
      // Every fastener stays in sight.
      await page.click("text=Fit all");
      const inside = await page.evaluate(() => {
        const v = window.zemaView.viewer;
        const r = v.canvas.getBoundingClientRect();
        return [...Array(17).keys()].every((i) => {
          const p = v.clientPositionOf(i);
          return p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom;
        });
      });
      assert.ok(inside, name);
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
    await page.waitForTimeout(100);
    await page.screenshot({ path: join(out, "view-example.png") });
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
    const options = await page.$$eval(".zema-filter >> nth=0 >> option", (o) => o.map((x) => x.textContent));
    assert.deepEqual(options, ["All routes", route]);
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
    const state = await page.evaluate(() => {
      const z = window.zemaView;
      const marked = [];
      const flags = z.viewer.fastenerLayer.flags;
      for (let i = 0; i < flags.length; i++) if (flags[i] & 2) marked.push(i);
      return { marked, findings: z.data.findings, lines: Array.from(z.records.line) };
    });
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
