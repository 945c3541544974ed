// zema-host serve draws the session's geometry, in Chromium: the bundled example's work
// part at the absolute origin mapped into the work coordinates, and each component
// whose part the geometry maps as its part's own shape at its transform (the others
// keep their glyphs); what can be picked is unchanged; the see-through slider applies to
// the work part; the measuring tool snaps to its surface; GET /api/parts needs the run's
// token; a session of more shapes than a view draws keeps the glyphs and says so;
// without WebGL the page works and the slider is switched off. Screenshots are
// kept in ZEMA_TEST_OUT.
//
// Environment: ZEMA_HOST, ZEMA_TEST_OUT, ZEMA_WEB_MODULES.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launch } from "../../web/test/browser.mjs";

const out = process.env.ZEMA_TEST_OUT;
mkdirSync(out, { recursive: true });

let browser;
const running = new Set();
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
  for (const child of running) child.kill("SIGKILL");
});

// zema-host serve on the bundled example, once it has printed its URL.
function serve(name, session = []) {
  const dir = join(out, name);
  const child = spawn(process.env.ZEMA_HOST, ["serve", ...session, "--out", join(dir, "drives")], { stdio: ["ignore", "ignore", "pipe"] });
  running.add(child);
  child.on("exit", () => running.delete(child));
  let stderr = "";
  return new Promise((resolve, reject) => {
    child.stderr.on("data", (d) => {
      stderr += d;
      const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(stderr);
      if (found) resolve({ child, url: found[0] });
    });
    child.on("exit", () => reject(new Error(`zema-host ended before printing its URL: ${stderr}`)));
  });
}

async function open(url, on = browser) {
  const page = await on.newPage({ viewport: { width: 1400, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => window.zemaServe && window.zemaServe.part && window.zemaServe.timings.indexReady, null, { timeout: 60000 });
  return { page, errors };
}

// A shape's instances as /api/parts sends them: base64 of little-endian arrays.
const bytes = (b64) => {
  const b = Buffer.from(b64, "base64");
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
};
const componentsOf = (shape) => new Uint32Array(bytes(shape.instances.components));
const matricesOf = (shape) => new Float32Array(bytes(shape.instances.matrices));

// What the page was sent, fetched again with the page's token.
const hostJson = (page, path) =>
  page.evaluate(async (path) => (await fetch(path, { headers: { "X-Zema-Token": sessionStorage.getItem("zema-token") } })).json(), path);

function freshDir(name) {
  const dir = join(out, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

describe("the bundled example's geometry in zema-host serve", () => {
  let served, page, errors, session, parts;
  before(async () => {
    freshDir("part");
    served = await serve("part");
    ({ page, errors } = await open(served.url));
    session = await hostJson(page, "/api/session");
    parts = await hostJson(page, "/api/parts");
  });
  after(async () => {
    await page?.close();
    served?.child.kill("SIGTERM");
  });

  test("/api/parts holds the work part and the shapes of the parts the geometry maps, each at its components", () => {
    assert.equal(parts.work_part.part, "D:\\parts\\KL27.010.prt");
    assert.equal(parts.work_part.faces, 17);
    const shaped = Object.fromEntries(parts.shapes.map((s) => [s.part, [...componentsOf(s)].map((i) => session.components[i].instance)]));
    assert.deepEqual(shaped, {
      "D:\\fasteners\\3404579D35.prt": ["R35-01", "R35-02", "R35-03", "R35-04", "R35-05", "R35-06"],
      "D:\\fasteners\\3004787D50.prt": ["B50-01", "B50-02", "B50-03", "B50-04", "B50-05"],
    });
    // Each instance stands where the host places its component: its origin and Z axis.
    for (const shape of parts.shapes)
      for (const [k, component] of componentsOf(shape).entries()) {
        const matrix = matricesOf(shape).subarray(k * 12, k * 12 + 12);
        const c = session.components[component];
        const origin = [matrix[3], matrix[7], matrix[11]];
        const z = [matrix[2], matrix[6], matrix[10]];
        for (let j = 0; j < 3; j++) {
          assert.ok(Math.abs(origin[j] - c.position[j]) < 1e-3, `${c.instance} origin ${origin} against ${c.position}`);
          assert.ok(Math.abs(z[j] - c.axis[j]) < 1e-6, `${c.instance} axis ${z} against ${c.axis}`);
        }
      }
  });

  test("draws every triangle, the work part where the fasteners sit, the shapes instead of glyph bodies", async () => {
    const drawn = await page.evaluate(() => {
      const { part, viewer } = window.zemaServe;
      return {
        triangles: part.layer.triangles,
        instances: part.layer.faces.filter((f) => f.isInstancedMesh).map((f) => f.count),
        shaped: Array.from(viewer.shaped),
        bodies: viewer.bodyLayer.geometry.instanceCount,
      };
    });
    const expected = parts.work_part.mesh.triangles + parts.shapes.reduce((n, s) => n + s.mesh.triangles * s.instances.count, 0);
    assert.equal(drawn.triangles, expected);
    assert.deepEqual(drawn.instances, [6, 5]);
    // The three 163768D40 rivets have no geometry: they keep their glyphs.
    assert.deepEqual(drawn.shaped, [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0]);
    assert.ok(drawn.bodies <= 3, `glyph bodies for the components without a shape only: ${drawn.bodies}`);
    // The work part is placed in the work coordinates: each shaped component's origin
    // lies on its surface (the rivets' heads and the bolts' heads sit on the skin).
    const off = await page.evaluate(() => {
      const { part, viewer } = window.zemaServe;
      const work = part.layer.faces.find((f) => !f.isInstancedMesh).geometry;
      const p = work.attributes.position.array;
      const index = work.index.array;
      const distances = [];
      for (let i = 0; i < 11; i++) {
        const q = viewer.fasteners.position.subarray(i * 3, i * 3 + 3);
        let nearest = Infinity;
        for (let t = 0; t < index.length; t += 3) {
          const [a, b, c] = [0, 1, 2].map((j) => p.subarray(index[t + j] * 3, index[t + j] * 3 + 3));
          const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
          const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
          const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
          const length = Math.hypot(...n);
          if (length > 0) nearest = Math.min(nearest, Math.abs(((q[0] - a[0]) * n[0] + (q[1] - a[1]) * n[1] + (q[2] - a[2]) * n[2]) / length));
        }
        distances.push(nearest);
      }
      return distances;
    });
    for (const [i, d] of off.entries()) assert.ok(d < 0.01, `component ${i} is ${d} from the work part's planes`);
    // Picking is by component, as before: on a component's origin, that component.
    for (const name of ["R35-03", "B50-02", "R40-01"]) {
      const picked = await page.evaluate((name) => {
        const { viewer, indexOf, clientPositionOf } = window.zemaServe;
        const at = clientPositionOf(name);
        return [viewer.pickAt(at.x, at.y), indexOf.get(name)];
      }, name);
      assert.equal(picked[0], picked[1], name);
    }
    await page.screenshot({ path: join(out, "serve-part.png") });
  });

  test("the slider makes the work part see-through and leaves the shapes solid; the measure snaps to the part", async () => {
    const slider = page.locator(".zema-part-opacity");
    await slider.fill("30");
    const opacities = await page.evaluate(() => window.zemaServe.part.layer.faces.map((f) => [f.isInstancedMesh ?? false, f.material.uniforms.uOpacity.value, f.material.transparent]));
    assert.deepEqual(opacities, [
      [false, 0.3, true],
      [true, 1, false],
      [true, 1, false],
    ]);
    await page.click('button[data-tool="measure"]');
    // The middle of the work part's largest triangle on the page, far from every component
    // and not under the host's dialog.
    const { x, y } = await page.evaluate(() => {
      const { viewer, part } = window.zemaServe;
      const geometry = part.layer.faces.find((f) => !f.isInstancedMesh).geometry;
      const p = geometry.attributes.position.array;
      const index = geometry.index.array;
      const rect = viewer.canvas.getBoundingClientRect();
      viewer.camera.updateMatrixWorld();
      const apply = (e, [x, y, w]) => [e[0] * x + e[4] * y + e[8] * w + e[12], e[1] * x + e[5] * y + e[9] * w + e[13]];
      const project = (xyz) => {
        const view = viewer.camera.matrixWorldInverse.elements;
        const e = view;
        const inView = [e[0] * xyz[0] + e[4] * xyz[1] + e[8] * xyz[2] + e[12], e[1] * xyz[0] + e[5] * xyz[1] + e[9] * xyz[2] + e[13], e[2] * xyz[0] + e[6] * xyz[1] + e[10] * xyz[2] + e[14]];
        const [nx, ny] = apply(viewer.camera.projectionMatrix.elements, inView);
        return { x: rect.left + ((nx + 1) / 2) * rect.width, y: rect.top + ((1 - ny) / 2) * rect.height };
      };
      const components = [];
      for (let i = 0; i < viewer.fasteners.count; i++) components.push(viewer.clientPositionOf(i));
      let best = null;
      for (let t = 0; t < index.length; t += 3) {
        const [a, b, c] = [0, 1, 2].map((j) => project(p.subarray(index[t + j] * 3, index[t + j] * 3 + 3)));
        const middle = { x: (a.x + b.x + c.x) / 3, y: (a.y + b.y + c.y) / 3 };
        const area = Math.abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        const inside = middle.x > rect.left + 10 && middle.x < rect.right - 10 && middle.y > rect.top + 10 && middle.y < rect.bottom - 10;
        const open = inside && document.elementFromPoint(middle.x, middle.y) === viewer.canvas;
        if (open && components.every((q) => Math.hypot(q.x - middle.x, q.y - middle.y) > 40) && (!best || area > best.area)) best = { ...middle, area };
      }
      return best;
    });
    assert.equal(await page.evaluate(([x, y]) => window.zemaServe.viewer.pickAt(x, y), [x, y]), -1);
    assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).className, [x, y]), "zema-viewer-canvas", `at ${x}, ${y}`);
    await page.mouse.click(x, y);
    const measure = await page.evaluate(() => window.zemaServe.store.get("measure"));
    assert.equal(measure.length, 1);
    assert.ok(Array.isArray(measure[0]) && measure[0].every(Number.isFinite), JSON.stringify(measure));
    await page.screenshot({ path: join(out, "serve-part-see-through.png") });
    await page.click('button[data-tool="measure"]');
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(errors, []);
  });

  test("GET /api/parts without the run's token is refused", async () => {
    const origin = new URL(served.url).origin;
    const status = await page.evaluate(async (origin) => (await fetch(`${origin}/api/parts`)).status, origin);
    assert.equal(status, 403);
  });
});

describe("a session of more component shapes than a view draws", () => {
  test("keeps the components' glyphs and says so; the work part is drawn", async () => {
    // The bundled example's files, with 4,400 rivets more on the skin: 4.1 million
    // triangles of their shapes.
    const dir = freshDir("many-shapes");
    execFileSync(process.env.ZEMA_HOST, ["example", join(dir, "session")]);
    const file = join(dir, "session", "example-session.json");
    const session = JSON.parse(readFileSync(file, "utf8"));
    const [first] = session.components;
    for (let k = 0; k < 4400; k++) {
      const transform = first.transform.map((row) => row.slice());
      transform[0][3] += 0.5 * (k % 100);
      transform[1][3] += 0.5 * Math.floor(k / 100);
      session.components.push({ ...first, instance: `M-${k}`, transform });
    }
    writeFileSync(file, JSON.stringify(session));
    const served = await serve("many-shapes", [file]);
    const { page, errors } = await open(served.url);
    const drawn = await page.evaluate(() => {
      const { part, viewer } = window.zemaServe;
      return {
        instanced: part.layer.faces.filter((f) => f.isInstancedMesh).length,
        work: part.layer.faces.length,
        shaped: viewer.shaped.some((b) => b),
        note: document.querySelector(".zema-part-note")?.title,
      };
    });
    assert.equal(drawn.instanced, 0);
    assert.equal(drawn.work, 1);
    assert.equal(drawn.shaped, false);
    assert.match(drawn.note, /^the components' own shapes are not drawn: they would be [\d,]+ triangles, more than 4,000,000$/);
    assert.deepEqual(errors, []);
    await page.close();
    served.child.kill("SIGTERM");
  });
});

describe("zema-host serve's geometry in a browser with no WebGL", () => {
  let plain;
  before(async () => {
    plain = await launch(["--disable-3d-apis"]);
  });
  after(async () => {
    await plain?.close();
  });

  test("the page goes on, the slider is there, switched off", async () => {
    freshDir("part-plain");
    const served = await serve("part-plain");
    const { page, errors } = await open(served.url, plain);
    assert.equal(await page.evaluate(() => window.zemaServe.viewer), null);
    assert.equal(await page.locator(".zema-part-opacity").isDisabled(), true);
    assert.equal(await page.locator(".serve-dialog").count() > 0, true);
    assert.deepEqual(errors, []);
    await page.close();
    served.child.kill("SIGTERM");
  });
});
