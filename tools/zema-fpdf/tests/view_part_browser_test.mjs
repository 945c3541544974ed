// zema-fpdf view --part in Chromium: the bundled example's recordings on their part. The
// page draws the part (every triangle zema wrote, and pixels of the part's colour where
// it lies), its see-through slider changes what shows behind it and is remembered, the
// findings against the part are marked on exactly the planted rows and fasteners and
// listed (a long list cut), the page asks for nothing, the measuring tool snaps to the
// surface (and still to a fastener), markup in a finding stays text, a clicked fastener's
// stack shows layer by layer with its gaps as check measured it (two plates with a gap),
// and without WebGL the rows and findings are marked all the same.
// Screenshots are kept in ZEMA_TEST_OUT.
//
// Environment: ZEMA_FPDF, ZEMA_SOURCE_DIR, ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launch } from "../../../web/test/browser.mjs";
import {
  camera,
  clipPlane,
  colourAt,
  framed,
  hasView,
  marked,
  measured,
  onCanvas,
  openView,
  partDrawn,
  partTriangles,
  positionOf,
  ready,
  records,
  surfaceAt,
  viewState,
} from "../../../web/test/view-page.mjs";
import { EXAMPLE, ON_PART, PLANTED, PLANTED_FAULTS, session, source, zemaFpdf } from "./example-part.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });

// Writes the page; returns its URL, the part's data as the page holds it and the exit status.
function view(fpdf, name, extra = ON_PART) {
  const html = join(out, `${name}.html`);
  const status = zemaFpdf(["view", fpdf, "-o", html, ...extra]);
  const page = readFileSync(html, "utf8");
  const json = page.match(/<script type="application\/json" id="zema-part-data">(.*?)<\/script>/s);
  return { url: pathToFileURL(html).href, part: json ? JSON.parse(json[1]) : null, status };
}

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const open = (url, on = browser, viewport = { width: 1400, height: 900 }) => openView(on, url, viewport);

const BACKGROUND = [0xf4, 0xf5, 0xf7];
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
const corners = ({ positions: p, indices }, t) => [0, 1, 2].map((j) => [p[indices[t + j] * 3], p[indices[t + j] * 3 + 1], p[indices[t + j] * 3 + 2]]);

// The middles of the part's triangles on the page, at least 40 pixels from every
// fastener and inside the view, the largest on the page first: each { xyz, x, y }.
async function openSurface(page) {
  const surface = await partTriangles(page);
  const world = [];
  for (let t = 0; t < surface.indices.length; t += 3) {
    const c = corners(surface, t);
    world.push([0, 1, 2].map((j) => (c[0][j] + c[1][j] + c[2][j]) / 3), ...c);
  }
  const fasteners = (await records(page)).map((r) => r.position);
  const { canvas: rect, points } = await onCanvas(page, world.concat(fasteners));
  const fastenerAt = points.slice(world.length);
  // Nor under a label over the view.
  const labels = await page.$$eval(".zema-label:not([hidden])", (all) => all.map((l) => l.getBoundingClientRect().toJSON()));
  const underLabel = (q) => labels.some((b) => q.x > b.left - 6 && q.x < b.right + 6 && q.y > b.top - 6 && q.y < b.bottom + 6);
  const found = [];
  for (let k = 0; k < world.length; k += 4) {
    const [q, a, b, c] = points.slice(k, k + 4);
    const area = Math.abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    const inside = q.x > rect.left + 10 && q.x < rect.right - 10 && q.y > rect.top + 10 && q.y < rect.bottom - 10;
    if (inside && !underLabel(q) && fastenerAt.every((f) => Math.hypot(f.x - q.x, f.y - q.y) > 40)) found.push({ xyz: world[k], x: q.x, y: q.y, area });
  }
  return found.sort((m, n) => n.area - m.area);
}

// How far a point is from the nearest of the part's triangles (`surface`, as partTriangles
// gives them), and where it stands on the page.
async function onPart(page, surface, q) {
  const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  let nearest = Infinity;
  for (let t = 0; t < surface.indices.length; t += 3) {
    const [a, b, c] = corners(surface, t);
    const n = cross(sub(b, a), sub(c, a));
    const length = Math.hypot(...n);
    if (!(length > 0)) continue;
    const d = dot(sub(q, a), n) / length;
    const foot = [0, 1, 2].map((j) => q[j] - (d * n[j]) / length);
    // Inside the triangle: on the inner side of each of its edges.
    const inside = [[a, b], [b, c], [c, a]].every(([u, w]) => dot(cross(sub(w, u), sub(foot, u)), n) >= -1e-6 * length * length);
    if (inside) nearest = Math.min(nearest, Math.abs(d));
  }
  return { distance: nearest, at: (await onCanvas(page, [q])).points[0] };
}

// The labels of fasteners by their indices.
const labelsOf = async (page, ids) => {
  const all = await records(page);
  return ids.map((i) => all[i].label);
};

describe("the planted recording on its part", () => {
  let page, errors, requests, made;
  before(async () => {
    made = view(PLANTED, "planted-part");
    ({ page, errors, requests } = await open(made.url));
  });
  after(async () => {
    await page?.close();
  });

  test("draws every triangle of the part and its edges, and the part shows", async () => {
    assert.equal(made.status, 1, "findings against the part: exit status 1");
    assert.deepEqual(made.part.parts.map((p) => p.placements), [[[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]]], "one part, where it is");
    const { mesh } = made.part.parts[0];
    assert.ok(mesh.triangles > 0 && mesh.edges > 0);
    const drawn = await partDrawn(page);
    assert.equal(drawn.triangles, mesh.triangles);
    assert.equal(drawn.indexed, mesh.triangles);
    assert.ok(drawn.edgeSegments >= mesh.edges);
    assert.ok(drawn.shown && drawn.facesShown);
    await page.click('button[data-view="top"]');
    const points = await openSurface(page);
    assert.ok(points.length > 0, "a point of the part in view, away from the fasteners");
    const colour = await colourAt(page, points[0].x, points[0].y);
    assert.ok(distance(colour, BACKGROUND) > 40, `the part's colour ${colour.map(Math.round)} differs from the background`);
    const facts = await page.$eval(".zema-facts", (e) => e.textContent);
    assert.ok(facts.includes("STEP fileKL27.010.stp (17 faces)") && facts.includes("Part numberKL27.010"), facts);
    assert.deepEqual(requests, [made.url], "the page holds its part: it asks for nothing");
    await page.click('button[data-view="iso"]');
    await page.screenshot({ path: join(out, "planted-part.png") });
  });

  test("the see-through slider lets what is behind show, and is remembered", async () => {
    await page.click('button[data-view="top"]');
    const [point] = await openSurface(page); // the largest triangle's middle: far from its edges
    const slider = page.locator(".zema-part-opacity");
    const seen = {};
    for (const value of ["100", "40", "0"]) {
      await slider.fill(value);
      assert.equal((await partDrawn(page)).opacity, Number(value) / 100);
      seen[value] = await colourAt(page, point.x, point.y);
    }
    // Solid, the part's own colour; less solid, nearer to what is behind; at 0 the faces
    // are gone (what shows there is the background or the grid under the part).
    assert.ok(distance(seen["100"], seen["40"]) > 15, JSON.stringify(seen));
    assert.ok(distance(seen["40"], BACKGROUND) < distance(seen["100"], BACKGROUND), JSON.stringify(seen));
    assert.ok(distance(seen["0"], BACKGROUND) < 25, JSON.stringify(seen));
    assert.equal((await partDrawn(page)).facesShown, false);
    // Seen through, only the nearest faces are laid over what lies behind: at 80% each
    // point is 80% of the solid part's colour and 20% of what is there without it, with no
    // darker blotch where faces behind lie under the nearest (an oblique view has them).
    await page.click('button[data-view="iso"]');
    const points = (await openSurface(page)).slice(0, 12);
    assert.ok(points.length >= 4);
    const at = {};
    for (const value of ["100", "80", "0"]) {
      await slider.fill(value);
      at[value] = await Promise.all(points.map((q) => colourAt(page, q.x, q.y)));
    }
    points.forEach((q, k) => {
      const expected = at["100"][k].map((c, j) => 0.8 * c + 0.2 * at["0"][k][j]);
      // A face behind blended in darkens by some 40; an edge line near the point, drawn
      // paler when seen through, may lighten it by a few.
      assert.ok(distance(at["80"][k], expected) < 12, `at ${q.x}, ${q.y}: ${at["80"][k]} against ${expected}`);
    });
    await page.screenshot({ path: join(out, "see-through-80.png") });
    await slider.fill("40");
    await page.reload();
    await ready(page);
    assert.equal(await page.locator(".zema-part-opacity").inputValue(), "40");
    assert.equal((await partDrawn(page)).opacity, 0.4);
    await page.screenshot({ path: join(out, "planted-part-see-through.png") });
    await page.evaluate(() => localStorage.clear());
  });

  test("the clip plane cuts the part as it cuts the fasteners", async () => {
    await page.click('button[data-view="top"]');
    await page.locator(".zema-part-opacity").fill("100");
    await page.selectOption(".zema-clip-axis", "0");
    await page.locator(".zema-clip-at").fill("0"); // at the first fastener along X
    const { at } = await clipPlane(page);
    const points = await openSurface(page);
    const beyond = points.find((p) => p.xyz[0] > at + 20);
    const before = points.find((p) => p.xyz[0] < at - 20);
    assert.ok(beyond && before, "points of the part on both sides of the plane");
    assert.ok(distance(await colourAt(page, beyond.x, beyond.y), BACKGROUND) < 25, "cut away beyond the plane");
    assert.ok(distance(await colourAt(page, before.x, before.y), BACKGROUND) > 40, "kept before it");
    const hit = await surfaceAt(page, beyond.x, beyond.y);
    assert.ok(hit === null || hit[0] <= at, `the measure finds no cut-away surface: ${hit}`);
    await page.selectOption(".zema-clip-axis", "");
    assert.ok(distance(await colourAt(page, beyond.x, beyond.y), BACKGROUND) > 40, "back once the clip is off");
    await page.evaluate(() => localStorage.clear());
  });

  test("prints its findings as a review sheet: the header, the view, and a close-up of each finding's fastener", async () => {
    const before = await camera(page);
    // The browser's print dialog is not wanted here: the sheet is made, then printed to PDF.
    await page.evaluate(() => (window.print = () => {}));
    await page.click('button[data-tool="print"]');
    const pdf = await page.pdf({ format: "A4", printBackground: true });
    writeFileSync(join(out, "review-sheet.pdf"), pdf);
    const text = pdf.toString("latin1");
    assert.ok(text.startsWith("%PDF-"));
    // The view and one close-up a finding: an image each.
    const images = text.match(/\/Subtype\s*\/Image/g) ?? [];
    assert.equal(images.length, 1 + Object.keys(PLANTED_FAULTS).length);
    const sheet = await page.$$eval(".zema-print-finding", (items) => items.map((i) => ({ text: i.textContent, closeUps: i.querySelectorAll("img").length })));
    assert.equal(sheet.length, Object.keys(PLANTED_FAULTS).length);
    for (const [label, rule] of Object.entries(PLANTED_FAULTS))
      assert.ok(sheet.some((f) => f.text.includes(`${label}: ${rule}:`) && f.closeUps === 1), `${label} ${rule}`);
    assert.match(await page.locator(".zema-print-facts").textContent(), /Part numberKL27\.010.*STEP fileKL27\.010\.stp/);
    // The view on screen is as it was.
    const after = await camera(page);
    const scale = Math.max(...before.map(Math.abs));
    after.forEach((v, k) => assert.ok(Math.abs(v - before[k]) < 1e-6 * scale, `${after} against ${before}`));
    // A picture of the sheet's first page, for a person to look at.
    await page.emulateMedia({ media: "print" });
    await page.screenshot({ path: join(out, "review-sheet.png"), fullPage: true });
    await page.emulateMedia({ media: "screen" });
  });

  test("marks exactly the planted faults on their rows and fasteners, and lists them", async () => {
    assert.deepEqual(
      Object.fromEntries(made.part.findings.map((f) => [f.label, f.rule])),
      PLANTED_FAULTS,
      "the page holds check's findings against the part",
    );
    const rows = await page.$$eval(".zema-row.finding", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
    const header = await page.$$eval(".zema-table-head .zema-cell", (cells) => cells.map((c) => c.textContent));
    const label = header.indexOf("Label");
    const part = header.indexOf("Part");
    assert.ok(label >= 0 && part >= 0, header.join(" "));
    assert.deepEqual(Object.fromEntries(rows.map((r) => [r[label], r[part]])), PLANTED_FAULTS);
    const ringed = await labelsOf(page, (await partDrawn(page)).ringed);
    assert.deepEqual(ringed.sort(), Object.keys(PLANTED_FAULTS).sort());
    // The ring shows over the fastener, through the part.
    const listed = page.locator(".zema-part-findings .zema-finding");
    assert.equal(await listed.count(), 6);
    assert.match(await listed.nth(0).textContent(), /^line 5, 03KL27M01_03: on-surface: .*\(measured 0\.800 mm, at most 0\.100 mm\)$/);
    await listed.nth(2).click();
    const selected = await labelsOf(page, (await viewState(page)).selection);
    assert.deepEqual(selected, ["04KL27B03_01"]);
    assert.ok((await page.$eval(".zema-findings-count", (e) => e.textContent)).startsWith("6 findings"));
  });

  test("the measuring tool snaps to the part's surface, and to a fastener before it; the readout tells the surface's point", async () => {
    await page.keyboard.press("Escape");
    await page.click('button[data-view="top"]');
    await page.click('button[data-tool="measure"]');
    assert.equal(await page.locator(".zema-measure").textContent(), "click a fastener or the part");
    const points = await openSurface(page);
    const surface = await partTriangles(page);
    const a = points[0];
    const b = points.reduce((far, p) => (Math.hypot(p.x - a.x, p.y - a.y) > Math.hypot(far.x - a.x, far.y - a.y) ? p : far));
    await page.mouse.click(a.x, a.y);
    await page.mouse.click(b.x, b.y);
    const measure = await measured(page);
    // The readout under the cursor tells the part's point there.
    await page.mouse.move(b.x, b.y);
    await page.waitForFunction(() => document.querySelector(".zema-readout").textContent.endsWith("(on the part)"));
    const readout = await page.locator(".zema-readout").textContent();
    assert.equal(readout, `X ${measure[1][0].toFixed(3)}  Y ${measure[1][1].toFixed(3)}  Z ${measure[1][2].toFixed(3)}  (on the part)`);
    assert.equal(measure.length, 2);
    for (const [hit, click] of [
      [measure[0], a],
      [measure[1], b],
    ]) {
      assert.ok(Array.isArray(hit), "a point of the surface");
      const { distance, at } = await onPart(page, surface, hit);
      assert.ok(distance < 0.01, `on the part's surface: ${hit} is ${distance} from it`);
      assert.ok(Math.hypot(at.x - click.x, at.y - click.y) < 1.5, `under the click: ${JSON.stringify(at)} against ${JSON.stringify(click)}`);
    }
    const length = Math.hypot(measure[1][0] - measure[0][0], measure[1][1] - measure[0][1], measure[1][2] - measure[0][2]);
    assert.match(await page.locator(".zema-measure").textContent(), new RegExp(`^distance ${length.toFixed(3)} `));
    // A third click on a fastener snaps to it.
    const f = await positionOf(page, 8);
    await page.mouse.click(f.x, f.y);
    assert.deepEqual((await measured(page))[2], 8);
    await page.screenshot({ path: join(out, "planted-part-measure.png") });
    await page.click('button[data-tool="measure"]');
    assert.deepEqual(errors, []);
  });
});

describe("view --part", () => {
  test("the example's recording fits its part: no finding, no ring", async () => {
    const made = view(EXAMPLE, "example-part");
    assert.equal(made.status, 0);
    assert.deepEqual(made.part.findings, []);
    const { page, errors } = await open(made.url);
    assert.equal(await page.locator(".zema-row.finding").count(), 0);
    assert.equal((await partDrawn(page)).ringed, null);
    assert.equal(await page.$eval(".zema-findings-count", (e) => e.textContent), "well-formed");
    // The part stands in the work coordinates as the fasteners do: each on its surface.
    const surface = await partTriangles(page);
    for (const [i, { position }] of (await records(page)).entries()) {
      const { distance } = await onPart(page, surface, position);
      assert.ok(distance < 0.01, `fastener ${i} is ${distance} from the drawn part`);
    }
    await page.screenshot({ path: join(out, "example-part.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  // The example as recorded, and moved 1,000 mm along X: a wrong work coordinate system.
  for (const size of [
    { width: 1024, height: 640 },
    { width: 1400, height: 900 },
  ])
    test(`at ${size.width}×${size.height}: the first view and Fit all frame the part and the fasteners, and fasteners off the part are told`, async () => {
      const lines = readFileSync(EXAMPLE, "latin1").split("\r\n");
      const moved = lines.map((l) => {
        if (l.startsWith("$$") || !l.trim()) return l;
        const fields = l.split(", ");
        fields[4] = (Number(fields[4]) + 1000).toFixed(5).padStart(12);
        return fields.join(", ");
      });
      const file = join(out, "off-part.fpdf");
      writeFileSync(file, moved.join("\r\n"), "latin1");
      for (const [name, fpdf, off] of [
        ["on-part", EXAMPLE, false],
        ["off-part", file, true],
      ]) {
        const { page, errors } = await open(view(fpdf, name).url, browser, size);
        assert.deepEqual(await framed(page), { fasteners: true, part: true }, `${name}: the first view`);
        await page.click('button[data-view="front"]');
        await page.click("text=Fit all");
        assert.deepEqual(await framed(page), { fasteners: true, part: true }, `${name}: Fit all from the front`);
        const note = page.locator(".zema-off-part");
        assert.equal(await note.count(), off ? 1 : 0, name);
        if (off) assert.match(await note.textContent(), /^⚠ The fasteners lie off the part \(the nearest \d+\.\d mm away\): a wrong work coordinate system\?$/);
        await page.click('button[data-view="iso"]');
        await page.click("text=Fit all");
        await page.screenshot({ path: join(out, `${name}-${size.width}x${size.height}.png`) });
        assert.deepEqual(errors, []);
        await page.close();
      }
    });

  test("view NEW --diff OLD with the session draws the part and marks NEW's findings against it beside the changes", async () => {
    const made = view(PLANTED, "diff-part", ["--diff", EXAMPLE, ...ON_PART]);
    assert.equal(made.status, 1, "findings against the part: exit status 1");
    const { page, errors } = await open(made.url);
    assert.ok((await partDrawn(page)).triangles > 0);
    assert.deepEqual(await framed(page), { fasteners: true, part: true });
    // The findings are NEW's, each on its own row: never a ghost's (a ghost's line is OLD's).
    const header = await page.$$eval(".zema-table-head .zema-cell", (cells) => cells.map((c) => c.textContent));
    const rows = await page.$$eval(".zema-row.finding", (r) => r.map((x) => [...x.children].map((c) => c.textContent)));
    const at = (name) => header.indexOf(name);
    assert.deepEqual(
      Object.fromEntries(rows.map((r) => [r[at("Label")], r[at("Part")]])),
      PLANTED_FAULTS,
    );
    assert.ok(rows.every((r) => !r[at("Change")].startsWith("was here")), JSON.stringify(rows));
    assert.equal(await page.locator(".zema-part-findings .zema-finding").count(), Object.keys(PLANTED_FAULTS).length);
    assert.match(await page.locator(".zema-findings-count").textContent(), /^6 findings/);
    await page.screenshot({ path: join(out, "diff-part.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("markup in a finding's label stays text and runs nothing", async () => {
    // The example's first rivet 5 mm out along its axis: off the surface, its label markup.
    const label = "</script><img src=x onerror=window.__zemaHacked=1><!--";
    const [x, y, z, ...axis] = [219.26145, -13.49287, 59.8697, 0.10569, 0.32528, 0.93969];
    const moved = [x, y, z].map((v, j) => (v + 5 * axis[j]).toFixed(5));
    const line = `SA 3404579D35, 095, ${label}, 0, ${moved.join(", ")}, ${axis.map((v) => v.toFixed(5)).join(", ")}, 1, 0, 0\r\n`;
    const file = join(out, "hostile-part.fpdf");
    writeFileSync(file, `$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n$$PATH, 03KL27M01,  1\r\n${line}`, "latin1");
    const made = view(file, "hostile-part");
    assert.deepEqual(
      made.part.findings.map((f) => [f.label, f.rule]),
      [[label, "on-surface"]],
    );
    const { page, errors } = await open(made.url);
    assert.equal(await page.locator(".zema-part-findings .zema-finding").textContent(), `line 3, ${label}: ${made.part.findings[0].rule}: ${made.part.findings[0].message}`);
    assert.equal(await page.evaluate(() => window.__zemaHacked), undefined);
    assert.equal(await page.$$eval("img", (e) => e.length), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("many findings", () => {
  test("list their first thousand and mark every fastener", async () => {
    // 1,200 rivets a millimetre off the example's skin, along its normal.
    const [x, y, z, ...axis] = [219.26145, -13.49287, 59.8697, 0.10569, 0.32528, 0.93969];
    let text = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
    for (let b = 0; b < 12; b++) {
      text += `$$PATH, 03KL27M${String(b).padStart(2, "0")}, 100\r\n`;
      for (let k = 1; k <= 100; k++) {
        const at = [x + 0.01 * (b * 100 + k), y, z].map((v, j) => (v + axis[j]).toFixed(5));
        text += `SA 3404579D35, 095, 03KL27M${String(b).padStart(2, "0")}_${String(k).padStart(2, "0")}, 0, ${at.join(", ")}, ${axis.map((v) => v.toFixed(5)).join(", ")}, 1, 0, 0\r\n`;
      }
    }
    const file = join(out, "many-findings.fpdf");
    writeFileSync(file, text, "latin1");
    const made = view(file, "many-findings", ["--session", session]);
    const offSurface = made.part.findings.filter((f) => f.rule === "on-surface").length;
    assert.equal(offSurface, 1200);
    const { page, errors } = await open(made.url);
    const listed = page.locator(".zema-part-findings .zema-finding");
    assert.equal(await listed.count(), 1001);
    assert.match(await listed.last().textContent(), new RegExp(`^… and ${made.part.findings.length - 1000} more, each marked on its row`));
    assert.deepEqual({ fasteners: (await marked(page)).length, rings: (await partDrawn(page)).ringed.length }, { fasteners: 1200, rings: 1200 });
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("the stack of a clicked fastener", () => {
  // two-plates.stp: a plate of 100 × 50 × 2 mm under z = 0 and, under it, plates of 1.6 mm:
  // on its left half 0.15 mm below it (a gap within the fit-up limit of 0.2: one stack), on
  // its right half 0.3 mm below (past the limit: the stack ends). A rivet on each half,
  // along +Z, and one 50 mm beyond the plates' end, in work coordinates that are the part's own.
  const plates = join(source, "tools", "zema-fpdf", "tests", "two-plates.stp");
  const placed = ["--part", plates, "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0"];
  const rivet = (k, x) => `SA 3404579D35, 095, 03PL01M01_0${k}, 0, ${[x, 25, 0, 0, 0, 1].map((v) => v.toFixed(5).padStart(12)).join(", ")}, 1, 0, 0\r\n`;
  const file = join(out, "two-plates.fpdf");
  writeFileSync(file, `$$HEAD, PLATES, 02, ZEMA,  7-3-2005\r\n$$PATH, 03PL01M01,  3\r\n${rivet(1, 25)}${rivet(2, 75)}${rivet(3, 150)}`, "latin1");
  const stackShown = (page) =>
    page.evaluate(() => {
      const box = document.querySelector(".zema-stack");
      return {
        hidden: box.hidden,
        title: box.querySelector(".zema-stack-title")?.textContent,
        rows: [...box.querySelectorAll("tr:not(:first-child)")].map((r) => [...r.cells].map((c) => c.textContent)),
        beyond: [...box.querySelectorAll(".zema-stack-beyond")].map((p) => p.textContent),
      };
    });

  for (const size of [
    { width: 1024, height: 640 },
    { width: 1400, height: 900 },
  ])
    test(`at ${size.width}×${size.height}: its layers and gaps from the head into the material, as check measured them`, async () => {
      const made = view(file, `two-plates-${size.width}`, placed);
      const { page, errors } = await open(made.url, browser, size);
      assert.equal((await stackShown(page)).hidden, true, "nothing selected, no stack");
      const cases = [
        [
          0,
          "Stack at 03PL01M01_01: 3.750 mm, from -3.750 to 0.000 along its axis (2 layers, 1 gap)",
          [
            ["two-plates.stp", "1", "-2.000", "0.000", "2.000"],
            ["gap", "", "-2.150", "-2.000", "0.150"],
            ["two-plates.stp", "2", "-3.750", "-2.150", "1.600"],
          ],
          [],
        ],
        [
          1,
          "Stack at 03PL01M01_02: 2.000 mm, from -2.000 to 0.000 along its axis (1 layer)",
          [["two-plates.stp", "1", "-2.000", "0.000", "2.000"]],
          ["Past the stack's end at -2.000: a 0.300 mm gap, then 1.600 mm of two-plates.stp (solid 3), beyond the fit-up limit and not in the stack"],
        ],
        [2, "03PL01M01_03: no material of the part along its axis", [], []],
      ];
      for (const [i, title, rows, beyond] of cases) {
        const p = await positionOf(page, i);
        await page.mouse.click(p.x, p.y);
        assert.deepEqual((await viewState(page)).selection, [i]);
        assert.deepEqual(await stackShown(page), { hidden: false, title, rows, beyond });
        await page.screenshot({ path: join(out, `two-plates-${i}-${size.width}x${size.height}.png`) });
      }
      // The page's layers are those check --json gives with its findings.
      let json = "";
      try {
        execFileSync(process.env.ZEMA_FPDF, ["check", file, ...placed, "--json"], { encoding: "utf8" });
      } catch (e) {
        json = e.stdout; // exit 1: the findings
      }
      const told = JSON.parse(json)[0].findings.find((f) => f.label === "03PL01M01_01" && f.stack).stack;
      const page0 = made.part.stacks.at.find((s) => s[0] === 3);
      assert.deepEqual(
        page0[3].map(([part, solid, entry, exit]) => [made.part.stacks.parts[part], solid, entry, exit]),
        told.layers.map((l) => [l.part, l.solid, l.entry, l.exit]).map((l) => l.map((v) => (typeof v === "number" ? Math.round(v * 1e6) / 1e6 : v))),
      );
      await page.keyboard.press("Escape");
      assert.equal((await stackShown(page)).hidden, true);
      assert.deepEqual(errors, []);
      await page.close();
    });
});

describe("parts placed together", () => {
  // two-plates.stp where it is (x from 0 to 100) and again 120 mm along X: a rivet on
  // each, both plates drawn where check measured them. Placed by --part given twice, or
  // as a session's component (beside a rivet's own component, which is no material and
  // is not drawn).
  const plates = join(source, "tools", "zema-fpdf", "tests", "two-plates.stp");
  const rivet = (k, x) => `SA 3404579D35, 095, 03PL02M01_0${k}, 0, ${[x, 25, 0, 0, 0, 1].map((v) => v.toFixed(5).padStart(12)).join(", ")}, 1, 0, 0\r\n`;
  const file = join(out, "two-parts.fpdf");
  writeFileSync(file, `$$HEAD, PLATES, 02, ZEMA,  7-3-2005\r\n$$PATH, 03PL02M01,  2\r\n${rivet(1, 25)}${rivet(2, 150)}`, "latin1");
  const sessionFile = join(out, "two-parts-session.json");
  writeFileSync(
    sessionFile,
    JSON.stringify({
      work_part: "D:\\parts\\PLATES.prt",
      wcs: { origin: [0, 0, 0], x_axis: [1, 0, 0], y_axis: [0, 1, 0] },
      components: [
        { instance: "PLATES-2", part: "D:\\parts\\PLATES.prt", transform: [[1, 0, 0, 120], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]] },
        { instance: "R-1", part: "D:\\fasteners\\3404579D35.prt", origin: [25, 25, 0], z_axis: [0, 0, 1] },
      ],
      geometry: { "D:\\parts\\PLATES.prt": plates, "D:\\fasteners\\3404579D35.prt": join(source, "examples", "parts", "3404579D35.stp") },
    }),
  );
  const ways = [
    ["--part given twice", "two-parts", ["--part", plates, "--part", `${plates}@120,0,0`, "--wcs", "0", "0", "0", "1", "0", "0", "0", "1", "0"]],
    ["a session's component", "two-parts-session", ["--session", sessionFile]],
  ];

  for (const [way, name, placed] of ways)
    test(`${way}: draws every part at its placement, one mesh for a part placed twice`, async () => {
      const made = view(file, name, placed);
      assert.equal(made.part.parts.length, 1, "the file is read once");
      const [{ mesh, placements }] = made.part.parts;
      assert.deepEqual(placements, [
        [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0],
        [1, 0, 0, 120, 0, 1, 0, 0, 0, 0, 1, 0],
      ]);
      const { page, errors } = await open(made.url);
      const drawn = await partDrawn(page);
      assert.equal(drawn.triangles, 2 * mesh.triangles);
      assert.equal(drawn.indexed, 2 * mesh.triangles);
      assert.ok(drawn.edgeSegments >= 2 * mesh.edges);
      // Each rivet stands on a drawn surface: the second on the second plate only.
      const surface = await partTriangles(page);
      for (const [i, { position }] of (await records(page)).entries()) {
        const { distance } = await onPart(page, surface, position);
        assert.ok(distance < 0.01, `fastener ${i} at ${position} is ${distance} from the drawn parts`);
      }
      assert.deepEqual(await framed(page), { fasteners: true, part: true });
      assert.equal(await page.locator(".zema-off-part").count(), 0);
      const facts = await page.$eval(".zema-facts", (e) => e.textContent);
      assert.ok(facts.includes("STEP filetwo-plates.stp (") && facts.includes(" faces), and 1 more part placed with it"), facts);
      // The second plate shows in the part's colour, away from its rivet, as the first does.
      await page.click('button[data-view="top"]');
      const { points } = await onCanvas(page, [
        [5, 45, 0],
        [215, 45, 0],
      ]);
      for (const q of points) assert.ok(distance(await colourAt(page, q.x, q.y), BACKGROUND) > 40, `the part at ${JSON.stringify(q)}`);
      await page.screenshot({ path: join(out, `${name}.png`) });
      assert.deepEqual(errors, []);
      await page.close();
    });
});

describe("view --part in a browser with no WebGL", () => {
  let plain;
  before(async () => {
    plain = await launch(["--disable-3d-apis"]);
  });
  after(async () => {
    await plain?.close();
  });

  test("marks the planted rows and lists the findings; the slider is there, switched off", async () => {
    const { page, errors } = await open(view(PLANTED, "planted-part-plain").url, plain);
    assert.equal(await hasView(page), false);
    assert.equal(await page.locator(".zema-part-opacity").isDisabled(), true);
    const labels = await page.$$eval(".zema-row.finding .zema-label-cell", (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(labels.sort(), Object.keys(PLANTED_FAULTS).sort());
    await page.locator(".zema-part-findings .zema-finding").nth(4).click();
    assert.equal(await page.locator(".zema-row.selected .zema-label-cell").textContent(), "03KL27M05_01");
    await page.screenshot({ path: join(out, "planted-part-no-webgl.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
