// The bundled example's part and its recordings as the tests of view --part and of
// export take them, and zema-fpdf run for them. Environment: ZEMA_SOURCE_DIR (the source
// tree), ZEMA_FPDF (the program).
import { execFileSync } from "node:child_process";
import { join } from "node:path";

export const source = process.env.ZEMA_SOURCE_DIR;
export const parts = join(source, "examples", "parts");
export const session = join(source, "examples", "example-session.json");
export const rules = join(parts, "rules.json");
// The options that check a recording against the example's part.
export const ON_PART = ["--session", session, "--rules", rules];
// The example's recording as zema-host writes it, which fits the part.
export const EXAMPLE = join(source, "tests", "golden", "example", "expected", "zema.fpdf");
// The example with six faults planted against the part (examples/parts/README.md).
export const PLANTED = join(parts, "planted.fpdf");

// The planted faults: label → rule.
export const PLANTED_FAULTS = {
  "03KL27M01_03": "on-surface",
  "03KL27M01_05": "normal",
  "04KL27B03_01": "edge-distance",
  "03KL27M04_02": "pitch",
  "03KL27M05_01": "duplicate",
  "03KL27M06_01": "grip",
};

// Runs zema-fpdf with `args`, its standard output and input unused; returns its exit
// status, 0 or 1 (findings: the output is still written). Any other status throws.
export function zemaFpdf(args) {
  try {
    execFileSync(process.env.ZEMA_FPDF, args, { stdio: ["ignore", "ignore", "pipe"] });
    return 0;
  } catch (e) {
    if (e.status !== 1) throw e;
    return 1;
  }
}
