// The page of `zema-fpdf view`: one recording, read from the data that zema-fpdf wrote
// into the page (a script element of type application/json, with every "<" escaped), in
// the 3D viewer and the table of records, linked both ways, with filters by route and by
// fastener code, the header, and the findings of the check marked on rows and points.
//
// Every text of the file reaches the page through textContent only.
import { Viewer } from "../viewer/viewer.js";
import { RecordTable } from "../table/table.js";
import css from "./view.css";
import { readViewData } from "./view-data.js";
import { PALETTE, rgbOf, element, button } from "./page-parts.js";

function colourOf(k) {
  if (k < PALETTE.length) return PALETTE[k];
  return `hsl(${Math.round((k * 137.508) % 360)}, 65%, 40%)`;
}

function two(n) {
  return n < 10 && n >= 0 ? `0${n}` : String(n);
}

export function start(data) {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);

  const points = readViewData(data);
  const count = points.count;
  const blocks = data.blocks;

  // Blocks with their colours and names as plot gives them.
  const blockColour = [];
  const blockName = [];
  const idsOf = [];
  for (let k = 0, i = 0; k < blocks.length; k++) {
    idsOf.push(Array.from({ length: blocks[k].points }, (_, j) => i + j));
    i += blocks[k].points;
  }
  let drawn = 0;
  blocks.forEach((b, k) => {
    blockColour[k] = colourOf(idsOf[k].length ? drawn++ : k);
    blockName[k] = b.ordinal > 1 ? `${b.route} (${b.ordinal})` : b.route;
  });
  const blockRgb = blockColour.map(rgbOf);

  // Findings by line; a finding on a point line marks its point, one on a $$PATH line
  // marks the block's points.
  const findingsAt = new Map();
  for (const f of data.findings) {
    if (!findingsAt.has(f.line)) findingsAt.set(f.line, []);
    findingsAt.get(f.line).push(f);
  }
  const pointAtLine = new Map();
  if (data.findings.length) for (let i = 0; i < count; i++) pointAtLine.set(points.line[i], i);
  const blockAtLine = new Map(blocks.map((b, k) => [b.line, k]));
  const findingsOf = (i) => {
    const own = findingsAt.get(points.line[i]) ?? [];
    const ofBlock = findingsAt.get(blocks[points.block[i]].line) ?? [];
    return own.concat(ofBlock);
  };

  // The page.
  const page = element("div", "zema-page");
  const header = element("header", "zema-header");
  const title = element("h1", "zema-title", data.title);
  const facts = element("div", "zema-facts");
  const h = data.header;
  const fact = (name, value) => {
    const span = element("span", "zema-fact");
    span.append(element("span", "zema-fact-name", name), element("span", "zema-fact-value", value));
    facts.appendChild(span);
  };
  if (h) {
    fact("Part", h.part);
    fact("Zone", h.zone);
    fact("Date", h.date ?? "—");
  } else {
    fact("Header", "none: the file has no $$HEAD record");
  }
  fact("Blocks", String(blocks.length));
  fact("Fasteners", String(count));
  const findingsFact = element("span", "zema-fact zema-findings-count");
  findingsFact.textContent = data.findings.length
    ? `${data.findings.length} finding${data.findings.length === 1 ? "" : "s"} of zema-fpdf check`
    : "well-formed";
  if (data.findings.length) findingsFact.classList.add("bad");
  facts.appendChild(findingsFact);
  header.append(title, facts);

  const toolbar = element("div", "zema-toolbar");
  const main = element("div", "zema-main");
  const sceneBox = element("div", "zema-scene");
  const side = element("div", "zema-side");
  main.append(sceneBox, side);
  page.append(header, toolbar, main);
  document.body.appendChild(page);

  performance.mark("zema:page");
  const viewer = new Viewer(sceneBox);
  performance.mark("zema:viewer");
  const views = element("div", "zema-group");
  for (const [name, text, tip] of [
    ["top", "Top", "Look down the Z axis (X right, Y up)"],
    ["front", "Front", "Look along +Y (X right, Z up)"],
    ["side", "Side", "Look along −X (Y right, Z up)"],
    ["iso", "Iso", "Isometric view"],
  ]) {
    const b = button(text, tip, () => viewer.setView(name));
    b.dataset.view = name;
    views.appendChild(b);
  }
  const fits = element("div", "zema-group");
  fits.append(
    button("Fit all", "Show every fastener the filters leave", () => viewer.fitAll()),
    button("Fit selection", "Frame the selected fastener", () => viewer.fitSelection()),
  );

  // Filters.
  const routeFilter = element("select", "zema-filter");
  routeFilter.title = "Show one route only";
  routeFilter.appendChild(new Option("All routes", ""));
  const routes = [...new Set(blocks.map((b) => b.route))];
  routes.forEach((r, k) => routeFilter.appendChild(new Option(r, String(k))));
  const codeFilter = element("select", "zema-filter");
  codeFilter.title = "Show one fastener code only";
  codeFilter.appendChild(new Option("All fastener codes", ""));
  const codes = [...new Set(points.kinds.map((k) => k[2]))].sort((a, b) => (points.string(a) < points.string(b) ? -1 : 1));
  for (const c of codes) codeFilter.appendChild(new Option(points.string(c), String(c)));
  const filters = element("div", "zema-group");
  const routeLabel = element("label", "zema-filter-label", "Route ");
  routeLabel.appendChild(routeFilter);
  const codeLabel = element("label", "zema-filter-label", "Fastener ");
  codeLabel.appendChild(codeFilter);
  const shownCount = element("span", "zema-shown");
  filters.append(routeLabel, codeLabel, shownCount);
  toolbar.append(views, fits, filters);

  // The fasteners and polylines for the viewer.
  const position = new Float32Array(count * 3);
  const axis = new Float32Array(count * 3);
  const colour = new Uint8Array(count * 3);
  for (let i = 0; i < count; i++) {
    const ax = points.axis[i * 3];
    const ay = points.axis[i * 3 + 1];
    const az = points.axis[i * 3 + 2];
    const length = Math.hypot(ax, ay, az);
    for (let j = 0; j < 3; j++) position[i * 3 + j] = points.position[i * 3 + j];
    // An axis of no length is drawn upwards, as the plot draws it with no arrow.
    if (length > 0 && Number.isFinite(length)) {
      axis[i * 3] = ax / length;
      axis[i * 3 + 1] = ay / length;
      axis[i * 3 + 2] = az / length;
    } else axis[i * 3 + 2] = 1;
    const rgb = blockRgb[points.block[i]];
    colour.set(rgb, i * 3);
  }
  const codesText = (i) => `${points.process(i)}${points.additional(i)} ${points.fastener(i)}`;
  const fasteners = {
    count,
    position,
    axis,
    color: colour,
    numberText: (i) => two(points.number[i]),
    numberColor: (i) => blockColour[points.block[i]],
    numberSide: (i) => blocks[points.block[i]].ordinal > 1,
    describe: (i) => {
      const lines = [
        points.label(i),
        `codes ${codesText(i)}, grip code ${points.grip(i)}`,
        `block ${points.block[i] + 1}: ${blockName[points.block[i]]}, line ${points.line[i]}`,
      ];
      for (const f of findingsOf(i)) lines.push(`⚠ line ${f.line}, column ${f.column}: ${f.message}`);
      return lines;
    },
    routeLabels: blocks
      .map((b, k) => ({ id: idsOf[k][0], text: blockName[k], color: blockColour[k] }))
      .filter((r) => r.id !== undefined),
  };
  const polylines = blocks.map((b, k) => ({ ids: idsOf[k], color: blockRgb[k], dashed: b.ordinal > 1 }));
  performance.mark("zema:arrays");
  viewer.setData(fasteners, polylines);
  performance.mark("zema:scene");
  const marked = [];
  for (let i = 0; i < count; i++) if (findingsOf(i).length) marked.push(i);
  viewer.setMarked(marked);

  // The table.
  const fixed = (v) => (Number.isFinite(v) ? v.toFixed(5) : String(v));
  const columns = [
    { key: "block", title: "Block", align: "right", width: "3.2em", text: (i) => String(points.block[i] + 1) },
    { key: "label", title: "Label", text: (i) => points.label(i) },
    { key: "process", title: "Proc.", text: (i) => points.process(i) },
    { key: "additional", title: "Add.", text: (i) => points.additional(i) },
    { key: "fastener", title: "Fastener", text: (i) => points.fastener(i) },
    { key: "grip", title: "Grip", text: (i) => points.grip(i) },
    { key: "x", title: "X", align: "right", width: "1fr", text: (i) => fixed(points.position[i * 3]) },
    { key: "y", title: "Y", align: "right", width: "1fr", text: (i) => fixed(points.position[i * 3 + 1]) },
    { key: "z", title: "Z", align: "right", width: "1fr", text: (i) => fixed(points.position[i * 3 + 2]) },
    {
      key: "axis",
      title: "Axis",
      align: "right",
      width: "minmax(9em, 1.4fr)",
      text: (i) => [0, 1, 2].map((j) => points.axis[i * 3 + j].toFixed(3)).join(" "),
    },
  ];
  // Each column as wide as its longest text (in characters), so that nothing is cut.
  for (const c of columns) {
    let widest = c.title.length;
    for (let i = 0; i < count; i += Math.max(1, Math.floor(count / 5000))) widest = Math.max(widest, c.text(i).length);
    c.width = `${Math.min(widest, 32) + (c.key === "block" ? 3 : 1)}ch`;
  }
  const tableBox = element("div", "zema-table-box");
  const findingsBox = element("div", "zema-findings");
  side.append(tableBox, findingsBox);
  const table = new RecordTable(tableBox, {
    columns,
    rowCount: count,
    rowClass: (i) => {
      if (findingsAt.has(points.line[i])) return "finding";
      if (findingsAt.has(blocks[points.block[i]].line)) return "block-finding";
      return points.block[i] % 2 ? "odd-block" : "";
    },
    rowTitle: (i) =>
      findingsOf(i)
        .map((f) => `line ${f.line}, column ${f.column}: ${f.message}`)
        .join("\n"),
  });

  // The findings, each a line; one on a point's line or its block's selects that point.
  if (data.findings.length) {
    findingsBox.appendChild(element("h2", "zema-findings-title", "Findings of zema-fpdf check"));
    const list = element("ol", "zema-findings-list");
    for (const f of data.findings) {
      const item = element("li", "zema-finding", `line ${f.line}, column ${f.column}: ${f.message}`);
      const target = pointAtLine.get(f.line) ?? (blockAtLine.has(f.line) ? idsOf[blockAtLine.get(f.line)][0] : undefined);
      if (target !== undefined) {
        item.classList.add("linked");
        item.addEventListener("click", () => selectFromTable(target));
      }
      list.appendChild(item);
    }
    findingsBox.appendChild(list);
  } else findingsBox.hidden = true;

  // Linking both ways.
  const frame = (i) => {
    viewer.setSelection([i]);
    viewer.frameFastener(i);
  };
  function selectFromTable(i) {
    table.selectRow(i);
    frame(i);
  }
  table.on("select", (i) => frame(i));
  viewer.on("pick", (i) => {
    if (i < 0) {
      table.selectRow(-1);
      viewer.setSelection([]);
    } else {
      table.selectRow(i);
      viewer.setSelection([i]);
    }
  });

  // Filtering hides the rest in both.
  const applyFilters = () => {
    const route = routeFilter.value === "" ? null : routes[Number(routeFilter.value)];
    const code = codeFilter.value === "" ? null : Number(codeFilter.value);
    const hidden = new Array(count);
    const rows = [];
    for (let i = 0; i < count; i++) {
      hidden[i] = (route !== null && blocks[points.block[i]].route !== route) || (code !== null && points.fastenerIndex(i) !== code);
      if (!hidden[i]) rows.push(i);
    }
    const hiddenBlocks = blocks.map((b, k) => idsOf[k].every((i) => hidden[i]));
    viewer.setHidden(hidden, hiddenBlocks);
    table.setRows(rows);
    if (viewer.selection.some((i) => hidden[i])) {
      viewer.setSelection([]);
      table.selectRow(-1);
    }
    shownCount.textContent = rows.length === count ? `${count} shown` : `${rows.length} of ${count} shown`;
  };
  routeFilter.addEventListener("change", applyFilters);
  codeFilter.addEventListener("change", applyFilters);
  shownCount.textContent = `${count} shown`;

  performance.mark("zema:table");
  const api = { viewer, table, data, records: points, routeFilter, codeFilter, applyFilters };
  window.zemaView = api;
  // The first frame, then the picking tree while the page is idle.
  requestAnimationFrame(() => {
    performance.mark("zema:frame-start");
    viewer.render();
    const gl = viewer.renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); // waits for the drawing
    api.firstFrame = performance.now();
    setTimeout(() => {
      viewer.buildIndex();
      api.indexReady = performance.now();
    }, 0);
  });
  return api;
}

const source = document.getElementById("zema-view-data");
if (source) {
  performance.mark("zema:script");
  const data = JSON.parse(source.textContent);
  performance.mark("zema:parsed");
  start(data);
}
