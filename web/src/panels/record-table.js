// The table of records as a panel of the store: `records` gives its columns and rows
// (a new one builds the table again), `rows` the records the filters leave, in order,
// and `selection` the selected record when the table is linked to the view. A click or
// an arrow key on a row tells the store ("chosen", with the record). With `rowsLater` the
// table's rows come in a task after the table (table() is null until they are drawn).
import { RecordTable } from "../table/table.js";

// records: { count, columns, rowClass(i), rowTitle(i) }
export function recordTablePanel(store, box, { linked = true, rowsLater = false } = {}) {
  let table = null;
  const selected = () => {
    const ids = store.get("selection")?.ids ?? [];
    return ids.length === 1 ? ids[0] : -1;
  };
  store.watch(
    "records",
    (records) => {
      box.replaceChildren();
      if (!records) return;
      table = new RecordTable(box, { ...records, rowCount: records.count, rowsLater });
      table.root.dataset.records = String(records.count);
      table.on("select", (i) => store.send("chosen", i));
      const rows = store.get("rows");
      if (rows) table.setRows(rows);
      if (linked) table.selectRow(selected());
    },
    true,
  );
  store.watch("rows", (rows) => table?.setRows(rows));
  if (linked) store.watch("selection", () => table?.selectRow(selected()));
  return { table: () => (table?.rowsDrawn ? table : null) };
}

// Each column as wide as its longest text (in characters, looked at over up to 5,000
// rows spread through the file), so that nothing is cut; `extra` characters more.
export function fitColumnWidths(columns, count, extra = {}) {
  for (const c of columns) {
    let widest = c.title.length;
    for (let i = 0; i < count; i += Math.max(1, Math.floor(count / 5000))) widest = Math.max(widest, c.text(i).length);
    c.width = `${Math.min(widest, 32) + (extra[c.key] ?? 1)}ch`;
  }
  return columns;
}
