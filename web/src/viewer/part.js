// The parts under the fasteners: their faces (the tessellation zema writes, see
// geometry/page/page_mesh.h) shaded by a light at the eye, and their edges as lines; a
// part may stand at several places, each drawn where it stands over the one mesh, and a
// shape at many places (a fastener's own shape at each component) as instances of it. How solid the faces are is set by setOpacity: below 1 they
// let through what lies behind them; the view's clip plane cuts the part as it cuts the
// fasteners. A ray finds the nearest point of the faces, for the measuring tool. The
// fasteners that break a rule against the part get rings of their own.
import * as THREE from "three";
import { bytesOf } from "./bytes.js";

// Little-endian bytes in base64 as a typed array of `count` values of `Type` (the page's
// bytes are copied once, so that every array starts where its type needs it to).
export function readArray(Type, base64, count) {
  const bytes = bytesOf(base64);
  if (bytes.length !== count * Type.BYTES_PER_ELEMENT) throw new Error(`a part's array holds ${bytes.length} bytes, not ${count} values`);
  return new Type(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
}

// The mesh of a part as the pages get it: { vertices, triangles, edges, positions,
// indices, edgePoints, edgeStarts } with the arrays in base64.
export function readMesh(json) {
  const edgeStarts = readArray(Uint32Array, json.edgeStarts, json.edges + 1);
  const mesh = {
    vertices: json.vertices,
    triangles: json.triangles,
    positions: readArray(Float32Array, json.positions, json.vertices * 3),
    indices: readArray(Uint32Array, json.indices, json.triangles * 3),
    edgeStarts,
    edgePoints: readArray(Float32Array, json.edgePoints, edgeStarts[json.edges] * 3),
  };
  for (const v of mesh.indices) if (v >= mesh.vertices) throw new Error("a part's triangle names a vertex it does not have");
  return mesh;
}

const faceVertex = `
  #include <clipping_planes_pars_vertex>
  varying vec3 vNormal;
  void main() {
    vec4 p = vec4(position, 1.0);
    vec3 n = normal;
    #ifdef USE_INSTANCING
      p = instanceMatrix * p;
      n = mat3(instanceMatrix) * n;
    #endif
    vNormal = normalize(normalMatrix * n);
    vec4 mvPosition = modelViewMatrix * p;
    gl_Position = projectionMatrix * mvPosition;
    #include <clipping_planes_vertex>
  }`;
const faceFragment = `
  #include <clipping_planes_pars_fragment>
  uniform vec3 uColor;
  uniform float uOpacity;
  varying vec3 vNormal;
  void main() {
    #include <clipping_planes_fragment>
    // A light at the eye, a little above and to the left: either side of a face is lit.
    float light = 0.5 + 0.5 * abs(dot(normalize(vNormal), normalize(vec3(-0.25, 0.35, 1.0))));
    gl_FragColor = vec4(uColor * light, uOpacity);
  }`;

// color: [r, g, b] from 0 to 255, as the fasteners' colours are given.
// depthOnly: the pass before a see-through part's colour, which writes the depth of its
// nearest faces and no colour, so that only those are laid over what lies behind: faces
// blended one over another in the order of their triangles would darken where several
// lie behind each other.
function faceMaterial(color, depthOnly = false) {
  return new THREE.ShaderMaterial({
    colorWrite: !depthOnly,
    transparent: depthOnly, // drawn among the see-through things, before the colour pass
    uniforms: { uColor: { value: new THREE.Vector3(...color).divideScalar(255) }, uOpacity: { value: 1 } },
    vertexShader: faceVertex,
    fragmentShader: faceFragment,
    side: THREE.DoubleSide,
    clipping: true,
    // The fasteners and their routes lie on the surface: the faces give way to them.
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 2,
  });
}

const PART_COLOR = [128, 138, 154];

function faceGeometry(mesh) {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(mesh.positions, 3));
  geometry.setIndex(new THREE.BufferAttribute(mesh.indices, 1));
  geometry.computeVertexNormals();
  geometry.computeBoundingBox();
  geometry.computeBoundingSphere();
  return geometry;
}

// The edges' polylines as line segments.
function edgeGeometry(mesh) {
  const starts = mesh.edgeStarts;
  let segments = 0;
  for (let e = 0; e + 1 < starts.length; e++) segments += Math.max(0, starts[e + 1] - starts[e] - 1);
  const position = new Float32Array(segments * 6);
  let s = 0;
  for (let e = 0; e + 1 < starts.length; e++)
    for (let k = starts[e]; k + 1 < starts[e + 1]; k++, s++) {
      position.set(mesh.edgePoints.subarray(k * 3, k * 3 + 6), s * 6);
    }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(position, 3));
  return geometry;
}

// 12 numbers (3 rows of 4, rotation then translation) as a 4 × 4 matrix.
function matrixOf(rows, matrix = new THREE.Matrix4()) {
  return matrix.set(...rows, 0, 0, 0, 1);
}

// An object drawn at `rows` (null: as it is).
function placed(object, rows) {
  if (rows) {
    object.matrixAutoUpdate = false;
    matrixOf(rows, object.matrix);
    object.updateMatrixWorld(true);
  }
  return object;
}

export class PartLayer {
  // shapes: [{ mesh (readMesh), matrices: null (drawn as it is) or a Float32Array of
  //            12 numbers an instance (3 rows of 4, rotation then translation),
  //            matrix: null (drawn as it is) or 12 such numbers, where this one shape
  //            stands, drawn as a part is (see-through, its edges),
  //            color ([r, g, b] from 0 to 255),
  //            edges: draw its edges }]
  // Shapes of one mesh share its geometry.
  constructor(shapes) {
    this.group = new THREE.Group();
    this.faces = [];
    this.depthPasses = []; // one a see-through shape, drawn while it is see-through
    this.edges = [];
    this.triangles = 0;
    this.bounds = new THREE.Box3();
    const geometries = new Map(); // mesh → { faces, edges }
    for (const shape of shapes) {
      if (!geometries.has(shape.mesh)) geometries.set(shape.mesh, { faces: faceGeometry(shape.mesh), edges: null });
      const made = geometries.get(shape.mesh);
      const geometry = made.faces;
      const material = faceMaterial(shape.color ?? PART_COLOR);
      let faces;
      if (shape.matrices) {
        const count = shape.matrices.length / 12;
        faces = new THREE.InstancedMesh(geometry, material, count);
        const matrix = new THREE.Matrix4();
        for (let k = 0; k < count; k++) faces.setMatrixAt(k, matrixOf(shape.matrices.subarray(k * 12, k * 12 + 12), matrix));
        faces.instanceMatrix.needsUpdate = true;
        faces.computeBoundingBox();
        faces.computeBoundingSphere();
        this.bounds.union(faces.boundingBox);
        this.triangles += shape.mesh.triangles * count;
      } else {
        faces = placed(new THREE.Mesh(geometry, material), shape.matrix);
        this.bounds.union(geometry.boundingBox.clone().applyMatrix4(faces.matrixWorld));
        this.triangles += shape.mesh.triangles;
      }
      faces.renderOrder = -0.5;
      this.faces.push(faces);
      this.group.add(faces);
      if (!shape.matrices) {
        const depth = placed(new THREE.Mesh(geometry, faceMaterial(shape.color ?? PART_COLOR, true)), shape.matrix);
        depth.renderOrder = -0.6;
        depth.visible = false;
        this.depthPasses.push(depth);
        this.group.add(depth);
      }
      if (shape.edges && shape.mesh.edgeStarts.length > 1) {
        made.edges ??= edgeGeometry(shape.mesh);
        const lines = placed(new THREE.LineSegments(made.edges, new THREE.LineBasicMaterial({ color: "#3c4652" })), shape.matrix);
        this.edges.push(lines);
        this.group.add(lines);
      }
    }
    this.opacity = 1;
  }

  // 1 solid, 0 only the edges left; between, the faces let through what lies behind.
  // Shapes at many places (the fasteners' own) stay solid.
  setOpacity(opacity) {
    this.opacity = Math.max(0, Math.min(1, opacity));
    const see = this.opacity < 1;
    for (const f of this.faces) {
      if (f.isInstancedMesh) continue;
      f.visible = this.opacity > 0;
      f.material.uniforms.uOpacity.value = this.opacity;
      if (f.material.transparent !== see) {
        f.material.transparent = see;
        f.material.depthWrite = !see;
        f.material.needsUpdate = true;
      }
    }
    for (const d of this.depthPasses) d.visible = see && this.opacity > 0;
    for (const e of this.edges) {
      e.material.transparent = see;
      e.material.opacity = 0.35 + 0.65 * this.opacity;
    }
  }

  // The clip plane of the view: null, or { axis: 0, 1 or 2, at }, which cuts away what
  // lies beyond `at` along that work axis (the viewer's setClip, for the part too).
  setClip(clip) {
    const planes = clip ? [new THREE.Plane(new THREE.Vector3().setComponent(clip.axis, -1), clip.at)] : [];
    for (const o of [...this.faces, ...this.depthPasses, ...this.edges]) o.material.clippingPlanes = planes;
    this.clip = clip;
  }

  // The nearest point of the faces along `ray` (a THREE.Ray), as [x, y, z], or null;
  // `instances`: the shapes at many places too (those may be millions of triangles).
  // The ray starts far behind the eye: an orthographic view shows what lies behind it too.
  hit(ray, instances = true) {
    if (this.bounds.isEmpty() || this.opacity === 0) return null;
    const reach = this.bounds.getSize(new THREE.Vector3()).length() * 4 + 1;
    const raycaster = new THREE.Raycaster();
    raycaster.ray.copy(ray);
    raycaster.ray.origin.addScaledVector(ray.direction, -reach);
    raycaster.far = Infinity;
    const faces = instances ? this.faces : this.faces.filter((f) => !f.isInstancedMesh);
    const clip = this.clip;
    const nearest = raycaster.intersectObjects(faces, false).find((h) => !clip || h.point.getComponent(clip.axis) <= clip.at);
    return nearest ? nearest.point.toArray() : null;
  }
}

const ringVertex = `
  attribute float flags;
  uniform float uSize;
  void main() {
    // A fastener a filter or the clip hides has its ring hidden too.
    if (mod(flags, 2.0) >= 1.0) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); gl_PointSize = 0.0; return; }
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    gl_PointSize = uSize;
  }`;
const ringFragment = `
  uniform vec3 uColor;
  void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r = length(p);
    if (r > 1.0 || r < 0.62) discard;
    gl_FragColor = r > 0.9 || r < 0.7 ? vec4(1.0) : vec4(uColor, 1.0);
  }`;

// Rings around the fasteners `ids` of a viewer's fastener layer, over everything (a
// fastener behind the part still shows its ring), hidden with their fasteners.
export function findingRings(fastenerLayer, ids, pixelRatio, color = "#c4007a") {
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute("position", new THREE.BufferAttribute(fastenerLayer.fasteners.position, 3));
  geometry.setAttribute("flags", fastenerLayer.flagsAttribute);
  geometry.setIndex(ids);
  const rings = new THREE.Points(
    geometry,
    new THREE.ShaderMaterial({
      uniforms: { uSize: { value: 26 * pixelRatio }, uColor: { value: new THREE.Color(color) } },
      vertexShader: ringVertex,
      fragmentShader: ringFragment,
      depthTest: false,
      depthWrite: false,
      // Among the see-through things, so that it is drawn after the part's faces.
      transparent: true,
    }),
  );
  rings.frustumCulled = false;
  rings.renderOrder = 6;
  return rings;
}
