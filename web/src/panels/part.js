// The part in the 3D view (viewer/part.js): a slider in the toolbar sets how solid its
// faces are drawn (the page remembers it in the browser's local storage, under the page's
// name); the fasteners with findings against the part get rings; the clip plane cuts the
// part too; the measuring tool snaps to its surface (the store's `surface`, a function
// from a point of the page to the point of the part under it, or null) and the readout
// tells the point under the cursor.
import { element } from "../pages/page-parts.js";
import { findingRings, PartLayer, readArray, readMesh } from "../viewer/part.js";

const DEFAULT_OPACITY = 80; // per cent: the part reads as solid, and what is behind it still shows

function keptOpacity(key) {
  try {
    const kept = localStorage.getItem(key);
    if (kept !== null && Number.isFinite(Number(kept))) return Math.max(0, Math.min(100, Number(kept)));
  } catch {
    // A page the browser keeps no storage for starts at the default.
  }
  return DEFAULT_OPACITY;
}

// shapes: as PartLayer takes them; name: the page's, for what it remembers; ringed: the
// fasteners that break a rule against the part; shaped: one byte a fastener, set where a
// shape stands for it; note: what the page left out, said beside the slider. Returns
// { layer, slider, rings } (layer null without a view).
export function partPanel(store, toolbar, viewer, shapes, { name, ringed = [], shaped = null, note = "" }) {
  const key = `zema-part-opacity:${name}`;
  const group = element("div", "zema-group");
  const label = element("label", "zema-filter-label", "Part ");
  const slider = element("input", "zema-part-opacity");
  slider.type = "range";
  slider.min = "0";
  slider.max = "100";
  slider.step = "5";
  slider.value = String(keptOpacity(key));
  slider.title = "How solid the part is drawn: less lets the fasteners behind it show, 0 leaves its edges only";
  slider.dataset.needs3d = "";
  label.appendChild(slider);
  const shown = element("span", "zema-part-value");
  group.append(label, shown);
  if (note) {
    const left = element("span", "zema-part-note", "fastener shapes left out");
    left.title = note;
    group.appendChild(left);
  }
  toolbar.appendChild(group);
  if (!viewer) {
    slider.disabled = true;
    slider.title = "3D is not available here";
    return { layer: null, slider, rings: null };
  }

  const layer = new PartLayer(shapes);
  viewer.scene.add(layer.group);
  const apply = (keep) => {
    const value = Number(slider.value);
    shown.textContent = `${value}%`;
    layer.setOpacity(value / 100);
    viewer.requestRender();
    if (keep)
      try {
        localStorage.setItem(key, String(value));
      } catch {
        // Not remembered, nothing more.
      }
  };
  slider.addEventListener("input", () => apply(true));
  // The clip plane cuts the part too.
  viewer.renderer.localClippingEnabled = true;
  store.on("clip", (clip) => {
    layer.setClip(clip);
    viewer.requestRender();
  });
  apply(false);

  // Fit all frames the part with the fasteners, and the camera's depth takes it in: the
  // part may reach far beyond them (a part of no triangle reaches nowhere).
  viewer.addBounds(layer.bounds);
  // The grid lies under the part, not through it.
  const underPart = () => {
    if (viewer.grid && viewer.bounds && !layer.bounds.isEmpty()) viewer.grid.position.z = Math.min(0, layer.bounds.min.z - viewer.bounds.min.z);
  };
  const panel = { layer, slider, rings: null };
  store.watch(
    "scene",
    () => {
      underPart();
      if (panel.rings) viewer.scene.remove(panel.rings);
      panel.rings = ringed.length && viewer.fastenerLayer ? findingRings(viewer.fastenerLayer, ringed, viewer.renderer.getPixelRatio()) : null;
      if (panel.rings) viewer.scene.add(panel.rings);
    },
    true,
  );
  store.set({ surface: (clientX, clientY) => layer.hit(viewer.rayAt(clientX, clientY)) });
  // The readout under the cursor tells the part's point (the work part's: a hover looks at
  // every move, the fasteners' shapes may be millions of triangles).
  viewer.surfaceAt = (clientX, clientY) => layer.hit(viewer.rayAt(clientX, clientY), false);
  // The fasteners a shape stands for are drawn by it, not by a glyph's body.
  if (shaped) viewer.setShaped(shaped);
  return panel;
}

// The part zema-fpdf view wrote into the page (a script element of JSON, id
// "zema-part-data"), or null: { file, unit, faces, parts, findings, stacks }, parts
// every part measured on, [{ mesh (readMesh), placements: [12 numbers, …] }].
export function partOfPage() {
  const source = document.getElementById("zema-part-data");
  if (!source) return null;
  const part = JSON.parse(source.textContent);
  return { ...part, parts: part.parts.map((p) => ({ mesh: readMesh(p.mesh), placements: p.placements })) };
}

// The shapes PartLayer draws of the page's parts: each part at each of its placements,
// with its edges.
export function shapesOfPage(parts) {
  return parts.flatMap(({ mesh, placements }) => placements.map((matrix) => ({ mesh, matrix, edges: true })));
}

// The most triangles the components' shapes may add to a view: past it, the components
// keep their glyphs (a software renderer draws some millions a second).
export const SHAPE_TRIANGLES = 4_000_000;

// The shapes of the serve page from the host's GET /api/parts (exchange.h): the work part
// with its edges, and each component part's shape at its components, in the colour the
// view gives those components (`colors`, three bytes a component); `shaped` marks the
// components a shape stands for, `left` tells why none does where they are too many.
export function shapesOfSession(parts, colors) {
  const shapes = [];
  const shaped = new Uint8Array(colors.length / 3);
  if (parts.work_part) shapes.push({ mesh: readMesh(parts.work_part.mesh), edges: true });
  let triangles = 0;
  for (const shape of parts.shapes) triangles += shape.mesh.triangles * shape.instances.count;
  const left =
    triangles > SHAPE_TRIANGLES
      ? `the components' own shapes are not drawn: they would be ${triangles.toLocaleString("en")} triangles, more than ${SHAPE_TRIANGLES.toLocaleString("en")}`
      : "";
  if (!left)
    for (const shape of parts.shapes) {
      const { count } = shape.instances;
      const components = readArray(Uint32Array, shape.instances.components, count);
      for (const i of components) shaped[i] = 1;
      const first = components[0];
      const color = Array.from(colors.subarray(first * 3, first * 3 + 3));
      shapes.push({ mesh: readMesh(shape.mesh), matrices: readArray(Float32Array, shape.instances.matrices, count * 12), color });
    }
  return { shapes, shaped, left };
}
