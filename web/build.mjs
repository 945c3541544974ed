// Bundles a page of the project into one script for inlining:
//   node build.mjs ENTRY OUTFILE [NODE_MODULES]
// ENTRY is a page's module (src/pages/view.js); NODE_MODULES is the folder `npm ci`
// filled (default: node_modules beside this file; the CMake build keeps its own in the
// build folder). The script is an immediately run function, minified, its CSS taken in
// as text; it must not hold "</script" or "<!--" so that it can stand inside a script
// element of a page.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [entry, outfile, modulesArg] = process.argv.slice(2);
if (!entry || !outfile) {
  console.error("usage: node build.mjs ENTRY OUTFILE [NODE_MODULES]");
  process.exit(2);
}
const modules = resolve(modulesArg ?? join(here, "node_modules"));
const { build } = await import(pathToFileURL(join(modules, "esbuild", "lib", "main.js")).href);
await build({
  entryPoints: [resolve(here, entry)],
  outfile,
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2020",
  loader: { ".css": "text" },
  nodePaths: [modules],
  legalComments: "none",
  logLevel: "warning",
});
const text = readFileSync(outfile, "utf8");
if (/<\/script/i.test(text) || /<!--/.test(text)) {
  console.error(`${outfile}: the bundle holds "</script" or "<!--" and can't be inlined`);
  process.exit(1);
}
