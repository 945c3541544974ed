// The findings of the check, each a line; one on a point's line or its block's chooses
// that point, as a click on its row does.
import { element } from "../pages/page-parts.js";

export function findingsPanel(store, box, recording) {
  const findings = recording.data.findings;
  if (!findings.length) {
    box.hidden = true;
    return;
  }
  box.appendChild(element("h2", "zema-findings-title", "Findings of zema-fpdf check"));
  const list = element("ol", "zema-findings-list");
  for (const f of findings) {
    const item = element("li", "zema-finding", recording.findingText(f));
    const target = recording.targetOf(f);
    if (target !== undefined) {
      item.classList.add("linked");
      item.addEventListener("click", () => store.send("chosen", target));
    }
    list.appendChild(item);
  }
  box.appendChild(list);
}
