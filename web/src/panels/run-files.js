// The run's files at the side of the host's page: the FPDF file's records in the table
// (as soon as the plug-in has written them) and the log, each shown again when the host
// says the file changed.
import { element } from "../pages/page-parts.js";
import { section } from "./section.js";
import { recordTablePanel } from "./record-table.js";

export function fpdfPanel(store, side, title) {
  const { box, heading } = section(side, title, "serve-fpdf");
  store.watch("fpdfPath", (path) => (heading.textContent = `${title} ${path}`));
  const note = element("div", "serve-note", "nothing written yet");
  const tableBox = element("div", "zema-table-box");
  box.append(note, tableBox);
  store.watch("records", (records) => (note.textContent = records?.note ?? "nothing written yet"));
  return recordTablePanel(store, tableBox, { linked: false });
}

export function logPanel(store, side) {
  const { box, heading } = section(side, "Log", "serve-log-box");
  store.watch("logPath", (path) => (heading.textContent = `Log ${path}`));
  const text = element("pre", "serve-log", "");
  box.appendChild(text);
  store.watch("logText", (log) => {
    text.textContent = log;
    text.scrollTop = text.scrollHeight;
  });
}
