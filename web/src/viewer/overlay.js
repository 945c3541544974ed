// The parts of the view that stay in place on screen: the orientation triad in the
// lower left corner (the work axes as the camera sees them) and the scale bar.
const SVG = "http://www.w3.org/2000/svg";
const AXES = [
  ["X", [1, 0, 0], "#d62728"],
  ["Y", [0, 1, 0], "#2ca02c"],
  ["Z", [0, 0, 1], "#1f5fd6"],
];

export class Gizmo {
  constructor(container) {
    this.svg = document.createElementNS(SVG, "svg");
    this.svg.setAttribute("class", "zema-gizmo");
    this.svg.setAttribute("width", "92");
    this.svg.setAttribute("height", "92");
    this.svg.setAttribute("viewBox", "-46 -46 92 92");
    this.parts = AXES.map(([name, , colour]) => {
      const line = document.createElementNS(SVG, "line");
      line.setAttribute("stroke", colour);
      line.setAttribute("stroke-width", "3");
      line.setAttribute("stroke-linecap", "round");
      const text = document.createElementNS(SVG, "text");
      text.setAttribute("fill", colour);
      text.setAttribute("font-size", "13");
      text.setAttribute("font-weight", "bold");
      text.setAttribute("text-anchor", "middle");
      text.setAttribute("dominant-baseline", "central");
      text.textContent = name;
      this.svg.append(line, text);
      return { line, text };
    });
    container.appendChild(this.svg);
  }

  update(camera) {
    // The camera's right and up vectors give each axis's direction on screen.
    const e = camera.matrixWorld.elements;
    const right = [e[0], e[1], e[2]];
    const up = [e[4], e[5], e[6]];
    const toward = [e[8], e[9], e[10]];
    const order = AXES.map(([, axis], k) => ({ k, depth: dot(axis, toward) })).sort((a, b) => a.depth - b.depth);
    for (const { k } of order) {
      const axis = AXES[k][1];
      const x = dot(axis, right) * 30;
      const y = -dot(axis, up) * 30;
      const { line, text } = this.parts[k];
      line.setAttribute("x1", "0");
      line.setAttribute("y1", "0");
      line.setAttribute("x2", x.toFixed(1));
      line.setAttribute("y2", y.toFixed(1));
      text.setAttribute("x", (x * 1.32).toFixed(1));
      text.setAttribute("y", (y * 1.32).toFixed(1));
      this.svg.append(line, text); // the axis nearest the eye drawn last
    }
  }
}

function dot(a, b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

export class ScaleBar {
  constructor(container) {
    this.root = document.createElement("div");
    this.root.className = "zema-scale";
    this.bar = document.createElement("div");
    this.bar.className = "zema-scale-bar";
    this.text = document.createElement("div");
    this.text.className = "zema-scale-text";
    this.root.append(this.bar, this.text);
    container.appendChild(this.root);
  }

  // A round length about 120 pixels long on screen, in the part's units.
  update(unitsPerPixel) {
    const length = niceLength(unitsPerPixel * 120);
    const pixels = length / unitsPerPixel;
    this.bar.style.width = `${Math.round(pixels)}px`;
    this.text.textContent = `${formatLength(length)} (part units)`;
    this.length = length;
  }
}

function niceLength(raw) {
  if (!(raw > 0) || !Number.isFinite(raw)) return 1;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  let best = power;
  for (const m of [1, 2, 5, 10]) if (m * power <= raw * 1.5) best = m * power;
  return best;
}

function formatLength(length) {
  if (length >= 1e6 || length < 1e-3) return length.toExponential(0);
  return String(Number(length.toPrecision(6)));
}

// The coordinate readout: X Y Z in the work coordinates of what is under the cursor (a
// fastener, with its axis, or the point of the grid's plane there).
export class Readout {
  constructor(container) {
    this.root = document.createElement("div");
    this.root.className = "zema-readout";
    this.root.setAttribute("aria-label", "coordinates under the cursor");
    container.appendChild(this.root);
  }

  show(point) {
    if (!point) {
      this.root.textContent = "";
      return;
    }
    const f = (v) => v.toFixed(3);
    const [x, y, z] = point.xyz;
    let text = `X ${f(x)}  Y ${f(y)}  Z ${f(z)}`;
    if (point.axis) text += `  axis ${point.axis.map((v) => v.toFixed(3)).join(" ")}`;
    else if (point.grid) text += "  (on the grid's plane)";
    else if (point.note) text += `  (${point.note})`;
    this.root.textContent = text;
  }
}
