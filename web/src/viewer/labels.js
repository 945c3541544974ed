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

  place(camera, width, height) {
    const f = this.fasteners;
    const p = f?.position;
    this.numberPool.begin();
    if (f && f.numberText)
      for (const i of this.numbers) {
        const [x, y, shown] = this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera, width, height);
        if (!shown) continue;
        const element = this.numberPool.take(f.numberText(i));
        if (f.numberColor) element.style.color = f.numberColor(i);
        // A second pick of the same places writes its numbers on the other side.
        if (f.numberSide && f.numberSide(i)) this.at(element, x - 20, y + 4);
        else this.at(element, x + 6, y - 18);
      }
    this.numberPool.end();

    this.routePool.begin();
    for (const r of this.routes) {
      const i = r.id;
      const [x, y, shown] = this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera, width, height);
      if (!shown) continue;
      const element = this.routePool.take(r.text);
      element.style.color = r.color;
      this.at(element, x + 8, y + 6);
    }
    this.routePool.end();

    this.selectionPool.begin();
    if (this.numbered && p)
      this.selection.forEach((i, k) => {
        const [x, y, shown] = this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera, width, height);
        if (shown) this.at(this.selectionPool.take(String(k + 1)), x - 24, y - 26);
      });
    this.selectionPool.end();

    this.axisPool.begin();
    const t = this.triadLength * 1.12;
    for (const [name, x, y, z] of [
      ["X", t, 0, 0],
      ["Y", 0, t, 0],
      ["Z", 0, 0, t],
    ]) {
      const [sx, sy, shown] = this.project(x, y, z, camera, width, height);
      if (shown) this.at(this.axisPool.take(name), sx - 4, sy - 8);
    }
    this.axisPool.end();
  }
}
