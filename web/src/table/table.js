// The table of records beside the 3D view, linked to it both ways by its owner: only the
// rows in sight are in the page (a file of 100,000 fasteners scrolls as lightly as one of
// 17), a row can be marked by a finding, a click or the arrow keys select a row, and
// selectRow scrolls a row into sight. A click on a column's heading sorts the rows by it
// (again: the other way, a third time: back to the given order). Cells are set as
// textContent, never as markup.
const ROW_HEIGHT = 22;
const OVERSCAN = 8;

export class RecordTable {
  // columns: [{ key, title, align: "left"|"right", width: CSS width, text(row) → string }]
  // rowCount: the number of records; rowClass(row) → extra class names; rowTitle(row) → tooltip;
  // rowsLater: the rows are laid out and drawn in a task of their own after the table is
  // made (rowsDrawn tells when), so that the page answers a click in between.
  constructor(container, { columns, rowCount, rowClass, rowTitle, rowsLater = false }) {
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
      cell.className = `zema-cell ${c.align === "right" ? "right" : ""}${c.key === "label" ? " zema-label-cell" : ""}`;
      cell.setAttribute("role", "columnheader");
      cell.dataset.key = c.key;
      cell.title = `Sort by ${c.title}`;
      cell.textContent = c.title;
      cell.addEventListener("click", () => this.sortBy(c.key));
      this.head.appendChild(cell);
    }
    this.sort = null; // { key, descending }
    this.viewport = document.createElement("div");
    this.viewport.className = "zema-table-body";
    this.spacer = document.createElement("div");
    this.spacer.className = "zema-table-spacer";
    // The heading and the rows scroll in one box, the heading held at its top and the
    // Label column at its left (sticky), so that a narrow pane never loses either.
    this.viewport.append(this.head, this.spacer);
    this.root.append(this.viewport);
    container.appendChild(this.root);

    // Every record in file order is no array (null): a table of a million rows is made
    // without a loop over them.
    this.recordCount = rowCount;
    this.given = null;
    this.rows = null;
    this.shownRows = rowCount;
    this.selected = -1;
    this.pool = [];
    this.viewport.addEventListener("scroll", () => this.draw());
    this.viewport.addEventListener("click", (e) => {
      const element = e.target.closest(".zema-row");
      if (element) this.choose(Number(element.dataset.record));
    });
    this.root.addEventListener("keydown", (e) => this.key(e));
    // The heading's height is read once, and again when the box changes size: reading it
    // on every draw would lay the page out again for each click and scroll.
    this.headSize = null;
    new ResizeObserver(() => {
      this.headSize = null;
      this.draw();
    }).observe(this.viewport);
    this.rowsDrawn = !rowsLater;
    if (!rowsLater) this.layout();
    else
      setTimeout(() => {
        this.rowsDrawn = true;
        this.layout();
      }, 0);
  }

  on(event, callback) {
    this.listeners[event].push(callback);
  }

  // The records to show, in order (an array of record numbers); the rest are hidden.
  setRows(records) {
    this.given = Int32Array.from(records);
    this.order();
  }

  // Sorts by the column `key`: ascending, then descending, then the given order again.
  sortBy(key) {
    const s = this.sort;
    if (!s || s.key !== key) this.sort = { key, descending: false };
    else if (!s.descending) this.sort = { key, descending: true };
    else this.sort = null;
    for (const cell of this.head.children) {
      const on = this.sort && cell.dataset.key === this.sort.key;
      if (on) cell.setAttribute("aria-sort", this.sort.descending ? "descending" : "ascending");
      else cell.removeAttribute("aria-sort");
    }
    this.order();
  }

  // The shown rows: the given ones, sorted when a column is chosen (numbers as numbers
  // in a column aligned right; ties keep the given order).
  order() {
    let rows = this.given ? this.given.slice() : null;
    if (this.sort) {
      if (!rows) {
        rows = new Int32Array(this.recordCount);
        for (let i = 0; i < rows.length; i++) rows[i] = i;
      }
      const column = this.columns.find((c) => c.key === this.sort.key);
      const numeric = column.align === "right";
      const keys = new Map();
      for (const r of rows) {
        const text = column.text(r);
        keys.set(r, numeric ? Number.parseFloat(text) : text);
      }
      const sign = this.sort.descending ? -1 : 1;
      const rank = new Map(Array.from(rows, (r, k) => [r, k]));
      const compare = (a, b) => {
        const x = keys.get(a);
        const y = keys.get(b);
        if (x < y || (Number.isNaN(y) && !Number.isNaN(x))) return -sign;
        if (x > y || (Number.isNaN(x) && !Number.isNaN(y))) return sign;
        return rank.get(a) - rank.get(b);
      };
      rows.sort(compare);
    }
    this.rows = rows;
    this.shownRows = rows ? rows.length : this.recordCount;
    this.positionOf = null;
    this.layout();
  }

  rowCount() {
    return this.shownRows;
  }

  // The record shown at place k.
  rowAt(k) {
    return this.rows ? this.rows[k] : k;
  }

  layout() {
    this.spacer.style.height = `${this.shownRows * ROW_HEIGHT}px`;
    this.spacer.style.width = `${this.head.scrollWidth}px`;
    this.draw();
  }

  headHeight() {
    if (this.headSize === null) this.headSize = this.head.offsetHeight;
    return this.headSize;
  }

  // Where record r stands among the shown rows, or -1.
  indexOf(record) {
    if (!this.rows) return record >= 0 && record < this.shownRows ? record : -1;
    if (!this.positionOf) {
      // Record → its place + 1 (0: not shown), one number a record.
      let most = -1;
      for (let k = 0; k < this.shownRows; k++) if (this.rows[k] > most) most = this.rows[k];
      this.positionOf = new Int32Array(most + 1);
      for (let k = 0; k < this.shownRows; k++) this.positionOf[this.rows[k]] = k + 1;
    }
    return record >= 0 && record < this.positionOf.length ? this.positionOf[record] - 1 : -1;
  }

  // Selects record r (or none with -1) and scrolls it into sight; tells no one.
  selectRow(record) {
    this.selected = record;
    const k = this.indexOf(record);
    if (k >= 0) {
      // Rows stand below the heading, which covers the top of the box.
      const top = this.headHeight() + k * ROW_HEIGHT;
      const view = this.viewport;
      if (top < view.scrollTop + this.headHeight()) view.scrollTop = k * ROW_HEIGHT;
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
    if (this.shownRows) this.choose(this.rowAt(next));
  }

  // The rows in sight, drawn from a pool of row elements.
  draw() {
    if (!this.rowsDrawn) return;
    const view = this.viewport;
    const head = this.headHeight();
    const first = Math.max(0, Math.floor((view.scrollTop - head) / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(this.shownRows, Math.ceil((view.scrollTop + view.clientHeight - head) / ROW_HEIGHT) + OVERSCAN);
    let used = 0;
    for (let k = first; k < last; k++, used++) {
      let element = this.pool[used];
      if (!element) {
        element = document.createElement("div");
        element.setAttribute("role", "row");
        for (const c of this.columns) {
          const cell = document.createElement("div");
          cell.className = `zema-cell ${c.align === "right" ? "right" : ""}${c.key === "label" ? " zema-label-cell" : ""}`;
          cell.setAttribute("role", "gridcell");
          element.appendChild(cell);
        }
        this.spacer.appendChild(element);
        this.pool.push(element);
      }
      const record = this.rowAt(k);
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
