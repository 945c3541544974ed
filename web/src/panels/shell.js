// The frame both pages share: a header, a toolbar, the 3D view beside a side column, and
// (for the host's page) a status line at the foot; the page's style sheet in the head.
import { element } from "../pages/page-parts.js";
import { splitterPanel } from "./splitter.js";

export function pageShell(css, { name, sideClass = "", footer = false } = {}) {
  const style = element("style");
  style.textContent = css;
  document.head.appendChild(style);
  const page = element("div", "zema-page");
  const header = element("header", "zema-header");
  const toolbar = element("div", "zema-toolbar");
  const main = element("div", "zema-main");
  const scene = element("div", "zema-scene");
  const side = element("div", `zema-side${sideClass ? " " + sideClass : ""}`);
  main.append(scene, side);
  page.append(header, toolbar, main);
  const foot = footer ? element("footer", "serve-status") : null;
  if (foot) page.appendChild(foot);
  document.body.appendChild(page);
  splitterPanel(main, side, name);
  return { page, header, toolbar, main, scene, side, foot };
}
