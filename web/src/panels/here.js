// "2 records here": where the selected fastener shares its spot with other records (a
// route recorded again), the side says how many and which one is selected; a click at
// the spot again goes on to the next.
import { element } from "../pages/page-parts.js";

export function herePanel(store, box, viewer, labelOf) {
  const note = element("div", "zema-here");
  note.hidden = true;
  note.setAttribute("aria-live", "polite");
  box.prepend(note);
  store.watch("selection", ({ ids }) => {
    const here = ids.length === 1 && viewer ? viewer.recordsHere(ids[0]) : [];
    note.hidden = here.length < 2;
    if (here.length < 2) return;
    const sorted = [...here].sort((a, b) => a - b);
    note.textContent = `${here.length} records here: ${sorted.map(labelOf).join(", ")}; ${labelOf(ids[0])} selected (${sorted.indexOf(ids[0]) + 1} of ${here.length}), click the spot again for the next`;
  });
}
