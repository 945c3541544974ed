// The view page's state as its browser tests read it: the one place that knows how the
// page holds it (window.zemaView, the handle the page leaves for tests and benchmarks),
// so that a test asks "what is selected", "which fasteners are hidden", "where does
// fastener i stand on the page" and a change inside the page changes this file alone.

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

// Waits until the page is drawn, clicks go through the picking tree, the table is made
// and the route filter holds its routes.
export function ready(page, { timeout = 120000 } = {}) {
  return page.waitForFunction(
    () => {
      const z = window.zemaView;
      const routes = document.querySelector(".zema-route-filter");
      return !!(z?.firstFrame && z.indexReady && z.table && (!routes || routes.options.length > 1 || !z.data.blocks.length));
    },
    null,
    { timeout },
  );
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

// Where fastener i stands on the page (client coordinates).
export function positionOf(page, i) {
  return page.evaluate((i) => window.zemaView.viewer.clientPositionOf(i), i);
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

// Asks the page to do what a person would by other means: choose record i (as a click on
// its row does).
export function choose(page, i) {
  return page.evaluate((i) => window.zemaView.store.send("chosen", i), i);
}
