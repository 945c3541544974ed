// The page of `zema-host serve`: the host's window in a browser. It shows the session's
// assembly in 3D (in work coordinates, as the FPDF file records it), the request the
// host puts at hand (a styler dialog and those opened over it, a message dialog, a
// selection, a menu), the status line, the message boxes, the FPDF file's records as
// they are written and the log.
//
// The page decides nothing: each edit, button and pick goes to the host as an answer,
// and what the page shows is the state the host answers with, so that a reload shows
// the request at hand again with its values. Every text reaches the page through
// textContent only.
import { Viewer } from "../viewer/viewer.js";
import { RecordTable } from "../table/table.js";
import viewCss from "./view.css";
import css from "./serve.css";
import { PALETTE, rgbOf, element, button } from "./page-parts.js";

async function getJson(path) {
  const response = await fetch(path, { credentials: "same-origin", cache: "no-store" });
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

// ---- The assembly in work coordinates ----------------------------------------------

// p ↦ Rᵀ(p − origin), R's columns the work coordinate system's axes.
function toWork(wcs, p, isPoint) {
  const d = isPoint ? [p[0] - wcs.origin[0], p[1] - wcs.origin[1], p[2] - wcs.origin[2]] : p;
  const dot = (a) => a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
  return [dot(wcs.x), dot(wcs.y), dot(wcs.z)];
}

function sceneOf(session) {
  const components = session.components;
  const count = components.length;
  const position = new Float32Array(count * 3);
  const axis = new Float32Array(count * 3);
  const color = new Uint8Array(count * 3);
  const parts = [...new Set(components.map((c) => c.part))];
  components.forEach((c, i) => {
    const m = c.transform;
    const origin = toWork(session.wcs, [m[0][3], m[1][3], m[2][3]], true);
    const z = toWork(session.wcs, [m[0][2], m[1][2], m[2][2]], false);
    const length = Math.hypot(...z) || 1;
    position.set(origin, i * 3);
    axis.set(z.map((v) => v / length), i * 3);
    color.set(rgbOf(PALETTE[parts.indexOf(c.part) % PALETTE.length]), i * 3);
  });
  return {
    count,
    position,
    axis,
    color,
    parts,
    numberText: (i) => components[i].instance,
    describe: (i) => [components[i].instance, components[i].part, `refset ${components[i].refset}`],
    routeLabels: [],
  };
}

// ---- The FPDF file's records -----------------------------------------------------------

// The records as the table shows them: $$PATH opens a block, each point line is a record.
function recordsOf(text) {
  const records = [];
  let header = null;
  let block = null;
  let blocks = 0;
  for (const line of text.split(/\r?\n/)) {
    if (line.startsWith("$$HEAD")) {
      header = line.slice(7).split(",").map((s) => s.trim());
    } else if (line.startsWith("$$PATH")) {
      const fields = line.slice(7).split(",").map((s) => s.trim());
      block = { number: ++blocks, route: fields[0] ?? "" };
    } else if (line.trim() !== "" && block) {
      const fields = line.split(",").map((s) => s.trim());
      const codes = fields[0] ?? "";
      records.push({
        block: block.number,
        route: block.route,
        label: fields[2] ?? "",
        codes: codes.slice(0, 2),
        fastener: codes.slice(2).trim(),
        grip: fields[1] ?? "",
        xyz: [fields[4], fields[5], fields[6]],
        axis: [fields[7], fields[8], fields[9]],
      });
    }
  }
  return { header, records, blocks };
}

// ---- The page ------------------------------------------------------------------------

export async function start() {
  document.getElementById("serve-loading")?.remove();
  const style = element("style");
  style.textContent = viewCss + css;
  document.head.appendChild(style);

  const session = await getJson("/api/session");
  const page = element("div", "zema-page");
  const header = element("header", "zema-header");
  header.append(element("h1", "zema-title", "zema-host serve"));
  const facts = element("div", "zema-facts");
  const fact = (name, value) => {
    const span = element("span", "zema-fact");
    const v = element("span", "zema-fact-value", value);
    span.append(element("span", "zema-fact-name", name), v);
    facts.appendChild(span);
    return v;
  };
  fact("Work part", session.work_part ?? "none open");
  fact("Components", String(session.components.length));
  const runFact = fact("Run", "—");
  header.appendChild(facts);

  const toolbar = element("div", "zema-toolbar");
  const main = element("div", "zema-main");
  const sceneBox = element("div", "zema-scene");
  const requestBox = element("div", "zema-request-layer");
  sceneBox.appendChild(requestBox);
  const side = element("div", "zema-side serve-side");
  main.append(sceneBox, side);
  const statusLine = element("footer", "serve-status");
  statusLine.setAttribute("aria-label", "status line");
  page.append(header, toolbar, main, statusLine);
  document.body.appendChild(page);

  const viewer = new Viewer(sceneBox, { preserveDrawingBuffer: true });
  const scene = sceneOf(session);
  viewer.setData(scene, []);
  const indexOf = new Map(session.components.map((c, i) => [c.instance, i]));
  window.zemaServe = { viewer, indexOf, clientPositionOf: (name) => viewer.clientPositionOf(indexOf.get(name)) };

  const views = element("div", "zema-group");
  for (const [name, text] of [["top", "Top"], ["front", "Front"], ["side", "Side"], ["iso", "Iso"]]) {
    const b = button(text, `${text} view`, () => viewer.setView(name));
    b.dataset.view = name;
    views.appendChild(b);
  }
  const fits = element("div", "zema-group");
  fits.append(button("Fit all", "Show every component", () => viewer.fitAll()));
  const legend = element("div", "zema-group serve-legend");
  scene.parts.forEach((part, k) => {
    const swatch = element("span", "serve-swatch");
    swatch.style.background = PALETTE[k % PALETTE.length];
    legend.append(swatch, element("span", "serve-part", part));
  });
  toolbar.append(views, fits, legend);

  // Side: the FPDF table, the objects that are not components, the message boxes, the log.
  const section = (title) => {
    const box = element("section", "serve-section");
    box.appendChild(element("h2", "serve-heading", title));
    side.appendChild(box);
    return box;
  };
  const fpdfBox = section("FPDF file D:\\zema.fpdf");
  fpdfBox.classList.add("serve-fpdf");
  const fpdfNote = element("div", "serve-note", "nothing written yet");
  const tableBox = element("div", "zema-table-box");
  fpdfBox.append(fpdfNote, tableBox);
  const othersBox = section("Other objects");
  const othersList = element("ul", "serve-others");
  for (const o of session.other_objects) {
    const li = element("li", "serve-other", `${o.name} (type ${o.type})`);
    li.dataset.name = o.name;
    othersList.appendChild(li);
  }
  if (!session.other_objects.length) othersList.appendChild(element("li", "serve-note", "none"));
  othersBox.appendChild(othersList);
  const messagesBox = section("Message boxes");
  const messagesList = element("ol", "serve-messages");
  messagesBox.appendChild(messagesList);
  const logBox = section("Log");
  logBox.classList.add("serve-log-box");
  const logText = element("pre", "serve-log", "");
  logBox.appendChild(logText);

  let table = null;
  let records = [];
  const fixed = (v) => v ?? "";
  const columns = [
    { key: "block", title: "#", align: "right", width: "2em", text: (i) => String(records[i].block) },
    { key: "label", title: "Label", width: "8.5em", text: (i) => records[i].label },
    { key: "codes", title: "Codes", width: "3.6em", text: (i) => records[i].codes },
    { key: "fastener", title: "Fastener", width: "6.5em", text: (i) => records[i].fastener },
    { key: "grip", title: "Grip", align: "right", width: "2.5em", text: (i) => records[i].grip },
    { key: "x", title: "X", align: "right", width: "5.5em", text: (i) => fixed(records[i].xyz[0]) },
    { key: "y", title: "Y", align: "right", width: "5.5em", text: (i) => fixed(records[i].xyz[1]) },
    { key: "z", title: "Z", align: "right", width: "5.5em", text: (i) => fixed(records[i].xyz[2]) },
  ];
  const showFpdf = (text) => {
    const parsed = recordsOf(text);
    records = parsed.records;
    tableBox.replaceChildren();
    table = new RecordTable(tableBox, {
      columns,
      rowCount: records.length,
      rowClass: (i) => (records[i].block % 2 === 0 ? "odd-block" : ""),
      rowTitle: (i) => `${records[i].route}: ${records[i].label}`,
    });
    table.root.dataset.records = String(records.length);
    fpdfNote.textContent = parsed.header
      ? `${parsed.header[0]}, zone ${parsed.header[1]}: ${parsed.blocks} block(s), ${records.length} record(s)`
      : `${records.length} record(s)`;
  };

  // ---- The state the host answers with ----
  let state = null;
  let marks = { fpdf: undefined, log: undefined };
  let lastDrawn = "";

  // The answers go to the host one at a time, in the order the person made them: a field
  // left by a click on a button or a list sends its change first, then the click. Each is
  // meant for the request it was made at (a dialog keeps its id while it is worked); one
  // whose request has gone by the time its turn comes (the change opened a nested dialog,
  // or ended this one) is not sent.
  let pending = 0;
  let answers = Promise.resolve();
  const send = async (id, body) => {
    if (!state || !state.request || state.request.id !== id) return;
    try {
      const response = await fetch("/api/answer", {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ request: id, ...body }),
      });
      const reply = await response.json().catch(() => ({}));
      if (reply.state) show(reply.state);
      if (!response.ok && reply.error) showRefusal(reply.error);
    } catch (e) {
      showRefusal(`the host does not answer (${e.message})`);
    }
  };
  const answer = (body) => {
    if (!state || !state.request) return;
    const id = state.request.id;
    messagesSeen = latestMessage();
    showNotice();
    pending++;
    requestBox.classList.add("serve-busy");
    answers = answers.then(() => send(id, body)).finally(() => {
      if (--pending === 0) requestBox.classList.remove("serve-busy");
    });
  };

  // A message box the plug-in shows while the person works is put over the request, as
  // a host pops it up, until the person answers or closes it; all of them stay listed at
  // the side. Those shown before the page was opened are listed only.
  let messagesSeen = null; // the number of the last message box the person has seen
  const notice = element("div", "serve-notice");
  notice.setAttribute("role", "alert");
  notice.hidden = true;
  const latestMessage = () => (state && state.messages.length ? state.messages.at(-1).number : 0);
  const showNotice = () => {
    const fresh = state ? state.messages.filter((m) => m.number > messagesSeen) : [];
    notice.replaceChildren();
    notice.hidden = fresh.length === 0;
    if (!fresh.length) return;
    notice.appendChild(element("div", "serve-notice-title", "Message box"));
    for (const m of fresh) notice.appendChild(element("div", "serve-notice-text", m.text));
    const close = button("Close", "Close the message box (it stays listed at the side)", () => {
      messagesSeen = latestMessage();
      showNotice();
    });
    notice.appendChild(close);
  };

  const refusal = element("div", "serve-refusal");
  refusal.hidden = true;
  const showRefusal = (text) => {
    refusal.textContent = text;
    refusal.hidden = !text;
  };

  const windowOf = (title, kind) => {
    const w = element("div", `serve-window serve-${kind}`);
    w.setAttribute("role", "dialog");
    w.appendChild(element("div", "serve-window-title", title));
    return w;
  };

  const itemControl = (item, active) => {
    const row = element("label", `serve-item${item.sensitive ? "" : " serve-off"}`);
    row.dataset.item = item.id;
    const label = element("span", "serve-item-label", item.label ?? item.id);
    label.title = item.id;
    row.appendChild(label);
    let control;
    if (item.kind === "list") {
      // A list as the host shows it: every entry in sight, a click on any entry (the one
      // chosen too) is a pick, and the host runs the item's pick callback.
      control = element("div", "serve-list");
      control.setAttribute("role", "listbox");
      item.entries.forEach((entry, k) => {
        const option = element("div", "serve-option", entry);
        option.setAttribute("role", "option");
        option.setAttribute("aria-selected", String(k === item.value));
        option.dataset.index = String(k);
        if (item.sensitive && active) {
          option.tabIndex = 0;
          option.addEventListener("click", () => answer({ action: "set", item: item.id, value: k }));
          option.addEventListener("keydown", (e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              answer({ action: "set", item: item.id, value: k });
            }
          });
        }
        control.appendChild(option);
      });
      control.setAttribute("aria-disabled", String(!item.sensitive || !active));
      requestAnimationFrame(() => control.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" }));
      row.appendChild(control);
      return row;
    } else {
      control = element("input", "serve-input");
      control.type = item.kind === "text" ? "text" : "number";
      if (item.kind === "integer") control.step = "1";
      if (item.kind === "real") control.step = "any";
      control.value = String(item.value);
      control.addEventListener("change", () => {
        if (item.kind === "text") return answer({ action: "set", item: item.id, value: control.value });
        const number = Number(control.value);
        if (control.value.trim() === "" || !Number.isFinite(number)) {
          control.value = String(item.value);
          return showRefusal(`${item.id} takes a number`);
        }
        return answer({ action: "set", item: item.id, value: item.kind === "integer" ? Math.trunc(number) : number });
      });
    }
    control.name = item.id;
    control.disabled = !item.sensitive || !active;
    row.appendChild(control);
    return row;
  };

  const showDialogs = (request) => {
    request.dialogs.forEach((d, k) => {
      const active = k === request.dialogs.length - 1;
      const w = windowOf(d.title || d.name, "dialog");
      w.dataset.dialog = d.name;
      w.classList.toggle("serve-inactive", !active);
      w.style.setProperty("--depth", String(k));
      const form = element("div", "serve-form");
      for (const item of d.items) form.appendChild(itemControl(item, active));
      w.appendChild(form);
      if (active) {
        const buttons = element("div", "serve-buttons");
        buttons.append(button("OK", "", () => answer({ action: "ok" })), button("Cancel", "", () => answer({ action: "cancel" })));
        w.appendChild(buttons);
      }
      w.appendChild(element("div", "serve-file", d.file));
      requestBox.appendChild(w);
    });
  };

  const showMessageDialog = (request) => {
    const w = windowOf(request.title, "message");
    const text = element("div", "serve-lines", request.lines.join("\n").replace(/^\n+/, ""));
    w.appendChild(text);
    const buttons = element("div", "serve-buttons");
    for (const b of request.buttons) buttons.appendChild(button(b.label, "", () => answer({ action: "press", response: b.response })));
    w.appendChild(buttons);
    requestBox.appendChild(w);
  };

  // What the selection's mask admits, in words and as the triples the plug-in set (type,
  // subtype, solid type); type 63 is components, other types are named by the session's
  // objects of that type.
  const componentType = 63;
  const maskOf = (mask) => {
    const box = element("div", "serve-mask");
    if (mask === null || mask === undefined) {
      box.appendChild(element("div", "serve-mask-none", "No mask was set: every object can be picked."));
      return box;
    }
    box.appendChild(element("div", "serve-mask-head", mask.length ? "The mask admits:" : "The mask admits nothing."));
    const list = element("ul", "serve-mask-list");
    for (const [type, subtype, solid] of mask) {
      const objects = session.other_objects.filter((o) => o.type === type).map((o) => o.name);
      const words =
        type === componentType
          ? "components"
          : `objects of type ${type}${objects.length ? ` (${objects.join(", ")})` : ", none in this session"}`;
      const li = element("li", "serve-mask-triple");
      li.dataset.triple = `${type},${subtype},${solid}`;
      li.append(
        element("span", "serve-mask-words", words),
        element("span", "serve-mask-numbers", `type ${type}, subtype ${subtype}, solid type ${solid}`),
      );
      list.appendChild(li);
    }
    box.appendChild(list);
    return box;
  };

  const showSelection = (request) => {
    const w = windowOf(request.title, "selection");
    w.appendChild(element("div", "serve-lines", request.message));
    w.appendChild(maskOf(request.mask));
    w.appendChild(element("div", "serve-note", "Click the fasteners in the 3D view in order; a second click takes one back."));
    const picked = element("ol", "serve-picked");
    for (const name of request.picked) picked.appendChild(element("li", "", name));
    w.appendChild(picked);
    w.appendChild(element("div", "serve-note", `${request.picked.length} picked of ${request.admitted.length} that can be`));
    const buttons = element("div", "serve-buttons");
    buttons.append(
      button("OK", "", () => answer({ action: "ok" })),
      button("Back", "", () => answer({ action: "back" })),
      button("Cancel", "", () => answer({ action: "cancel" })),
    );
    w.appendChild(buttons);
    requestBox.appendChild(w);
    // The fasteners are clicked in the view: a view still fitted to all is framed in
    // the part the selection's window leaves free.
    requestAnimationFrame(() => {
      if (!w.isConnected) return; // drawn again since
      const scene = sceneBox.getBoundingClientRect();
      const covered = scene.right - w.getBoundingClientRect().left;
      if (covered > 0) viewer.setInsetRight(covered + 10);
    });
  };

  const showMenu = (request) => {
    const w = windowOf(request.title, "menu");
    const options = element("div", "serve-options");
    request.options.forEach((o, k) =>
      options.appendChild(button(`${k + 1}. ${o}`, "", () => answer({ action: "option", number: k + 1 }))),
    );
    w.appendChild(options);
    const buttons = element("div", "serve-buttons");
    buttons.append(button("Back", "", () => answer({ action: "back" })), button("Cancel", "", () => answer({ action: "cancel" })));
    w.appendChild(buttons);
    requestBox.appendChild(w);
  };

  // Fasteners clicked in the view are picks while a selection is at hand; anything else is
  // only looked at.
  viewer.on("pick", (i) => {
    if (i < 0 || !state || !state.request || state.request.kind !== "selection") return;
    answer({ action: "pick", name: session.components[i].instance });
  });
  othersList.addEventListener("click", (e) => {
    const li = e.target.closest(".serve-other");
    if (li && state && state.request && state.request.kind === "selection") answer({ action: "pick", name: li.dataset.name });
  });

  const refreshOutputs = async (outputs) => {
    if (!outputs) return;
    const fpdfMark = JSON.stringify(outputs.fpdf ?? null);
    if (fpdfMark !== marks.fpdf && outputs.fpdf) {
      marks.fpdf = fpdfMark;
      const response = await fetch("/api/fpdf", { credentials: "same-origin", cache: "no-store" });
      if (response.ok) showFpdf(await response.text());
    }
    const logMark = JSON.stringify(outputs.log ?? null);
    if (logMark !== marks.log && outputs.log) {
      marks.log = logMark;
      const response = await fetch("/api/log", { credentials: "same-origin", cache: "no-store" });
      if (response.ok) {
        logText.textContent = await response.text();
        logText.scrollTop = logText.scrollHeight;
      }
    }
  };

  function show(next) {
    if (state && next.version < state.version) return;
    const sameRequest = state && state.request && next.request && state.request.id === next.request.id;
    state = next;
    document.body.dataset.version = String(next.version);
    document.body.dataset.request = next.request ? next.request.kind : next.ended ? "ended" : "none";
    runFact.textContent = next.ended
      ? `ended, exit status ${next.exit_status}`
      : `${next.run}${next.interrupted ? " (interrupted at the terminal)" : ""}`;
    statusLine.textContent = next.status_line || "\u00a0";
    messagesList.replaceChildren();
    for (const m of next.messages) {
      const li = element("li", "serve-message", m.text);
      li.value = m.number;
      messagesList.appendChild(li);
    }
    messagesSeen ??= latestMessage();
    showNotice();

    const request = next.request;
    if (!sameRequest) showRefusal("");
    // The request is drawn again only when the host's answer changed it, so that nothing
    // a person is typing is lost to a state that moved elsewhere (a status line).
    const drawn = JSON.stringify([request, next.ended]);
    if (drawn !== lastDrawn) {
      lastDrawn = drawn;
      drawRequest(next);
    }
    const picks = request && request.kind === "selection" ? request.picked.map((n) => indexOf.get(n)).filter((i) => i !== undefined) : [];
    if (JSON.stringify(picks) !== JSON.stringify(viewer.selection)) viewer.setSelection(picks, true);
    for (const li of othersList.querySelectorAll(".serve-other"))
      li.classList.toggle("serve-picked-other", !!(request && request.kind === "selection" && request.picked.includes(li.dataset.name)));
    refreshOutputs(next.outputs).catch(() => {});
  }

  function drawRequest(next) {
    const request = next.request;
    requestBox.replaceChildren(notice);
    if (request) {
      if (request.kind === "dialog") showDialogs(request);
      else if (request.kind === "message_dialog") showMessageDialog(request);
      else if (request.kind === "selection") showSelection(request);
      else if (request.kind === "menu") showMenu(request);
      if (request.error) showRefusal(request.error);
    } else if (next.ended) {
      const w = windowOf("The run has ended", "ended");
      w.appendChild(element("div", "serve-lines", `zema-host has finished with exit status ${next.exit_status}. The files are closed; this page no longer answers.`));
      requestBox.appendChild(w);
    }
    requestBox.appendChild(refusal);
  }

  // Long polling: each poll waits until the state moves past the version shown.
  const poll = async () => {
    for (;;) {
      try {
        const next = await getJson(state ? `/api/state?after=${state.version}` : "/api/state");
        show(next);
        if (next.ended) return;
      } catch (e) {
        runFact.textContent = "the host has stopped";
        return;
      }
    }
  };
  poll();
}

start();
