// The 3D viewer of fasteners and routes, for every page of the project that shows an
// assembly or a recording: give it fasteners (position, unit axis, colour) and polylines
// through them, and it draws them in work coordinates (Z up) with a triad, a grid and a
// scale bar; orbit, pan and zoom with the mouse; views from the top, front, side and in
// isometric; fit to all or to the selection; picking by click (a ray through a bounding
// volume tree); a highlight with optional numbers; labels where they help.
//
// The camera is orthographic, as engineering views are: the scale bar holds across the
// whole view and top/front/side are true projections.
import * as THREE from "three";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { PickIndex } from "./pick-index.js";
import {
  basicMaterial,
  BodyLayer,
  DOT_PIXELS,
  FastenerLayer,
  GLYPH_GAP,
  GLYPH_MAX_PIXELS,
  GLYPH_MIN_PIXELS,
  HIDDEN,
  MARKED,
  MovingLayer,
  plainLines,
  PolylineLayer,
} from "./layers.js";
import { spotsSteps } from "./spots.js";
import { runInSteps } from "./steps.js";
import { HighlightOverlay } from "./highlight.js";
import { LabelLayer } from "./labels.js";
import { Gizmo, Readout, ScaleBar } from "./overlay.js";

// Past MOVING_LIMIT fasteners a moving view draws a sample of MOVING_SAMPLE of them: a
// software renderer draws about 5,000 dots and segments a frame in a sixtieth of a second.
const MOVING_LIMIT = 8000;
const MOVING_BODIES = 200; // past this many bodies in view, a drag draws none
const MOVING_SAMPLE = 5000;
const MAX_BODIES = 20000; // bodies drawn at once; past that the view shows dots and axes
const PICK_PIXELS = 7; // how near the cursor a fastener must be to be picked
const LABEL_LIMIT = 250; // point numbers only while at most this many fasteners are in view
const ROUTE_LABEL_LIMIT = 120;

export const VIEWS = {
  top: { direction: [0, 0, 1], up: [0, 1, 0] },
  front: { direction: [0, -1, 0], up: [0, 0, 1] },
  side: { direction: [1, 0, 0], up: [0, 0, 1] },
  iso: { direction: [1, -1, 1], up: [0, 0, 1] },
};

export class Viewer {
  // container: an element the viewer fills. options.background: a CSS colour.
  constructor(container, options = {}) {
    this.container = container;
    this.listeners = { pick: [], hover: [], rest: [] };
    this.selection = [];
    this.numbered = false;
    this.renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: !!options.preserveDrawingBuffer });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    const background = new THREE.Color(options.background ?? "#f4f5f7");
    this.renderer.setClearColor(background);
    this.renderer.autoClear = false;
    this.canvas = this.renderer.domElement;
    this.canvas.className = "zema-viewer-canvas";
    container.appendChild(this.canvas);

    this.scene = new THREE.Scene();
    this.camera = new THREE.OrthographicCamera(-1, 1, 1, -1, -1e6, 1e6);
    this.camera.up.set(0, 0, 1);
    this.controls = new OrbitControls(this.camera, this.canvas);
    this.controls.enableDamping = false;
    this.controls.zoomToCursor = true;
    this.controls.screenSpacePanning = true;
    this.controls.addEventListener("change", () => {
      this.viewMoved = true;
      this.requestRender();
    });
    // A click is a start and an end with no move between: the frame drawn stays.
    this.controls.addEventListener("end", () => {
      this.setMoving(false);
      if (this.viewMoved) this.requestRender(true);
    });
    // Until the person moves the view, a change of the page's size fits all again.
    this.controls.addEventListener("start", () => {
      this.viewMoved = false;
      this.setMoving(true);
      this.fittedAll = false;
    });

    this.uniforms = {
      uDotSize: { value: DOT_PIXELS * this.renderer.getPixelRatio() },
      uPerPixel: { value: 1 },
      uRatio: { value: this.renderer.getPixelRatio() },
      uSpacing: { value: 1 },
      uMarkSize: { value: 11 * this.renderer.getPixelRatio() },
      uLength: { value: 1 },
      uRadius: { value: 0.1 },
      uDash: { value: 1 },
      uViewport: { value: new THREE.Vector2(1, 1) },
      // The background as drawn (sRGB), for lines mixed with it.
      uBackground: { value: backgroundRgb(background) },
    };

    this.highlight = new HighlightOverlay(container);
    this.labels = new LabelLayer(container);
    this.gizmo = new Gizmo(container);
    this.scaleBar = new ScaleBar(container);
    this.readout = new Readout(container);
    this.tooltip = document.createElement("div");
    this.tooltip.className = "zema-tooltip";
    this.tooltip.hidden = true;
    container.appendChild(this.tooltip);

    // Pixels at the right of the view that a page's windows cover: a fit frames the
    // fasteners in the rest (setInsetRight).
    this.insetRight = 0;
    // What else the view holds beside the fasteners (a part): Fit all frames it too, and
    // the camera's depth takes it in.
    this.extraBounds = new THREE.Box3();
    this.frameRequested = false;
    this.afterFrames = [];
    this.detailDue = true;
    this.resizeObserver = new ResizeObserver(() => this.resize());
    this.resizeObserver.observe(container);
    this.bindPointer();
    this.resize();
  }

  on(event, callback) {
    this.listeners[event].push(callback);
  }

  emit(event, ...args) {
    for (const callback of this.listeners[event]) callback(...args);
  }

  // fasteners: { count, position: Float32Array(3n), axis: Float32Array(3n), color: Uint8Array(3n),
  //              label(i) → text for hover, routeLabels: [{ ids, text, color }] }
  // A route label's ids are its fasteners in pick order, ascending: its name stands at the
  // first of them the view shows.
  // polylines: [{ ids, color: [r,g,b], dashed }]
  setData(fasteners, polylines) {
    this.fasteners = fasteners;
    this.polylineData = polylines;
    this.measure();
    this.fastenerLayer = new FastenerLayer(fasteners, this.uniforms);
    this.polylineLayer = new PolylineLayer(polylines, fasteners, this.uniforms);
    this.bodyLayer = new BodyLayer(Math.min(MAX_BODIES, fasteners.count), this.uniforms);
    // The renderer orders what it draws by each geometry's bounding sphere: the scene's
    // box gives them one, with no pass over a million vertices for it.
    const sphere = this.bounds.getBoundingSphere(new THREE.Sphere());
    for (const o of [this.polylineLayer.lines, this.polylineLayer.marks, this.fastenerLayer.axes, this.fastenerLayer.dots]) o.geometry.boundingSphere = sphere.clone();
    this.scene.add(this.grid, this.triad);
    this.scene.add(this.polylineLayer.lines, this.polylineLayer.marks);
    this.scene.add(this.fastenerLayer.axes, this.bodyLayer.mesh, this.fastenerLayer.dots);
    this.routeFirsts = null; // each route's first fastener shown, found again when the hidden change
    this.routeOfFastener = null;
    this.movingLayer = null; // made with the picking tree, after the first frame
    this.index = null; // built after the first frame (see buildIndex)
    this.setView("iso", false);
    this.fitAll(false);
    this.requestRender(true);
  }

  // The scene's size, the fasteners' typical spacing, and from them the body size, the
  // grid and the triad.
  measure() {
    const f = this.fasteners;
    const box = boxOf(f.position, null, f.count);
    if (f.count === 0) box.set(new THREE.Vector3(-50, -50, -50), new THREE.Vector3(50, 50, 50));
    this.bounds = box;
    const size = box.getSize(new THREE.Vector3());
    const diagonal = Math.max(size.length(), 1e-6);
    // Spacing: the median distance between picks that follow each other, a fair measure
    // of how far apart the fasteners stand.
    const gaps = [];
    for (const p of this.polylineData)
      for (let k = 0; k + 1 < p.ids.length && gaps.length < 4000; k++) {
        const a = p.ids[k] * 3;
        const b = p.ids[k + 1] * 3;
        const d = Math.hypot(f.position[b] - f.position[a], f.position[b + 1] - f.position[a + 1], f.position[b + 2] - f.position[a + 2]);
        if (d > 0) gaps.push(d);
      }
    gaps.sort((a, b) => a - b);
    // Without routes (the host's assembly), the spacing of as many fasteners spread evenly
    // over the box's widest face or along its diagonal, whichever is wider; never more
    // than a tenth of the diagonal. Cells of that size hold a few fasteners each.
    const [, wide, widest] = [size.x, size.y, size.z].sort((a, b) => a - b);
    const even = Math.max(Math.sqrt((wide * widest) / Math.max(f.count, 1)), diagonal / Math.max(f.count, 1));
    const spacing = gaps.length ? gaps[gaps.length >> 1] : Math.min(diagonal / 10, even);
    this.spacing = spacing;
    this.uniforms.uSpacing.value = spacing;
    const length = Math.min(Math.max(spacing * 0.7, diagonal / 500), diagonal / 12 || 1);
    this.bodyLength = length > 0 ? length : 1;
    this.uniforms.uLength.value = this.bodyLength;
    this.uniforms.uRadius.value = this.bodyLength * 0.16;

    const centre = box.getCenter(new THREE.Vector3());
    const extent = Math.max(size.x, size.y, 1e-6) * 1.3;
    const step = niceStep(extent / 10);
    const cells = Math.max(2, Math.ceil(extent / step));
    // The grid in the X–Y plane of the work coordinates, under the lowest fastener.
    const gx = Math.round(centre.x / step) * step - (cells * step) / 2;
    const gy = Math.round(centre.y / step) * step - (cells * step) / 2;
    const gridLines = [];
    for (let k = 0; k <= cells; k++) {
      const rgb = k === cells / 2 ? [184, 188, 196] : [218, 221, 226];
      gridLines.push([[gx + k * step, gy, box.min.z], [gx + k * step, gy + cells * step, box.min.z], rgb]);
      gridLines.push([[gx, gy + k * step, box.min.z], [gx + cells * step, gy + k * step, box.min.z], rgb]);
    }
    this.grid = plainLines(gridLines, basicMaterial(this.uniforms));
    this.grid.renderOrder = -1;
    this.gridStep = step;

    // The work coordinate system's triad at its origin, X red, Y green, Z blue.
    const triadLength = Math.max(step, this.bodyLength * 3);
    const triadMaterial = basicMaterial(this.uniforms, { onTop: true });
    this.triad = plainLines(
      [
        [[0, 0, 0], [triadLength, 0, 0], [214, 39, 40]],
        [[0, 0, 0], [0, triadLength, 0], [44, 160, 44]],
        [[0, 0, 0], [0, 0, triadLength], [31, 95, 214]],
      ],
      triadMaterial,
    );
    this.triad.renderOrder = 5;
    this.labels.setTriad(triadLength);
  }

  // Hidden fasteners (by a filter) and hidden polylines; both arrays of booleans.
  setHidden(hiddenFasteners, hiddenPolylines) {
    this.filtered = { fasteners: hiddenFasteners, polylines: hiddenPolylines };
    this.applyHidden();
  }

  // The clip plane: null, or { axis: 0, 1 or 2, at } that cuts away every fastener beyond
  // `at` along that work axis (and the route segments that reach one).
  setClip(clip) {
    this.clip = clip;
    this.applyHidden();
  }

  // A fastener is hidden where a filter hides it or the clip plane cuts it away; a route's
  // segment where its route is hidden or either of its ends is.
  applyHidden() {
    const layer = this.fastenerLayer;
    const f = this.filtered;
    const clip = this.clip;
    const p = this.fasteners.position;
    const at = clip ? Math.fround(clip.at) : 0;
    for (let i = 0; i < this.fasteners.count; i++) {
      const cut = clip ? p[i * 3 + clip.axis] > at : false;
      layer.setFlag(i, HIDDEN, cut || (f ? !!f.fasteners[i] : false));
    }
    this.routeFirsts = null;
    layer.flagsChanged();
    this.movingLayer?.flagsChanged();
    this.polylineLayer.setHiddenBy((k) => (f ? !!f.polylines[k] : false), (i) => this.isHidden(i));
    this.polylineLayer.flagsChanged();
    this.requestRender(true);
  }

  isHidden(i) {
    return (this.fastenerLayer.flags[i] & HIDDEN) !== 0;
  }

  // Fasteners drawn by a shape of their own (part.js): no glyph body. shaped: one byte a
  // fastener, or null.
  setShaped(shaped) {
    this.shaped = shaped;
    this.requestRender(true);
  }

  // Fasteners marked by a finding: drawn with a red ring.
  setMarked(ids) {
    for (const i of ids) this.fastenerLayer.setFlag(i, MARKED, true);
    this.fastenerLayer.flagsChanged();
    this.requestRender();
  }

  // The selected fasteners, drawn over everything; with `numbered`, each gets its place in
  // the list as a number (for picks in order).
  // Only the overlay is drawn again, at once: the scene behind it stays as it is.
  setSelection(ids, numbered = false) {
    this.selection = ids.slice();
    this.numbered = numbered;
    this.highlight.set(this.selection);
    this.labels.setSelection(this.selection, numbered);
    this.camera.updateMatrixWorld();
    this.highlight.draw(this.camera, this.fasteners, this.fastenerLayer.tips);
    this.labels.place(this.camera, this.width, this.height);
  }

  // The fasteners a measurement runs through, drawn as a line over the view.
  setMeasure(ids) {
    this.highlight.measure = ids.slice();
    this.camera.updateMatrixWorld();
    this.highlight.draw(this.camera, this.fasteners, this.fastenerLayer.tips);
  }

  setView(name, render = true) {
    const view = VIEWS[name];
    const target = this.controls.target.clone();
    const d = new THREE.Vector3(...view.direction).normalize();
    const distance = Math.max(this.bounds.getSize(new THREE.Vector3()).length(), 1) * 4;
    this.camera.position.copy(target).addScaledVector(d, distance);
    this.camera.up.set(...view.up);
    this.camera.lookAt(target);
    this.controls.update();
    this.camera.up.set(0, 0, 1); // orbiting keeps Z up
    this.currentView = name;
    if (render) this.requestRender(true);
  }

  // Adds what else the view draws (a THREE.Box3 in work coordinates) to what Fit all frames.
  addBounds(box) {
    if (box.isEmpty()) return;
    this.extraBounds.union(box);
    if (this.fittedAll && this.fasteners) this.fitAll();
    else this.requestRender();
  }

  // The fasteners' box with what else the view draws.
  allBounds() {
    return this.bounds.clone().union(this.extraBounds);
  }

  // The camera's near and far planes around everything drawn, wherever the camera stands:
  // an orthographic view draws what lies behind the eye as well.
  keepInDepth() {
    const sphere = this.allBounds().getBoundingSphere(new THREE.Sphere());
    const toward = new THREE.Vector3();
    this.camera.getWorldDirection(toward);
    const depth = toward.dot(sphere.center.clone().sub(this.camera.position));
    const reach = sphere.radius * 1.05 + 1e-6 * (1 + Math.abs(depth));
    const near = depth - reach;
    const far = depth + reach;
    if (near !== this.camera.near || far !== this.camera.far) {
      this.camera.near = near;
      this.camera.far = far;
      this.camera.updateProjectionMatrix();
    }
  }

  fitAll(render = true) {
    const count = this.fasteners?.count ?? 0;
    const flags = this.fastenerLayer?.flags;
    let ids = null;
    for (let i = 0; i < count && !ids; i++) if (flags[i] & HIDDEN) ids = [];
    if (ids) for (let i = 0; i < count; i++) if (!(flags[i] & HIDDEN)) ids.push(i);
    this.fit(ids?.length ? ids : null, render);
    this.fittedAll = true;
  }

  // A page's windows cover `pixels` at the right of the view; a view still fitted to all
  // is fitted again into the part left free.
  setInsetRight(pixels) {
    const inset = Math.max(0, Math.round(pixels));
    if (inset === this.insetRight) return;
    this.insetRight = inset;
    if (this.fittedAll && this.fasteners) this.fitAll();
  }

  fitSelection(render = true) {
    if (this.selection.length) this.fit(this.selection, render, this.selection.length === 1 ? 12 : 1.25);
  }

  // Frames the fasteners `ids` (all when null): the view's centre moves to their middle and
  // the zoom shows them with a margin; `spread` widens a frame of one fastener.
  fit(ids, render = true, spread = 1.12) {
    this.fittedAll = false;
    const v = new THREE.Vector3();
    const box = ids ? boxOf(this.fasteners.position, ids, ids.length) : this.allBounds();
    const centre = box.getCenter(new THREE.Vector3());
    // The box's corners seen along the camera's axes.
    this.camera.updateMatrixWorld();
    const inverse = this.camera.matrixWorldInverse;
    let w = 0;
    let h = 0;
    for (let k = 0; k < 8; k++) {
      v.set(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z);
      v.sub(centre).add(this.camera.position).applyMatrix4(inverse);
      w = Math.max(w, Math.abs(v.x) * 2);
      h = Math.max(h, Math.abs(v.y) * 2);
    }
    const least = this.bodyLength * 4;
    w = Math.max(w * spread, least);
    h = Math.max(h * spread, least);
    const offset = this.camera.position.clone().sub(this.controls.target);
    // The frame is the view less what windows cover at its right (never under a third of
    // it); its middle is left of the view's by half the inset.
    const free = Math.max(this.width - this.insetRight, this.width / 3);
    const aspect = free / this.height;
    this.camera.zoom = Math.min((2 * aspect) / w, 2 / h) * 0.9;
    const shift = ((this.width - free) / 2) * (2 / (this.camera.zoom * this.height));
    centre.addScaledVector(new THREE.Vector3().setFromMatrixColumn(this.camera.matrixWorld, 0), shift);
    this.controls.target.copy(centre);
    this.camera.position.copy(centre).add(offset);
    this.camera.updateProjectionMatrix();
    this.controls.update();
    if (render) this.requestRender(true);
  }

  // Centres the view on fastener i, keeping the direction; zooms in when the view is so
  // wide that the fastener would be lost among the others.
  frameFastener(i, render = true) {
    this.fittedAll = false;
    const centre = new THREE.Vector3().fromArray(this.fasteners.position, i * 3);
    const offset = this.camera.position.clone().sub(this.controls.target);
    this.controls.target.copy(centre);
    this.camera.position.copy(centre).add(offset);
    const wanted = 2 / (this.bodyLength * 40); // a view about 40 body lengths high
    if (this.camera.zoom < wanted) this.camera.zoom = wanted;
    this.camera.updateProjectionMatrix();
    this.controls.update();
    if (render) this.requestRender(true);
  }

  // Centres the view on fastener i, keeping the direction, zoomed so that the view's
  // height spans `lengths` of a body's length: a close-up of it among its neighbours.
  closeUp(i, lengths = 12, render = true) {
    this.frameFastener(i, false);
    this.camera.zoom = 2 / (this.bodyLength * lengths);
    this.camera.updateProjectionMatrix();
    if (render) this.requestRender(true);
  }

  resize() {
    if (this.takeContainerSize()) this.requestRender(true);
  }

  // Takes the container's size, if it changed; returns whether it did. The size observer
  // tells the size once as it starts, the same as the viewer took: no frame again for that
  // (a frame of a million fasteners takes the software renderer a second, and a click
  // meanwhile is shown only once it is drawn).
  takeContainerSize() {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    if (width === this.width && height === this.height) return false;
    this.width = width;
    this.height = height;
    this.renderer.setSize(width, height, false);
    this.highlight.resize(width, height, this.renderer.getPixelRatio());
    this.canvas.style.width = width + "px";
    this.canvas.style.height = height + "px";
    const aspect = width / height;
    this.camera.left = -aspect;
    this.camera.right = aspect;
    this.camera.top = 1;
    this.camera.bottom = -1;
    this.camera.updateProjectionMatrix();
    if (this.fittedAll && this.fasteners) this.fitAll(false);
    return true;
  }

  // World units per screen pixel.
  unitsPerPixel() {
    return 2 / (this.camera.zoom * this.height);
  }

  requestRender(detail = false) {
    if (detail) this.detailDue = true;
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      this.render();
    });
  }

  // Draws one frame now. Bodies and labels of what is in view are gathered again when the
  // view has come to rest (detail), not on every frame of a drag.
  render() {
    if (!this.fasteners) return;
    // The page around the view is made by now, and with it the view's size (its toolbar
    // filled may have made it smaller than it was when the viewer began): the first frame
    // is drawn at that size, not drawn again at once for it.
    if (!this.framesDrawn && this.takeContainerSize()) this.detailDue = true;
    const pixelRatio = this.renderer.getPixelRatio();
    const perPixel = this.unitsPerPixel();
    this.uniforms.uDash.value = 14 * perPixel;
    this.uniforms.uPerPixel.value = perPixel;
    this.uniforms.uViewport.value.set(this.width * pixelRatio, this.height * pixelRatio);
    this.camera.updateMatrixWorld();
    this.keepInDepth();
    if (this.detailDue) {
      this.detailDue = false;
      this.gatherDetail(perPixel);
      this.emit("rest");
    }
    const first = !this.framesDrawn;
    if (first) performance.mark("zema:detail");
    this.renderer.setViewport(0, 0, this.width, this.height);
    this.renderer.setScissorTest(false);
    this.renderer.clear();
    this.renderer.render(this.scene, this.camera);
    if (first) performance.mark("zema:drawn");
    this.highlight.draw(this.camera, this.fasteners, this.fastenerLayer.tips);
    this.gizmo.update(this.camera);
    this.labels.place(this.camera, this.width, this.height);
    this.scaleBar.update(perPixel);
    this.framesDrawn = (this.framesDrawn ?? 0) + 1;
    const after = this.afterFrames;
    this.afterFrames = [];
    for (const callback of after) callback();
  }

  // While the person drags the view, a view of many fasteners draws its sample
  // (MovingLayer) in their stead, and one of many bodies in view their dots; at rest,
  // the whole again.
  setMoving(moving) {
    this.moving = moving;
    const m = this.movingLayer;
    if (moving) {
      // Many bodies cost a software renderer more than a frame: a drag shows dots and axes.
      const many = this.bodyLayer.geometry.instanceCount > MOVING_BODIES;
      const hide = m
        ? [this.fastenerLayer.dots, this.polylineLayer.lines, this.polylineLayer.marks, this.fastenerLayer.axes, this.bodyLayer.mesh]
        : many
          ? [this.bodyLayer.mesh]
          : [];
      this.atRest = hide.map((o) => [o, o.visible]);
      for (const o of hide) o.visible = false;
      if (m) m.dots.visible = m.lines.visible = true;
    } else if (this.atRest) {
      for (const [o, visible] of this.atRest) o.visible = visible;
      if (m) m.dots.visible = m.lines.visible = false;
      this.atRest = null;
    }
  }

  // Calls `callback` once the next frame has been drawn.
  afterFrame(callback) {
    this.afterFrames.push(callback);
    this.requestRender();
  }

  // The fasteners in view: bodies for them when they are big enough on screen, numbers
  // when few enough, route names at the first picks in view.
  gatherDetail(perPixel) {
    const frustum = new THREE.Frustum().setFromProjectionMatrix(
      new THREE.Matrix4().multiplyMatrices(this.camera.projectionMatrix, this.camera.matrixWorldInverse),
    );
    const inView = [];
    // Bodies while the fasteners' typical gap leaves them long enough on screen; each
    // body's own gap decides whether it is drawn.
    const bodiesWanted = (Number(GLYPH_GAP) * this.spacing) / perPixel >= GLYPH_MIN_PIXELS;
    const cap = bodiesWanted ? MAX_BODIES : LABEL_LIMIT + 1;
    const v = new THREE.Vector3();
    const visit = (i) => {
      if (this.isHidden(i)) return true;
      if (!this.index && !frustum.containsPoint(v.fromArray(this.fasteners.position, i * 3))) return true;
      inView.push(i);
      return inView.length < cap;
    };
    if (this.index) this.index.inside(frustum, new THREE.Box3(), visit);
    else for (let i = 0; i < this.fasteners.count && visit(i) !== false; i++);
    const bodies = bodiesWanted ? (this.shaped ? inView.filter((i) => !this.shaped[i]) : inView) : [];
    this.bodyLayer.set(bodies, this.fasteners, this.fastenerLayer.gap);
    this.inView = inView;
    this.labels.setInView(inView.length <= 5000 ? inView : []);
    this.canvasRect = this.canvas.getBoundingClientRect();
    // Axis lines only where they show (a few pixels long), direction marks only where a
    // segment is long enough on screen to carry one.
    this.fastenerLayer.showAxes(this.bodyLength / perPixel >= 3);
    this.polylineLayer.showMarks(this.spacing / perPixel >= 14);
    this.labels.setNumbers(inView.length <= LABEL_LIMIT ? inView : [], this.fasteners);
    this.labels.setRoutes(this.routeNames(inView.length <= LABEL_LIMIT ? inView : []), this.fasteners);
  }

  // Each route's name once, at the first of its fasteners that the view shows: among few
  // routes wherever it stands (off screen: not placed), among many only for the routes
  // with a fastener of `inView`. [{ id, text, color }]
  routeNames(inView) {
    const routes = this.fasteners.routeLabels ?? [];
    if (routes.length <= ROUTE_LABEL_LIMIT) {
      if (!this.routeFirsts) {
        this.routeFirsts = [];
        for (const r of routes) {
          const id = r.ids.find((i) => !this.isHidden(i));
          if (id !== undefined) this.routeFirsts.push({ id, text: r.text, color: r.color });
        }
      }
      return this.routeFirsts;
    }
    if (!this.routeOfFastener) {
      this.routeOfFastener = new Int32Array(this.fasteners.count).fill(-1);
      routes.forEach((r, k) => {
        for (const i of r.ids) this.routeOfFastener[i] = k;
      });
    }
    const first = new Map(); // route → its first fastener in view
    for (const i of inView) {
      const k = this.routeOfFastener[i];
      if (k >= 0 && !(first.get(k) <= i)) first.set(k, i);
    }
    return [...first].sort((a, b) => a[0] - b[0]).map(([k, id]) => ({ id, text: routes[k].text, color: routes[k].color }));
  }

  // The bounding volume tree for picking, built once after the first frame in short steps
  // (steps.js), so that a click meanwhile is answered at once; until it is built a pick
  // looks at every fastener. The fasteners' gaps and spots come first: an axis is no
  // longer than its gap either. Resolves once the tree answers.
  async buildIndex() {
    if (this.index || !this.fasteners) return;
    if (this.indexing) return this.indexing;
    const fasteners = this.fasteners;
    const build = async () => {
      const spots = await runInSteps(spotsSteps(fasteners.position, fasteners.count, this.spacing));
      if (this.fasteners !== fasteners) return; // other data came meanwhile
      this.spots = spots;
      this.fastenerLayer.setGaps(spots.gap);
      this.fastenerLayer.setAxisLength(this.bodyLength);
      const index = new PickIndex(fasteners.position, this.fastenerLayer.tips, { inSteps: true });
      await runInSteps(index.building());
      if (this.fasteners !== fasteners) return;
      this.index = index;
      if (fasteners.count > MOVING_LIMIT) {
        this.movingLayer = new MovingLayer(this.fastenerLayer, this.polylineData, this.uniforms, MOVING_SAMPLE);
        this.movingLayer.flagsChanged();
        this.scene.add(this.movingLayer.lines, this.movingLayer.dots);
        // A frame of this many fasteners takes a software renderer a second or more, and
        // a click meanwhile waits: the gaps show with the next frame the person asks for.
        return;
      }
      this.requestRender(true);
    };
    this.indexing = build().finally(() => (this.indexing = null));
    return this.indexing;
  }

  // The glyph of fastener i on screen, in pixels: its body's length (0 where it is drawn
  // as a dot only) and its dot's width.
  glyphPixels(i) {
    const perPixel = this.unitsPerPixel();
    const gap = this.fastenerLayer.gap[i] * Number(GLYPH_GAP);
    const length = Math.min(GLYPH_MAX_PIXELS * perPixel, gap) / perPixel;
    const bodies = this.bodyLayer.mesh.visible && (Number(GLYPH_GAP) * this.spacing) / perPixel >= GLYPH_MIN_PIXELS;
    return { body: bodies && length >= GLYPH_MIN_PIXELS ? length : 0, dot: Math.min(DOT_PIXELS, Math.max(2, gap / perPixel)), gap: gap / Number(GLYPH_GAP) / perPixel };
  }

  // The fasteners at the spot of fastener i (i first), those hidden left out.
  recordsHere(i) {
    const here = [i];
    if (!this.spots) return here;
    for (let j = this.spots.nextHere[i]; j !== i; j = this.spots.nextHere[j]) if (!this.isHidden(j)) here.push(j);
    return here;
  }

  // The ray through a point of the canvas (client coordinates).
  rayAt(clientX, clientY) {
    const rect = this.canvas.getBoundingClientRect();
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    const raycaster = new THREE.Raycaster();
    this.camera.updateMatrixWorld();
    raycaster.setFromCamera(ndc, this.camera);
    return raycaster.ray;
  }

  // The fastener at a point of the canvas, or -1.
  pickAt(clientX, clientY) {
    if (!this.fasteners) return -1;
    const ray = this.rayAt(clientX, clientY);
    const o = [ray.origin.x, ray.origin.y, ray.origin.z];
    const d = [ray.direction.x, ray.direction.y, ray.direction.z];
    const tolerance = PICK_PIXELS * this.unitsPerPixel();
    const skip = (i) => this.isHidden(i);
    if (this.index) return this.index.nearest(o, d, tolerance, skip);
    // Before the tree is built: the same measure over every fastener.
    return PickIndex.nearestOf(this.fasteners.position, this.fastenerLayer.tips, o, d, tolerance, skip);
  }

  // Where fastener i stands on the page (client coordinates), for tests and tooltips.
  clientPositionOf(i) {
    const v = new THREE.Vector3().fromArray(this.fasteners.position, i * 3);
    this.camera.updateMatrixWorld();
    v.project(this.camera);
    const rect = this.canvas.getBoundingClientRect();
    return { x: rect.left + ((v.x + 1) / 2) * rect.width, y: rect.top + ((1 - v.y) / 2) * rect.height };
  }

  bindPointer() {
    let down = null;
    this.canvas.addEventListener("pointerdown", (e) => {
      down = { x: e.clientX, y: e.clientY };
    });
    this.canvas.addEventListener("pointerup", (e) => {
      // A click, not the end of a drag.
      if (!down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > 4) return;
      down = null;
      let picked = this.pickAt(e.clientX, e.clientY);
      // A click again on the spot of the one selected goes on to the next record there.
      const [current] = this.selection;
      if (picked >= 0 && this.selection.length === 1 && current !== undefined) {
        const here = this.recordsHere(current);
        if (here.length > 1 && here.includes(picked)) picked = here[1];
      }
      this.emit("pick", picked, e);
    });
    let hoverAt = null;
    this.canvas.addEventListener("pointermove", (e) => {
      if (e.buttons) {
        this.tooltip.hidden = true;
        return;
      }
      if (hoverAt) {
        hoverAt = { x: e.clientX, y: e.clientY };
        return;
      }
      hoverAt = { x: e.clientX, y: e.clientY };
      requestAnimationFrame(() => {
        const { x, y } = hoverAt;
        hoverAt = null;
        this.hover(x, y);
      });
    });
    this.canvas.addEventListener("pointerleave", () => {
      this.tooltip.hidden = true;
    });
  }

  hover(clientX, clientY) {
    const i = this.pickAt(clientX, clientY);
    this.hovered = i;
    // Off the fasteners: the point of a part under the cursor where one is drawn (surfaceAt,
    // set by part.js), else of the grid's plane.
    const surface = i < 0 && this.surfaceAt ? this.surfaceAt(clientX, clientY) : null;
    this.readout.show(i >= 0 ? this.fastenerPoint(i) : surface ? { xyz: surface, note: "on the part" } : this.gridPoint(clientX, clientY));
    if (i < 0 || !this.fasteners.describe) {
      this.tooltip.hidden = true;
      this.canvas.style.cursor = "";
    } else {
      const rect = this.container.getBoundingClientRect();
      this.tooltip.replaceChildren();
      const lines = this.fasteners.describe(i);
      const here = this.recordsHere(i).length;
      if (here > 1) lines.push(`${here} records here: click again for the next`);
      for (const line of lines) {
        const div = document.createElement("div");
        div.textContent = line;
        this.tooltip.appendChild(div);
      }
      this.tooltip.hidden = false;
      const [left, top] = this.tooltipPlace(clientX - rect.left, clientY - rect.top, this.tooltip.offsetWidth, this.tooltip.offsetHeight);
      this.tooltip.style.left = `${left}px`;
      this.tooltip.style.top = `${top}px`;
      this.canvas.style.cursor = "pointer";
    }
    this.emit("hover", i);
  }

  // Where the tooltip goes beside the cursor: of its four corners' places, the one that
  // covers fewest fasteners in view (the next ones of a route being picked), inside the view.
  tooltipPlace(x, y, w, h) {
    const places = [
      [x + 14, y + 14],
      [x + 14, y - h - 14],
      [x - w - 14, y + 14],
      [x - w - 14, y - h - 14],
    ].map(([l, t]) => [Math.max(2, Math.min(l, this.width - w - 2)), Math.max(2, Math.min(t, this.height - h - 2))]);
    const ids = this.inView ?? [];
    if (ids.length > 5000) return places[0];
    const screen = ids.map((i) => {
      const p = this.clientPositionOf(i);
      return [p.x - this.canvasRect.left, p.y - this.canvasRect.top];
    });
    let best = places[0];
    let least = Infinity;
    for (const [l, t] of places) {
      let covered = 0;
      for (const [sx, sy] of screen) if (sx > l - 12 && sx < l + w + 12 && sy > t - 12 && sy < t + h + 12) covered++;
      if (covered < least) {
        least = covered;
        best = [l, t];
      }
    }
    return best;
  }

  // What the readout says of fastener i: its place and axis in the work coordinates.
  fastenerPoint(i) {
    const p = this.fasteners.position;
    const a = this.fasteners.axis;
    return { xyz: [p[i * 3], p[i * 3 + 1], p[i * 3 + 2]], axis: [a[i * 3], a[i * 3 + 1], a[i * 3 + 2]], fastener: i };
  }

  // The point under the cursor on the grid's plane (the lowest fastener's Z), or null.
  gridPoint(clientX, clientY) {
    const ray = this.rayAt(clientX, clientY);
    const z = this.bounds.min.z;
    if (Math.abs(ray.direction.z) < 1e-9) return null;
    const t = (z - ray.origin.z) / ray.direction.z;
    const q = ray.origin.clone().addScaledVector(ray.direction, t);
    return { xyz: [q.x, q.y, z], grid: true };
  }

  // The camera as a few numbers, for the page's address, and back.
  viewState() {
    const c = this.camera;
    const t = this.controls.target;
    return [t.x, t.y, t.z, c.position.x - t.x, c.position.y - t.y, c.position.z - t.z, c.zoom, c.up.x, c.up.y, c.up.z];
  }

  setViewState(v) {
    if (!Array.isArray(v) || v.length !== 10 || !v.every(Number.isFinite) || !(v[6] > 0)) return false;
    this.fittedAll = false;
    this.controls.target.set(v[0], v[1], v[2]);
    this.camera.position.set(v[0] + v[3], v[1] + v[4], v[2] + v[5]);
    this.camera.zoom = v[6];
    this.camera.up.set(v[7], v[8], v[9]);
    this.camera.lookAt(this.controls.target);
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.requestRender(true);
    return true;
  }

  // The view as a picture: the scene, the highlight and the labels, as on screen.
  snapshot() {
    this.detailDue = true; // the bodies and labels of the view as it is now
    this.render(); // the drawing buffer is read in the same task it was drawn in
    const ratio = this.renderer.getPixelRatio();
    const canvas = document.createElement("canvas");
    canvas.width = this.canvas.width;
    canvas.height = this.canvas.height;
    const c = canvas.getContext("2d");
    c.drawImage(this.canvas, 0, 0);
    c.drawImage(this.highlight.canvas, 0, 0, canvas.width, canvas.height);
    c.scale(ratio, ratio);
    const origin = this.container.getBoundingClientRect();
    for (const label of this.labels.root.querySelectorAll(".zema-label:not([hidden])")) {
      const r = label.getBoundingClientRect();
      const style = getComputedStyle(label);
      c.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      c.fillStyle = style.color;
      c.textBaseline = "middle";
      c.fillText(label.textContent, r.left - origin.left + parseFloat(style.paddingLeft), r.top - origin.top + r.height / 2);
    }
    return canvas;
  }
}

// Whether the clip plane `clip` ({ axis, at }) cuts away a fastener at `value` along its
// axis: compared as the view holds its positions (32-bit reals), so that the plane at the
// last fastener keeps it, whatever the rounding of its place.
export function clipCuts(clip, value) {
  return Math.fround(value) > Math.fround(clip.at);
}

// The box around the points `ids` of `position` (the first `count` when ids is null).
function boxOf(position, ids, count) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let k = 0; k < count; k++) {
    const i = (ids ? ids[k] : k) * 3;
    for (let c = 0; c < 3; c++) {
      const value = position[i + c];
      if (value < lo[c]) lo[c] = value;
      if (value > hi[c]) hi[c] = value;
    }
  }
  return new THREE.Box3(new THREE.Vector3(...lo), new THREE.Vector3(...hi));
}

// A colour as the canvas shows it: its sRGB components.
function backgroundRgb(colour) {
  const rgb = colour.getRGB({ r: 0, g: 0, b: 0 }, THREE.SRGBColorSpace);
  return new THREE.Vector3(rgb.r, rgb.g, rgb.b);
}

// A step of 1, 2 or 5 times a power of ten at least `raw`.
export function niceStep(raw) {
  if (!(raw > 0) || !Number.isFinite(raw)) return 1;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}
