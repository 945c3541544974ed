// The 3D view as a panel of the store. It draws `scene` (fasteners and polylines), hides
// what `hidden` hides, rings what `marked` lists and highlights `selection`; it carries
// out the view commands (view, fit-all, fit-selection, frame, inset-right) and tells
// the store of a click on a fastener ("picked", with -1 for none).
//
// Without WebGL the page goes on without the view: a plain line says that 3D is not
// available here, and every panel that needs no drawing works as before.
import { Viewer } from "../viewer/viewer.js";
import { element } from "../pages/page-parts.js";

export function sameIds(a, b) {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
}

// Returns the viewer, or null where the browser draws no 3D. `timings` gets firstFrame
// (once the first frame is drawn, the drawing waited for) and indexReady (once clicks
// are found through the picking tree).
function webglAvailable() {
  try {
    return !!document.createElement("canvas").getContext("webgl2");
  } catch {
    return false;
  }
}

export function scenePanel(store, box, timings, options = {}) {
  let viewer = null;
  try {
    if (webglAvailable()) viewer = new Viewer(box, options);
  } catch {
    viewer = null;
  }
  if (!viewer) {
    box.classList.add("zema-no-3d");
    const note = element("p", "zema-no-3d-note", "3D is not available here: this browser gives the page no WebGL. The table and every control that needs no drawing still work.");
    note.setAttribute("role", "status");
    box.appendChild(note);
    timings.firstFrame = timings.indexReady = performance.now();
    timings.no3d = true;
    return null;
  }
  store.watch("scene", (scene) => {
    viewer.setData(scene.fasteners, scene.polylines);
    // The first frame is the viewer's own, drawn once; the picking tree follows it.
    viewer.afterFrame(() => {
      const gl = viewer.renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); // waits for the drawing
      timings.firstFrame = performance.now();
      timings.framesToFirst = viewer.framesDrawn; // the first frame is drawn once
      // After what the page makes once its first frame is there (options.indexAfter: a
      // key of the store, set when that is made), so that it does not wait for the tree.
      const build = () => viewer.buildIndex().then(() => (timings.indexReady = performance.now()));
      const after = options.indexAfter;
      if (!after || store.get(after)) build();
      else {
        let started = false;
        store.watch(after, () => {
          if (!started) setTimeout(build, 0);
          started = true;
        });
      }
    });
  });
  store.watch("hidden", (hidden) => viewer.setHidden(hidden.fasteners, hidden.polylines));
  store.watch("marked", (ids) => viewer.setMarked(ids));
  store.watch("selection", ({ ids, numbered }) => {
    if (!sameIds(ids, viewer.selection) || numbered !== viewer.numbered) viewer.setSelection(ids, numbered);
  });
  store.on("view", (name) => viewer.setView(name));
  store.on("fit-all", () => viewer.fitAll());
  store.on("fit-selection", () => viewer.fitSelection());
  store.on("frame", (i) => viewer.frameFastener(i));
  store.on("inset-right", (pixels) => viewer.setInsetRight(pixels));
  store.on("clip", (clip) => viewer.setClip(clip));
  store.watch("measure", (ids) => viewer.setMeasure(ids));
  store.on("snapshot", (name) => {
    viewer.snapshot().toBlob((blob) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, "image/png");
  });
  // While the measuring tool is on, a click is a point of the measurement.
  viewer.on("pick", (i, event) => store.send(store.get("tool") === "measure" ? "measure-pick" : "picked", i, event));
  viewer.on("rest", () => store.send("view-rest", viewer.viewState()));
  return viewer;
}
