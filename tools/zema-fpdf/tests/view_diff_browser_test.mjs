// zema-fpdf view NEW --diff OLD in Debian's Chromium (playwright-core): a revision of the
// bundled example with one fastener moved and one removed shows both recordings — the
// changed fasteners in their kind's colour and ringed, a ghost where each moved or
// removed one was, an arrow from the ghost to where it is now — a filter by kind of
// change, and a Change column whose rows are linked to the fasteners. The screenshot is
// kept in ZEMA_TEST_OUT for a person to look at.
//
// Environment: ZEMA_FPDF, ZEMA_EXAMPLE_FPDF, ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../../../web/test/browser.mjs";
import { drawnScene, marked, ready, viewState } from "../../../web/test/view-page.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });

// The example with 03KL27M01_03 (line 5) moved 12 along X and 04KL27B02_05 (its last
// line) removed from its block.
function revision() {
  const lines = readFileSync(process.env.ZEMA_EXAMPLE_FPDF, "latin1").split("\r\n");
  const fields = lines[4].split(", ");
  fields[4] = (Number(fields[4]) + 12).toFixed(5).padStart(12);
  lines[4] = fields.join(", ");
  assert.ok(lines[20].includes("04KL27B02_05"));
  lines.splice(20, 1);
  lines[15] = lines[15].replace(",  5", ",  4");
  return lines.join("\r\n");
}

let browser, page;
const errors = [];
before(async () => {
  const changed = join(out, "changed.fpdf");
  writeFileSync(changed, revision(), "latin1");
  const html = join(out, "diff.html");
  let status = 0;
  try {
    execFileSync(process.env.ZEMA_FPDF, ["view", changed, "--diff", process.env.ZEMA_EXAMPLE_FPDF, "-o", html], { stdio: "ignore" });
  } catch (e) {
    status = e.status;
  }
  assert.equal(status, 0);
  browser = await launch();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto(pathToFileURL(html).href);
  await ready(page);
});
after(async () => {
  await browser?.close();
});

const shownRows = () =>
  page.$$eval(".zema-row:not([hidden])", (rows) => rows.map((r) => ({ record: Number(r.dataset.record), cells: [...r.children].map((c) => c.textContent) })));

test("the page shows the new recording with the changes marked and the ghosts of what was", async () => {
  const facts = await page.$eval(".zema-facts", (e) => e.textContent);
  assert.ok(facts.includes("Blocks3") && facts.includes("Fasteners16"), facts);
  const legend = await page.$eval(".zema-diff-legend", (e) => e.textContent);
  assert.ok(legend.includes("removed 1") && legend.includes("moved 1") && legend.includes("where a moved one was"), legend);
  const rows = await shownRows();
  assert.equal(rows.length, 18); // 16 now, 2 ghosts
  assert.deepEqual(rows[2].cells.slice(0, 3), ["moved", "1", "03KL27M01_03"]);
  assert.deepEqual(
    rows.filter((r) => r.cells[0].startsWith("was here")).map((r) => [r.cells[0], r.cells[2]]),
    [
      ["was here: moved", "03KL27M01_03"],
      ["was here: removed", "04KL27B02_05"],
    ],
  );
  const { colours, polylines } = await drawnScene(page);
  assert.deepEqual(colours[2], [255, 127, 14]); // moved
  assert.notDeepEqual(colours[0], colours[2]);
  assert.deepEqual(
    polylines.filter((ids) => ids.length === 2),
    [[16, 2]],
  );
  assert.deepEqual(await marked(page), [2]);
  await page.screenshot({ path: join(out, "diff-1400x900.png") });
  assert.deepEqual(errors, []);
});

test("the filter by kind of change leaves its fasteners and their ghosts, linked to the view", async () => {
  await page.selectOption(".zema-change-filter", { label: "moved (1)" });
  let rows = await shownRows();
  assert.deepEqual(
    rows.map((r) => r.cells[0]),
    ["moved", "was here: moved"],
  );
  await page.locator('.zema-row:not([hidden])[data-record="2"]').click();
  assert.deepEqual((await viewState(page)).selection, [2]);
  await page.selectOption(".zema-change-filter", { label: "removed (1)" });
  rows = await shownRows();
  assert.deepEqual(
    rows.map((r) => r.cells[2]),
    ["04KL27B02_05"],
  );
  await page.selectOption(".zema-change-filter", { label: "unchanged (15)" });
  assert.equal((await shownRows()).length, 15);
  await page.selectOption(".zema-change-filter", { label: "All fasteners" });
  assert.equal((await shownRows()).length, 18);
});

test("the counts add up: fasteners now, changes, and ghosts told apart; a ghost row has its old block's number", async () => {
  // Each option of the change filter: what its words count, the rows it leaves, and the count's words.
  const cases = [
    ["All fasteners", 18, "16 shown, 1 removed, 1 old place"],
    ["Every change (2)", 3, "1 of 16 shown, 1 removed, 1 old place"],
    ["moved (1)", 2, "1 of 16 shown, 1 old place"],
    ["removed (1)", 1, "0 of 16 shown, 1 removed"],
    ["unchanged (15)", 15, "15 of 16 shown"],
  ];
  for (const [option, rows, shown] of cases) {
    await page.selectOption(".zema-change-filter", { label: option });
    assert.equal((await shownRows()).length, rows, option);
    assert.equal(await page.locator(".zema-shown").textContent(), shown, option);
  }
  await page.selectOption(".zema-change-filter", { label: "All fasteners" });
  assert.match(await page.$eval(".zema-facts", (e) => e.textContent), /Blocks3.*Fasteners16/);
  // The ghosts were of OLD's blocks 1 and 3 (of 3), as the text diff names them.
  const ghosts = (await shownRows()).filter((r) => r.cells[0].startsWith("was here"));
  assert.deepEqual(
    ghosts.map((r) => [r.cells[1], r.cells[2]]),
    [
      ["1", "03KL27M01_03"],
      ["3", "04KL27B02_05"],
    ],
  );
});
