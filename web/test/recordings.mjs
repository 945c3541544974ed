// Recordings made for the pages' tests and benchmarks, as FPDF text (Windows-1251 is
// ASCII here) with the records they hold, so that a test knows what each filter leaves.
//
// largeRecording(): 50 blocks, 2,913 rivets, in rows 6 units apart at a pitch of 20 over
// a gently curved panel: a laptop's worth of a real assembly, denser across the rows than
// along them; four routes are recorded again in the other order, so that four blocks lie
// on the spots of four others.
const f = (v) => v.toFixed(5).padStart(12);

export function largeRecording() {
  const counts = [];
  for (let k = 0; k < 46; k++) counts.push(37 + ((k * 37) % 41));
  const repeats = [3, 11, 20, 33]; // blocks recorded again, reversed
  let total = counts.reduce((a, b) => a + b, 0) + repeats.reduce((a, k) => a + counts[k], 0);
  counts[45] += 2913 - total; // the figure of the recording this stands for
  total = 2913;
  const blocks = [];
  for (let k = 0; k < 46; k++) {
    const route = k === 7 ? "04KL27B02" : `${k % 2 ? "04" : "03"}KL27${k % 3 ? "M" : "B"}${String(k + 1).padStart(2, "0")}`;
    const code = k % 4 === 0 ? "3004787D50" : k % 4 === 1 ? "3404579D35" : k % 4 === 2 ? "3404579D40" : "163768D40";
    const points = [];
    for (let p = 0; p < counts[k]; p++) {
      const x = 100 + p * 20 + (k % 5) * 3;
      const y = k * 6;
      const z = 40 + 0.0002 * (x - 900) ** 2;
      const slope = 0.0004 * (x - 900);
      const norm = Math.hypot(slope, 1);
      points.push([x, y, z, -slope / norm, 0, 1 / norm]);
    }
    blocks.push({ route, code, process: k % 2 ? "DB" : "SA", points });
    if (repeats.includes(k)) blocks.push({ route, code, process: k % 2 ? "DB" : "SA", points: [...points].reverse(), again: true });
  }
  const lines = ["$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n"];
  const records = [];
  for (const [b, block] of blocks.entries()) {
    lines.push(`$$PATH, ${block.route}, ${String(block.points.length).padStart(2)}\r\n`);
    block.points.forEach((q, k) => {
      const label = `${block.route}_${String(k + 1).padStart(2, "0")}`;
      records.push({ block: b, route: block.route, code: block.code, label, position: q.slice(0, 3) });
      lines.push(`${block.process} ${block.code}, 095, ${label}, 0, ${q.map(f).join(", ")}, 1, 0, 0\r\n`);
    });
  }
  if (records.length !== total) throw new Error(`the large recording holds ${records.length} records`);
  return { text: lines.join(""), records };
}
