// The view's keys, wherever the page's focus is but in a field: `f` fits the view to the
// selection (to all when nothing is selected), Escape clears the selection and ends a
// measurement.
export function keysPanel(store) {
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.target.closest?.("input, select, textarea")) return;
    if (e.key === "f" || e.key === "F") {
      store.send((store.get("selection")?.ids.length ?? 0) > 0 ? "fit-selection" : "fit-all");
      e.preventDefault();
    } else if (e.key === "Escape") store.send("escape");
  });
}
