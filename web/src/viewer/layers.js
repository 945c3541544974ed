// What the viewer draws, each kind of thing as one draw call whatever its count:
//   - fastener dots (points, a fixed size on screen) and their axes (a line from the
//     position along +Z of the fastener, so the axis's sign shows at any distance);
//   - fastener bodies (a six-sided shank and a cone at its +Z end) for the fasteners in
//     view when they are big enough on screen to be seen as bodies;
//   - route polylines in pick order, dashed for a repeated block, with a direction mark
//     (an arrowhead turned on screen along its segment) at the middle of each segment;
// The highlight of the selection is drawn apart from all this, on a canvas of its own
// over the view (highlight.js), so that a click redraws only that.
// Per-fastener state (hidden by a filter, marked by a finding) is one byte in an
// attribute, so a filter or a finding changes one buffer and no geometry.
import * as THREE from "three";

export const HIDDEN = 1;
// Glyphs are sized on screen: a body is at most GLYPH_MAX_PIXELS long, never longer than
// GLYPH_GAP of the gap to its nearest neighbour, and drawn only when that leaves it at
// least GLYPH_MIN_PIXELS (else the fastener is a dot).
export const GLYPH_MIN_PIXELS = 6;
export const GLYPH_MAX_PIXELS = 36;
export const GLYPH_GAP = "0.8";
export const DOT_PIXELS = 7;
export const MARKED = 2;
const ROUND_DOTS = 20000; // up to this many, dots are drawn round

// One program draws the dots, the axis lines, the polylines, the grid and the triad:
// a software renderer takes about a tenth of a second to build each program, so the
// first frame builds as few as it can. Points and lines differ by uniforms only.
const basicVertex = `
  attribute vec3 color;
  attribute float flags;
  attribute float along;
  attribute float gap;
  uniform float uSize;
  uniform float uPerPixel;
  uniform float uRatio;
  uniform float uOnTop;
  varying vec3 vColor;
  varying float vAlong;
  varying float vDashed;
  varying float vMarked;
  void main() {
    if (mod(flags, 2.0) >= 1.0) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); gl_PointSize = 0.0; return; }
    vMarked = mod(floor(flags / 2.0), 2.0);
    vDashed = mod(floor(flags / 4.0), 2.0);
    vColor = color;
    vAlong = along;
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    // Over everything, at the nearest depth: the same drawing state as the rest, where
    // switching the depth test off would cost the software renderer one more to prepare.
    if (uOnTop > 0.5) gl_Position.z = -gl_Position.w;
    // A dot is never wider than the gap to its nearest neighbour (lines have no gap).
    float size = vMarked > 0.5 ? uSize * 1.9 : uSize;
    if (gap > 0.0 && vMarked < 0.5) size = min(size, max(2.0 * uRatio, gap * ${GLYPH_GAP} / uPerPixel * uRatio));
    gl_PointSize = size;
  }`;
const basicFragment = `
  uniform float uPoint;
  uniform float uRound;
  uniform float uDash;
  uniform float uOpacity;
  uniform vec3 uBackground;
  varying vec3 vColor;
  varying float vAlong;
  varying float vDashed;
  varying float vMarked;
  void main() {
    if (uPoint < 0.5) {
      if (vDashed > 0.5 && mod(vAlong, uDash) > uDash * 0.6) discard;
      gl_FragColor = vec4(mix(uBackground, vColor, uOpacity), 1.0);
      return;
    }
    if (uRound < 0.5) {
      // Many dots: squares, which a software renderer draws three times as fast as discs.
      gl_FragColor = vec4(vMarked > 0.5 ? vec3(0.86, 0.1, 0.1) : vColor, 1.0);
      return;
    }
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r = dot(p, p);
    if (r > 1.0) discard;
    if (vMarked > 0.5) {
      // A finding: a red ring around the fastener's own colour.
      gl_FragColor = r > 0.45 ? vec4(0.86, 0.1, 0.1, 1.0) : vec4(vColor, 1.0);
      return;
    }
    gl_FragColor = r > 0.55 ? vec4(vColor * 0.55, 1.0) : vec4(vColor, 1.0);
  }`;

// A material of the basic program. points: dots of uniforms.uDotSize; round: discs;
// onTop: drawn over everything drawn before it.
// opacity: lines mixed with the view's background (uniforms.uBackground), drawn opaque:
// a blended draw would need a second program, and the first frame waits for each.
export function basicMaterial(uniforms, { points = false, round = false, opacity = 1, dash, onTop = false } = {}) {
  const material = new THREE.ShaderMaterial({
    uniforms: {
      uSize: uniforms.uDotSize,
      uPerPixel: uniforms.uPerPixel,
      uRatio: uniforms.uRatio,
      uPoint: { value: points ? 1 : 0 },
      uRound: { value: round ? 1 : 0 },
      uDash: dash ?? { value: 1 },
      uOpacity: { value: opacity },
      uOnTop: { value: onTop ? 1 : 0 },
      uBackground: uniforms.uBackground ?? { value: new THREE.Vector3(1, 1, 1) },
    },
    vertexShader: basicVertex,
    fragmentShader: basicFragment,
  });
  // What a geometry leaves out reads as 0 (no dash along a dot, no gap of a line).
  material.defaultAttributeValues = { ...material.defaultAttributeValues, along: [0], gap: [0] };
  return material;
}

// Lines of the basic program from pairs of points and a colour each.
export function plainLines(segments, material) {
  const n = segments.length;
  const position = new Float32Array(n * 6);
  const color = new Uint8Array(n * 6);
  segments.forEach(([a, b, rgb], k) => {
    position.set(a, k * 6);
    position.set(b, k * 6 + 3);
    color.set(rgb, k * 6);
    color.set(rgb, k * 6 + 3);
  });
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(position, 3));
  geometry.setAttribute("color", new THREE.BufferAttribute(color, 3, true));
  geometry.setAttribute("flags", new THREE.BufferAttribute(new Uint8Array(n * 2), 1));
  geometry.setAttribute("along", new THREE.BufferAttribute(new Float32Array(n * 2), 1));
  const lines = new THREE.LineSegments(geometry, material);
  lines.frustumCulled = false;
  return lines;
}

const markVertex = `
  attribute vec3 color;
  attribute float flags;
  attribute vec3 toward;
  uniform vec2 uViewport;
  uniform float uSize;
  varying vec3 vColor;
  varying vec2 vDirection;
  void main() {
    vec4 a = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    vec4 b = projectionMatrix * modelViewMatrix * vec4(toward, 1.0);
    vec2 screen = (b.xy / b.w - a.xy / a.w) * uViewport * 0.5;
    float length = max(length(screen), 1e-6);
    // A mark needs a segment of some length on screen, and a shown block.
    if (mod(flags, 2.0) >= 1.0 || length < uSize * 1.2) {
      gl_Position = vec4(2.0, 2.0, 2.0, 1.0); gl_PointSize = 0.0; return;
    }
    vDirection = screen / length;
    vColor = color;
    gl_Position = a;
    gl_PointSize = uSize;
  }`;
const markFragment = `
  varying vec3 vColor;
  varying vec2 vDirection;
  void main() {
    // gl_PointCoord runs downwards; turn it so that the mark's x runs along the segment.
    vec2 p = vec2(gl_PointCoord.x * 2.0 - 1.0, 1.0 - gl_PointCoord.y * 2.0);
    vec2 q = vec2(dot(p, vDirection), dot(p, vec2(-vDirection.y, vDirection.x)));
    // An arrowhead pointing to +x: inside the triangle (0.8,0) (-0.6,±0.6).
    if (q.x > 0.8 || q.x < -0.6 || abs(q.y) > (0.8 - q.x) * 0.43) discard;
    gl_FragColor = vec4(vColor * 0.8, 1.0);
  }`;

const bodyVertex = `
  attribute vec3 iPosition;
  attribute vec3 iAxis;
  attribute vec3 iColor;
  attribute float iGap;
  uniform float uPerPixel;
  varying vec3 vColor;
  varying vec3 vNormal;
  void main() {
    float len = min(${GLYPH_MAX_PIXELS}.0 * uPerPixel, iGap * ${GLYPH_GAP});
    if (len < ${GLYPH_MIN_PIXELS}.0 * uPerPixel) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); return; }
    vec3 z = normalize(iAxis);
    vec3 helper = abs(z.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 x = normalize(cross(helper, z));
    vec3 y = cross(z, x);
    vec3 local = vec3(position.xy * len * 0.16, position.z * len);
    vec3 world = iPosition + x * local.x + y * local.y + z * local.z;
    vNormal = normalize(normalMatrix * (x * normal.x + y * normal.y + z * normal.z));
    vColor = iColor;
    gl_Position = projectionMatrix * modelViewMatrix * vec4(world, 1.0);
  }`;
const bodyFragment = `
  uniform vec3 uTint;
  uniform float uTintAmount;
  varying vec3 vColor;
  varying vec3 vNormal;
  void main() {
    float light = 0.45 + 0.55 * abs(dot(normalize(vNormal), normalize(vec3(0.3, 0.5, 1.0))));
    gl_FragColor = vec4(mix(vColor, uTint, uTintAmount) * light, 1.0);
  }`;

// A shank along +Z from 0 to 0.72 and a cone from there to 1: unit length, unit radius.
function bodyGeometry() {
  const shank = new THREE.CylinderGeometry(0.55, 0.55, 0.72, 6, 1, false);
  shank.rotateX(Math.PI / 2);
  shank.translate(0, 0, 0.36);
  const cone = new THREE.ConeGeometry(1, 0.28, 6, 1, false);
  cone.rotateX(Math.PI / 2);
  cone.translate(0, 0, 0.86);
  const head = new THREE.CylinderGeometry(1.0, 1.0, 0.08, 6, 1, false);
  head.rotateX(Math.PI / 2);
  head.translate(0, 0, 0.04);
  const parts = [shank, cone, head].map((g) => g.toNonIndexed());
  const count = parts.reduce((n, g) => n + g.attributes.position.count, 0);
  const position = new Float32Array(count * 3);
  const normal = new Float32Array(count * 3);
  let at = 0;
  for (const g of parts) {
    position.set(g.attributes.position.array, at * 3);
    normal.set(g.attributes.normal.array, at * 3);
    at += g.attributes.position.count;
  }
  const geometry = new THREE.InstancedBufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(position, 3));
  geometry.setAttribute("normal", new THREE.BufferAttribute(normal, 3));
  return geometry;
}

// Instanced bodies with their per-instance buffers, sized for `capacity` instances.
export class BodyLayer {
  constructor(capacity, uniforms, options = {}) {
    this.capacity = capacity;
    this.geometry = bodyGeometry();
    this.iPosition = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
    this.iAxis = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
    this.iColor = new THREE.InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
    this.iGap = new THREE.InstancedBufferAttribute(new Float32Array(capacity), 1);
    for (const a of [this.iPosition, this.iAxis, this.iColor, this.iGap]) a.setUsage(THREE.DynamicDrawUsage);
    this.geometry.setAttribute("iPosition", this.iPosition);
    this.geometry.setAttribute("iAxis", this.iAxis);
    this.geometry.setAttribute("iColor", this.iColor);
    this.geometry.setAttribute("iGap", this.iGap);
    this.geometry.instanceCount = 0;
    this.material = new THREE.ShaderMaterial({
      uniforms: {
        uPerPixel: uniforms.uPerPixel,
        uTint: { value: new THREE.Color(options.tint ?? 0xffffff) },
        uTintAmount: { value: options.tintAmount ?? 0 },
      },
      vertexShader: bodyVertex,
      fragmentShader: bodyFragment,
      depthTest: options.depthTest ?? true,
    });
    this.mesh = new THREE.Mesh(this.geometry, this.material);
    this.mesh.frustumCulled = false;
    this.mesh.visible = false;
    if (options.renderOrder) this.mesh.renderOrder = options.renderOrder;
  }

  // Fills the instances from the fasteners `ids` (at most the capacity); `gap` holds each
  // fastener's gap to its nearest neighbour.
  set(ids, fasteners, gap) {
    const n = Math.min(ids.length, this.capacity);
    const p = this.iPosition.array;
    const a = this.iAxis.array;
    const c = this.iColor.array;
    for (let k = 0; k < n; k++) {
      this.iGap.array[k] = gap[ids[k]];
      const i = ids[k] * 3;
      for (let j = 0; j < 3; j++) {
        p[k * 3 + j] = fasteners.position[i + j];
        a[k * 3 + j] = fasteners.axis[i + j];
        c[k * 3 + j] = fasteners.color[i + j] / 255;
      }
    }
    for (const attribute of [this.iPosition, this.iAxis, this.iColor, this.iGap]) {
      attribute.clearUpdateRanges();
      attribute.addUpdateRange(0, n * attribute.itemSize);
      attribute.needsUpdate = true;
    }
    this.geometry.instanceCount = n;
    this.mesh.visible = n > 0; // nothing to draw: no program to build either
  }
}

// The fasteners: dots, axis lines, and the shared uniforms of sizes. The axis lines are
// built the first time they are shown (a view of many fasteners starts too far out for
// them), their tips at once: picking and the highlight use them.
export class FastenerLayer {
  // fasteners: { count, position: Float32Array(3n), axis: Float32Array(3n) unit,
  //              color: Uint8Array(3n) }
  constructor(fasteners, uniforms) {
    this.fasteners = fasteners;
    const n = fasteners.count;
    this.flags = new Uint8Array(n);
    this.flagsAttribute = new THREE.BufferAttribute(this.flags, 1);

    const dots = new THREE.BufferGeometry();
    dots.setAttribute("position", new THREE.BufferAttribute(fasteners.position, 3));
    dots.setAttribute("color", new THREE.BufferAttribute(fasteners.color, 3, true));
    dots.setAttribute("flags", this.flagsAttribute);
    this.gap = new Float32Array(n).fill(uniforms.uSpacing.value);
    this.gapAttribute = new THREE.BufferAttribute(this.gap, 1);
    dots.setAttribute("gap", this.gapAttribute);
    this.dots = new THREE.Points(dots, basicMaterial(uniforms, { points: true, round: n <= ROUND_DOTS }));
    this.dots.frustumCulled = false;
    this.dots.renderOrder = 2;

    this.length = uniforms.uLength.value;
    this.tips = new Float32Array(n * 3);
    this.lineFlags = null; // with the axis lines
    this.setAxisLength(this.length);
    this.axes = new THREE.LineSegments(new THREE.BufferGeometry(), basicMaterial(uniforms));
    this.axes.frustumCulled = false;
    this.axes.visible = false;
  }

  // Shows or hides the axis lines (two vertices a fastener: the position and its tip).
  showAxes(shown) {
    if (shown && !this.lineFlags) {
      const f = this.fasteners;
      const n = f.count;
      const linePosition = new Float32Array(n * 6);
      const lineColor = new Uint8Array(n * 6);
      const p = f.position;
      const c = f.color;
      const tips = this.tips;
      for (let i = 0; i < n; i++)
        for (let j = 0; j < 3; j++) {
          linePosition[i * 6 + j] = p[i * 3 + j];
          linePosition[i * 6 + 3 + j] = tips[i * 3 + j];
          lineColor[i * 6 + j] = lineColor[i * 6 + 3 + j] = c[i * 3 + j];
        }
      this.lineFlags = new Uint8Array(n * 2);
      for (let i = 0; i < n; i++) this.lineFlags[i * 2] = this.lineFlags[i * 2 + 1] = this.flags[i] & HIDDEN;
      const lines = this.axes.geometry;
      this.linePosition = new THREE.BufferAttribute(linePosition, 3);
      lines.setAttribute("position", this.linePosition);
      lines.setAttribute("color", new THREE.BufferAttribute(lineColor, 3, true));
      this.lineFlagsAttribute = new THREE.BufferAttribute(this.lineFlags, 1);
      lines.setAttribute("flags", this.lineFlagsAttribute);
    }
    this.axes.visible = shown;
  }

  // The tips of the axis lines at `length` along each axis, or less where a fastener's gap
  // to its neighbour is shorter.
  setAxisLength(length) {
    this.length = length;
    const n = this.fasteners.count;
    const p = this.fasteners.position;
    const a = this.fasteners.axis;
    const gap = this.gap;
    const tips = this.tips;
    const share = Number(GLYPH_GAP);
    for (let i = 0; i < n; i++) {
      const along = Math.min(length, gap[i] * share);
      for (let j = i * 3; j < i * 3 + 3; j++) tips[j] = p[j] + a[j] * along;
    }
    if (this.lineFlags) {
      const target = this.linePosition.array;
      for (let i = 0; i < n; i++) for (let j = 0; j < 3; j++) target[i * 6 + 3 + j] = tips[i * 3 + j];
      this.linePosition.needsUpdate = true;
    }
  }

  // Each fastener's gap to its nearest neighbour (spots.js), once known.
  setGaps(gap) {
    this.gap.set(gap);
    this.gapAttribute.needsUpdate = true;
  }

  setFlag(i, flag, on) {
    if (on) this.flags[i] |= flag;
    else this.flags[i] &= ~flag;
    if (this.lineFlags) this.lineFlags[i * 2] = this.lineFlags[i * 2 + 1] = this.flags[i] & HIDDEN;
  }

  flagsChanged() {
    this.flagsAttribute.needsUpdate = true;
    if (this.lineFlags) this.lineFlagsAttribute.needsUpdate = true;
  }
}

// The routes: one line segment per pair of consecutive picks, a direction mark on each.
export class PolylineLayer {
  // polylines: [{ ids: [fastener index…], color: [r,g,b] 0..255, dashed: bool }]
  // The direction marks are built the first time they are shown (showMarks).
  constructor(polylines, fasteners, uniforms) {
    let segments = 0;
    for (const p of polylines) segments += Math.max(0, p.ids.length - 1);
    const position = new Float32Array(segments * 6);
    const color = new Uint8Array(segments * 6);
    const along = new Float32Array(segments * 2);
    this.flags = new Uint8Array(segments * 2);
    this.markFlags = new Uint8Array(segments);
    this.polylines = polylines;
    this.segmentsOf = []; // per polyline: [first segment, count]
    let s = 0;
    const f = fasteners.position;
    for (const p of polylines) {
      const count = Math.max(0, p.ids.length - 1);
      this.segmentsOf.push([s, count]);
      const [r, g, b] = p.color;
      const flag = p.dashed ? 4 : 0;
      const ids = p.ids;
      let distance = 0;
      for (let k = 0; k < count; k++, s++) {
        const from = ids[k] * 3;
        const to = ids[k + 1] * 3;
        const dx = f[to] - f[from];
        const dy = f[to + 1] - f[from + 1];
        const dz = f[to + 2] - f[from + 2];
        const o = s * 6;
        position[o] = f[from];
        position[o + 1] = f[from + 1];
        position[o + 2] = f[from + 2];
        position[o + 3] = f[to];
        position[o + 4] = f[to + 1];
        position[o + 5] = f[to + 2];
        color[o] = color[o + 3] = r;
        color[o + 1] = color[o + 4] = g;
        color[o + 2] = color[o + 5] = b;
        along[s * 2] = distance;
        distance += Math.sqrt(dx * dx + dy * dy + dz * dz);
        along[s * 2 + 1] = distance;
        this.flags[s * 2] = this.flags[s * 2 + 1] = flag;
      }
    }
    const lines = new THREE.BufferGeometry();
    lines.setAttribute("position", new THREE.BufferAttribute(position, 3));
    lines.setAttribute("color", new THREE.BufferAttribute(color, 3, true));
    lines.setAttribute("along", new THREE.BufferAttribute(along, 1));
    this.flagsAttribute = new THREE.BufferAttribute(this.flags, 1);
    lines.setAttribute("flags", this.flagsAttribute);
    this.lineMaterial = basicMaterial(uniforms, { opacity: 0.9, dash: uniforms.uDash });
    this.lines = new THREE.LineSegments(lines, this.lineMaterial);
    this.lines.frustumCulled = false;
    this.lines.renderOrder = 1;

    this.uniforms = uniforms;
    this.marks = new THREE.Points(
      new THREE.BufferGeometry(),
      new THREE.ShaderMaterial({
        uniforms: { uViewport: uniforms.uViewport, uSize: uniforms.uMarkSize },
        vertexShader: markVertex,
        fragmentShader: markFragment,
      }),
    );
    this.marks.frustumCulled = false;
    this.marks.renderOrder = 1;
    this.marks.visible = false;
    this.marksBuilt = false;
  }

  // Shows or hides the direction marks: one at the middle of each segment, pointing to its end.
  showMarks(shown) {
    if (shown && !this.marksBuilt) {
      this.marksBuilt = true;
      const line = this.lines.geometry.attributes;
      const position = line.position.array;
      const color = line.color.array;
      const n = this.markFlags.length;
      const markPosition = new Float32Array(n * 3);
      const markToward = new Float32Array(n * 3);
      const markColor = new Uint8Array(n * 3);
      for (let s = 0; s < n; s++)
        for (let j = 0; j < 3; j++) {
          markPosition[s * 3 + j] = (position[s * 6 + j] + position[s * 6 + 3 + j]) / 2;
          markToward[s * 3 + j] = position[s * 6 + 3 + j];
          markColor[s * 3 + j] = color[s * 6 + j];
        }
      const marks = this.marks.geometry;
      marks.setAttribute("position", new THREE.BufferAttribute(markPosition, 3));
      marks.setAttribute("toward", new THREE.BufferAttribute(markToward, 3));
      marks.setAttribute("color", new THREE.BufferAttribute(markColor, 3, true));
      this.markFlagsAttribute = new THREE.BufferAttribute(this.markFlags, 1);
      marks.setAttribute("flags", this.markFlagsAttribute);
    }
    this.marks.visible = shown;
  }

  // Hides each segment whose polyline `polylineHidden(k)` hides or one of whose ends
  // `fastenerHidden(i)` hides.
  setHiddenBy(polylineHidden, fastenerHidden) {
    this.polylines.forEach((p, k) => {
      const [first, count] = this.segmentsOf[k];
      const all = polylineHidden(k);
      for (let s = first; s < first + count; s++) {
        const j = s - first;
        const hidden = all || fastenerHidden(p.ids[j]) || fastenerHidden(p.ids[j + 1]);
        this.flags[s * 2] = this.flags[s * 2 + 1] = (this.flags[s * 2] & ~HIDDEN) | (hidden ? HIDDEN : 0);
        this.markFlags[s] = hidden ? HIDDEN : 0;
      }
    });
  }

  flagsChanged() {
    this.flagsAttribute.needsUpdate = true;
    if (this.markFlagsAttribute) this.markFlagsAttribute.needsUpdate = true;
  }
}

// What a view of many fasteners draws while it moves (an orbit, a pan, a zoom): every
// k-th fastener as a dot and each route through every k-th of its picks, at most `limit`
// of each, so that a frame of a drag costs what a small recording's does; the whole is
// drawn again once the view comes to rest. Hidden fasteners and routes stay hidden.
export class MovingLayer {
  constructor(fastenerLayer, polylines, uniforms, limit) {
    const f = fastenerLayer.fasteners;
    this.source = fastenerLayer;
    const stride = Math.max(1, Math.ceil(f.count / limit));
    this.ids = [];
    for (let i = 0; i < f.count; i += stride) this.ids.push(i);
    const n = this.ids.length;
    const position = new Float32Array(n * 3);
    const color = new Uint8Array(n * 3);
    this.ids.forEach((i, k) => {
      position.set(f.position.subarray(i * 3, i * 3 + 3), k * 3);
      color.set(f.color.subarray(i * 3, i * 3 + 3), k * 3);
    });
    this.flags = new Uint8Array(n);
    const dots = new THREE.BufferGeometry();
    dots.setAttribute("position", new THREE.BufferAttribute(position, 3));
    dots.setAttribute("color", new THREE.BufferAttribute(color, 3, true));
    this.flagsAttribute = new THREE.BufferAttribute(this.flags, 1);
    dots.setAttribute("flags", this.flagsAttribute);
    this.dots = new THREE.Points(dots, basicMaterial(uniforms, { points: true }));
    this.dots.frustumCulled = false;
    this.dots.renderOrder = 2;

    const segments = [];
    this.segmentEnds = [];
    for (const p of polylines) {
      const picks = [];
      for (let k = 0; k < p.ids.length; k += stride) picks.push(p.ids[k]);
      if (p.ids.length && picks.at(-1) !== p.ids.at(-1)) picks.push(p.ids.at(-1));
      for (let k = 0; k + 1 < picks.length; k++) {
        segments.push([f.position.subarray(picks[k] * 3, picks[k] * 3 + 3), f.position.subarray(picks[k + 1] * 3, picks[k + 1] * 3 + 3), p.color]);
        this.segmentEnds.push(picks[k], picks[k + 1]);
      }
    }
    this.lines = plainLines(segments, basicMaterial(uniforms, { opacity: 0.9 }));
    this.lines.renderOrder = 1;
    this.lineFlags = this.lines.geometry.attributes.flags;
    this.dots.visible = this.lines.visible = false;
  }

  // The hidden flags again from the whole.
  flagsChanged() {
    const hidden = this.source.flags;
    this.ids.forEach((i, k) => (this.flags[k] = hidden[i] & HIDDEN));
    this.flagsAttribute.needsUpdate = true;
    const lines = this.lineFlags.array;
    for (let s = 0; s < this.segmentEnds.length; s += 2) lines[s] = lines[s + 1] = (hidden[this.segmentEnds[s]] | hidden[this.segmentEnds[s + 1]]) & HIDDEN;
    this.lineFlags.needsUpdate = true;
  }
}

