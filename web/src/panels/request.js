// The request the host puts at hand, as windows over the 3D view: the styler dialogs,
// a message dialog, a selection, a menu, or the run's end; over them the notice of a
// message box and, under them, the host's refusal of an answer. The request is drawn
// again only when the host's answer changed it, so that nothing a person is typing is
// lost to a state that moved elsewhere (a status line).
import { element, windowOf, buttonRow, button } from "../pages/page-parts.js";
import { dialogWindows } from "./dialog.js";
import { selectionWindow } from "./selection-window.js";

function messageWindow(store, request) {
  const w = windowOf(request.title, "message");
  w.appendChild(element("div", "serve-lines", request.lines.join("\n").replace(/^\n+/, "")));
  w.appendChild(buttonRow(request.buttons.map((b) => [b.label, () => store.send("answer", { action: "press", response: b.response })])));
  return w;
}

function menuWindow(store, request) {
  const w = windowOf(request.title, "menu");
  const options = element("div", "serve-options");
  request.options.forEach((o, k) => options.appendChild(button(`${k + 1}. ${o}`, "", () => store.send("answer", { action: "option", number: k + 1 }))));
  w.appendChild(options);
  const answer = (action) => () => store.send("answer", { action });
  w.appendChild(buttonRow([["Back", answer("back")], ["Cancel", answer("cancel")]]));
  return w;
}

function endedWindow(host) {
  const w = windowOf("The run has ended", "ended");
  w.appendChild(element("div", "serve-lines", `zema-host has finished with exit status ${host.exit_status}. The files are closed; this page no longer answers.`));
  return w;
}

// options: { notice (the message box's element), words, scene (the view's box) }
export function requestPanel(store, box, options) {
  box.classList.add("zema-request-layer");
  const refusal = element("div", "serve-refusal");
  refusal.hidden = true;
  store.watch("refusal", (text) => {
    refusal.textContent = text ?? "";
    refusal.hidden = !text;
  });
  store.watch("busy", (busy) => box.classList.toggle("serve-busy", !!busy));
  let drawn = "";
  store.watch("host", (host) => {
    const request = host.request;
    const key = JSON.stringify([request, host.ended]);
    if (key === drawn) return;
    drawn = key;
    box.replaceChildren(options.notice);
    if (request) {
      if (request.kind === "dialog") box.append(...dialogWindows(store, request));
      else if (request.kind === "message_dialog") box.appendChild(messageWindow(store, request));
      else if (request.kind === "selection") box.appendChild(selectionWindow(store, request, options));
      else if (request.kind === "menu") box.appendChild(menuWindow(store, request));
      if (request.error) store.set({ refusal: request.error });
    } else if (host.ended) box.appendChild(endedWindow(host));
    box.appendChild(refusal);
  });
}
