// A recording as the view page shows it, from the data zema-fpdf writes into the page
// (view-data.js reads it): the blocks with their colours and names as plot gives them,
// the findings by line, the fasteners and polylines for the 3D view, and the table's
// columns.
import { readViewData } from "./view-data.js";
import { PALETTE, readableColour, rgbOf } from "./page-parts.js";
import { fitColumnWidths } from "../panels/record-table.js";

function colourOf(k) {
  if (k < PALETTE.length) return PALETTE[k];
  return `hsl(${Math.round((k * 137.508) % 360)}, 65%, 40%)`;
}

export function two(n) {
  return n < 10 && n >= 0 ? `0${n}` : String(n);
}

export function readRecording(data) {
  const points = readViewData(data);
  const count = points.count;
  const blocks = data.blocks;
  // Each block's fasteners: a view of one array of every fastener's number, so that a
  // million fasteners make no million numbers in the heap.
  const every = new Int32Array(count);
  for (let i = 0; i < count; i++) every[i] = i;
  const idsOf = [];
  for (let k = 0, i = 0; k < blocks.length; k++) {
    idsOf.push(every.subarray(i, i + blocks[k].points));
    i += blocks[k].points;
  }
  let drawn = 0;
  const blockColour = blocks.map((b, k) => colourOf(idsOf[k].length ? drawn++ : k));
  const blockName = blocks.map((b) => (b.ordinal > 1 ? `${b.route} (${b.ordinal})` : b.route));
  // As the file numbers its blocks, from 1 (a diff's ghost blocks: as the old file does).
  const blockNumber = blocks.map((b, k) => k + 1);
  const blockRgb = blockColour.map(rgbOf);

  // Findings by line; a finding on a point line marks its point, one on a $$PATH line
  // marks the block's points.
  const findingsAt = new Map();
  for (const f of data.findings) {
    if (!findingsAt.has(f.line)) findingsAt.set(f.line, []);
    findingsAt.get(f.line).push(f);
  }
  const findingsOf = (i) => (findingsAt.get(points.line[i]) ?? []).concat(findingsAt.get(blocks[points.block[i]].line) ?? []);
  const pointAtLine = new Map();
  if (data.findings.length) for (let i = 0; i < count; i++) pointAtLine.set(points.line[i], i);
  const blockAtLine = new Map(blocks.map((b, k) => [b.line, k]));
  // The point a finding leads to: its own line's, or its block's first.
  const targetOf = (f) => pointAtLine.get(f.line) ?? (blockAtLine.has(f.line) ? idsOf[blockAtLine.get(f.line)][0] : undefined);
  // A finding against the part names its fastener and rule; one of the file's form, its column.
  const findingText = (f) => (f.rule ? `line ${f.line}, ${f.label}: ${f.rule}: ${f.message}` : `line ${f.line}, column ${f.column}: ${f.message}`);

  return { data, points, count, blocks, idsOf, blockColour, blockName, blockNumber, blockRgb, findingsAt, findingsOf, targetOf, findingText };
}

// The fasteners and polylines for the viewer.
export function sceneOf(r) {
  const { points, count, blocks } = r;
  const position = Float32Array.from(points.position);
  const axis = new Float32Array(count * 3);
  const colour = new Uint8Array(count * 3);
  const a = points.axis;
  for (let i = 0; i < count; i++) {
    const ax = a[i * 3];
    const ay = a[i * 3 + 1];
    const az = a[i * 3 + 2];
    const length = Math.sqrt(ax * ax + ay * ay + az * az);
    // An axis of no length is drawn upwards, as the plot draws it with no arrow.
    if (length > 0 && Number.isFinite(length)) {
      axis[i * 3] = ax / length;
      axis[i * 3 + 1] = ay / length;
      axis[i * 3 + 2] = az / length;
    } else axis[i * 3 + 2] = 1;
  }
  for (let k = 0, i = 0; k < blocks.length; k++) {
    const [red, green, blue] = r.blockRgb[k];
    for (const end = i + blocks[k].points; i < end; i++) {
      colour[i * 3] = red;
      colour[i * 3 + 1] = green;
      colour[i * 3 + 2] = blue;
    }
  }
  const codesText = (i) => `${points.process(i)}${points.additional(i)} ${points.fastener(i)}`;
  const fasteners = {
    count,
    position,
    axis,
    color: colour,
    numberText: (i) => two(points.number[i]),
    numberColor: (i) => readableColour(r.blockColour[points.block[i]]),
    numberSide: (i) => blocks[points.block[i]].ordinal > 1,
    describe: (i) => {
      const lines = [
        points.label(i),
        `codes ${codesText(i)}, grip code ${points.grip(i)}`,
        `block ${r.blockNumber[points.block[i]]}: ${r.blockName[points.block[i]]}, line ${points.line[i]}`,
      ];
      for (const f of r.findingsOf(i)) lines.push(`⚠ ${r.findingText(f)}`);
      return lines;
    },
    routeLabels: blocks.map((b, k) => ({ ids: r.idsOf[k], text: r.blockName[k], color: readableColour(r.blockColour[k]) })).filter((label) => label.ids.length > 0),
  };
  const polylines = blocks.map((b, k) => ({ ids: r.idsOf[k], color: r.blockRgb[k], dashed: b.ordinal > 1 }));
  return { fasteners, polylines };
}

// The table of records: its columns, the rows' marks and tooltips.
export function recordsOf(r) {
  const { points, count, blocks, findingsAt } = r;
  const fixed = (v) => (Number.isFinite(v) ? v.toFixed(5) : String(v));
  const columns = [
    { key: "block", title: "Block", align: "right", text: (i) => String(r.blockNumber[points.block[i]]) },
    { key: "label", title: "Label", text: (i) => points.label(i) },
    // The place and the axis next to the label, where a narrow table still shows them; the
    // codes, which the view's colours and the filters tell too, after them.
    { key: "x", title: "X", align: "right", text: (i) => fixed(points.position[i * 3]) },
    { key: "y", title: "Y", align: "right", text: (i) => fixed(points.position[i * 3 + 1]) },
    { key: "z", title: "Z", align: "right", text: (i) => fixed(points.position[i * 3 + 2]) },
    { key: "axis", title: "Axis", align: "right", text: (i) => [0, 1, 2].map((j) => points.axis[i * 3 + j].toFixed(3)).join(" ") },
    { key: "process", title: "Proc.", text: (i) => points.process(i) },
    { key: "additional", title: "Add.", text: (i) => points.additional(i) },
    { key: "fastener", title: "Fastener", text: (i) => points.fastener(i) },
    { key: "grip", title: "Grip", text: (i) => points.grip(i) },
  ];
  // view --part: the rules a fastener breaks, in a column of their own after the axis.
  if (r.data.part?.findings.length) {
    const rules = (i) => [...new Set((findingsAt.get(points.line[i]) ?? []).filter((f) => f.rule).map((f) => f.rule))].join(", ");
    columns.splice(6, 0, { key: "part", title: "Part", text: rules });
  }
  fitColumnWidths(columns, count);
  // A finding's mark (two characters) stands before the block's number, in its column.
  const block = columns[0];
  block.width = `${Math.max(block.title.length, String(blocks.length).length + 2) + 1}ch`;
  return {
    count,
    columns,
    rowClass: (i) => {
      if (findingsAt.has(points.line[i])) return "finding";
      if (findingsAt.has(blocks[points.block[i]].line)) return "block-finding";
      return points.block[i] % 2 ? "odd-block" : "";
    },
    rowTitle: (i) => r.findingsOf(i).map(r.findingText).join("\n"),
  };
}
