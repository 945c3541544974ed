// What the host's page shows, from what the host sends: the session's components for the
// 3D view (in work coordinates, as the FPDF file records them), the FPDF file's records
// for the table, and the words for a selection mask's triples.
import { PALETTE, rgbOf } from "./page-parts.js";
import { fitColumnWidths } from "../panels/record-table.js";

// Each component where the host places it in the work coordinates: its origin and its
// Z axis, as the host sends them. refused(name): whether the selection at hand does not
// admit it (its tooltip says so).
export function sceneOf(session, refused = () => false) {
  const components = session.components;
  const count = components.length;
  const position = new Float32Array(count * 3);
  const axis = new Float32Array(count * 3);
  const color = new Uint8Array(count * 3);
  const parts = [...new Set(components.map((c) => c.part))];
  components.forEach((c, i) => {
    const length = Math.hypot(...c.axis) || 1;
    position.set(c.position, i * 3);
    axis.set(c.axis.map((v) => v / length), i * 3);
    color.set(rgbOf(PALETTE[parts.indexOf(c.part) % PALETTE.length]), i * 3);
  });
  const fasteners = {
    count,
    position,
    axis,
    color,
    numberText: (i) => components[i].instance,
    describe: (i) => [
      components[i].instance,
      components[i].part,
      `refset ${components[i].refset}`,
      ...(refused(components[i].instance) ? ["the selection's mask does not admit it"] : []),
    ],
    routeLabels: [],
  };
  return { fasteners, polylines: [], parts };
}

// The FPDF file's records as the table shows them, from the host's reading of the file
// (GET /api/records): each point line of each block is a record.
export function fpdfRecordsOf(file) {
  const records = [];
  file.blocks.forEach((block, k) => {
    for (const point of block.points)
      records.push({
        block: k + 1,
        route: block.route,
        label: point.label,
        codes: point.codes,
        fastener: point.fastener,
        grip: point.grip,
        xyz: point.position,
      });
  });
  const header = file.header;
  const blocks = file.blocks.length;
  // Each column as wide as its widest text; a number a character more, so that two
  // numbers side by side (the grip and X) never read as one.
  const columns = fitColumnWidths(
    [
      { key: "block", title: "#", align: "right", text: (i) => String(records[i].block) },
      { key: "label", title: "Label", text: (i) => records[i].label },
      { key: "codes", title: "Codes", text: (i) => records[i].codes },
      { key: "fastener", title: "Fastener", text: (i) => records[i].fastener },
      { key: "grip", title: "Grip", align: "right", text: (i) => records[i].grip },
      ...["X", "Y", "Z"].map((title, j) => ({ key: title.toLowerCase(), title, align: "right", text: (i) => records[i].xyz[j] ?? "" })),
    ],
    records.length,
    { block: 0, label: 0, codes: 0, fastener: 0 },
  );
  const note = header
    ? `${header.part_number}, zone ${header.work_zone}: ${blocks} block(s), ${records.length} record(s)`
    : `${records.length} record(s)`;
  return {
    count: records.length,
    columns,
    rowClass: (i) => (records[i].block % 2 === 0 ? "odd-block" : ""),
    rowTitle: (i) => `${records[i].route}: ${records[i].label}`,
    note,
  };
}

// A mask's triple (type, subtype, solid type) in words: the host's component type is
// components, other types are named by the session's objects of that type.
export function maskWordsOf(session) {
  return ([type]) => {
    if (type === session.component_type) return "components";
    const objects = session.other_objects.filter((o) => o.type === type).map((o) => o.name);
    return `objects of type ${type}${objects.length ? ` (${objects.join(", ")})` : ", none in this session"}`;
  };
}
