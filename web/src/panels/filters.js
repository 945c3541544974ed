// The view page's filters: one route, one fastener code and a search of the labels, and
// `keep` when another panel sets it (the kind of change of a diff). They set `rows` (the
// records left, in file order), `hidden` (for the 3D view) and `shownText`; a selection
// the filters hide is cleared.
import { element } from "../pages/page-parts.js";
import { clipCuts } from "../viewer/viewer.js";
import { ChoiceBox } from "./choice-box.js";

export function filtersPanel(store, toolbar, recording) {
  const { points, count, blocks, idsOf } = recording;
  // Thousands of routes: a field that filters them as one types, its list made of the
  // options in sight only (a select of ten thousand options took a tenth of a second to
  // make and as much again to style, while clicks on the view waited).
  const routes = [...new Set(blocks.map((b) => b.route))];
  const routeFilter = new ChoiceBox({
    names: routes,
    allText: "All routes",
    label: "Route",
    title: "Show one route only: type a part of its name, or choose it in the list",
    what: "routes",
    className: "zema-route-filter",
  });
  const codeFilter = element("select", "zema-filter zema-code-filter");
  codeFilter.title = "Show one fastener code only";
  codeFilter.appendChild(new Option("All fastener codes", ""));
  const codes = [...new Set(points.kinds.map((k) => k[2]))].sort((a, b) => (points.string(a) < points.string(b) ? -1 : 1));
  for (const c of codes) codeFilter.appendChild(new Option(points.string(c), String(c)));
  const search = element("input", "zema-search");
  search.type = "search";
  search.placeholder = "Search labels";
  search.title = "Show the records whose label holds this text (any case)";
  const group = element("div", "zema-group");
  const codeLabel = element("label", "zema-filter-label", "Fastener ");
  codeLabel.appendChild(codeFilter);
  const shown = element("span", "zema-shown");
  shown.setAttribute("aria-live", "polite");
  group.append(routeFilter.root, codeLabel, search, shown);
  toolbar.appendChild(group);

  const apply = () => {
    const route = routeFilter.value();
    const code = codeFilter.value === "" ? null : Number(codeFilter.value);
    const needle = search.value.trim().toLowerCase();
    const keep = store.get("keep");
    const hidden = new Uint8Array(count);
    const left = new Int32Array(count); // the records left, in file order: no number each in the heap
    let kept = 0;
    for (let i = 0; i < count; i++) {
      const out =
        (route !== null && blocks[points.block[i]].route !== route) ||
        (code !== null && points.fastenerIndex(i) !== code) ||
        (needle !== "" && !points.label(i).toLowerCase().includes(needle)) ||
        (keep && !keep(i));
      hidden[i] = out ? 1 : 0;
      if (!out) left[kept++] = i;
    }
    const rows = left.subarray(0, kept);
    const hiddenBlocks = blocks.map((b, k) => idsOf[k].every((i) => hidden[i]));
    const selection = store.get("selection");
    store.set({
      rows,
      hidden: { fasteners: hidden, polylines: hiddenBlocks },
      ...(selection.ids.some((i) => hidden[i]) ? { selection: { ids: [], numbered: false } } : {}),
    });
    recount();
  };
  // The count: the rows left (a diff's page counts its ghosts apart), and how many of them
  // the clip plane takes out of the view, which the table still lists.
  // Before the first filter every record is left: rows is null.
  let rowsText = (rows) => (!rows || rows.length === count ? `${count} shown` : `${rows.length} of ${count} shown`);
  const recount = () => {
    const rows = store.get("rows") ?? null;
    let text = rowsText(rows);
    const clip = store.get("clip");
    if (clip) {
      let cut = 0;
      const n = rows ? rows.length : count;
      for (let k = 0; k < n; k++) if (clipCuts(clip, points.position[(rows ? rows[k] : k) * 3 + clip.axis])) cut++;
      if (cut) text += `, ${cut} clipped from the view`;
    }
    store.set({ shownText: text });
  };
  store.watch("clip", recount);
  store.watch("shownText", (text) => (shown.textContent = text), true);
  routeFilter.onChange(apply);
  codeFilter.addEventListener("change", apply);
  search.addEventListener("input", apply);
  store.watch("keep", apply);
  // counter(rows) → the count's words for the rows left.
  const countWith = (counter) => {
    rowsText = counter;
    recount();
  };
  return { routeFilter, codeFilter, search, apply, countWith };
}
