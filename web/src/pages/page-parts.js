// What the pages share: the colours (those of zema-fpdf plot, so that a picture and a
// page of one file agree), and the making of elements, whose texts go in through
// textContent only.

export const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"];

let probe = null;
// A CSS colour as [r, g, b] from 0 to 255.
export function rgbOf(css) {
  probe ??= document.createElement("canvas").getContext("2d");
  probe.fillStyle = css;
  const hex = probe.fillStyle; // always #rrggbb for an opaque colour
  return [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16));
}

// How far apart two colours ([r, g, b] from 0 to 255) read: the ratio of their relative
// luminances, from 1 (alike) to 21 (black on white).
export function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const readable = new Map();
// A text colour of the hue of `css`, dark enough to read on a label's light backing (a
// contrast of 4.5 at least against the backing over a dark grey): a pale route colour (a
// yellow, a cyan) is darkened, a dark one stays as it is.
export function readableColour(css) {
  let text = readable.get(css);
  if (!text) {
    let rgb = rgbOf(css);
    while (contrast(rgb, [240, 240, 240]) < 4.5) rgb = rgb.map((c) => Math.floor(c * 0.92));
    text = `rgb(${rgb.join(", ")})`;
    readable.set(css, text);
  }
  return text;
}

export function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function button(text, title, action) {
  const b = element("button", "zema-button", text);
  b.type = "button";
  if (title) b.title = title;
  b.addEventListener("click", action);
  return b;
}

// A window of the host's page (a dialog, a message, a selection, a menu): a box with its
// title bar; `kind` names its class, serve-KIND.
export function windowOf(title, kind) {
  const w = element("div", `serve-window serve-${kind}`);
  w.setAttribute("role", "dialog");
  w.appendChild(element("div", "serve-window-title", title));
  return w;
}

export function buttonRow(buttons) {
  const row = element("div", "serve-buttons");
  for (const [text, action] of buttons) row.appendChild(button(text, "", action));
  return row;
}

// A length unit's name for many ("millimetres", "inches").
export function unitsOf(unit) {
  return unit === "inch" ? "inches" : unit === "foot" ? "feet" : `${unit}s`;
}
