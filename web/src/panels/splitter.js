// The splitter between the 3D view and the side column: dragged (or moved by the arrow
// keys) it sets the side's width, which the page remembers for the next time it opens
// (in the browser's local storage, under `name`).
import { element } from "../pages/page-parts.js";

const MIN_SIDE = 260;
const MIN_SCENE = 240;

export function splitterPanel(main, side, name) {
  const handle = element("div", "zema-splitter");
  handle.setAttribute("role", "separator");
  handle.setAttribute("aria-orientation", "vertical");
  handle.setAttribute("aria-label", "Width of the table");
  handle.tabIndex = 0;
  main.insertBefore(handle, side);
  const key = `zema-side-width:${name}`;
  const set = (pixels, keep = true) => {
    const width = Math.round(Math.max(MIN_SIDE, Math.min(pixels, main.clientWidth - MIN_SCENE)));
    main.style.setProperty("--side-width", `${width}px`);
    handle.setAttribute("aria-valuenow", String(width));
    if (keep) {
      try {
        localStorage.setItem(key, String(width));
      } catch {
        // A page the browser keeps no storage for forgets the width, nothing more.
      }
    }
  };
  let kept = null;
  try {
    kept = Number(localStorage.getItem(key));
  } catch {
    kept = null;
  }
  if (kept > 0) set(kept, false);
  handle.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    handle.setPointerCapture(e.pointerId);
    // Where on the handle it was taken stays under the pointer.
    const offset = side.getBoundingClientRect().width - (main.getBoundingClientRect().right - e.clientX);
    const move = (m) => set(main.getBoundingClientRect().right - m.clientX + offset);
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
  });
  handle.addEventListener("keydown", (e) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    set(side.getBoundingClientRect().width + (e.key === "ArrowLeft" ? 40 : -40));
  });
  return { set };
}
