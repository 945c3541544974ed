// The session's objects that are not components, listed at the side: while a selection
// is at hand a click on one is a pick (the host refuses what the mask does not admit),
// the picked ones are marked, and those the selection does not admit are greyed.
import { element } from "../pages/page-parts.js";
import { section } from "./section.js";

export function othersPanel(store, side, objects) {
  const { box } = section(side, "Other objects");
  const list = element("ul", "serve-others");
  for (const o of objects) {
    const li = element("li", "serve-other", `${o.name} (type ${o.type})`);
    li.dataset.name = o.name;
    list.appendChild(li);
  }
  if (!objects.length) list.appendChild(element("li", "serve-note", "none"));
  box.appendChild(list);
  const selecting = () => store.get("host")?.request?.kind === "selection";
  list.addEventListener("click", (e) => {
    const li = e.target.closest(".serve-other");
    if (li && selecting()) store.send("answer", { action: "pick", name: li.dataset.name });
  });
  const mark = () => {
    const request = selecting() ? store.get("host").request : null;
    const admitted = store.get("admitted");
    const names = request && admitted?.request === request.id ? admitted.names : null;
    for (const li of list.querySelectorAll(".serve-other")) {
      li.classList.toggle("serve-picked-other", !!request && request.picked.includes(li.dataset.name));
      const refused = !!names && !names.has(li.dataset.name);
      li.classList.toggle("serve-not-admitted", refused);
      li.title = refused ? "The selection's mask does not admit it" : "";
    }
  };
  store.watch("host", mark);
  store.watch("admitted", mark);
}
