// Writes a page's bundled script into a C++ source, so that zema-fpdf carries it and
// works from any folder:  node embed_bundle.mjs BUNDLE.js OUT.cpp
// The source defines zema_fpdf::VIEW_SCRIPT (the script's text, NUL-ended),
// VIEW_SCRIPT_SIZE, and VIEW_SCRIPT_HASH, the script's SHA-256 as the page's content
// security policy names it ("sha256-…"), so that the page runs that one script only.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";

const [input, output] = process.argv.slice(2);
const bytes = readFileSync(input);
const text = bytes.toString("latin1");
if (/<\/script/i.test(text) || /<!--/.test(text)) {
  console.error(`${input}: holds "</script" or "<!--"; it can't stand inside a script element`);
  process.exit(1);
}
const hash = createHash("sha256").update(bytes).digest("base64");
const lines = [];
const CHUNK = 4000;
for (let at = 0; at < bytes.length; at += CHUNK) {
  let literal = "";
  for (const b of bytes.subarray(at, at + CHUNK)) {
    if (b === 0x22) literal += '\\"';
    else if (b === 0x5c) literal += "\\\\";
    else if (b >= 0x20 && b < 0x7f && b !== 0x3f) literal += String.fromCharCode(b);
    else literal += "\\" + b.toString(8).padStart(3, "0");
  }
  lines.push(`    "${literal}"`);
}
writeFileSync(
  output,
  `// Made by tools/zema-fpdf/embed_bundle.mjs from ${input.split("/").pop()}; not to be edited.
#include <cstddef>
namespace zema_fpdf {
extern const char VIEW_SCRIPT[] =
${lines.join("\n") || '    ""'};
extern const std::size_t VIEW_SCRIPT_SIZE = ${bytes.length};
extern const char VIEW_SCRIPT_HASH[] = "sha256-${hash}";
}  // namespace zema_fpdf
`,
);
