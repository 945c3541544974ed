// The styler dialogs of a request: the one being worked and, greyed and locked under it,
// those it was opened over. Each edit is an answer to the host ("set"); the host runs the
// item's callbacks and answers with the dialog's new values.
import { element, windowOf, buttonRow } from "../pages/page-parts.js";

function listControl(store, item, active) {
  // A list as the host shows it: every entry in sight, a click on any entry (the one
  // chosen too) is a pick, and the host runs the item's pick callback.
  const control = element("div", "serve-list");
  control.setAttribute("role", "listbox");
  const live = item.sensitive && active;
  item.entries.forEach((entry, k) => {
    const option = element("div", "serve-option", entry);
    option.setAttribute("role", "option");
    option.setAttribute("aria-selected", String(k === item.value));
    option.dataset.index = String(k);
    if (live) {
      const choose = () => store.send("answer", { action: "set", item: item.id, value: k });
      option.tabIndex = 0;
      option.addEventListener("click", choose);
      option.addEventListener("keydown", (e) => {
        if (e.key !== "Enter" && e.key !== " ") return;
        e.preventDefault();
        choose();
      });
    }
    control.appendChild(option);
  });
  control.setAttribute("aria-disabled", String(!live));
  requestAnimationFrame(() => control.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" }));
  return control;
}

// Fields typed into and not yet left: when the page goes away (a reload, a closed tab)
// their text is sent at once, so that the host keeps what was typed.
const typed = new Map(); // input → its answer
let leaving = false;
function sendTypedOnLeaving(store) {
  if (leaving) return;
  leaving = true;
  window.addEventListener("pagehide", () => {
    for (const [input, answer] of typed) if (input.isConnected) store.send("answer-now", answer());
    typed.clear();
  });
}

function fieldControl(store, item, active) {
  sendTypedOnLeaving(store);
  const control = element("input", "serve-input");
  control.type = item.kind === "text" ? "text" : "number";
  if (item.kind === "integer") control.step = "1";
  if (item.kind === "real") control.step = "any";
  control.value = String(item.value);
  control.name = item.id;
  control.disabled = !item.sensitive || !active;
  const value = () => {
    if (item.kind === "text") return control.value;
    const number = Number(control.value);
    return item.kind === "integer" ? Math.trunc(number) : number;
  };
  control.addEventListener("input", () => {
    const number = Number(control.value);
    if (item.kind === "text" || (control.value.trim() !== "" && Number.isFinite(number)))
      typed.set(control, () => ({ action: "set", item: item.id, value: value() }));
    else typed.delete(control);
  });
  control.addEventListener("change", () => {
    typed.delete(control);
    if (item.kind === "text") return store.send("answer", { action: "set", item: item.id, value: control.value });
    const number = Number(control.value);
    if (control.value.trim() === "" || !Number.isFinite(number)) {
      control.value = String(item.value);
      return store.set({ refusal: `${item.id} takes a number` });
    }
    return store.send("answer", { action: "set", item: item.id, value: value() });
  });
  return control;
}

function itemRow(store, item, active) {
  const row = element("label", `serve-item${item.sensitive ? "" : " serve-off"}`);
  row.dataset.item = item.id;
  const label = element("span", "serve-item-label", item.label ?? item.id);
  label.title = item.id;
  row.append(label, item.kind === "list" ? listControl(store, item, active) : fieldControl(store, item, active));
  return row;
}

export function dialogWindows(store, request) {
  return request.dialogs.map((d, k) => {
    const active = k === request.dialogs.length - 1;
    const w = windowOf(d.title || d.name, "dialog");
    w.dataset.dialog = d.name;
    w.classList.toggle("serve-inactive", !active);
    w.style.setProperty("--depth", String(k));
    const form = element("div", "serve-form");
    for (const item of d.items) form.appendChild(itemRow(store, item, active));
    w.appendChild(form);
    const answer = (action) => () => store.send("answer", { action });
    if (active) w.appendChild(buttonRow([["OK", answer("ok")], ["Cancel", answer("cancel")]]));
    w.appendChild(element("div", "serve-file", d.file));
    return w;
  });
}
