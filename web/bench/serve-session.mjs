// A session of COUNT components for zema-host serve at scale: fasteners of three parts
// in rows 25 mm apart over a panel curved gently about Y, each along the panel's normal, in a
// work coordinate system moved and turned as the bundled example's is. The work part is
// the example's (its number gives the route prefix KL27); no dialog or geometry is
// mapped, so the bundled dialogs serve and every component is drawn along its axis.
//
//   node web/bench/serve-session.mjs COUNT SESSION.json
//
// Component k is named `F` and its number from 1, six digits (F000001); its place
// follows from k alone, so that the same COUNT always gives the same file.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const PARTS = ["D:\\fasteners\\3404579D35.prt", "D:\\fasteners\\3004787D50.prt", "D:\\fasteners\\3404579D40.prt"];

export const instanceOf = (k) => `F${String(k + 1).padStart(6, "0")}`;

export function serveSession(count) {
  const side = Math.ceil(Math.sqrt(count));
  const round = (v) => Math.round(v * 1e4) / 1e4;
  // The panel rises by a twentieth of its width from its middle to its edges.
  const middle = ((side - 1) * 25) / 2;
  const bend = 0.2 / Math.max(side * 25, 1);
  const components = [];
  for (let k = 0; k < count; k++) {
    const u = k % side;
    const v = Math.floor(k / side);
    const x = u * 25;
    const y = v * 25;
    const z = bend * (x - middle) ** 2;
    const slope = 2 * bend * (x - middle);
    const norm = Math.hypot(slope, 1);
    components.push({
      instance: instanceOf(k),
      part: PARTS[Math.floor(v / 7) % PARTS.length],
      refset: "MODEL",
      origin: [round(x), round(y), round(z)],
      z_axis: [round(-slope / norm), 0, round(1 / norm)],
    });
  }
  return {
    work_part: "D:\\parts\\KL27.010.prt",
    wcs: { origin: [1000.0, -500.0, 300.0], x_axis: [0.866025, 0.5, 0], y_axis: [-0.5, 0.866025, 0] },
    components,
    other_objects: [{ name: "SKIN-1", type: 70 }],
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [count, file] = process.argv.slice(2);
  if (!(Number(count) > 0) || !file) {
    console.error("usage: node serve-session.mjs COUNT SESSION.json");
    process.exit(2);
  }
  writeFileSync(file, JSON.stringify(serveSession(Number(count))));
}
