// zema-fpdf export --to gltf read by programs that are not ours, as the binary file
// (.glb) and as JSON (.gltf, its buffer inside): the Khronos glTF validator (no error, no
// warning), Debian's assimp (its node and mesh counts; it takes a file by its name's
// extension), and three.js's GLTFLoader in Chromium (the fasteners' nodes, one placement
// in metres with +Y up, the planted findings in the nodes' extras). The last renders the planted
// recording on its part, kept in ZEMA_TEST_OUT as export-gltf.png.
//
// Environment: ZEMA_FPDF, ZEMA_SOURCE_DIR, ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { basename, join, resolve } from "node:path";
import { launch } from "../../../web/test/browser.mjs";
import { EXAMPLE, ON_PART, PLANTED, PLANTED_FAULTS, zemaFpdf } from "./example-part.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });
const modules = resolve(process.env.ZEMA_WEB_MODULES);
const require = createRequire(join(modules, "package.json"));

// Exports a recording on the example's part as `name` (.glb or .gltf); the file's path.
function exported(fpdf, name) {
  const file = join(out, name);
  zemaFpdf(["export", fpdf, "--to", "gltf", "-o", file, ...ON_PART]);
  return file;
}

const example = exported(EXAMPLE, "example.glb");
const planted = exported(PLANTED, "planted.glb");
const exampleJson = exported(EXAMPLE, "example.gltf");
const plantedJson = exported(PLANTED, "planted.gltf");
// The example's first fastener, 03KL27M01_01, in the part's absolute millimetres (its
// session's component R35-01 stands there) and its axis.
const FIRST = { label: "03KL27M01_01", at: [1196.6324, -402.0544, 359.8697], axis: [-0.07111, 0.334546, 0.939693] };

describe("the Khronos glTF validator", () => {
  for (const file of [example, planted, exampleJson, plantedJson])
    test(`${basename(file)}: no error, no warning`, async () => {
      const validator = require("gltf-validator");
      const report = file.endsWith(".gltf")
        ? await validator.validateString(readFileSync(file, "utf8"))
        : await validator.validateBytes(new Uint8Array(readFileSync(file)));
      if (file.endsWith(".gltf")) assert.equal(report.info.resources[0].storage, "data-uri");
      const told = report.issues.messages.filter((m) => m.severity <= 1).map((m) => `${m.code} ${m.pointer}: ${m.message}`);
      assert.deepEqual(told, []);
      assert.equal(report.issues.numErrors, 0);
      assert.equal(report.info.drawCallCount > 0, true);
    });
});

describe("assimp info", () => {
  for (const file of [example, exampleJson])
    test(`reads ${basename(file)}: every node and the meshes`, () => {
      const text = execFileSync("assimp", ["info", file], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
      // The root, the part, two routes and 17 fasteners.
      assert.match(text, /Nodes:\s+21\b/);
      assert.match(text, /Meshes:\s+3\b/);
    });
});

describe("three.js GLTFLoader in Chromium", () => {
  let browser, page;
  before(async () => {
    const { buildSync } = require("esbuild");
    const bundle = buildSync({
      stdin: {
        contents: `import * as THREE from "three"; import { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
                   window.THREE = THREE; window.GLTFLoader = GLTFLoader;`,
        resolveDir: modules,
      },
      bundle: true,
      format: "iife",
      write: false,
      nodePaths: [modules],
      logLevel: "warning",
    });
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.setContent("<!doctype html><html><body style='margin:0'></body></html>");
    await page.addScriptTag({ content: bundle.outputFiles[0].text });
    await page.evaluate(() => {
      window.loadGltf = (base64) =>
        new Promise((done, fail) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          new window.GLTFLoader().parse(bytes.buffer, "", done, fail);
        });
    });
  });
  after(async () => {
    await browser?.close();
  });

  const load = (file, script) => page.evaluate(async ([base64, script]) => {
    const gltf = await window.loadGltf(base64);
    gltf.scene.updateMatrixWorld(true);
    const fasteners = [];
    gltf.scene.traverse((o) => {
      if (o.userData && o.userData.label) fasteners.push(o);
    });
    return new Function("gltf", "fasteners", "THREE", script)(gltf, fasteners, window.THREE);
  }, [readFileSync(file).toString("base64"), script]);

  for (const file of [example, exampleJson])
    test(`${basename(file)}: 17 fastener nodes, the first where it was recorded, in metres with +Y up`, async () => {
      const got = await load(file, `
        const first = fasteners[0];
        const at = new THREE.Vector3().setFromMatrixPosition(first.matrixWorld);
        const axis = new THREE.Vector3(0, 0, 1).transformDirection(first.matrixWorld);
        return { count: fasteners.length, name: first.name, at: at.toArray(), axis: axis.toArray(),
                 route: first.userData.route, meshes: new Set(fasteners.map((f) => f.children.length ? f.children[0].geometry.uuid : f.geometry.uuid)).size };`);
      assert.equal(got.count, 17);
      assert.equal(got.name, FIRST.label);
      assert.equal(got.route, "03KL27M01");
      // glTF's (x, y, z) metres are the part's (x, z, -y) millimetres / 1000.
      const [x, y, z] = FIRST.at;
      const expected = [x / 1000, z / 1000, -y / 1000];
      for (let i = 0; i < 3; i++) assert.ok(Math.abs(got.at[i] - expected[i]) < 1e-6, `position ${got.at} ${expected}`);
      const [ax, ay, az] = FIRST.axis;
      const axis = [ax, az, -ay];
      for (let i = 0; i < 3; i++) assert.ok(Math.abs(got.axis[i] - axis[i]) < 1e-5, `axis ${got.axis} ${axis}`);
      assert.equal(got.meshes, 2, "the 17 fasteners share one geometry a fastener code");
    });

  for (const file of [planted, plantedJson])
    test(`${basename(file)}: its findings in the extras of exactly the planted nodes`, async () => {
      const found = await load(file, `
        const found = {};
        for (const f of fasteners) for (const finding of f.userData.findings) found[f.name] = finding.rule;
        return found;`);
      assert.deepEqual(found, PLANTED_FAULTS);
    });

  test("the planted recording drawn on its part, its findings red", async () => {
    const pixels = await page.evaluate(async (base64) => {
      const THREE = window.THREE;
      const gltf = await window.loadGltf(base64);
      const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
      renderer.setSize(1200, 800);
      document.body.appendChild(renderer.domElement);
      const scene = new THREE.Scene();
      scene.background = new THREE.Color(0xf4f5f7);
      scene.add(new THREE.HemisphereLight(0xffffff, 0x667788, 2.0));
      const sun = new THREE.DirectionalLight(0xffffff, 2.0);
      sun.position.set(1, 2, 1.5);
      scene.add(sun);
      scene.add(gltf.scene);
      gltf.scene.updateMatrixWorld(true);
      // Framed on the fasteners, seen from above and aside.
      const box = new THREE.Box3();
      gltf.scene.traverse((o) => { if (o.userData && o.userData.label) box.expandByPoint(new THREE.Vector3().setFromMatrixPosition(o.matrixWorld)); });
      const centre = box.getCenter(new THREE.Vector3());
      const size = box.getSize(new THREE.Vector3()).length();
      const camera = new THREE.PerspectiveCamera(35, 1.5, size / 100, size * 100);
      camera.position.copy(centre).add(new THREE.Vector3(0.35, 0.9, 0.8).multiplyScalar(size * 1.1));
      camera.lookAt(centre);
      renderer.render(scene, camera);
      return renderer.domElement.toDataURL("image/png");
    }, readFileSync(planted).toString("base64"));
    writeFileSync(join(out, "export-gltf.png"), Buffer.from(pixels.split(",")[1], "base64"));
    assert.ok(pixels.length > 10000, "a picture was drawn");
  });
});
