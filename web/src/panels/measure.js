// The measuring tool: while it is on, clicks make a measurement of two points (their
// distance, and its part along each work axis) or three (both distances and the angle at
// the middle one); a fourth click starts again. A click snaps to the fastener under it,
// else, where a part is drawn, to the part's surface under it (the store's `surface`).
// A point of the measurement is a fastener's number or [x, y, z] on the surface.
import { element, button } from "../pages/page-parts.js";

export function measureText(position, points, surface = false) {
  const p = (e) => (Array.isArray(e) ? e : [position[e * 3], position[e * 3 + 1], position[e * 3 + 2]]);
  const minus = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
  const length = (v) => Math.hypot(...v);
  const f = (v) => v.toFixed(3);
  const what = surface ? "a fastener or the part" : "a fastener";
  if (points.length < 2) return points.length ? `click ${what.replace("a ", "a second ")}` : `click ${what}`;
  const d = minus(p(points[1]), p(points[0]));
  if (points.length === 2) return `distance ${f(length(d))} (dX ${f(d[0])}, dY ${f(d[1])}, dZ ${f(d[2])})`;
  const a = minus(p(points[0]), p(points[1]));
  const b = minus(p(points[2]), p(points[1]));
  const cos = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (length(a) * length(b));
  const angle = (Math.acos(Math.max(-1, Math.min(1, cos))) * 180) / Math.PI;
  return `distances ${f(length(a))} and ${f(length(b))}, angle ${Number.isFinite(angle) ? angle.toFixed(2) : "—"}° at the second`;
}

// The result stands over the view (`scene`), where it moves nothing else on the page.
export function measurePanel(store, toolbar, sceneBox) {
  const group = element("div", "zema-group");
  const toggle = button("Measure", "Measure a distance (two fasteners) or an angle (three)", () =>
    store.set({ tool: store.get("tool") === "measure" ? null : "measure", measure: [] }),
  );
  toggle.dataset.tool = "measure";
  toggle.dataset.needs3d = "";
  const result = element("span", "zema-measure");
  result.hidden = true;
  result.setAttribute("aria-live", "polite");
  group.append(toggle);
  toolbar.appendChild(group);
  sceneBox.appendChild(result);
  const show = () => {
    const on = store.get("tool") === "measure";
    toggle.setAttribute("aria-pressed", String(on));
    const scene = store.get("scene");
    result.hidden = !on;
    result.textContent = on && scene ? measureText(scene.fasteners.position, store.get("measure") ?? [], !!store.get("surface")) : "";
  };
  store.watch("tool", show);
  store.watch("measure", show);
  store.on("measure-pick", (i, event) => {
    const surface = store.get("surface");
    const point = i >= 0 ? i : surface && event ? surface(event.clientX, event.clientY) : null;
    if (point === null) return;
    const points = store.get("measure") ?? [];
    store.set({ measure: points.length >= 3 ? [point] : [...points, point] });
  });
}
