// The page of `zema-fpdf view`: one recording, read from the data that zema-fpdf wrote
// into the page (a script element of type application/json, with every "<" escaped), in
// the 3D viewer and the table of records, linked both ways, with filters by route, by
// fastener code and by label, the header, and the findings of the check marked on rows
// and points. The page is a store (store.js) and the panels around it.
//
// Every text of the file reaches the page through textContent only.
import css from "./view.css";
import { element } from "./page-parts.js";
import { readRecording, recordsOf, sceneOf } from "./recording.js";
import { Store } from "../store.js";
import { pageShell } from "../panels/shell.js";
import { headerPanel } from "../panels/header.js";
import { scenePanel } from "../panels/scene.js";
import { switchOff3dControls, viewToolsPanel } from "../panels/view-tools.js";
import { filtersPanel } from "../panels/filters.js";
import { recordTablePanel } from "../panels/record-table.js";
import { findingsPanel } from "../panels/findings.js";
import { measurePanel } from "../panels/measure.js";
import { clipPanel } from "../panels/clip.js";
import { keysPanel } from "../panels/keys.js";
import { addressPanel, viewFromAddress } from "../panels/address.js";
import { herePanel } from "../panels/here.js";
import { diffPanel } from "../panels/diff.js";
import { partOfPage, partPanel, shapesOfPage } from "../panels/part.js";
import { reviewSheetPanel } from "../panels/review-sheet.js";
import { stackPanel } from "../panels/stack.js";

const NONE = { ids: [], numbered: false };

// Where the fasteners stand against the parts' box (`parts` as partOfPage gives them,
// each at each of its placements): null where some lie in it (grown by a hundredth of its
// diagonal), else how far the nearest lies from it. Fasteners recorded in another work
// coordinate system than the part's lie all off it.
export function offPart(position, count, parts) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const { mesh, placements } of parts)
    for (const m of placements) {
      const p = mesh.positions;
      for (let i = 0; i < p.length; i += 3)
        for (let c = 0; c < 3; c++) {
          const v = m[c * 4] * p[i] + m[c * 4 + 1] * p[i + 1] + m[c * 4 + 2] * p[i + 2] + m[c * 4 + 3];
          lo[c] = Math.min(lo[c], v);
          hi[c] = Math.max(hi[c], v);
        }
    }
  if (!count || !(lo[0] <= hi[0])) return null;
  const grow = Math.hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]) / 100;
  let nearest = Infinity;
  for (let i = 0; i < count; i++) {
    let d2 = 0;
    for (let c = 0; c < 3; c++) {
      const v = position[i * 3 + c];
      const out = v < lo[c] - grow ? lo[c] - v : v > hi[c] + grow ? v - hi[c] : 0;
      d2 += out * out;
    }
    if (d2 === 0) return null;
    nearest = Math.min(nearest, d2);
  }
  return Math.sqrt(nearest);
}

function factsOf(data, recording) {
  const count = recording.count;
  const h = data.header;
  const facts = h
    ? [{ name: "Part number", value: h.part }, { name: "Zone", value: h.zone }, { name: "Date", value: h.date ?? "—" }]
    : [{ name: "Header", value: "none: the file has no $$HEAD record" }];
  // A diff's ghost blocks (the fasteners that were) are not of this recording.
  const ghosts = data.diff?.ghostBlocks ?? [];
  const ghostPoints = ghosts.reduce((n, k) => n + data.blocks[k].points, 0);
  facts.push({ name: "Blocks", value: String(data.blocks.length - ghosts.length) }, { name: "Fasteners", value: String(count - ghostPoints) });
  if (data.diff) facts.push({ name: "Compared with", value: data.diff.old });
  if (data.part) {
    const others = data.part.parts.reduce((n, p) => n + p.placements.length, 0) - 1;
    const more = others > 0 ? `, and ${others} more part${others === 1 ? "" : "s"} placed with it` : "";
    facts.push({ name: "STEP file", value: `${data.part.file} (${data.part.faces} faces)${more}` });
    const off = offPart(recording.points.position, count, data.part.parts);
    if (off !== null) {
      const note = element("span", "zema-fact zema-off-part bad", `⚠ The fasteners lie off the part (the nearest ${off.toFixed(1)} mm away): a wrong work coordinate system?`);
      note.title = "No fastener stands in the part's box. Fit all frames both; a wrong work coordinate system (--session, --wcs) puts them apart.";
      facts.push({ element: note });
    }
  }
  const n = data.findings.length;
  const findings = element("span", "zema-fact zema-findings-count", n ? `${n} finding${n === 1 ? "" : "s"} of zema-fpdf check` : "well-formed");
  if (n) findings.classList.add("bad");
  facts.push({ element: findings });
  return facts;
}

export function start(data) {
  // view --part: the part drawn, and the findings against it among the others.
  const part = partOfPage();
  if (part) Object.assign(data, { part, findings: data.findings.concat(part.findings) });
  const recording = readRecording(data);
  const count = recording.count;
  const store = new Store({ selection: NONE, shownText: `${count} shown` });
  const shell = pageShell(css, { name: "view" });
  headerPanel(store, shell.header, data.title, factsOf(data, recording));

  performance.mark("zema:page");
  const api = { store, data, records: recording.points };
  // The picking tree is built after the table (below).
  const viewer = scenePanel(store, shell.scene, api, { indexAfter: "records" });
  performance.mark("zema:viewer");
  viewToolsPanel(store, shell.toolbar, [
    ["Fit all", "Show every fastener the filters leave", "fit-all"],
    ["Fit selection", "Frame the selected fastener (f)", "fit-selection"],
  ], "view");
  const filters = filtersPanel(store, shell.toolbar, recording);
  // view NEW --diff OLD: the changes marked, OLD's fasteners that are no more as ghosts.
  const diff = data.diff ? diffPanel(store, shell.toolbar, recording, data.diff) : null;
  if (diff) filters.countWith(diff.counter);
  measurePanel(store, shell.toolbar, shell.scene);
  const clip = clipPanel(store, shell.toolbar, recording.points.position, count);
  keysPanel(store);
  addressPanel(store);
  const tableBox = element("div", "zema-table-box");
  const stackBox = element("div", "zema-stack");
  const findingsBox = element("div", "zema-findings");
  shell.side.append(tableBox, stackBox, findingsBox);
  // The rows of a million records in a task after the table's: two short tasks, not one long.
  const table = recordTablePanel(store, tableBox, { rowsLater: true });
  stackPanel(store, stackBox, recording, part?.stacks ?? null);
  findingsPanel(store, findingsBox, recording);
  herePanel(store, shell.side, viewer, (i) => recording.points.label(i));

  // Linking both ways: a row chosen (or a finding) selects its fastener and frames it; a
  // click in the view selects the fastener's row, a click on nothing clears both.
  store.on("chosen", (i) => {
    store.set({ selection: { ids: [i], numbered: false } });
    store.send("frame", i);
  });
  store.on("picked", (i) => store.set({ selection: i < 0 ? NONE : { ids: [i], numbered: false } }));
  store.on("escape", () => store.set({ selection: NONE, measure: [] }));

  // The fasteners with findings, found once: the view marks them, and rings those against the part.
  const marked = [];
  if (viewer && data.findings.length) for (let i = 0; i < count; i++) if (recording.findingsOf(i).length) marked.push(i);
  const ringed = part ? marked.filter((i) => recording.findingsOf(i).some((f) => f.rule)) : [];
  const partView = part ? partPanel(store, shell.toolbar, viewer, shapesOfPage(part.parts), { name: "view", ringed }) : null;

  if (viewer) {
    store.set({ scene: diff ? diff.scene(sceneOf(recording)) : sceneOf(recording) });
    const view = viewFromAddress();
    if (view) viewer.setViewState(view);
    performance.mark("zema:scene");
    store.set({ marked: diff ? diff.marked() : marked });
  }
  // The table once the first frame is drawn, in a task of its own: the view does not
  // wait for it, and a click on the view that comes meanwhile is answered first.
  const showRecords = () => {
    store.set({ records: diff ? diff.records(recordsOf(recording)) : recordsOf(recording) });
    performance.mark("zema:table");
  };
  if (viewer) viewer.afterFrame(() => setTimeout(showRecords, 0));
  else showRecords();
  // The table is made after the first frame: a getter, which Object.assign would read once.
  Object.defineProperty(api, "table", { get: () => table.table(), enumerable: true });
  Object.assign(api, {
    viewer,
    clip,
    routeFilter: filters.routeFilter,
    codeFilter: filters.codeFilter,
    applyFilters: filters.apply,
    diff,
    part: partView,
  });
  // The findings as a review sheet to print, each with its fastener.
  const findingsListed = data.findings.map((f) => ({ text: recording.findingText(f), target: recording.targetOf(f) }));
  api.sheet = reviewSheetPanel(store, shell.toolbar, { viewer, header: shell.header, findings: findingsListed, title: data.title });
  if (!viewer) switchOff3dControls(shell.toolbar);
  window.zemaView = api;
  return api;
}

const source = document.getElementById("zema-view-data");
if (source) {
  performance.mark("zema:script");
  const data = JSON.parse(source.textContent);
  performance.mark("zema:parsed");
  start(data);
}
