// The anchor of the view's benchmark: a plain three.js page of the same fasteners, one
// InstancedMesh of six-sided cylinders along their axes, lit, with no labels, no routes
// and no table, as three.js's own examples draw many objects. Its data is a script
// element "anchor-data": { count, position, axis } with the numbers as base64 of
// little-endian 32-bit reals.
import * as THREE from "three";

function floats(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Float32Array(bytes.buffer);
}

const data = JSON.parse(document.getElementById("anchor-data").textContent);
const position = floats(data.position);
const axis = floats(data.axis);
const count = data.count;
const renderer = new THREE.WebGLRenderer({ antialias: false });
renderer.setPixelRatio(1);
renderer.setSize(innerWidth, innerHeight);
document.body.style.margin = "0";
document.body.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color("#f4f5f7");
scene.add(new THREE.AmbientLight(0xffffff, 0.6));
const light = new THREE.DirectionalLight(0xffffff, 0.8);
light.position.set(0.3, 0.5, 1);
scene.add(light);

const box = new THREE.Box3();
const v = new THREE.Vector3();
for (let i = 0; i < count; i++) box.expandByPoint(v.fromArray(position, i * 3));
const size = box.getSize(new THREE.Vector3());
const centre = box.getCenter(new THREE.Vector3());
const length = Math.max(size.length() / 300, 1e-3);
const geometry = new THREE.CylinderGeometry(length * 0.15, length * 0.15, length, 6);
geometry.rotateX(Math.PI / 2);
geometry.translate(0, 0, length / 2);
const mesh = new THREE.InstancedMesh(geometry, new THREE.MeshLambertMaterial(), count);
const matrix = new THREE.Matrix4();
const turn = new THREE.Quaternion();
const z = new THREE.Vector3(0, 0, 1);
const colour = new THREE.Color("#1f77b4");
for (let i = 0; i < count; i++) {
  turn.setFromUnitVectors(z, v.fromArray(axis, i * 3).normalize());
  matrix.makeRotationFromQuaternion(turn).setPosition(position[i * 3], position[i * 3 + 1], position[i * 3 + 2]);
  mesh.setMatrixAt(i, matrix);
  mesh.setColorAt(i, colour);
}
scene.add(mesh);

const aspect = innerWidth / innerHeight;
const half = Math.max(size.x, size.y, size.z) * 0.6;
const camera = new THREE.OrthographicCamera(-half * aspect, half * aspect, half, -half, -1e6, 1e6);
camera.up.set(0, 0, 1);
camera.position.copy(centre).add(new THREE.Vector3(1, -1, 1).multiplyScalar(size.length() * 2));
camera.lookAt(centre);

const gl = renderer.getContext();
const pixel = new Uint8Array(4);
const draw = () => {
  renderer.render(scene, camera);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel); // waits for the drawing
};
requestAnimationFrame(() => {
  draw();
  const raycaster = new THREE.Raycaster();
  window.anchor = {
    firstFrame: performance.now(),
    // One orbit step: the camera turned about the view's middle, the frame drawn.
    orbit(angle) {
      const t = performance.now();
      camera.position.sub(centre).applyAxisAngle(z, angle).add(centre);
      camera.lookAt(centre);
      draw();
      return performance.now() - t;
    },
    // A click: the ray's pick among the instances, its colour changed, the frame drawn.
    click(x, y) {
      const t = performance.now();
      raycaster.setFromCamera(new THREE.Vector2((x / innerWidth) * 2 - 1, -(y / innerHeight) * 2 + 1), camera);
      const hit = raycaster.intersectObject(mesh)[0];
      if (hit) {
        mesh.setColorAt(hit.instanceId, new THREE.Color("#ffb000"));
        mesh.instanceColor.needsUpdate = true;
      }
      draw();
      return performance.now() - t;
    },
    screenOf(i) {
      const p = v.fromArray(position, i * 3).project(camera);
      return [((p.x + 1) / 2) * innerWidth, ((1 - p.y) / 2) * innerHeight];
    },
  };
});
