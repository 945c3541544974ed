// The fasteners' gaps and their rings at one spot against the plain search over every
// pair, in node: scattered, in rows far denser than the cells (each cell holding dozens),
// and a route recorded again (each spot twice), found at once and in short steps alike.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spotsOf, spotsSteps } from "../src/viewer/spots.js";
import { runInSteps } from "../src/viewer/steps.js";

function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

const scattered = (count) => {
  const r = random(count);
  return Float32Array.from({ length: count * 3 }, () => (r() - 0.5) * 400);
};
// Rows `pitch` apart on a curved panel, in file order.
const rows = (count, pitch) => {
  const side = Math.ceil(Math.sqrt(count));
  const p = new Float32Array(count * 3);
  for (let k = 0; k < count; k++) p.set([(k % side) * pitch, Math.floor(k / side) * pitch, 0.01 * ((k % side) - side / 2) ** 2], k * 3);
  return p;
};
// Every place twice: the second half the first again, in the other order.
const twice = (p) => {
  const n = p.length / 3;
  const out = new Float32Array(p.length * 2);
  out.set(p);
  for (let k = 0; k < n; k++) out.set(p.subarray((n - 1 - k) * 3, (n - k) * 3), (n + k) * 3);
  return out;
};

const cases = [
  ["scattered", scattered(1500), 20],
  ["in rows, dozens to a cell", rows(2500, 1), 6],
  ["each spot twice", twice(rows(900, 2)), 2],
  ["one", scattered(1), 5],
];

for (const [name, position, cell] of cases)
  test(`${name}: each gap and each ring as the plain search finds them, at once and in steps`, async () => {
    const count = position.length / 3;
    const p = position;
    const distance = (i, j) => Math.sqrt((p[i * 3] - p[j * 3]) ** 2 + (p[i * 3 + 1] - p[j * 3 + 1]) ** 2 + (p[i * 3 + 2] - p[j * 3 + 2]) ** 2);
    const found = spotsOf(position, count, cell);
    const stepped = await runInSteps(spotsSteps(position, count, cell), 1);
    assert.deepEqual(stepped, found);
    for (let i = 0; i < count; i++) {
      let nearest = Infinity;
      const here = [];
      for (let j = 0; j < count; j++) {
        const d = distance(i, j);
        if (d === 0) here.push(j);
        else if (d < nearest) nearest = d;
      }
      // A neighbour within a cell is always found; a gap is never more than two cells
      // (none looked for further) nor less than the nearest neighbour's distance.
      const gap = found.gap[i];
      const within = nearest <= cell ? Math.abs(gap - nearest) < 1e-4 * cell : gap >= Math.min(nearest, 2 * cell) * (1 - 1e-6) && gap <= 2 * cell * (1 + 1e-6);
      assert.ok(within, `${name}: gap of ${i} is ${gap}, the nearest ${nearest}, cells of ${cell}`);
      // The ring of one spot in file order: each to the next, the last to the first.
      const k = here.indexOf(i);
      assert.equal(found.nextHere[i], here[(k + 1) % here.length], `${name}: ring at ${i}`);
    }
  });
