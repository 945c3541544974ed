// The findings as a review sheet to print (or print to PDF): the page's title and header,
// the view as it stands, and each finding with a close-up of its fastener, the fastener
// highlighted in the middle. The sheet is made when asked for (the Print button, or the
// browser's own print), from the view as it is then, and only the printed page shows it.
import { button, element } from "../pages/page-parts.js";

const CLOSE_UPS = 60; // findings drawn with a close-up; the rest are listed in words

// viewer: the 3D view or null; header: the page's header element, whose facts the sheet
// repeats; findings: [{ text, target }] (target: the fastener's number, or undefined).
export function reviewSheetPanel(store, toolbar, { viewer, header, findings, title }) {
  const sheet = element("section", "zema-print");
  sheet.setAttribute("aria-hidden", "true");
  document.body.appendChild(sheet);
  const picture = (canvas, className) => {
    const img = element("img", className);
    img.src = canvas.toDataURL("image/png");
    img.alt = "";
    return img;
  };

  const make = () => {
    sheet.replaceChildren();
    sheet.appendChild(element("h1", "zema-print-title", title));
    const facts = element("p", "zema-print-facts");
    facts.textContent = [...header.querySelectorAll(".zema-fact")].map((f) => f.textContent).join(" · ");
    sheet.appendChild(facts);
    if (viewer) sheet.appendChild(picture(viewer.snapshot(), "zema-print-view"));
    sheet.appendChild(element("h2", "zema-print-heading", findings.length ? `${findings.length} finding${findings.length === 1 ? "" : "s"}` : "No finding"));
    const list = element("ol", "zema-print-findings");
    // The close-ups move the camera and the highlight; both are put back afterwards.
    const kept = viewer ? { view: viewer.viewState(), selection: viewer.selection.slice(), numbered: viewer.numbered } : null;
    let drawn = 0;
    for (const f of findings) {
      const item = element("li", "zema-print-finding");
      item.appendChild(element("p", "zema-print-finding-text", f.text));
      if (viewer && f.target !== undefined && drawn < CLOSE_UPS) {
        viewer.closeUp(f.target, 12, false);
        viewer.setSelection([f.target]);
        item.appendChild(picture(viewer.snapshot(), "zema-print-close-up"));
        drawn++;
      }
      list.appendChild(item);
    }
    if (kept) {
      viewer.setViewState(kept.view);
      viewer.setSelection(kept.selection, kept.numbered);
      viewer.render();
    }
    sheet.appendChild(list);
    const left = findings.filter((f) => f.target !== undefined).length - drawn;
    if (viewer && left > 0) sheet.appendChild(element("p", "zema-print-more", `${left} more finding${left === 1 ? "" : "s"} listed without a close-up`));
    store.set({ sheet: { findings: findings.length, closeUps: drawn } });
  };

  // The button makes the sheet before the browser's print; the browser's own print (its
  // menu, Ctrl+P) makes it as it begins.
  let made = false;
  const print = button("Print", "Print the findings as a review sheet: the header, the view as it stands and a close-up of each finding's fastener", () => {
    make();
    made = true;
    window.print();
    made = false;
  });
  print.dataset.tool = "print";
  // Beside the picture's button, where there is one.
  const png = toolbar.querySelector('[data-tool="png"]');
  if (png) png.after(print);
  else toolbar.appendChild(print);
  window.addEventListener("beforeprint", () => made || make());
  return { make };
}
