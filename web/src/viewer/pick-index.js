// A bounding-volume tree over the fasteners, each a short segment from its position along
// its axis: a click becomes a ray, and only the boxes the ray passes near are opened, so
// a pick among 100,000 fasteners looks at a few dozen. The same tree answers "which
// fasteners lie inside the view" for the labels and the near bodies.
//
// Built by splitting the widest side of each box at its median (quickselect), so the
// build is O(n log n) and needs no sort; nodes live in typed arrays.

import { drain, STEP } from "./steps.js";

const LEAF_SIZE = 8;

export class PickIndex {
  // starts, ends: Float32Array of 3 × count (segment ends in world coordinates). Built at
  // once, unless `inSteps`: then building() is the work, to be run (runInSteps) before the
  // tree answers anything.
  constructor(starts, ends, { inSteps = false } = {}) {
    const count = starts.length / 3;
    this.starts = starts;
    this.ends = ends;
    this.count = count;
    this.order = new Uint32Array(count);
    this.centre = new Float32Array(count * 3);
    const maxNodes = Math.max(1, 2 * Math.ceil(count / LEAF_SIZE) * 2);
    this.boxes = new Float32Array(maxNodes * 6); // min xyz, max xyz
    this.left = new Int32Array(maxNodes); // child index, -1 for a leaf
    this.first = new Uint32Array(maxNodes); // for a leaf: its range in `order`
    this.size = new Uint32Array(maxNodes);
    this.nodes = 0;
    // Depth is at most 61 (see building), and each level leaves one node waiting.
    this.stack = new Int32Array(256);
    this.scratch = new Float64Array(2);
    if (!inSteps) drain(this.building());
  }

  // The tree's build, yielding every few thousand items. Nodes are numbered in the order
  // a depth-first walk meets them, the left child right after its parent: each node's
  // range of `order` is split at its median along the box's widest side, its right half
  // waiting on a stack while the left is built.
  *building() {
    const { starts, ends, count, centre, order } = this;
    for (let i = 0; i < count; i++) {
      order[i] = i;
      for (let c = 0; c < 3; c++) centre[i * 3 + c] = (starts[i * 3 + c] + ends[i * 3 + c]) / 2;
      if ((i & (STEP - 1)) === 0) yield;
    }
    if (count === 0) return this;
    const waiting = [[0, count, 0, -1]]; // begin, end, depth, the parent of a right child
    while (waiting.length) {
      const [begin, end, depth, parent] = waiting.pop();
      const node = this.nodes++;
      if (parent >= 0) this.first[parent] = node; // a right child
      const b = this.boxes;
      const o = node * 6;
      b[o] = b[o + 1] = b[o + 2] = Infinity;
      b[o + 3] = b[o + 4] = b[o + 5] = -Infinity;
      for (let k = begin; k < end; k++) {
        const i = order[k] * 3;
        for (let c = 0; c < 3; c++) {
          const lo = Math.min(starts[i + c], ends[i + c]);
          const hi = Math.max(starts[i + c], ends[i + c]);
          if (lo < b[o + c]) b[o + c] = lo;
          if (hi > b[o + 3 + c]) b[o + 3 + c] = hi;
        }
        if (((k - begin) & (STEP - 1)) === STEP - 1) yield;
      }
      if (end - begin <= LEAF_SIZE || depth > 60) {
        this.left[node] = -1;
        this.first[node] = begin;
        this.size[node] = end - begin;
        continue;
      }
      let axis = 0;
      for (let c = 1; c < 3; c++) if (b[o + 3 + c] - b[o + c] > b[o + 3 + axis] - b[o + axis]) axis = c;
      const mid = (begin + end) >> 1;
      yield* this.selecting(begin, end - 1, mid, axis);
      this.left[node] = this.nodes; // the next node made is its left child
      waiting.push([mid, end, depth + 1, node], [begin, mid, depth + 1, -1]);
    }
    return this;
  }

  // Puts the k-th smallest centre along `axis` at k, smaller ones before it (Hoare's
  // select), yielding every few thousand items looked at. Each turn of the partition's
  // loop looks at one item or swaps two, so that a run already in order (a recording's
  // rows often are) is passed over in steps too, not in one scan.
  *selecting(lo, hi, k, axis) {
    const order = this.order;
    const centre = this.centre;
    let work = 0;
    while (hi > lo) {
      const pivot = centre[order[(lo + hi) >> 1] * 3 + axis];
      let i = lo;
      let j = hi;
      while (i <= j) {
        if (centre[order[i] * 3 + axis] < pivot) i++;
        else if (centre[order[j] * 3 + axis] > pivot) j--;
        else {
          const t = order[i];
          order[i] = order[j];
          order[j] = t;
          i++;
          j--;
        }
        if (++work === STEP) {
          work = 0;
          yield;
        }
      }
      if (k <= j) hi = j;
      else if (k >= i) lo = i;
      else return;
    }
  }

  // The fastener whose segment passes nearest the ray (origin o, unit direction d) within
  // `tolerance` (world units), skipping those `skip(i)` refuses; -1 if none. Nearer the
  // ray wins; of two about as near, the one nearer the eye.
  nearest(o, d, tolerance, skip) {
    const best = new Nearest(tolerance);
    this.walk(
      (node) => this.rayMeetsBox(node, o, d, best.distance),
      (i) => {
        if (!(skip && skip(i))) best.offer(i, this.rayToSegment(i, o, d, this.scratch), this.scratch[1]);
      },
    );
    return best.id;
  }

  // The same answer as nearest's, from every segment of `starts` and `ends` in turn: for
  // the clicks that come before a tree is built.
  static nearestOf(starts, ends, o, d, tolerance, skip) {
    const best = new Nearest(tolerance);
    const scratch = new Float64Array(2);
    const segments = { starts, ends };
    const count = starts.length / 3;
    for (let i = 0; i < count; i++) {
      // Far from the ray whatever its segment's length (at most `reach` from its start):
      // no need of the whole measure. The square of the start's distance from the ray:
      const j = i * 3;
      const wx = starts[j] - o[0];
      const wy = starts[j + 1] - o[1];
      const wz = starts[j + 2] - o[2];
      const t = wx * d[0] + wy * d[1] + wz * d[2];
      const off2 = wx * wx + wy * wy + wz * wz - t * t;
      const ux = ends[j] - starts[j];
      const uy = ends[j + 1] - starts[j + 1];
      const uz = ends[j + 2] - starts[j + 2];
      const reach = best.distance + Math.sqrt(ux * ux + uy * uy + uz * uz);
      if (off2 > reach * reach || (skip && skip(i))) continue;
      best.offer(i, PickIndex.prototype.rayToSegment.call(segments, i, o, d, scratch), scratch[1]);
    }
    return best.id;
  }

  // Slab test of the ray against the node's box grown by `grow` on every side.
  rayMeetsBox(node, o, d, grow) {
    const b = this.boxes;
    const i = node * 6;
    let near = -Infinity;
    let far = Infinity;
    for (let c = 0; c < 3; c++) {
      const lo = b[i + c] - grow;
      const hi = b[i + 3 + c] + grow;
      if (Math.abs(d[c]) < 1e-12) {
        if (o[c] < lo || o[c] > hi) return false;
        continue;
      }
      let t0 = (lo - o[c]) / d[c];
      let t1 = (hi - o[c]) / d[c];
      if (t0 > t1) [t0, t1] = [t1, t0];
      if (t0 > near) near = t0;
      if (t1 < far) far = t1;
      if (near > far) return false;
    }
    return true;
  }

  // Distance between the ray and fastener i's segment; `out` gets it and the depth along
  // the ray of the segment's nearest point.
  rayToSegment(i, o, d, out) {
    const s = this.starts;
    const e = this.ends;
    const j = i * 3;
    const ux = e[j] - s[j];
    const uy = e[j + 1] - s[j + 1];
    const uz = e[j + 2] - s[j + 2];
    const wx = s[j] - o[0];
    const wy = s[j + 1] - o[1];
    const wz = s[j + 2] - o[2];
    const a = ux * ux + uy * uy + uz * uz;
    const bb = ux * d[0] + uy * d[1] + uz * d[2];
    const dw = d[0] * wx + d[1] * wy + d[2] * wz;
    const uw = ux * wx + uy * wy + uz * wz;
    // The segment's parameter of its point nearest the line: minimise |w + u s - d t|.
    const den = a - bb * bb;
    let sp = den > 1e-12 ? (bb * dw - uw) / den : 0;
    sp = Math.max(0, Math.min(1, sp));
    const px = wx + ux * sp;
    const py = wy + uy * sp;
    const pz = wz + uz * sp;
    const t = px * d[0] + py * d[1] + pz * d[2];
    const qx = px - d[0] * t;
    const qy = py - d[1] * t;
    const qz = pz - d[2] * t;
    out[0] = Math.sqrt(qx * qx + qy * qy + qz * qz);
    out[1] = t;
    return out[0];
  }

  // Calls visit(i) for every fastener whose segment's box meets `frustum` (a THREE.Frustum),
  // until visit returns false.
  inside(frustum, box, visit) {
    const b = this.boxes;
    this.walk((node) => {
      const o = node * 6;
      box.min.set(b[o], b[o + 1], b[o + 2]);
      box.max.set(b[o + 3], b[o + 4], b[o + 5]);
      return frustum.intersectsBox(box);
    }, visit);
  }

  // Walks the tree depth first: opens(node) says whether a node is worth going into, and
  // visit(i) is called for each fastener of an opened leaf; it ends the walk by returning
  // false.
  walk(opens, visit) {
    if (this.count === 0) return;
    const stack = this.stack;
    let top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const node = stack[--top];
      if (!opens(node)) continue;
      if (this.left[node] >= 0) {
        stack[top++] = this.left[node];
        stack[top++] = this.first[node];
        continue;
      }
      const begin = this.first[node];
      const end = begin + this.size[node];
      for (let k = begin; k < end; k++) if (visit(this.order[k]) === false) return;
    }
  }
}

// The best of the segments offered so far: nearer the ray wins; of two about as near (a
// twentieth of the tolerance), the one nearer the eye.
class Nearest {
  constructor(tolerance) {
    this.tolerance = tolerance;
    this.id = -1;
    this.distance = tolerance;
    this.depth = Infinity;
  }

  offer(i, distance, depth) {
    const slack = this.tolerance * 0.05;
    const nearer = distance < this.distance - slack;
    const asNear = Math.abs(distance - this.distance) <= slack;
    if (nearer || (asNear && depth < this.depth) || (this.id < 0 && distance <= this.tolerance)) {
      this.id = i;
      this.distance = Math.min(distance, this.distance);
      this.depth = depth;
    }
  }
}
