// The view page's filters: one route, one fastener code and a search of the labels, and
// `keep` when another panel sets it (the kind of change of a diff). They set `rows` (the
// records left, in file order), `hidden` (for the 3D view) and `shownText`; a selection
// the filters hide is cleared.
import { element } from "../pages/page-parts.js";
import { clipCuts } from "../viewer/viewer.js";
import { runInSteps } from "../viewer/steps.js";

const ROUTES_A_STEP = 256;

export function filtersPanel(store, toolbar, recording) {
  const { points, count, blocks, idsOf } = recording;
  const routeFilter = element("select", "zema-filter");
  routeFilter.title = "Show one route only";
  routeFilter.appendChild(new Option("All routes", ""));
  const routes = [...new Set(blocks.map((b) => b.route))];
  // The routes' options after the table, a few hundred at a time in tasks of their own:
  // a list of thousands made at once costs a tenth of a second, and its style as much
  // again, and neither the first frame nor a click waits for it. (The list's width is
  // set, so that its options need not be measured.)
  routeFilter.classList.add("zema-route-filter");
  function* listingRoutes() {
    for (let k = 0; k < routes.length; k += ROUTES_A_STEP) {
      const options = document.createDocumentFragment();
      for (let j = k; j < Math.min(routes.length, k + ROUTES_A_STEP); j++) options.appendChild(new Option(routes[j], String(j)));
      routeFilter.appendChild(options);
      yield;
    }
  }
  let listing = null;
  const fillRoutes = () => (listing ??= runInSteps(listingRoutes()).then(() => store.set({ routesListed: true })));
  store.watch("records", () => setTimeout(fillRoutes, 0));
  const codeFilter = element("select", "zema-filter");
  codeFilter.title = "Show one fastener code only";
  codeFilter.appendChild(new Option("All fastener codes", ""));
  const codes = [...new Set(points.kinds.map((k) => k[2]))].sort((a, b) => (points.string(a) < points.string(b) ? -1 : 1));
  for (const c of codes) codeFilter.appendChild(new Option(points.string(c), String(c)));
  const search = element("input", "zema-search");
  search.type = "search";
  search.placeholder = "Search labels";
  search.title = "Show the records whose label holds this text (any case)";
  const group = element("div", "zema-group");
  const routeLabel = element("label", "zema-filter-label", "Route ");
  routeLabel.appendChild(routeFilter);
  const codeLabel = element("label", "zema-filter-label", "Fastener ");
  codeLabel.appendChild(codeFilter);
  const shown = element("span", "zema-shown");
  shown.setAttribute("aria-live", "polite");
  group.append(routeLabel, codeLabel, search, shown);
  toolbar.appendChild(group);

  const apply = () => {
    const route = routeFilter.value === "" ? null : routes[Number(routeFilter.value)];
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
  routeFilter.addEventListener("change", apply);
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
