// Where the fasteners stand among each other, found through a grid of cells about the
// fasteners' spacing: each one's gap (the distance to its nearest neighbour at another
// spot; a glyph is never drawn longer than it) and the fasteners at one spot (a route
// recorded again), linked in a ring, so that clicks at that spot go through them in turn.
const SAME_SPOT = 1e-4; // of a cell: closer than this is one spot

const keyOf = (cx, cy, cz) => (Math.imul((Math.imul(cx, 0x9e3779b1) ^ cy) | 0, 0x9e3779b1) ^ cz) | 0;

export function spotsOf(position, count, cell) {
  const size = cell > 0 && Number.isFinite(cell) ? cell : 1;
  const gap = new Float32Array(count).fill(size * 2); // none within a cell: at least that far
  const nextHere = new Int32Array(count);
  const cellOf = new Int32Array(count * 3);
  const buckets = new Map();
  for (let i = 0; i < count; i++) {
    nextHere[i] = i;
    for (let c = 0; c < 3; c++) cellOf[i * 3 + c] = Math.floor(position[i * 3 + c] / size);
    const key = keyOf(cellOf[i * 3], cellOf[i * 3 + 1], cellOf[i * 3 + 2]);
    let bucket = buckets.get(key);
    if (!bucket) buckets.set(key, (bucket = []));
    bucket.push(i);
  }
  const near = size * SAME_SPOT;
  for (let i = 0; i < count; i++) {
    const x = position[i * 3];
    const y = position[i * 3 + 1];
    const z = position[i * 3 + 2];
    let best = gap[i];
    let ringed = false;
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++)
        for (let dz = -1; dz <= 1; dz++) {
          const cx = cellOf[i * 3] + dx;
          const cy = cellOf[i * 3 + 1] + dy;
          const cz = cellOf[i * 3 + 2] + dz;
          const bucket = buckets.get(keyOf(cx, cy, cz));
          if (!bucket) continue;
          for (const j of bucket) {
            if (j === i || cellOf[j * 3] !== cx || cellOf[j * 3 + 1] !== cy || cellOf[j * 3 + 2] !== cz) continue;
            const d = Math.hypot(position[j * 3] - x, position[j * 3 + 1] - y, position[j * 3 + 2] - z);
            if (d <= near) {
              // One spot: an earlier fastener's ring takes this one in.
              if (j < i && !ringed) {
                nextHere[i] = nextHere[j];
                nextHere[j] = i;
                ringed = true;
              }
            } else if (d < best) best = d;
          }
        }
    gap[i] = best;
  }
  return { gap, nextHere };
}
