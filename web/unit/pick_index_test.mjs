// The picking tree against the plain search over every fastener, in node (no browser):
// built at once and built in short steps, it finds for each ray a fastener as near the ray
// as the plain search's, hidden ones skipped, over fasteners scattered, in a crowd at one spot, in
// rows in order with each spot twice, and none at all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PickIndex } from "../src/viewer/pick-index.js";
import { runInSteps } from "../src/viewer/steps.js";

// A small linear congruential generator: the same fasteners on every run.
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
}

// count fasteners as segments of length 2 along random axes, spread over `spread`.
function fasteners(count, spread, seed) {
  const r = random(seed);
  const starts = new Float32Array(count * 3);
  const ends = new Float32Array(count * 3);
  for (let i = 0; i < count * 3; i += 3) {
    const a = [r() - 0.5, r() - 0.5, r() - 0.5];
    const n = Math.hypot(...a) || 1;
    for (let c = 0; c < 3; c++) {
      starts[i + c] = (r() - 0.5) * spread;
      ends[i + c] = starts[i + c] + (2 * a[c]) / n;
    }
  }
  return { starts, ends };
}

// count fasteners along Z in rows 1 apart over `spread`, in file order (as a recording's
// rows often are: runs already sorted along the tree's axes), each spot twice.
function inRows(count, spread) {
  const side = Math.ceil(Math.sqrt(count / 2));
  const starts = new Float32Array(count * 3);
  for (let k = 0; k < count; k++) {
    const spot = k % (count / 2);
    starts.set([((spot % side) / side) * spread, (Math.floor(spot / side) / side) * spread, 0], k * 3);
  }
  const ends = starts.map((v, k) => (k % 3 === 2 ? v + 2 : v));
  return { starts, ends };
}

const cases = [
  ["scattered", 20000, 1000, fasteners],
  ["a crowd at one spot", 3000, 0.01, fasteners],
  ["in rows in order, each spot twice", 20000, 100, inRows],
  ["a few", 5, 100, fasteners],
  ["none", 0, 1, fasteners],
];

for (const [name, count, spread, make] of cases)
  test(`${name}: the tree, built at once or in steps, picks what the plain search picks`, async () => {
    const { starts, ends } = make(count, spread, count + 7);
    const atOnce = new PickIndex(starts, ends);
    const stepped = new PickIndex(starts, ends, { inSteps: true });
    await runInSteps(stepped.building(), 1);
    const r = random(99);
    const hidden = (i) => i % 5 === 3;
    let found = 0;
    for (let k = 0; k < 300; k++) {
      // Rays from far off towards a fastener (or anywhere when there is none), at random.
      const aim = count ? Math.floor(r() * count) * 3 : 0;
      const to = count ? [starts[aim], starts[aim + 1], starts[aim + 2]] : [0, 0, 0];
      const d = [r() - 0.5, r() - 0.5, r() - 0.5];
      const n = Math.hypot(...d);
      const dir = d.map((v) => v / n);
      const o = to.map((v, c) => v - dir[c] * spread * 3 + (r() - 0.5) * 0.5);
      const tolerance = 0.3 + r();
      const skip = k % 2 ? hidden : undefined;
      const plain = PickIndex.nearestOf(starts, ends, o, dir, tolerance, skip);
      const tree = atOnce.nearest(o, dir, tolerance, skip);
      // Of fasteners about as near the ray (a twentieth of the tolerance of the nearest so
      // far, twice over at most) either may win, by the order they are met in; the tree
      // built in steps is the same tree.
      const off = (i) => (i < 0 ? -1 : atOnce.rayToSegment(i, o, dir, new Float64Array(2)));
      assert.equal(tree < 0, plain < 0, `${name}, ray ${k}`);
      assert.ok(Math.abs(off(tree) - off(plain)) <= tolerance * 0.1 + 1e-6, `${name}, ray ${k}: ${off(tree)} against ${off(plain)}`);
      assert.equal(stepped.nearest(o, dir, tolerance, skip), tree, `${name}, ray ${k}, built in steps`);
      if (plain >= 0) found++;
      if (skip && tree >= 0) assert.ok(!hidden(tree) && !hidden(plain));
    }
    if (count > 0) assert.ok(found > 100, `${found} of 300 rays found a fastener`);
  });
