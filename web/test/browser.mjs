// Chromium for the project's browser tests and benchmarks: Debian's /usr/bin/chromium
// (or ZEMA_CHROMIUM) driven by playwright-core from the front-end package's modules
// (ZEMA_WEB_MODULES, the folder `npm ci` filled). No browser is downloaded. Chromium
// refuses to start as root with its sandbox on, so only then is it turned off.
import { createRequire } from "node:module";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export function chromiumPath() {
  return process.env.ZEMA_CHROMIUM || "/usr/bin/chromium";
}

// extraArgs: more of Chromium's switches (--disable-3d-apis: a browser with no WebGL).
export async function launch(extraArgs = []) {
  const modules = process.env.ZEMA_WEB_MODULES;
  if (!modules || !existsSync(join(modules, "playwright-core")))
    throw new Error("ZEMA_WEB_MODULES must name the node_modules folder that holds playwright-core");
  const require = createRequire(join(resolve(modules), "package.json"));
  const { chromium } = require("playwright-core");
  const root = process.getuid?.() === 0;
  return chromium.launch({
    executablePath: chromiumPath(),
    chromiumSandbox: !root,
    args: [
      ...(root ? ["--no-sandbox"] : []),
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
      ...extraArgs,
    ],
  });
}

export function scratchDir(name) {
  return mkdtempSync(join(tmpdir(), `zema-${name}-`));
}
