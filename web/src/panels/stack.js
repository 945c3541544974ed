// The material along the selected fastener's axis (view --part): the stack check sized
// its grip on, layer by layer — where each layer lies along the axis from the fastener's
// point, how thick it is, the part and solid it belongs to — with each gap between two
// layers, and the material past a gap too wide to close, which ends the stack. The rows
// run from the point into the material: the first is what the head sits on.
//
// `stacks` as zema-fpdf view writes them into the part's data:
//   { parts: [name, …],
//     at: [[line, entry, exit, layers, gaps, before, after], …] }
// layers [[part, solid, entry, exit], …] (part: its place in `parts`, solid from 1 within
// it); gaps [[from, to], …]; before and after null or [gap, thickness, part, solid]: the
// material past such a gap before the entry and after the exit. Lengths in mm along the
// axis from the point, the axis's direction positive.
import { element } from "../pages/page-parts.js";

const mm = (v) => v.toFixed(3);

// How far a run from `from` to `to` along the axis lies from the point (0 where it holds it).
const nearness = (from, to) => (from <= 0 && to >= 0 ? 0 : Math.min(Math.abs(from), Math.abs(to)));

// The rows of one stack, nearest the point first: { kind: "layer" | "gap" | "beyond", cells }.
export function stackRows(stack, parts) {
  const [, entry, exit, layers, gaps, before, after] = stack;
  const name = (k) => parts[k] ?? "";
  const rows = [];
  for (const [part, solid, from, to] of layers) rows.push({ at: nearness(from, to), kind: "layer", cells: [name(part), String(solid), mm(from), mm(to), mm(to - from)] });
  for (const [from, to] of gaps) rows.push({ at: nearness(from, to), kind: "gap", cells: ["gap", "", mm(from), mm(to), mm(to - from)] });
  const beyond = (b, end) =>
    b && rows.push({ at: Math.abs(end) + 1e-9, kind: "beyond", cells: [`Past the stack's end at ${mm(end)}: a ${mm(b[0])} mm gap, then ${mm(b[1])} mm of ${name(b[2])} (solid ${b[3]}), beyond the fit-up limit and not in the stack`] });
  beyond(before, entry);
  beyond(after, exit);
  rows.sort((a, b) => a.at - b.at);
  return { thickness: exit - entry, entry, exit, layers: layers.length, gaps: gaps.length, rows };
}

export function stackPanel(store, box, recording, stacks) {
  box.hidden = true;
  if (!stacks) return;
  const byLine = new Map(stacks.at.map((s) => [s[0], s]));
  store.watch("selection", ({ ids }) => {
    box.replaceChildren();
    box.hidden = ids.length !== 1;
    if (box.hidden) return;
    const i = ids[0];
    const label = recording.points.label(i);
    const stack = byLine.get(recording.points.line[i]);
    if (!stack) {
      box.appendChild(element("h2", "zema-stack-title", `${label}: no material of the part along its axis`));
      return;
    }
    const s = stackRows(stack, stacks.parts);
    const counts = `${s.layers} layer${s.layers === 1 ? "" : "s"}${s.gaps ? `, ${s.gaps} gap${s.gaps === 1 ? "" : "s"}` : ""}`;
    box.appendChild(element("h2", "zema-stack-title", `Stack at ${label}: ${mm(s.thickness)} mm, from ${mm(s.entry)} to ${mm(s.exit)} along its axis (${counts})`));
    const table = element("table", "zema-stack-table");
    const head = element("tr");
    for (const title of ["Part", "Solid", "From", "To", "Thickness"]) head.appendChild(element("th", "", title));
    table.appendChild(head);
    for (const row of s.rows.filter((r) => r.kind !== "beyond")) {
      const tr = element("tr", `zema-stack-${row.kind}`);
      row.cells.forEach((text, k) => tr.appendChild(element("td", k >= 2 ? "right" : "", text)));
      table.appendChild(tr);
    }
    box.appendChild(table);
    // What lies past a gap too wide to close, under the table: a sentence, not a row.
    for (const row of s.rows.filter((r) => r.kind === "beyond")) box.appendChild(element("p", "zema-stack-beyond", row.cells[0]));
  });
}
