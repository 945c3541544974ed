// zema-host serve in a real browser (Debian's Chromium, driven by playwright-core): a
// person's actions in the page record the bundled example's first route, and its FPDF
// block is the scripted golden run's; they record the whole example (both routes, the
// menu's pick again, the analysis's correction), and its FPDF file and log are the golden
// run's byte for byte; --record of each replays with `zema-host run --script` to the same
// log, FPDF file and transcript; the selection says what its mask admits; a message box
// is put over the request at hand; a reload in the middle of a dialog shows it again with
// its values; Ctrl-C at the terminal ends the run as a cancel with its files closed.
// Screenshots (a selection in progress, a message box, some windows of the whole example)
// are kept in ZEMA_TEST_OUT for a person to look at.
//
// Environment: ZEMA_HOST (the program), ZEMA_GOLDEN (tests/golden/example/expected),
// ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "../../web/test/browser.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });

let browser;
const running = new Set();
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
  for (const child of running) child.kill("SIGKILL"); // a failed test leaves none waiting
});

// zema-host serve on the bundled example, once it has printed its URL.
function serve(name, extra = [], env = {}) {
  const dir = join(out, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const args = ["serve", "--out", join(dir, "drives"), "--transcript", join(dir, "transcript.jsonl"), ...extra];
  const child = spawn(process.env.ZEMA_HOST, args, { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env } });
  running.add(child);
  child.on("exit", () => running.delete(child));
  let stderr = "";
  let stdout = "";
  child.stdout.on("data", (d) => (stdout += d));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr, stdout })));
  const url = new Promise((resolve, reject) => {
    child.stderr.on("data", (d) => {
      stderr += d;
      const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(stderr);
      if (found) resolve(found[0]);
    });
    child.on("exit", () => reject(new Error(`zema-host ended before printing its URL: ${stderr}`)));
  });
  return { child, dir, url, exited };
}

async function open(url, viewport = { width: 1400, height: 900 }, on = browser) {
  const page = await on.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  return { page, errors };
}

// Waits until the host shows a request of this kind (and, for a dialog, with this one
// worked), then returns its state.
async function requestAt(page, kind, dialog) {
  await page.waitForFunction(
    ([kind, dialog]) => {
      if (document.body.dataset.request !== kind) return false;
      if (!dialog) return true;
      const windows = [...document.querySelectorAll(".serve-dialog")];
      const active = windows.filter((w) => !w.classList.contains("serve-inactive"));
      return active.length === 1 && active[0].dataset.dialog === dialog;
    },
    [kind, dialog],
    { timeout: 20000 },
  );
}

const activeDialog = (page) => page.locator(".serve-dialog:not(.serve-inactive)");
const item = (page, id) => activeDialog(page).locator(`[data-item="${id}"]`);

// The host has taken a value when the page, drawn from the host's state, shows it.
async function hostShows(page, id, expected) {
  await page.waitForFunction(
    ([id, expected]) => {
      const row = [...document.querySelectorAll(".serve-dialog:not(.serve-inactive) [data-item]")].find((r) => r.dataset.item === id);
      if (!row) return false;
      const input = row.querySelector("input");
      if (input) return input.value === expected;
      const chosen = row.querySelector('[aria-selected="true"]');
      return chosen && chosen.textContent === expected;
    },
    [id, expected],
    { timeout: 10000 },
  );
}

async function pick(page, id, entry) {
  await answered(page);
  await item(page, id).getByRole("option", { name: entry, exact: true }).click();
  await hostShows(page, id, entry);
}

async function type(page, id, text) {
  await answered(page);
  const input = item(page, id).locator("input");
  await input.fill(text);
  await input.press("Tab");
  await hostShows(page, id, text);
}

// The page sends one answer at a time: the last one has come back.
async function answered(page) {
  await page.waitForFunction(() => !document.querySelector(".zema-request-layer.serve-busy"), null, { timeout: 10000 });
}

// A consistent route's analysis, then its input summary, each answered to go on: the
// selection is at hand.
async function onToSelection(page) {
  await requestAt(page, "message_dialog");
  assert.match(await page.locator(".serve-message .serve-window-title").textContent(), /Результат анализа/);
  await press(page, "Идем дальше");
  await page.waitForFunction(() => document.querySelector(".serve-message .serve-window-title")?.textContent === "Входные данные");
  await press(page, "OK");
  await requestAt(page, "selection");
}

async function press(page, label) {
  await answered(page);
  await page.locator(".zema-request-layer .serve-buttons button", { hasText: label }).first().click();
}

function block(fpdf, k) {
  // The header and the k-th block (from 1) of an FPDF file, as bytes.
  const lines = fpdf.toString("latin1").split("\r\n");
  const starts = lines.map((l, i) => (l.startsWith("$$PATH") ? i : -1)).filter((i) => i >= 0);
  const end = k < starts.length ? starts[k] : lines.length - 1;
  return [lines[0], ...lines.slice(starts[k - 1], end)].join("\r\n");
}

test("the first route recorded by clicking gives the golden run's FPDF block, and --record replays it", async () => {
  const run = serve("first-route", ["--record", join(out, "first-route.script.json")]);
  const { page, errors } = await open(await run.url);

  await requestAt(page, "dialog", "zema.dlg");
  await pick(page, "WORK_ZONE", "02");
  await type(page, "MARSHRUT", "KL27M01");
  await pick(page, "PATH_ZONE", "03");
  await type(page, "NUM_POINTS", "6");

  // A reload in the middle of the dialog shows it again with the host's values.
  await page.reload();
  await requestAt(page, "dialog", "zema.dlg");
  await hostShows(page, "MARSHRUT", "KL27M01");
  await hostShows(page, "NUM_POINTS", "6");
  await hostShows(page, "PATH_ZONE", "03");
  await hostShows(page, "WORK_ZONE", "02");

  await pick(page, "PROCESS_CODE", "S - клепка");
  await pick(page, "ADD_CODE", "A - без дополнительной операции");
  // Picking the fastener code runs its callback: the grip-length dialog opens over the main one.
  await item(page, "FAST_CODE").getByRole("option", { name: "3404579D35", exact: true }).click();
  await requestAt(page, "dialog", "fastspectrum.dlg");
  assert.equal(await page.locator(".serve-dialog.serve-inactive").getAttribute("data-dialog"), "zema.dlg");
  // The outer dialog is shown and locked while the nested one is worked.
  assert.equal(await page.locator('.serve-dialog.serve-inactive [data-item="MARSHRUT"] input').isDisabled(), true);
  await page.reload();
  await requestAt(page, "dialog", "fastspectrum.dlg");
  await pick(page, "DL_ZAKL", "9.5");
  await press(page, "OK");
  await requestAt(page, "dialog", "zema.dlg");
  await hostShows(page, "FAST_CODE", "3404579D35");
  await press(page, "OK");

  // From here on each reply of the host is kept, and each fetch of the selection's names.
  const replies = [];
  const admittedFetches = [];
  page.on("request", (r) => r.url().includes("/api/admitted") && admittedFetches.push(r.url()));
  page.on("response", async (r) => {
    if (/\/api\/(answer|state)/.test(r.url())) replies.push(await r.text().catch(() => ""));
  });
  await onToSelection(page);

  const rivets = ["R35-01", "R35-02", "R35-03", "R35-04", "R35-05", "R35-06"];
  const clickAt = async (name) => {
    const at = await page.evaluate((n) => window.zemaServe.clientPositionOf(n), name);
    await page.mouse.click(at.x, at.y);
  };
  const picked = () => page.locator(".serve-picked li").allTextContents();
  const scenesDrawn = () =>
    page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(window.zemaServe.viewer.framesDrawn)))));
  let drawnAtFirstPick = 0;
  for (const [k, name] of rivets.entries()) {
    await clickAt(name);
    await page.waitForFunction((n) => document.querySelectorAll(".serve-picked li").length === n, k + 1);
    if (k === 0) drawnAtFirstPick = await scenesDrawn();
    if (k === 2) {
      // A second click takes a pick back; the host keeps the order of the rest.
      await clickAt(name);
      await page.waitForFunction(() => document.querySelectorAll(".serve-picked li").length === 2);
      await clickAt(name);
      await page.waitForFunction(() => document.querySelectorAll(".serve-picked li").length === 3);
    }
  }
  assert.deepEqual(await picked(), rivets);
  // A pick changes the highlight only: the clicks after the first drew no frame of the scene.
  assert.equal(await scenesDrawn(), drawnAtFirstPick, "frames of the whole scene drawn by the picks");
  assert.deepEqual(await page.evaluate(() => window.zemaServe.viewer.selection.map((i) => window.zemaServe.store.get("scene").fasteners.numberText(i))), rivets);
  // The page built its state from the host's replies of what moved: it is the host's
  // whole state. The names the selection admits were fetched once, and no reply carried
  // them; the window counts them, and the other objects, which the mask does not admit, are
  // greyed.
  const whole = await page.evaluate(async () => (await fetch("/api/state", { headers: { "X-Zema-Token": sessionStorage.getItem("zema-token") } })).json());
  await page.waitForFunction((v) => window.zemaServe.store.get("host").version >= v, whole.version);
  assert.deepEqual(await page.evaluate(() => window.zemaServe.store.get("host")), whole);
  assert.equal(admittedFetches.length, 1);
  assert.ok(replies.length >= rivets.length + 2, `${replies.length} replies`);
  for (const reply of replies) assert.ok(!/"names"|"admitted"/.test(reply), `a reply carries the names: ${reply.slice(0, 200)}`);
  assert.equal(await page.locator(".serve-selection .serve-note").last().textContent(), "6 picked of 14 that can be");
  assert.deepEqual(await page.locator(".serve-other.serve-not-admitted").allTextContents(), ["SKIN-1 (type 70)", "STRINGER-3 (type 70)"]);
  // What the mask does not admit can't be picked: the host refuses the other objects.
  await page.locator(".serve-other", { hasText: "SKIN-1" }).click();
  await page.waitForFunction(() => /SKIN-1 .*mask does not admit it/.test(document.querySelector(".serve-refusal")?.textContent ?? ""));
  assert.deepEqual(await picked(), rivets);
  await page.screenshot({ path: join(out, "selection-in-progress.png") });
  await press(page, "OK");

  await requestAt(page, "menu");
  await press(page, "Cancel");
  // The block is in the linked table as soon as the plug-in has written it.
  await page.waitForFunction(() => document.querySelector(".zema-table")?.dataset.records === "6");
  // Each file under the name the plug-in opened it by.
  assert.deepEqual(await page.locator(".serve-heading").allTextContents(), ["FPDF file D:\\zema.fpdf", "Other objects", "Message boxes", "Log D:\\prterr.txt"]);
  await requestAt(page, "dialog", "zema.dlg");
  // The work zone is in the file's header now: the plug-in has switched it off, and the
  // page shows it greyed and locked; an answer that sets it anyway is the host's to refuse.
  assert.match(await item(page, "WORK_ZONE").getAttribute("class"), /serve-off/);
  assert.equal(await item(page, "WORK_ZONE").locator('[role="listbox"]').getAttribute("aria-disabled"), "true");
  const zone = await item(page, "WORK_ZONE").locator('[aria-selected="true"]').textContent();
  const forced = await page.evaluate(async () => {
    // The page's token, as the page holds it: its tab's own storage, sent in a header.
    const token = { "X-Zema-Token": sessionStorage.getItem("zema-token") };
    const state = await (await fetch("/api/state", { headers: token })).json();
    const response = await fetch("/api/answer", {
      method: "POST",
      headers: { "Content-Type": "application/json", ...token },
      body: JSON.stringify({ request: state.request.id, action: "set", item: "WORK_ZONE", value: 4 }),
    });
    return { status: response.status, reply: await response.json() };
  });
  assert.equal(forced.status, 409);
  assert.match(forced.reply.error, /switched off/);
  await hostShows(page, "WORK_ZONE", zone);
  await press(page, "Cancel");

  const ended = await run.exited;
  assert.equal(ended.code, 0, ended.stderr);
  await page.waitForFunction(() => document.body.dataset.request === "ended").catch(() => {});
  assert.deepEqual(errors, []);
  const golden = readFileSync(join(process.env.ZEMA_GOLDEN, "zema.fpdf"));
  const recorded = readFileSync(join(run.dir, "drives", "D", "zema.fpdf"));
  assert.equal(block(recorded, 1), block(golden, 1));
  assert.equal(recorded.toString("latin1").split("$$PATH").length, 2, "one block was written");
  await page.close();

  // The recording replayed with `zema-host run --script` gives the same log, FPDF file and transcript.
  const replay = join(out, "first-route-replay");
  rmSync(replay, { recursive: true, force: true });
  mkdirSync(replay, { recursive: true });
  const replayed = spawnSync(process.env.ZEMA_HOST, [
    "run", "--script", join(out, "first-route.script.json"), "--out", join(replay, "drives"),
    "--transcript", join(replay, "transcript.jsonl"), "--quiet",
  ], { encoding: "utf8" });
  assert.equal(replayed.status, 0, replayed.stderr);
  for (const file of [["drives", "D", "zema.fpdf"], ["drives", "D", "prterr.txt"], ["transcript.jsonl"]])
    assert.ok(readFileSync(join(run.dir, ...file)).equals(readFileSync(join(replay, ...file))), `${file.join("/")} differs`);
});

// The bundled example's whole script as a person works it in the page, step by step.
// A dialog's actions: ["pick", ITEM, ENTRY] clicks a list's entry, ["type", ITEM, TEXT]
// types into a field and leaves it by Tab, ["keyin", ITEM, TEXT] types and leaves it by
// the next action's click (the field's change and that click reach the host in the order
// made), ["opens", ITEM, ENTRY, DIALOG] is a pick whose callback opens
// DIALOG over this one (the next step works it; this dialog goes on after it closes), and
// a button's label. A selection clicks its fasteners in 3D at their projected screen
// positions; a menu presses an option by its number or a button.
const R35 = ["R35-01", "R35-02", "R35-03", "R35-04", "R35-05", "R35-06"];
const B50 = ["B50-01", "B50-02", "B50-03", "B50-04", "B50-05"];
const wholeExample = [
  // Route 1, picked twice: the menu's option 1 picks again, in reverse order.
  { dialog: "zema.dlg", do: [
      ["pick", "WORK_ZONE", "02"], ["type", "MARSHRUT", "KL27M01"], ["pick", "PATH_ZONE", "03"], ["type", "NUM_POINTS", "6"],
      ["pick", "PROCESS_CODE", "S - клепка"], ["pick", "ADD_CODE", "A - без дополнительной операции"],
      ["opens", "FAST_CODE", "3404579D35", "fastspectrum.dlg"]] },
  { dialog: "fastspectrum.dlg", do: [["pick", "DL_ZAKL", "9.5"], "OK"] },
  { dialog: "zema.dlg", do: ["OK"] },
  { message: "Результат анализа", press: "Идем дальше" },
  { message: "Входные данные", press: "OK" },
  { select: R35 },
  { menu: 1, shot: "menu" },
  { select: [...R35].reverse() },
  { menu: "Cancel" },
  // Route 2: a route name without its added symbols, corrected when the analysis says so.
  { dialog: "zema.dlg", do: [
      ["type", "MARSHRUT", "KL27"], ["pick", "PATH_ZONE", "04"], ["keyin", "NUM_POINTS", "5"],
      ["opens", "FAST_CODE", "3004787D50", "fastspectrum.dlg"]] },
  { dialog: "fastspectrum.dlg", do: [["pick", "DL_ZAKL", "37.0"], "OK"] },
  { dialog: "zema.dlg", do: ["OK"] },
  { message: "Результат анализа", press: "Исправить", shot: "analysis-correction" },
  { dialog: "zema.dlg", do: [
      ["keyin", "MARSHRUT", "KL27B02"], ["pick", "PATH_ZONE", "04"], ["keyin", "NUM_POINTS", "5"],
      ["pick", "PROCESS_CODE", "D - сверление"], ["pick", "ADD_CODE", "B - с герметиком"],
      ["opens", "FAST_CODE", "3004787D50", "fastspectrum.dlg"]] },
  { dialog: "fastspectrum.dlg", do: [["pick", "DL_ZAKL", "37.0"], "OK"] },
  { dialog: "zema.dlg", do: ["OK"] },
  { message: "Результат анализа", press: "Идем дальше" },
  { message: "Входные данные", press: "OK" },
  { select: B50, shot: "second-route-selection" },
  { menu: "Cancel" },
  { dialog: "zema.dlg", do: ["Cancel"] },
];

// Clicks a component where the 3D view draws it.
async function clickInView(page, name) {
  const at = await page.evaluate((n) => window.zemaServe.clientPositionOf(n), name);
  assert.ok(at, `${name} is not in sight`);
  const hit = await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest("canvas"), [at.x, at.y]);
  assert.ok(hit, `${name} is hidden behind a window of the page`);
  await page.mouse.click(at.x, at.y);
}

async function workStep(page, step) {
  // A step with `shot` leaves a screenshot of its window, before its answer, in ZEMA_TEST_OUT.
  const shoot = async () => step.shot && (await page.screenshot({ path: join(out, `whole-example-${step.shot}.png`) }));
  if (step.dialog) {
    await requestAt(page, "dialog", step.dialog);
    for (const action of step.do) {
      if (typeof action === "string") await press(page, action);
      else if (action[0] === "type") await type(page, action[1], action[2]);
      else if (action[0] === "keyin") await item(page, action[1]).locator("input").fill(action[2]);
      else if (action[0] === "pick") await pick(page, action[1], action[2]);
      else {
        const [, id, entry, opened] = action;
        await item(page, id).getByRole("option", { name: entry, exact: true }).click();
        await requestAt(page, "dialog", opened);
      }
    }
  } else if (step.message) {
    await requestAt(page, "message_dialog");
    await page.waitForFunction((t) => document.querySelector(".serve-message .serve-window-title")?.textContent === t, step.message);
    await shoot();
    await press(page, step.press);
  } else if (step.select) {
    await requestAt(page, "selection");
    // The plug-in's mask admits components only: the host's state carries its triples
    // and the window says them in words and numbers.
    const state = await page.evaluate(async () =>
      (await fetch("/api/state", { headers: { "X-Zema-Token": sessionStorage.getItem("zema-token") } })).json(),
    );
    assert.deepEqual(state.request.mask, [[63, 0, 0]]);
    const triple = page.locator(".serve-selection .serve-mask-triple");
    assert.equal(await triple.count(), 1);
    assert.equal(await triple.getAttribute("data-triple"), "63,0,0");
    assert.equal(await triple.locator(".serve-mask-words").textContent(), "components");
    assert.equal(await triple.locator(".serve-mask-numbers").textContent(), "type 63, subtype 0, solid type 0");
    for (const [k, name] of step.select.entries()) {
      await clickInView(page, name);
      await page.waitForFunction((n) => document.querySelectorAll(".serve-picked li").length === n, k + 1);
    }
    assert.deepEqual(await page.locator(".serve-picked li").allTextContents(), step.select);
    await shoot();
    await press(page, "OK");
  } else if (typeof step.menu === "number") {
    await requestAt(page, "menu");
    await shoot();
    await page.locator(".serve-options button").nth(step.menu - 1).click();
  } else {
    await requestAt(page, "menu");
    await press(page, step.menu);
  }
  await answered(page);
}

test("both routes of the example recorded in the page give the golden run's FPDF file and log, and --record replays them", async () => {
  const script = join(out, "whole-example.script.json");
  const run = serve("whole-example", ["--record", script]);
  const { page, errors } = await open(await run.url);
  for (const [k, step] of wholeExample.entries()) {
    try {
      await workStep(page, step);
    } catch (e) {
      await page.screenshot({ path: join(out, "whole-example-failed.png") });
      throw new Error(`step ${k + 1} (${JSON.stringify(step)}): ${e.message}`);
    }
  }
  const ended = await run.exited;
  assert.equal(ended.code, 0, ended.stderr);
  assert.deepEqual(errors, []);
  const golden = process.env.ZEMA_GOLDEN;
  for (const file of ["zema.fpdf", "prterr.txt"])
    assert.ok(readFileSync(join(run.dir, "drives", "D", file)).equals(readFileSync(join(golden, file))), `${file} differs from the golden run's`);
  await page.close();

  const replay = join(out, "whole-example-replay");
  rmSync(replay, { recursive: true, force: true });
  mkdirSync(replay, { recursive: true });
  const replayed = spawnSync(process.env.ZEMA_HOST, [
    "run", "--script", script, "--out", join(replay, "drives"), "--transcript", join(replay, "transcript.jsonl"), "--quiet",
  ], { encoding: "utf8" });
  assert.equal(replayed.status, 0, replayed.stderr);
  for (const file of [["drives", "D", "zema.fpdf"], ["drives", "D", "prterr.txt"], ["transcript.jsonl"]])
    assert.ok(readFileSync(join(run.dir, ...file)).equals(readFileSync(join(replay, ...file))), `${file.join("/")} differs`);
});

test("a route name with a comma shows whole in the FPDF table: the page splits no record", async () => {
  const run = serve("comma-route");
  const { page, errors } = await open(await run.url);
  const steps = [
    { dialog: "zema.dlg", do: [["type", "MARSHRUT", "KL27,M1"], ["type", "NUM_POINTS", "2"], ["opens", "FAST_CODE", "3404579D35", "fastspectrum.dlg"]] },
    { dialog: "fastspectrum.dlg", do: [["pick", "DL_ZAKL", "9.5"], "OK"] },
    { dialog: "zema.dlg", do: ["OK"] },
    { message: "Результат анализа", press: "Идем дальше" },
    { message: "Входные данные", press: "OK" },
    { select: ["R35-01", "R35-02"] },
  ];
  for (const step of steps) await workStep(page, step);
  await requestAt(page, "menu");
  await page.waitForFunction(() => document.querySelector(".serve-fpdf .zema-table")?.dataset.records === "2");
  const rows = await page.locator(".serve-fpdf .zema-table-body .zema-row").evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll(".zema-cell")].map((cell) => cell.textContent)),
  );
  assert.equal(rows.length, 2);
  for (const [k, row] of rows.entries()) {
    const [block, label, codes, fastener, grip, ...xyz] = row;
    assert.equal(block, "1");
    assert.match(label, new RegExp(`^\\d\\dKL27,M1_0${k + 1}$`));
    assert.match(codes, /^[A-Z]{2}$/);
    assert.equal(fastener, "3404579D35");
    assert.equal(grip, "095");
    for (const number of xyz) assert.match(number, /^-?\d+\.\d{5}$/);
  }
  await press(page, "Cancel");
  await workStep(page, { dialog: "zema.dlg", do: ["Cancel"] });
  const ended = await run.exited;
  assert.equal(ended.code, 0, ended.stderr);
  assert.deepEqual(errors, []);
});

// How the FPDF table lies at the side: whether a row's cells overflow the table, whether
// any cell's text is cut, and the space between the grip's text and X's in characters.
const tableLayout = (page) =>
  page.evaluate(() => {
    const body = document.querySelector(".serve-fpdf .zema-table-body");
    const row = body.querySelector(".zema-row");
    const textBox = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return range.getBoundingClientRect();
    };
    const cells = [...row.querySelectorAll(".zema-cell")];
    const [grip, x] = [cells[4], cells[5]].map(textBox);
    return {
      overflows: body.scrollWidth > body.clientWidth,
      cut: cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
      gripToX: (x.left - grip.right) / (grip.width / cells[4].textContent.length),
    };
  });

test("at 1024×640 and 1400×900 the FPDF table shows every column whole and its numbers apart, the selection's mask fits its window, and the page's load asks for nothing it is refused", async () => {
  const run = serve("layout");
  const { page, errors } = await open(await run.url, { width: 1024, height: 640 });
  const refused = [];
  page.on("response", (r) => r.status() >= 400 && refused.push(`${r.status()} ${r.url()}`));
  await page.reload();
  const steps = [
    { dialog: "zema.dlg", do: [["type", "MARSHRUT", "KL27M01"], ["type", "NUM_POINTS", "2"], ["opens", "FAST_CODE", "3404579D35", "fastspectrum.dlg"]] },
    { dialog: "fastspectrum.dlg", do: [["pick", "DL_ZAKL", "9.5"], "OK"] },
    { dialog: "zema.dlg", do: ["OK"] },
    { message: "Результат анализа", press: "Идем дальше" },
    { message: "Входные данные", press: "OK" },
  ];
  for (const step of steps) await workStep(page, step);
  await requestAt(page, "selection");
  const within = await page.evaluate(() => {
    const window = document.querySelector(".serve-selection").getBoundingClientRect();
    const numbers = document.querySelector(".serve-selection .serve-mask-numbers").getBoundingClientRect();
    return numbers.left >= window.left && numbers.right <= window.right;
  });
  assert.ok(within, "the mask's numbers are cut at the selection window's edge");
  await page.screenshot({ path: join(out, "layout-selection-1024.png") });
  await workStep(page, { select: ["R35-01", "R35-02"] });
  await requestAt(page, "menu");
  await page.waitForFunction(() => document.querySelector(".serve-fpdf .zema-table")?.dataset.records === "2");
  for (const viewport of [{ width: 1024, height: 640 }, { width: 1400, height: 900 }]) {
    await page.setViewportSize(viewport);
    const layout = await tableLayout(page);
    const at = `at ${viewport.width}×${viewport.height}`;
    assert.equal(layout.overflows, false, `the table is wider than the side ${at}`);
    assert.deepEqual(layout.cut, [], `cells cut ${at}`);
    assert.ok(layout.gripToX >= 1.5, `the grip and X are ${layout.gripToX} characters apart ${at}`);
    await page.screenshot({ path: join(out, `layout-table-${viewport.width}.png`) });
  }
  assert.deepEqual(refused, []);
  assert.deepEqual(errors, []);
  run.child.kill("SIGINT");
  assert.equal((await run.exited).code, 3);
  await page.close();
});

test("a message box the plug-in shows is put over the request at hand until the person answers", async () => {
  const run = serve("message-box");
  const { page, errors } = await open(await run.url);
  await requestAt(page, "dialog", "zema.dlg");
  await type(page, "MARSHRUT", "KL27M09");
  await type(page, "NUM_POINTS", "2");
  await press(page, "OK");
  await onToSelection(page);
  assert.equal(await page.locator(".serve-notice").isHidden(), true);
  // One fastener of the two the route has: the plug-in says so and asks again.
  await clickInView(page, "R35-01");
  await page.waitForFunction(() => document.querySelectorAll(".serve-picked li").length === 1);
  await press(page, "OK");
  await page.waitForFunction(() => !document.querySelector(".serve-notice")?.hidden);
  assert.match(await page.locator(".serve-notice-text").textContent(), /Указано заклепок = 2.*Выбрано заклепок = 1/);
  await page.screenshot({ path: join(out, "message-box.png") });
  assert.equal(await page.locator(".serve-picked li").count(), 0);
  assert.match(await page.locator(".serve-messages li").last().textContent(), /Выбрано заклепок = 1/);
  // The person's next answer puts it away; it stays listed at the side.
  await clickInView(page, "R35-01");
  await page.waitForFunction(() => document.querySelector(".serve-notice")?.hidden);
  assert.equal(await page.locator(".serve-messages li").count(), 1);
  assert.deepEqual(errors, []);
  run.child.kill("SIGINT");
  assert.equal((await run.exited).code, 3);
  await page.close();
});

// The element is wholly in the page's viewport and is what a click at its middle meets.
async function inView(page, locator, name) {
  const box = await locator.boundingBox();
  const size = page.viewportSize();
  assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height, `${name} is out of view: ${JSON.stringify(box)}`);
  const hit = await locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return e === at || e.contains(at);
  });
  assert.ok(hit, `${name} is covered`);
}

test("at 1024×640 the windows keep title and buttons in view, typed text outlives a reload, pick numbers sit on their fasteners, the tooltip clears the route", async () => {
  const run = serve("small-screen");
  const { page, errors } = await open(await run.url, { width: 1024, height: 640 });
  await requestAt(page, "dialog", "zema.dlg");
  for (const [name, locator] of [
    ["the title", activeDialog(page).locator(".serve-window-title")],
    ["OK", activeDialog(page).locator(".serve-buttons button", { hasText: "OK" })],
    ["Cancel", activeDialog(page).locator(".serve-buttons button", { hasText: "Cancel" })],
  ])
    await inView(page, locator, name);
  await page.screenshot({ path: join(out, "small-screen-dialog.png") });
  // Typed and not left: the page sends it as it goes away.
  await item(page, "MARSHRUT").locator("input").fill("KL27M01");
  await page.reload();
  await requestAt(page, "dialog", "zema.dlg");
  await hostShows(page, "MARSHRUT", "KL27M01");
  await type(page, "NUM_POINTS", "4");
  await press(page, "OK");
  await onToSelection(page);
  for (const text of ["OK", "Back", "Cancel"])
    await inView(page, page.locator(".serve-selection .serve-buttons button", { hasText: text }), text);
  await inView(page, page.locator(".serve-selection .serve-window-title"), "the selection's title");
  const route = ["R35-01", "R35-02", "R35-03", "R35-04", "R35-05", "R35-06"];
  for (const [k, name] of route.slice(0, 3).entries()) {
    await clickInView(page, name);
    await page.waitForFunction((n) => document.querySelectorAll(".serve-picked li").length === n, k + 1);
  }
  // Each pick's number on its own fastener: no other component is nearer to it.
  await page.waitForFunction(() => document.querySelectorAll(".zema-pick:not([hidden])").length === 3);
  const numbers = await page.evaluate((names) => {
    const s = window.zemaServe;
    return [...document.querySelectorAll(".zema-pick:not([hidden])")].map((e) => {
      const r = e.getBoundingClientRect();
      const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
      let nearest = null;
      let least = Infinity;
      for (const name of s.indexOf.keys()) {
        const at = s.clientPositionOf(name);
        const d = Math.hypot(at.x - x, at.y - y);
        if (d < least) [nearest, least] = [name, d];
      }
      return { text: e.textContent, own: names[Number(e.textContent) - 1], nearest };
    });
  }, route);
  for (const n of numbers) assert.equal(n.nearest, n.own, `pick ${n.text}'s number`);
  // Hovering the last pick: the tooltip covers none of the fasteners still to pick.
  const at = await page.evaluate(() => window.zemaServe.clientPositionOf("R35-03"));
  await page.mouse.move(at.x, at.y);
  await page.waitForSelector(".zema-tooltip:not([hidden])");
  const box = await page.locator(".zema-tooltip").boundingBox();
  for (const name of route.slice(3)) {
    const p = await page.evaluate((n) => window.zemaServe.clientPositionOf(n), name);
    assert.ok(!(p.x > box.x && p.x < box.x + box.width && p.y > box.y && p.y < box.y + box.height), `the tooltip covers ${name}`);
  }
  await page.screenshot({ path: join(out, "small-screen-selection.png") });
  assert.deepEqual(errors, []);
  run.child.kill("SIGINT");
  assert.equal((await run.exited).code, 3);
  await page.close();
});

test("without WebGL the page says so and the person can still answer the host", async () => {
  const plain = await launch(["--disable-3d-apis"]);
  try {
    const run = serve("no-webgl");
    const { page, errors } = await open(await run.url, { width: 1024, height: 640 }, plain);
    await requestAt(page, "dialog", "zema.dlg");
    assert.match(await page.locator(".zema-no-3d-note").textContent(), /3D is not available here/);
    await type(page, "MARSHRUT", "KL27M01");
    await type(page, "NUM_POINTS", "1");
    await press(page, "OK");
    await requestAt(page, "message_dialog");
    await page.screenshot({ path: join(out, "no-webgl.png") });
    assert.deepEqual(errors, []);
    run.child.kill("SIGINT");
    assert.equal((await run.exited).code, 3);
    await page.close();
  } finally {
    await plain.close();
  }
});

test("Ctrl-C at the terminal answers the request at hand as a cancel and the run ends with its files closed", async () => {
  const run = serve("interrupted");
  const { page } = await open(await run.url);
  await requestAt(page, "dialog", "zema.dlg");
  run.child.kill("SIGINT");
  const ended = await run.exited;
  assert.equal(ended.code, 3, ended.stderr);
  assert.match(ended.stderr, /interrupted/);
  const events = readFileSync(join(run.dir, "transcript.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
  assert.equal(events.at(-1).event, "run_end");
  assert.ok(events.some((e) => e.event === "dialog" && e.response === 2));
  assert.ok(existsSync(join(run.dir, "drives", "D", "prterr.txt")));
  await page.close();
});

test("--open hands xdg-open a private page that opens the URL, never the token on a command line", async () => {
  const dir = join(out, "open-bin");
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  const told = join(dir, "argv");
  // A stand-in xdg-open that writes what it was given, one argument a line, and the
  // page's mode and text.
  writeFileSync(
    join(dir, "xdg-open"),
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > '${told}.tmp'\nstat -c %a "$1" >> '${told}.tmp'\ncat "$1" >> '${told}.tmp'\nmv '${told}.tmp' '${told}'\n`,
    { mode: 0o755 },
  );
  const run = serve("open", ["--open"], { PATH: `${dir}:${process.env.PATH}` });
  const url = await run.url;
  for (let waited = 0; !existsSync(told) && waited < 200; waited++) await new Promise((r) => setTimeout(r, 50));
  const [argument, mode, ...page] = readFileSync(told, "utf8").split("\n");
  assert.ok(!argument.includes(url.split("token=")[1]), argument);
  assert.equal(mode, "600");
  assert.ok(page.join("\n").includes(`url=${url}"`));
  run.child.kill("SIGINT");
  assert.equal((await run.exited).code, 3);
  assert.ok(!existsSync(argument), "the page goes with the run");
});
