// A section of the host page's side column, with its heading.
import { element } from "../pages/page-parts.js";

export function section(side, title, className = "") {
  const box = element("section", `serve-section${className ? " " + className : ""}`);
  const heading = element("h2", "serve-heading", title);
  box.appendChild(heading);
  side.appendChild(box);
  return { box, heading };
}
