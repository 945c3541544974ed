// The table of records beside the 3D view, linked to it both ways by its owner: only the
// rows in sight are in the page (a file of 100,000 fasteners scrolls as lightly as one of
// 17), a row can be marked by a finding, a click or the arrow keys select a row, and
// selectRow scrolls a row into sight. Cells are set as textContent, never as markup.
const ROW_HEIGHT = 22;
const OVERSCAN = 8;

export class RecordTable {
  // columns: [{ key, title, align: "left"|"right", width: CSS width, text(row) → string }]
  // rowCount: the number of records; rowClass(row) → extra class names; rowTitle(row) → tooltip
  constructor(container, { columns, rowCount, rowClass, rowTitle }) {
    this.columns = columns;
    this.rowClass = rowClass ?? (() => "");
    this.rowTitle = rowTitle ?? (() => "");
    this.listeners = { select: [] };
    this.root = document.createElement("div");
    this.root.className = "zema-table";
    this.root.setAttribute("role", "grid");
    this.root.tabIndex = 0;
    const template = columns.map((c) => c.width ?? "1fr").join(" ");
    this.root.style.setProperty("--columns", template);

    this.head = document.createElement("div");
    this.head.className = "zema-table-head";
    this.head.setAttribute("role", "row");
    for (const c of columns) {
      const cell = document.createElement("div");
      cell.className = `zema-cell ${c.align === "right" ? "right" : ""}`;
      cell.setAttribute("role", "columnheader");
      cell.textContent = c.title;
      this.head.appendChild(cell);
    }
    this.viewport = document.createElement("div");
    this.viewport.className = "zema-table-body";
    this.spacer = document.createElement("div");
    this.spacer.className = "zema-table-spacer";
    this.viewport.appendChild(this.spacer);
    this.root.append(this.head, this.viewport);
    container.appendChild(this.root);

    this.rows = new Int32Array(rowCount);
    for (let i = 0; i < rowCount; i++) this.rows[i] = i;
    this.shownRows = rowCount;
    this.selected = -1;
    this.pool = [];
    this.viewport.addEventListener("scroll", () => this.draw());
    this.viewport.addEventListener("click", (e) => {
      const element = e.target.closest(".zema-row");
      if (element) this.choose(Number(element.dataset.record));
    });
    this.root.addEventListener("keydown", (e) => this.key(e));
    new ResizeObserver(() => this.draw()).observe(this.viewport);
    this.layout();
  }

  on(event, callback) {
    this.listeners[event].push(callback);
  }

  // The records to show, in order (an array of record numbers); the rest are hidden.
  setRows(records) {
    if (records.length > this.rows.length) this.rows = new Int32Array(records.length);
    this.rows.set(records);
    this.shownRows = records.length;
    this.positionOf = null;
    this.layout();
  }

  rowCount() {
    return this.shownRows;
  }

  layout() {
    this.spacer.style.height = `${this.shownRows * ROW_HEIGHT}px`;
    this.draw();
  }

  // Where record r stands among the shown rows, or -1.
  indexOf(record) {
    if (!this.positionOf) {
      this.positionOf = new Map();
      for (let k = 0; k < this.shownRows; k++) this.positionOf.set(this.rows[k], k);
    }
    return this.positionOf.get(record) ?? -1;
  }

  // Selects record r (or none with -1) and scrolls it into sight; tells no one.
  selectRow(record) {
    this.selected = record;
    const k = this.indexOf(record);
    if (k >= 0) {
      const top = k * ROW_HEIGHT;
      const view = this.viewport;
      if (top < view.scrollTop) view.scrollTop = top;
      else if (top + ROW_HEIGHT > view.scrollTop + view.clientHeight)
        view.scrollTop = top + ROW_HEIGHT - view.clientHeight;
    }
    this.draw();
  }

  // A person chose record r: select it and tell the listeners.
  choose(record) {
    this.selectRow(record);
    for (const callback of this.listeners.select) callback(record);
  }

  key(e) {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const k = this.indexOf(this.selected);
    const next = Math.max(0, Math.min(this.shownRows - 1, (k < 0 ? -1 : k) + (e.key === "ArrowDown" ? 1 : -1)));
    if (this.shownRows) this.choose(this.rows[next]);
  }

  // The rows in sight, drawn from a pool of row elements.
  draw() {
    const view = this.viewport;
    const first = Math.max(0, Math.floor(view.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(this.shownRows, Math.ceil((view.scrollTop + view.clientHeight) / ROW_HEIGHT) + OVERSCAN);
    let used = 0;
    for (let k = first; k < last; k++, used++) {
      let element = this.pool[used];
      if (!element) {
        element = document.createElement("div");
        element.setAttribute("role", "row");
        for (const c of this.columns) {
          const cell = document.createElement("div");
          cell.className = `zema-cell ${c.align === "right" ? "right" : ""}`;
          cell.setAttribute("role", "gridcell");
          element.appendChild(cell);
        }
        this.spacer.appendChild(element);
        this.pool.push(element);
      }
      const record = this.rows[k];
      element.hidden = false;
      element.dataset.record = String(record);
      element.style.transform = `translateY(${k * ROW_HEIGHT}px)`;
      const extra = this.rowClass(record);
      element.className = `zema-row${record === this.selected ? " selected" : ""}${extra ? " " + extra : ""}`;
      element.setAttribute("aria-selected", record === this.selected ? "true" : "false");
      const title = this.rowTitle(record);
      if (title) element.title = title;
      else element.removeAttribute("title");
      this.columns.forEach((c, j) => {
        const text = c.text(record);
        if (element.children[j].textContent !== text) element.children[j].textContent = text;
      });
    }
    for (let k = used; k < this.pool.length; k++) this.pool[k].hidden = true;
  }
}
