// The session's objects that are not components, listed at the side: while a selection
// is at hand a click on one is a pick (the host refuses what the mask does not admit),
// and the picked ones are marked.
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
  store.watch("host", (host) => {
    const picked = selecting() ? host.request.picked : [];
    for (const li of list.querySelectorAll(".serve-other")) li.classList.toggle("serve-picked-other", picked.includes(li.dataset.name));
  });
}
