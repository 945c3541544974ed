// The host's status line at the foot of its page, and the legend of the parts' colours in
// the toolbar.
import { element } from "../pages/page-parts.js";

export function statusPanel(store, foot) {
  foot.setAttribute("aria-label", "status line");
  store.watch("host", (host) => (foot.textContent = host.status_line || "\u00a0"));
}

// parts: [{ name, color (CSS) }]
export function legendPanel(toolbar, parts) {
  const legend = element("div", "zema-group serve-legend");
  for (const part of parts) {
    const swatch = element("span", "serve-swatch");
    swatch.style.background = part.color;
    legend.append(swatch, element("span", "serve-part", part.name));
  }
  toolbar.appendChild(legend);
}
