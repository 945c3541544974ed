// The changes of `zema-fpdf view NEW --diff OLD`, as a panel of the store. The page's
// recording is NEW's, with OLD's removed, moved and turned fasteners appended as ghost
// blocks (data.diff.ghostBlocks); data.diff.kinds gives each fastener's changes as bits
// (added, removed, moved, turned, re-coded, relabeled, rerouted, reordered) and
// data.diff.arrows the moves, from the ghost to the fastener now.
//
// Each change is told by colour and by shape: every changed fastener of NEW in its
// kind's colour and ringed, the unchanged ones pale, a ghost grey where it was, a move
// an arrow from the ghost to where the fastener is now. A filter by kind of change sets
// `keep`, which the filters panel applies with its own; the table gets a Change column,
// its rows tinted by kind and linked to the fasteners as every row is.
import { element, rgbOf } from "../pages/page-parts.js";

export const CHANGE_COLOURS = ["#2ca02c", "#a9a9a9", "#ff7f0e", "#9467bd", "#1f77b4", "#17becf", "#8c564b", "#e377c2"];
const UNCHANGED = "#cfd3d8";
const GHOST = "#a9a9a9";

const STYLE = `
.zema-diff-legend { display: inline-flex; gap: 10px; align-items: center; margin-left: 10px; font-size: 12px; }
.zema-diff-key { display: inline-flex; align-items: center; gap: 4px; }
.zema-diff-swatch { width: 10px; height: 10px; border-radius: 50%; display: inline-block; }
.zema-diff-swatch.ghost { background: transparent; border: 2px dashed ${GHOST}; width: 7px; height: 7px; }
tr.zema-ghost-row td { color: #8a8f96; font-style: italic; }
${CHANGE_COLOURS.map((c, k) => `tr.zema-change-${k} td:first-child { box-shadow: inset 4px 0 0 ${c}; }`).join("\n")}
`;

function lowestBit(bits) {
  for (let k = 0; k < 8; k++) if (bits & (1 << k)) return k;
  return -1;
}

export function diffPanel(store, toolbar, recording, diff) {
  const { count, idsOf, blocks } = recording;
  const kinds = diff.kinds;
  const names = diff.names;
  const ghost = new Uint8Array(count);
  for (const k of diff.ghostBlocks) for (const i of idsOf[k]) ghost[i] = 1;
  const kindsText = (i) => names.filter((_, k) => kinds[i] & (1 << k)).join(", ");
  const changeText = (i) => (ghost[i] ? `was here: ${kindsText(i)}` : kindsText(i));

  // The ghost blocks: named as what was, numbered as OLD numbers them, grey, without a
  // polyline of their own.
  diff.ghostBlocks.forEach((k, g) => {
    if (diff.oldBlocks) recording.blockNumber[k] = diff.oldBlocks[g];
  });
  for (const k of diff.ghostBlocks) {
    recording.blockName[k] = `${blocks[k].route} (before)`;
    recording.blockColour[k] = GHOST;
    recording.blockRgb[k] = rgbOf(GHOST);
  }

  const style = element("style");
  style.textContent = STYLE;
  document.head.appendChild(style);

  const changed = kinds.filter((b, i) => b && !ghost[i]).length;
  const filter = element("select", "zema-filter zema-change-filter");
  filter.title = "Show one kind of change only";
  filter.appendChild(new Option("All fasteners", ""));
  filter.appendChild(new Option(`Every change (${changed + diff.counts[1]})`, "any"));
  names.forEach((name, k) => {
    if (diff.counts[k]) filter.appendChild(new Option(`${name} (${diff.counts[k]})`, String(k)));
  });
  filter.appendChild(new Option(`unchanged (${diff.unchanged})`, "none"));
  const label = element("label", "zema-filter-label", "Change ");
  label.appendChild(filter);
  const legend = element("span", "zema-diff-legend");
  legend.title = `Changes from ${diff.old}`;
  names.forEach((name, k) => {
    if (!diff.counts[k]) return;
    const key = element("span", "zema-diff-key");
    // A removed fastener is only a ghost: its key is the ghost's.
    const swatch = element("span", k === 1 ? "zema-diff-swatch ghost" : "zema-diff-swatch");
    if (k !== 1) swatch.style.background = CHANGE_COLOURS[k];
    key.append(swatch, element("span", "", `${name} ${diff.counts[k]}`));
    legend.appendChild(key);
  });
  if (diff.arrows.length) {
    const key = element("span", "zema-diff-key");
    key.append(element("span", "zema-diff-swatch ghost"), element("span", "", "→ where a moved one was"));
    legend.appendChild(key);
  }
  const group = element("div", "zema-group zema-diff");
  group.append(label, legend);
  toolbar.appendChild(group);

  const keepOf = (value) => {
    if (value === "") return null;
    if (value === "any") return (i) => kinds[i] !== 0;
    if (value === "none") return (i) => kinds[i] === 0 && !ghost[i];
    const bit = 1 << Number(value);
    return (i) => (kinds[i] & bit) !== 0;
  };
  filter.addEventListener("change", () => store.set({ keep: keepOf(filter.value) }));

  // The count tells NEW's fasteners and the ghosts apart, so that it adds up with the
  // header's fasteners and the filter's changes: a removed fastener is a change shown as
  // a ghost; the old place of a moved or turned one is a ghost, not a change.
  const REMOVED = 1 << 1;
  let ghosts = 0;
  for (let i = 0; i < count; i++) ghosts += ghost[i];
  const now = count - ghosts;
  const counter = (rows) => {
    let removed = 0;
    let old = 0;
    const n = rows ? rows.length : count;
    for (let k = 0; k < n; k++) {
      const i = rows ? rows[k] : k;
      if (ghost[i]) kinds[i] & REMOVED ? removed++ : old++;
    }
    const shown = n - removed - old;
    let text = shown === now ? `${now} shown` : `${shown} of ${now} shown`;
    if (removed) text += `, ${removed} removed`;
    if (old) text += `, ${old} old place${old === 1 ? "" : "s"}`;
    return text;
  };

  return {
    filter,
    ghost,
    changeText,
    counter,
    // The scene in the colours of the changes, with an arrow for each move.
    scene(scene) {
      const colour = new Uint8Array(count * 3);
      const rgb = CHANGE_COLOURS.map(rgbOf);
      const pale = rgbOf(UNCHANGED);
      const grey = rgbOf(GHOST);
      for (let i = 0; i < count; i++) colour.set(ghost[i] ? grey : kinds[i] ? rgb[lowestBit(kinds[i])] : pale, i * 3);
      scene.fasteners.color = colour;
      const describe = scene.fasteners.describe;
      scene.fasteners.describe = (i) => {
        const lines = describe(i).filter((line) => !(ghost[i] && line.startsWith("block ")));
        if (kinds[i]) lines.splice(1, 0, ghost[i] ? `before, in ${diff.old}: ${kindsText(i)}` : `changed: ${kindsText(i)}`);
        return lines;
      };
      scene.fasteners.routeLabels = scene.fasteners.routeLabels.filter((l) => !ghost[l.ids[0]]);
      for (const k of diff.ghostBlocks) scene.polylines[k] = { ...scene.polylines[k], ids: [] };
      for (const [from, to] of diff.arrows) scene.polylines.push({ ids: [from, to], color: rgb[2], dashed: false });
      return scene;
    },
    // The changed fasteners of NEW, ringed.
    marked() {
      const ids = [];
      for (let i = 0; i < count; i++) if (kinds[i] && !ghost[i]) ids.push(i);
      return ids;
    },
    // The table with a Change column first, its rows tinted by kind.
    records(records) {
      const column = { key: "change", title: "Change", text: changeText };
      let widest = column.title.length;
      for (let i = 0; i < count; i++) if (kinds[i]) widest = Math.max(widest, changeText(i).length);
      column.width = `${Math.min(widest, 28) + 1}ch`;
      records.columns.unshift(column);
      const rowClass = records.rowClass;
      records.rowClass = (i) => {
        const own = [rowClass(i)];
        if (kinds[i]) own.push(`zema-change-${lowestBit(kinds[i])}`);
        if (ghost[i]) own.push("zema-ghost-row");
        return own.filter(Boolean).join(" ");
      };
      return records;
    },
  };
}
