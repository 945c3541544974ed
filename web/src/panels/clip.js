// The clip plane: along one work axis, a slider sets where it cuts; the fasteners beyond
// it (greater along the axis) and the route segments that reach them leave the view. The
// plane is the store's `clip` too, for the count of what it cuts away.
import { element } from "../pages/page-parts.js";

export function clipPanel(store, toolbar, position, count) {
  const group = element("div", "zema-group");
  const label = element("label", "zema-filter-label", "Clip ");
  const axis = element("select", "zema-clip-axis");
  axis.title = "Cut the view along a work axis";
  axis.dataset.needs3d = "";
  for (const [text, value] of [["off", ""], ["X", "0"], ["Y", "1"], ["Z", "2"]]) axis.appendChild(new Option(text, value));
  label.appendChild(axis);
  const slider = element("input", "zema-clip-at");
  slider.type = "range";
  slider.min = "0";
  slider.max = "1000";
  slider.value = "1000";
  slider.disabled = true;
  slider.title = "Where the plane cuts: what lies beyond it is hidden";
  const at = element("span", "zema-clip-value");
  group.append(label, slider, at);
  toolbar.appendChild(group);
  const range = (k) => {
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = 0; i < count; i++) {
      lo = Math.min(lo, position[i * 3 + k]);
      hi = Math.max(hi, position[i * 3 + k]);
    }
    return count ? [lo, hi] : [0, 0];
  };
  const apply = () => {
    slider.disabled = axis.value === "";
    if (axis.value === "") {
      at.textContent = "";
      store.set({ clip: null });
      return store.send("clip", null);
    }
    const k = Number(axis.value);
    const [lo, hi] = range(k);
    const step = Number(slider.value);
    // At either end the plane stands on the last fastener itself, as the file gives it.
    const value = step >= 1000 ? hi : step <= 0 ? lo : lo + ((hi - lo) * step) / 1000;
    at.textContent = `${"XYZ"[k]} ≤ ${value.toFixed(5)}`;
    const clip = { axis: k, at: value };
    store.set({ clip });
    store.send("clip", clip);
  };
  axis.addEventListener("change", apply);
  slider.addEventListener("input", apply);
  return { axis, slider };
}
