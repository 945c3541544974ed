// The view page's state as its browser tests read it: the one place that knows how the
// page holds it (window.zemaView, the handle the page leaves for tests and benchmarks),
// so that a test asks "what is selected", "which fasteners are hidden", "where does
// fastener i stand on the page", "what colour is the view here" and a change inside the
// page changes this file alone. What a person sees as text or controls (rows, counts,
// labels, buttons) the tests read from the page's elements as a person would.

// Opens `url` in a new page of `browser` and waits until its first frame is drawn, the
// picking tree built and the table made; returns the page with the requests it made and
// the errors it reported (a software renderer's "GPU stall" notes left out).
export async function openView(browser, url, viewport, { timeout = 120000 } = {}) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  const requests = [];
  const errors = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.text().includes("GPU stall")) errors.push(m.text());
  });
  await page.goto(url);
  await ready(page, { timeout });
  return { page, requests, errors };
}

// Waits until the page is drawn, clicks go through the picking tree and the table is made.
export function ready(page, { timeout = 120000 } = {}) {
  return page.waitForFunction(
    () => {
      const z = window.zemaView;
      return !!(z?.firstFrame && z.indexReady && z.table);
    },
    null,
    { timeout },
  );
}

// Whether the page draws a 3D view (false in a browser that gives it no WebGL).
export function hasView(page) {
  return page.evaluate(() => window.zemaView.viewer !== null);
}

// Waits until no frame the page asked for is still to come; returns the frames drawn so far.
export function settled(page) {
  return page.evaluate(async () => {
    const v = window.zemaView.viewer;
    do await new Promise((done) => requestAnimationFrame(done));
    while (v.frameRequested);
    return v.framesDrawn;
  });
}

// Waits until the view has drawn more than `frames` frames.
export function framesPast(page, frames) {
  return page.waitForFunction((n) => window.zemaView.viewer.framesDrawn > n, frames);
}

// What the page shows, in one look: the selected fasteners, the number of fasteners,
// which of them the view hides (by a filter or the clip; all false without a view), the
// frames drawn so far, the count's words, and the route names over the view; read once
// the frames asked for so far are drawn.
export function viewState(page) {
  return page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const z = window.zemaView;
    const v = z.viewer;
    const count = z.records.count;
    const hidden = [];
    for (let i = 0; i < count && count <= 100000; i++) hidden.push(v ? v.isHidden(i) : false);
    return {
      selection: v ? v.selection.slice() : z.store.get("selection").ids.slice(),
      count,
      hidden,
      frames: v?.framesDrawn ?? 0,
      shown: document.querySelector(".zema-shown")?.textContent ?? "",
      routeNames: [...document.querySelectorAll(".zema-route:not([hidden])")].map((e) => e.textContent),
    };
  });
}

// The records as the page read them from its data: each one's label, file line and work
// position ([x, y, z]).
export function records(page) {
  return page.evaluate(() => {
    const r = window.zemaView.records;
    const out = [];
    for (let i = 0; i < r.count; i++) out.push({ label: r.label(i), line: r.line[i], position: Array.from(r.position.subarray(i * 3, i * 3 + 3)) });
    return out;
  });
}

// The findings the page holds (check's, and those against the part), as it got them.
export function findingsOf(page) {
  return page.evaluate(() => window.zemaView.data.findings);
}

// The fasteners the view marks as having a finding, in order.
export function marked(page) {
  return page.evaluate(() => {
    const flags = window.zemaView.viewer.fastenerLayer.flags;
    const ids = [];
    for (let i = 0; i < flags.length; i++) if (flags[i] & 2) ids.push(i);
    return ids;
  });
}

// What the page gave its view to draw: each fastener's colour ([r, g, b]) and the ids of
// each polyline (a route, or a diff's arrow from where a fastener was to where it is).
export function drawnScene(page) {
  return page.evaluate(() => {
    const s = window.zemaView.store.get("scene");
    const c = s.fasteners.color;
    const colours = [];
    for (let i = 0; i < s.fasteners.count; i++) colours.push([c[i * 3], c[i * 3 + 1], c[i * 3 + 2]]);
    return { colours, polylines: s.polylines.map((p) => Array.from(p.ids)) };
  });
}

// Where fastener i stands on the page (client coordinates).
export function positionOf(page, i) {
  return page.evaluate((i) => window.zemaView.viewer.clientPositionOf(i), i);
}

// Waits until fastener i stands within `within` pixels of `at` ({x, y}) on the page.
export function waitForPlace(page, i, at, within = 2) {
  return page.waitForFunction(
    ([i, x, y, within]) => {
      const p = window.zemaView.viewer.clientPositionOf(i);
      return Math.abs(p.x - x) < within && Math.abs(p.y - y) < within;
    },
    [i, at.x, at.y, within],
  );
}

// The view's canvas on the page and the box of the given world points as drawn there:
// { canvas: {left, top, right, bottom}, points: [{x, y}] }.
export function onCanvas(page, points) {
  return page.evaluate((points) => {
    const v = window.zemaView.viewer;
    const r = v.canvas.getBoundingClientRect();
    const at = (xyz) => v.clientPositionOf.call({ ...v, fasteners: { position: xyz } }, 0);
    return { canvas: { left: r.left, top: r.top, right: r.right, bottom: r.bottom }, points: points.map(at) };
  }, points);
}

// Whether the view shows each fastener and each corner of the part's box (when a part is
// drawn) inside its canvas: { fasteners, part } (part null without a part).
export function framed(page) {
  return page.evaluate(() => {
    const z = window.zemaView;
    const v = z.viewer;
    const r = v.canvas.getBoundingClientRect();
    const inside = (p) => p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
    let fasteners = true;
    for (let i = 0; i < z.records.count; i++) fasteners &&= inside(v.clientPositionOf(i));
    const box = z.part?.layer?.bounds;
    let part = null;
    if (box) {
      part = true;
      for (let k = 0; k < 8; k++) {
        const corner = [k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z];
        part &&= inside(v.clientPositionOf.call({ ...v, fasteners: { position: corner } }, 0));
      }
    }
    return { fasteners, part };
  });
}

// The direction the camera looks along, in work coordinates.
export function viewDirection(page) {
  return page.evaluate(() => {
    const e = window.zemaView.viewer.camera.matrixWorld.elements;
    return [-e[8], -e[9], -e[10]];
  });
}

// The camera as the page keeps it in its address: ten numbers.
export function camera(page) {
  return page.evaluate(() => window.zemaView.viewer.viewState());
}

// The clip plane the view cuts with ({ axis, at }), or null.
export function clipPlane(page) {
  return page.evaluate(() => window.zemaView.viewer.clip ?? null);
}

// The colour of the highlight overlay at a point of the page ([r, g, b, a]; transparent
// where nothing is highlighted), read once no frame is pending: a change of the view (a
// row's click frames its fastener) moves the camera at once and the ring only with the
// next frame, so that a read before that frame finds the ring where it stood.
export function highlightAt(page, x, y) {
  return page.evaluate(
    async ([x, y]) => {
      const v = window.zemaView.viewer;
      do await new Promise((done) => requestAnimationFrame(done));
      while (v.frameRequested);
      const h = v.highlight;
      const rect = h.canvas.getBoundingClientRect();
      const ratio = h.ratio;
      return Array.from(h.context.getImageData(Math.round((x - rect.left) * ratio), Math.round((y - rect.top) * ratio), 1, 1).data);
    },
    [x, y],
  );
}

// The mean colour ([r, g, b]) of the 5×5 pixels around a point of the page, as the view
// draws it (the scene, the highlight and the labels, as the PNG button saves them).
export function colourAt(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const v = window.zemaView.viewer;
      const canvas = v.snapshot();
      const rect = v.canvas.getBoundingClientRect();
      const ratio = canvas.width / rect.width;
      const data = canvas.getContext("2d").getImageData(Math.round((x - rect.left) * ratio) - 2, Math.round((y - rect.top) * ratio) - 2, 5, 5).data;
      const mean = [0, 0, 0];
      for (let k = 0; k < data.length; k += 4) for (let j = 0; j < 3; j++) mean[j] += data[k + j] / 25;
      return mean;
    },
    [x, y],
  );
}

// The glyphs of the fasteners in view: the world units a pixel stands for, and each
// fastener's body length and dot width in pixels ({ i, body, dot }; body 0 where it is a
// dot only).
export function glyphs(page) {
  return page.evaluate(() => {
    const v = window.zemaView.viewer;
    return { perPixel: v.unitsPerPixel(), glyphs: v.inView.map((i) => ({ i, ...v.glyphPixels(i) })) };
  });
}

// Waits until the view draws some fastener as a body, not a dot only.
export function waitForBodies(page) {
  return page.waitForFunction(() => window.zemaView.viewer.bodyLayer.geometry.instanceCount > 0);
}

// The part as the view draws it: its triangles (as counted and as indexed, every part at
// each of its places), its edge segments, whether it shows and its faces do, how solid
// they are (0 to 1), and the fasteners ringed for a finding against it (null without rings).
export function partDrawn(page) {
  return page.evaluate(() => {
    const { layer, rings } = window.zemaView.part;
    const sum = (objects, count) => objects.reduce((n, o) => n + count(o), 0);
    return {
      triangles: layer.triangles,
      indexed: sum(layer.faces, (f) => f.geometry.index.count / 3),
      edgeSegments: sum(layer.edges, (e) => e.geometry.attributes.position.count / 2),
      shown: layer.group.visible,
      facesShown: layer.faces[0].visible,
      opacity: layer.opacity,
      ringed: rings ? Array.from(rings.geometry.index.array) : null,
    };
  });
}

// The part's triangles as the view draws them, where it draws them (every part at each of
// its places, in the work coordinates): { positions: [x, y, z, …], indices: [a, b, c, …] }.
export function partTriangles(page) {
  return page.evaluate(() => {
    const positions = [];
    const indices = [];
    for (const faces of window.zemaView.part.layer.faces) {
      const m = faces.matrixWorld.elements; // column by column
      const p = faces.geometry.attributes.position.array;
      const first = positions.length / 3;
      for (let i = 0; i < p.length; i += 3)
        for (let r = 0; r < 3; r++) positions.push(m[r] * p[i] + m[4 + r] * p[i + 1] + m[8 + r] * p[i + 2] + m[12 + r]);
      for (const v of faces.geometry.index.array) indices.push(first + v);
    }
    return { positions, indices };
  });
}

// The point of the part under a point of the page ([x, y, z]) as the measuring tool finds
// it, or null.
export function surfaceAt(page, x, y) {
  return page.evaluate(([x, y]) => window.zemaView.store.get("surface")(x, y), [x, y]);
}

// The measurement as it stands: each point a fastener's index or a point of the part.
export function measured(page) {
  return page.evaluate(() => window.zemaView.store.get("measure"));
}

// The route field (a combobox named "Route").
export function routeField(page) {
  return page.getByRole("combobox", { name: "Route", exact: true });
}

// Shows one route only ("" for all), as a person does: its name typed into the route
// field, then Enter.
export async function chooseRoute(page, route) {
  const field = routeField(page);
  await field.fill(route);
  await field.press("Enter");
}

// The texts of the route list's options in sight once `typed` is typed into the route
// field (the list filters as one types); the field is left as it was.
export async function routeOptions(page, typed = "") {
  const field = routeField(page);
  await field.click(); // opens the list
  await field.fill(typed);
  const options = await page.$$eval("[role=listbox] [role=option]:not([hidden])", (o) =>
    o.sort((a, b) => Number(a.dataset.position) - Number(b.dataset.position)).map((x) => x.textContent),
  );
  await field.press("Escape");
  return options;
}

// Asks the page to do what a person would by other means: choose record i (as a click on
// its row does).
export function choose(page, i) {
  return page.evaluate((i) => window.zemaView.store.send("chosen", i), i);
}
