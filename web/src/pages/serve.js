// The page of `zema-host serve`: the host's window in a browser. It shows the session's
// assembly in 3D (in work coordinates, as the FPDF file records them), the request the
// host puts at hand (a styler dialog and those opened over it, a message dialog, a
// selection, a menu), the status line, the message boxes, the FPDF file's records as
// they are written and the log. The page is a store (store.js) and the panels around it.
//
// The page decides nothing: each edit, button and pick goes to the host as an answer,
// and what the page shows is the state the host answers with, so that a reload shows
// the request at hand again with its values. Every text reaches the page through
// textContent only.
import viewCss from "./view.css";
import css from "./serve.css";
import { element, PALETTE } from "./page-parts.js";
import { getJson, hostLink } from "./host-link.js";
import { fpdfRecordsOf, maskWordsOf, sceneOf } from "./serve-data.js";
import { Store } from "../store.js";
import { pageShell } from "../panels/shell.js";
import { headerPanel } from "../panels/header.js";
import { scenePanel, sameIds } from "../panels/scene.js";
import { switchOff3dControls, viewToolsPanel } from "../panels/view-tools.js";
import { requestPanel } from "../panels/request.js";
import { messagesPanel } from "../panels/messages.js";
import { othersPanel } from "../panels/others.js";
import { fpdfPanel, logPanel } from "../panels/run-files.js";
import { section } from "../panels/section.js";
import { legendPanel, statusPanel } from "../panels/status.js";
import { measurePanel } from "../panels/measure.js";
import { keysPanel } from "../panels/keys.js";
import { partPanel, shapesOfSession } from "../panels/part.js";

function runText(host, stopped) {
  if (stopped) return "the host has stopped";
  if (!host) return "—";
  if (host.ended) return `ended, exit status ${host.exit_status}`;
  return `${host.run}${host.interrupted ? " (interrupted at the terminal)" : ""}`;
}

export async function start() {
  document.getElementById("serve-loading")?.remove();
  const session = await getJson("/api/session");
  const store = new Store({ selection: { ids: [], numbered: true }, runText: "—" });
  const shell = pageShell(viewCss + css, { name: "serve", sideClass: "serve-side", footer: true });
  headerPanel(store, shell.header, "zema-host serve", [
    { name: "Work part", value: session.work_part ?? "none open" },
    { name: "Components", value: String(session.components.length) },
    { name: "Run", key: "runText" },
  ]);

  // What the selection at hand does not admit, once its names are fetched.
  const refused = (name) => {
    const request = store.get("host")?.request;
    const admitted = store.get("admitted");
    return request?.kind === "selection" && admitted?.request === request.id && !!admitted.names && !admitted.names.has(name);
  };
  const scene = sceneOf(session, refused);
  const timings = {};
  const viewer = scenePanel(store, shell.scene, timings, { preserveDrawingBuffer: true });
  const requestBox = element("div");
  shell.scene.appendChild(requestBox);
  viewToolsPanel(store, shell.toolbar, [["Fit all", "Show every component", "fit-all"]], "serve");
  measurePanel(store, shell.toolbar, shell.scene);
  keysPanel(store);
  store.on("escape", () => store.set({ measure: [] }));
  legendPanel(
    shell.toolbar,
    scene.parts.map((name, k) => ({ name, color: PALETTE[k % PALETTE.length] })),
  );

  fpdfPanel(store, shell.side, "FPDF file");
  othersPanel(store, shell.side, session.other_objects);
  const messages = element("ol", "serve-messages");
  section(shell.side, "Message boxes").box.appendChild(messages);
  logPanel(store, shell.side);
  statusPanel(store, shell.foot);
  const notice = messagesPanel(store, messages);
  requestPanel(store, requestBox, { notice, words: maskWordsOf(session), scene: shell.scene });

  // The host's state: the picks of a selection are the view's numbered selection; a
  // fastener clicked in the view is a pick while a selection is at hand, and is only
  // looked at otherwise.
  const indexOf = new Map(session.components.map((c, i) => [c.instance, i]));
  store.watch("host", (host) => {
    document.body.dataset.version = String(host.version);
    document.body.dataset.request = host.request ? host.request.kind : host.ended ? "ended" : "none";
    const request = host.request;
    const picks = request?.kind === "selection" ? request.picked.map((n) => indexOf.get(n)).filter((i) => i !== undefined) : [];
    if (!sameIds(picks, store.get("selection").ids)) store.set({ selection: { ids: picks, numbered: true } });
    store.set({ runText: runText(host, false) });
  });
  store.watch("stopped", () => store.set({ runText: runText(store.get("host"), true) }));
  store.on("picked", (i) => {
    if (i >= 0 && store.get("host")?.request?.kind === "selection") store.send("answer", { action: "pick", name: session.components[i].instance });
  });
  store.watch("fpdfRecords", (file) => store.set({ records: fpdfRecordsOf(file) }));

  if (viewer) store.set({ scene });
  if (!viewer) switchOff3dControls(shell.toolbar);
  window.zemaServe = {
    store,
    viewer,
    indexOf,
    timings,
    clientPositionOf: (name) => viewer?.clientPositionOf(indexOf.get(name)),
  };
  hostLink(store).poll();
  // The session's geometry, once: the work part and each component's own shape.
  // A host that can't send it leaves the view as it is: the run goes on all the same.
  const parts = await getJson("/api/parts").catch(() => ({ work_part: null, shapes: [] }));
  const { shapes, shaped, left } = shapesOfSession(parts, scene.fasteners.color);
  if (shapes.length) window.zemaServe.part = partPanel(store, shell.toolbar, viewer, shapes, { name: "serve", shaped, note: left });
}

start();
