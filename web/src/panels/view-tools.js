// The view's buttons in the toolbar: the four views along the work axes, the fits and
// the picture.
// They send commands; the scene panel carries them out.
import { element, button } from "../pages/page-parts.js";

const VIEW_BUTTONS = [
  ["top", "Top", "Look down the Z axis (X right, Y up)"],
  ["front", "Front", "Look along +Y (X right, Z up)"],
  ["side", "Side", "Look along −X (Y right, Z up)"],
  ["iso", "Iso", "Isometric view"],
];

// fits: [[text, title, command]]; name: the picture's file name, without ".png".
export function viewToolsPanel(store, toolbar, fits, name) {
  const views = element("div", "zema-group");
  for (const [name, text, tip] of VIEW_BUTTONS) {
    const b = button(text, tip, () => store.send("view", name));
    b.dataset.view = name;
    b.dataset.needs3d = "";
    views.appendChild(b);
  }
  const fitGroup = element("div", "zema-group");
  for (const [text, tip, command] of fits) fitGroup.appendChild(button(text, tip, () => store.send(command)));
  for (const b of fitGroup.children) b.dataset.needs3d = "";
  const png = button("PNG", "Save the view as a picture (PNG)", () => store.send("snapshot", `${name}.png`));
  png.dataset.tool = "png";
  png.dataset.needs3d = "";
  fitGroup.appendChild(png);
  toolbar.append(views, fitGroup);
}

// Without a 3D view, its controls are shown switched off.
export function switchOff3dControls(root) {
  for (const control of root.querySelectorAll("[data-needs3d]")) {
    control.disabled = true;
    control.title = "3D is not available here";
  }
}
