// Where the fasteners stand among each other, found through a grid of cells about the
// fasteners' spacing: each one's gap (the distance to its nearest neighbour at another
// spot; a glyph is never drawn longer than it) and the fasteners at one spot (a route
// recorded again), linked in a ring, so that clicks at that spot go through them in turn.
//
// The fasteners are sorted by cell (Z, then Y, then X index: a radix sort), so that the
// cells of one row of X lie side by side; a cell's 27 neighbours are the three cells
// around its X in nine rows, each found by a cursor that only moves forward as the cells
// are walked in order. No hashing and no object a fastener: a million fasteners take a
// fraction of a second, reading memory mostly in order.
import { drain, STEP } from "./steps.js";

const SAME_SPOT = 1e-4; // of a cell: closer than this is one spot
const WORK_A_STEP = 8 * STEP; // pairs of fasteners looked at

// The permutation that sorts `keys` (one to three Int32Arrays, the most significant
// last), stable: a counting sort by 16-bit digits, least significant first.
function* sortedBy(keys, count) {
  let order = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    order[i] = i;
    if ((i & (STEP - 1)) === STEP - 1) yield;
  }
  let next = new Int32Array(count);
  const counts = new Int32Array(65537);
  for (const key of keys)
    for (const shift of [0, 16]) {
      counts.fill(0);
      // The sign bit flipped, so that negative indices come first.
      const digit = (i) => ((key[i] ^ 0x80000000) >>> shift) & 0xffff;
      for (let k = 0; k < count; k++) {
        counts[digit(order[k]) + 1]++;
        if ((k & (STEP - 1)) === STEP - 1) yield;
      }
      for (let d = 0; d < 65536; d++) counts[d + 1] += counts[d];
      for (let k = 0; k < count; k++) {
        next[counts[digit(order[k])]++] = order[k];
        if ((k & (STEP - 1)) === STEP - 1) yield;
      }
      [order, next] = [next, order];
    }
  return order;
}

export function spotsOf(position, count, cell) {
  return drain(spotsSteps(position, count, cell));
}

// spotsOf's work, yielding every few thousand fasteners (steps.js).
export function* spotsSteps(position, count, cell) {
  const size = cell > 0 && Number.isFinite(cell) ? cell : 1;
  const gap = new Float32Array(count);
  const nextHere = new Int32Array(count);
  const cx = new Int32Array(count);
  const cy = new Int32Array(count);
  const cz = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    cx[i] = Math.floor(position[i * 3] / size);
    cy[i] = Math.floor(position[i * 3 + 1] / size);
    cz[i] = Math.floor(position[i * 3 + 2] / size);
    if ((i & (STEP - 1)) === STEP - 1) yield;
  }
  const members = yield* sortedBy([cx, cy, cz], count);
  // The cells: runs of `members` of one cell, in order.
  const start = new Int32Array(count + 1);
  let cells = 0;
  for (let k = 0; k < count; k++) {
    const i = members[k];
    const j = k > 0 ? members[k - 1] : -1;
    if (j < 0 || cx[i] !== cx[j] || cy[i] !== cy[j] || cz[i] !== cz[j]) start[cells++] = k;
    if ((k & (STEP - 1)) === STEP - 1) yield;
  }
  start[cells] = count;
  // Whether cell c comes before the cell (x, y, z).
  const before = (c, x, y, z) => {
    const i = members[start[c]];
    return cz[i] < z || (cz[i] === z && (cy[i] < y || (cy[i] === y && cx[i] < x)));
  };
  const within = (c, x, y, z) => {
    const i = members[start[c]];
    return cz[i] === z && cy[i] === y && cx[i] <= x;
  };

  // For each fastener, the first earlier one at its spot, or -1: the rings are linked
  // from it afterwards, in file order.
  const earlier = new Int32Array(count).fill(-1);
  const near2 = (size * SAME_SPOT) ** 2;
  const far2 = (size * 2) ** 2; // none within a cell: at least that far
  const cursor = new Int32Array(9);
  const around = new Int32Array(27);
  // Cell c's fasteners measured against those of the cells around; returns the work
  // done (the pairs looked at and the cells the cursors passed). A function of its own
  // and not the generator's loop, so that the engine compiles it for speed: a step of a
  // generator's loop ran some ten times slower.
  const measureCell = (c) => {
    const first = members[start[c]];
    const x = cx[first];
    const y = cy[first];
    const z = cz[first];
    let n = 0;
    let work = 0;
    for (let row = 0; row < 9; row++) {
      const ry = y + (row % 3) - 1;
      const rz = z + Math.floor(row / 3) - 1;
      let at = cursor[row];
      while (at < cells && before(at, x - 1, ry, rz)) at++;
      work += at - cursor[row];
      cursor[row] = at;
      for (; at < cells && within(at, x + 1, ry, rz); at++) around[n++] = at;
    }
    for (let m = start[c]; m < start[c + 1]; m++) {
      const i = members[m];
      const px = position[i * 3];
      const py = position[i * 3 + 1];
      const pz = position[i * 3 + 2];
      let best = far2;
      let same = -1;
      for (let a = 0; a < n; a++) {
        const o = around[a];
        work += start[o + 1] - start[o];
        for (let q = start[o]; q < start[o + 1]; q++) {
          const j = members[q];
          if (j === i) continue;
          const ex = position[j * 3] - px;
          const ey = position[j * 3 + 1] - py;
          const ez = position[j * 3 + 2] - pz;
          const d2 = ex * ex + ey * ey + ez * ez;
          if (d2 <= near2) {
            if (j < i && (same < 0 || j < same)) same = j;
          } else if (d2 < best) best = d2;
        }
      }
      gap[i] = Math.sqrt(best);
      earlier[i] = same;
    }
    return work;
  };
  // A step ends after so much work, not so many cells: a cell holds dozens of fasteners
  // where the spacing is much larger than the rows' pitch.
  for (let c = 0, work = 0; c < cells; c++) {
    work += measureCell(c);
    if (work >= WORK_A_STEP) {
      work = 0;
      yield;
    }
  }
  // One spot: the ring of the first fastener there takes each later one in, right after it.
  for (let i = 0; i < count; i++) {
    if ((i & (STEP - 1)) === STEP - 1) yield;
    const j = earlier[i];
    nextHere[i] = i;
    if (j >= 0) {
      nextHere[i] = nextHere[j];
      nextHere[j] = i;
    }
  }
  return { gap, nextHere };
}
