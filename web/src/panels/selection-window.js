// The selection's window: the plug-in's message, what its mask admits (in words and as
// the plug-in's triples), the picks so far in short numbered lines, and OK, Back and
// Cancel. The fasteners are clicked in the 3D view; once drawn, the window tells the
// view how much of it it covers, so that a view fitted to all frames the fasteners in
// the part left free.
import { element, windowOf, buttonRow } from "../pages/page-parts.js";

// words(triple) → what the mask's triple admits, in words.
function maskOf(mask, words) {
  const box = element("div", "serve-mask");
  if (mask === null || mask === undefined) {
    box.appendChild(element("div", "serve-mask-none", "No mask was set: every object can be picked."));
    return box;
  }
  box.appendChild(element("div", "serve-mask-head", mask.length ? "The mask admits:" : "The mask admits nothing."));
  const list = element("ul", "serve-mask-list");
  for (const triple of mask) {
    const [type, subtype, solid] = triple;
    const li = element("li", "serve-mask-triple");
    li.dataset.triple = `${type},${subtype},${solid}`;
    li.append(
      element("span", "serve-mask-words", words(triple)),
      element("span", "serve-mask-numbers", `type ${type}, subtype ${subtype}, solid type ${solid}`),
    );
    list.appendChild(li);
  }
  box.appendChild(list);
  return box;
}

export function selectionWindow(store, request, { words, scene }) {
  const w = windowOf(request.title, "selection");
  w.appendChild(element("div", "serve-lines", request.message));
  w.appendChild(maskOf(request.mask, words));
  w.appendChild(element("div", "serve-note", "Click the fasteners in the 3D view in order; a second click takes one back."));
  const picked = element("ol", "serve-picked");
  for (const name of request.picked) picked.appendChild(element("li", "", name));
  w.appendChild(picked);
  w.appendChild(element("div", "serve-note", `${request.picked.length} picked of ${request.admitted_count} that can be`));
  const answer = (action) => () => store.send("answer", { action });
  w.appendChild(buttonRow([["OK", answer("ok")], ["Back", answer("back")], ["Cancel", answer("cancel")]]));
  requestAnimationFrame(() => {
    if (!w.isConnected) return; // drawn again since
    const covered = scene.getBoundingClientRect().right - w.getBoundingClientRect().left;
    if (covered > 0) store.send("inset-right", covered + 10);
  });
  return w;
}
