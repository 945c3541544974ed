// The selection, drawn on a 2D canvas laid over the 3D view: a ring around each selected
// fastener and a thick arrow along its axis, over everything else. A new selection
// redraws this canvas only, never the scene behind it, so a click on a fastener is
// highlighted within a millisecond or two whatever the scene holds; when the view moves
// the scene's frame redraws it too.
import * as THREE from "three";

const TINT = "#ffb000";

export class HighlightOverlay {
  constructor(container) {
    this.canvas = document.createElement("canvas");
    this.canvas.className = "zema-highlight";
    container.appendChild(this.canvas);
    this.context = this.canvas.getContext("2d");
    this.ids = [];
    this.measure = [];
    this.vector = new THREE.Vector3();
  }

  resize(width, height, ratio) {
    this.canvas.width = Math.round(width * ratio);
    this.canvas.height = Math.round(height * ratio);
    this.canvas.style.width = `${width}px`;
    this.canvas.style.height = `${height}px`;
    this.ratio = ratio;
    this.width = width;
    this.height = height;
  }

  set(ids) {
    this.ids = ids;
  }

  project(x, y, z, camera) {
    const v = this.vector.set(x, y, z).project(camera);
    return [((v.x + 1) / 2) * this.width, ((1 - v.y) / 2) * this.height];
  }

  // A measurement: a dashed line through its points (a fastener's number, or [x, y, z]), a cross on each.
  drawMeasure(camera, p) {
    const c = this.context;
    const points = this.measure.map((i) => (Array.isArray(i) ? this.project(...i, camera) : this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera)));
    if (!points.length) return;
    for (const [width, colour] of [
      [4, "#fff"],
      [2, "#1040c0"],
    ]) {
      c.lineWidth = width;
      c.strokeStyle = colour;
      c.setLineDash(width === 2 ? [6, 4] : []);
      c.beginPath();
      points.forEach(([x, y], k) => (k ? c.lineTo(x, y) : c.moveTo(x, y)));
      c.stroke();
      c.setLineDash([]);
      c.beginPath();
      for (const [x, y] of points) {
        c.moveTo(x - 6, y - 6);
        c.lineTo(x + 6, y + 6);
        c.moveTo(x - 6, y + 6);
        c.lineTo(x + 6, y - 6);
      }
      c.stroke();
    }
  }

  // Draws the selection as `camera` sees it; `tips` holds each fastener's axis end.
  draw(camera, fasteners, tips) {
    const c = this.context;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (!fasteners || (!this.ids.length && !this.measure.length)) return;
    c.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    const p = fasteners.position;
    this.drawMeasure(camera, p);
    for (const i of this.ids) {
      const [x, y] = this.project(p[i * 3], p[i * 3 + 1], p[i * 3 + 2], camera);
      const [tx, ty] = this.project(tips[i * 3], tips[i * 3 + 1], tips[i * 3 + 2], camera);
      const length = Math.hypot(tx - x, ty - y);
      // The axis: at least 16 pixels long on screen, so that its direction shows.
      const scale = length > 0 ? Math.max(1, 16 / length) : 0;
      const ex = x + (tx - x) * scale;
      const ey = y + (ty - y) * scale;
      c.lineCap = "round";
      if (scale > 0) {
        c.strokeStyle = "#222";
        c.lineWidth = 6;
        c.beginPath();
        c.moveTo(x, y);
        c.lineTo(ex, ey);
        c.stroke();
        c.strokeStyle = TINT;
        c.lineWidth = 3.5;
        c.stroke();
        const ux = (ex - x) / Math.hypot(ex - x, ey - y);
        const uy = (ey - y) / Math.hypot(ex - x, ey - y);
        c.fillStyle = TINT;
        c.strokeStyle = "#222";
        c.lineWidth = 1.2;
        c.beginPath();
        c.moveTo(ex + ux * 7, ey + uy * 7);
        c.lineTo(ex - uy * 5, ey + ux * 5);
        c.lineTo(ex + uy * 5, ey - ux * 5);
        c.closePath();
        c.fill();
        c.stroke();
      }
      c.lineWidth = 2;
      c.strokeStyle = "#222";
      c.beginPath();
      c.arc(x, y, 11, 0, Math.PI * 2);
      c.stroke();
      c.lineWidth = 3.5;
      c.strokeStyle = TINT;
      c.beginPath();
      c.arc(x, y, 9, 0, Math.PI * 2);
      c.stroke();
    }
  }
}
