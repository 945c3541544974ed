// Texts over the 3D view, as page elements placed at projected positions: the point
// numbers (only while few fasteners are in view), the route names at their first picks,
// the numbers of an ordered selection and the names of the triad's axes. Every text is
// set as textContent, never as markup.
import * as THREE from "three";

class Pool {
  constructor(parent, className) {
    this.parent = parent;
    this.className = className;
    this.elements = [];
    this.used = 0;
  }

  begin() {
    this.used = 0;
  }

  take(text) {
    let element = this.elements[this.used];
    if (!element) {
      element = document.createElement("div");
      element.className = this.className;
      this.parent.appendChild(element);
      this.elements.push(element);
    }
    this.used++;
    if (element.textContent !== text) element.textContent = text;
    element.hidden = false;
    return element;
  }

  end() {
    for (let k = this.used; k < this.elements.length; k++) this.elements[k].hidden = true;
  }
}

export class LabelLayer {
  constructor(container) {
    this.root = document.createElement("div");
    this.root.className = "zema-labels";
    container.appendChild(this.root);
    this.numberPool = new Pool(this.root, "zema-label zema-number");
    this.routePool = new Pool(this.root, "zema-label zema-route");
    this.selectionPool = new Pool(this.root, "zema-label zema-pick");
    this.axisPool = new Pool(this.root, "zema-label zema-axis");
    this.numbers = [];
    this.routes = [];
    this.selection = [];
    this.numbered = false;
    this.triadLength = 1;
    this.vector = new THREE.Vector3();
    this.sizes = new Map();
    this.measure = document.createElement("canvas").getContext("2d");
  }

  setTriad(length) {
    this.triadLength = length;
  }

  setNumbers(ids, fasteners) {
    this.numbers = ids.slice();
    this.fasteners = fasteners;
  }

  setRoutes(routes, fasteners) {
    this.routes = routes;
    this.fasteners = fasteners;
  }

  // The fasteners in view, for placing the picks' numbers among them.
  setInView(ids) {
    this.inView = ids;
  }

  setSelection(ids, numbered) {
    this.selection = ids;
    this.numbered = numbered;
  }

  project(x, y, z, camera, width, height) {
    const v = this.vector.set(x, y, z).project(camera);
    return [((v.x + 1) / 2) * width, ((1 - v.y) / 2) * height, Math.abs(v.x) <= 1.05 && Math.abs(v.y) <= 1.05];
  }

  at(element, x, y) {
    element.style.transform = `translate(${Math.round(x)}px, ${Math.round(y)}px)`;
  }

  // A label's size on screen, measured once per text and kind.
  size(kind, text) {
    const key = `${kind}\u0000${text}`;
    let size = this.sizes.get(key);
    if (!size) {
      const style = LABEL_STYLE[kind];
      this.measure.font = style.font;
      size = [Math.ceil(this.measure.measureText(text).width) + style.padX * 2, style.height];
      this.sizes.set(key, size);
    }
    return size;
  }

  // Places every label it can, most wanted first (the selection's numbers, the triad's
  // axes, the route names, the point numbers): each at the first of its places that
  // meets no label placed before it, or not at all.
  place(camera, width, height) {
    const f = this.fasteners;
    const p = f?.position;
    const taken = new Occupied(width, height);
    const pools = [this.selectionPool, this.axisPool, this.routePool, this.numberPool];
    for (const pool of pools) pool.begin();
    const put = (pool, kind, text, x, y, places, colour, accept) => {
      const [w, h] = this.size(kind, text);
      for (const [dx, dy] of places(w, h)) {
        const left = x + dx;
        const top = y + dy;
        if (left < 0 || top < 0 || left + w > width || top + h > height) continue;
        if (!taken.free(left, top, w, h) || (accept && !accept(left + w / 2, top + h / 2))) continue;
        taken.add(left, top, w, h);
        const element = pool.take(text);
        if (colour) element.style.color = colour;
        this.at(element, left, top);
        return true;
      }
      return false;
    };
    const at = (i) => this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera, width, height);
    // What stands over the view whatever the labels: the orientation triad in the lower
    // left corner and the scale bar in the lower right (overlay.js, view.css), and the
    // lines of the triad at the origin, drawn over the scene.
    taken.add(0, height - CORNER_TRIAD, CORNER_TRIAD, CORNER_TRIAD);
    taken.add(width - SCALE_BAR[0], height - SCALE_BAR[1], SCALE_BAR[0], SCALE_BAR[1]);
    const [ox, oy] = this.project(0, 0, 0, camera, width, height);
    for (const end of [[1, 0, 0], [0, 1, 0], [0, 0, 1]]) {
      const [ex, ey] = this.project(...end.map((v) => v * this.triadLength), camera, width, height);
      const steps = Math.min(400, Math.ceil(Math.hypot(ex - ox, ey - oy) / 6));
      for (let k = 0; k <= steps; k++) {
        const x = ox + ((ex - ox) * k) / steps;
        const y = oy + ((ey - oy) * k) / steps;
        if (x > -4 && y > -4 && x < width + 4 && y < height + 4) taken.add(x - 2, y - 2, 4, 4);
      }
    }

    // A pick's number stands on its own fastener, inside its ring; where another pick's
    // number is there already, just outside the ring, on a side where no other fastener
    // is nearer to it than its own.
    if (this.numbered && p && this.selection.length) {
      const others = (this.inView ?? []).map((j) => [j, ...at(j)]);
      const nearestIs = (i) => (cx, cy) => {
        let best = i;
        let least = Infinity;
        for (const [j, x, y] of others) {
          const d = Math.hypot(x - cx, y - cy);
          if (d < least - 1e-9 || (d <= least + 1e-9 && j === i)) [best, least] = [j, d];
        }
        return best === i;
      };
      const around = (w, h) => {
        const places = [[-w / 2, -h / 2]];
        for (let k = 0; k < 8; k++) {
          const a = (k * Math.PI) / 4 - Math.PI / 2;
          places.push([Math.cos(a) * (10 + w / 2) - w / 2, Math.sin(a) * (10 + h / 2) - h / 2]);
        }
        return places;
      };
      this.selection.forEach((i, k) => {
        const [x, y, shown] = at(i);
        if (!shown) return;
        const text = String(k + 1);
        // Where every place is taken, on the fastener all the same: a pick's number is
        // never left out.
        if (!put(this.selectionPool, "pick", text, x, y, around, null, nearestIs(i))) {
          const [w, h] = this.size("pick", text);
          taken.add(x - w / 2, y - h / 2, w, h);
          this.at(this.selectionPool.take(text), x - w / 2, y - h / 2);
        }
      });
    }
    const t = this.triadLength * 1.12;
    for (const [name, x, y, z] of [
      ["X", t, 0, 0],
      ["Y", 0, t, 0],
      ["Z", 0, 0, t],
    ]) {
      const [sx, sy, shown] = this.project(x, y, z, camera, width, height);
      if (shown) put(this.axisPool, "axis", name, sx, sy, (w, h) => [[-w / 2, -h / 2], [4, -h], [-w - 4, 0]]);
    }
    for (const r of this.routes) {
      const [x, y, shown] = at(r.id);
      if (shown) put(this.routePool, "route", r.text, x, y, (w, h) => [[8, 6], [8, -h - 6], [-w - 8, 6], [-w - 8, -h - 6]], r.color);
    }
    if (f && f.numberText)
      for (const i of this.numbers) {
        const [x, y, shown] = at(i);
        if (!shown) continue;
        // A second pick of the same places writes its numbers on the other side first.
        const other = f.numberSide && f.numberSide(i);
        const places = (w, h) => (other ? [[-w - 6, 4], [6, 4]] : [[6, -h - 4], [-w - 6, -h - 4]]);
        put(this.numberPool, "number", f.numberText(i), x, y, places, f.numberColor ? f.numberColor(i) : null);
      }
    for (const pool of pools) pool.end();
  }
}

// The corner triad's box (92 pixels, 8 from the corner) and the scale bar's, in pixels.
const CORNER_TRIAD = 104;
const SCALE_BAR = [170, 40];

const FONT = '"DejaVu Sans", Arial, Helvetica, sans-serif';
// As view.css draws them: font, the padding at each side, the line's height.
const LABEL_STYLE = {
  number: { font: `10px ${FONT}`, padX: 1, height: 13 },
  route: { font: `bold 12px ${FONT}`, padX: 1, height: 16 },
  pick: { font: `bold 12px ${FONT}`, padX: 6, height: 16 },
  axis: { font: `bold 12px ${FONT}`, padX: 1, height: 16 },
};

// The boxes of the labels placed so far, in a grid of cells for a quick look-up.
class Occupied {
  constructor(width, height) {
    this.cell = 48;
    this.columns = Math.max(1, Math.ceil(width / this.cell));
    this.cells = new Map();
  }

  // A box's cells; those beyond the view's sides share the cell just outside them, so
  // that no two places on the page share a key.
  *cellsOf(x, y, w, h) {
    const column = (v) => Math.max(-1, Math.min(this.columns, Math.floor(v / this.cell)));
    const row = (v) => Math.max(-1, Math.floor(v / this.cell));
    for (let cx = column(x); cx <= column(x + w); cx++) for (let cy = row(y); cy <= row(y + h); cy++) yield (cy + 1) * (this.columns + 2) + cx + 1;
  }

  free(x, y, w, h) {
    for (const c of this.cellsOf(x, y, w, h))
      for (const [bx, by, bw, bh] of this.cells.get(c) ?? []) if (x < bx + bw && bx < x + w && y < by + bh && by < y + h) return false;
    return true;
  }

  add(x, y, w, h) {
    const box = [x - 1, y - 1, w + 2, h + 2]; // a pixel of air around each
    for (const c of this.cellsOf(...box)) {
      if (!this.cells.has(c)) this.cells.set(c, []);
      this.cells.get(c).push(box);
    }
  }
}
