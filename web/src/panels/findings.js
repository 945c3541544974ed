// The findings of the check, each a line; one on a point's line or its block's chooses
// that point, as a click on its row does. Those against the part (view --part) stand in
// a list of their own under the form's.
import { element, unitsOf } from "../pages/page-parts.js";

const LISTED = 1000; // findings listed, in each list

export function findingsPanel(store, box, recording) {
  const findings = recording.data.findings;
  if (!findings.length) {
    box.hidden = true;
    return;
  }
  const part = recording.data.part;
  const lists = [
    ["Findings of zema-fpdf check", "zema-findings-list", findings.filter((f) => !f.rule)],
    [part ? `Against the part ${part.file} (${part.faces} faces; its STEP file gives lengths in ${unitsOf(part.unit)})` : "", "zema-findings-list zema-part-findings", findings.filter((f) => f.rule)],
  ];
  for (const [title, className, listed] of lists) {
    if (!listed.length) continue;
    box.appendChild(element("h2", "zema-findings-title", title));
    const list = element("ol", className);
    // A long list is cut: its page would take seconds to lay out, and every finding is
    // marked on its row all the same.
    for (const f of listed.slice(0, LISTED)) {
      const item = element("li", "zema-finding", recording.findingText(f));
      const target = recording.targetOf(f);
      if (target !== undefined) {
        item.classList.add("linked");
        item.addEventListener("click", () => store.send("chosen", target));
      }
      list.appendChild(item);
    }
    if (listed.length > LISTED)
      list.appendChild(element("li", "zema-finding zema-findings-more", `… and ${listed.length - LISTED} more, each marked on its row (zema-fpdf check lists them all)`));
    box.appendChild(list);
  }
}
