// A field to choose one name of many (a route among ten thousand): typing filters the
// list under it to the names that hold the text (any case), and the list makes elements
// only for the options in sight, so that ten thousand names cost the page a score of
// elements. It is a combobox as assistive technology knows one: the field's role, the
// list's, the option the keys stand on named by aria-activedescendant.
//
// Keys in the field: ↓ and ↑ open the list and move through it, Page Down and Page Up
// by a list's height, Enter chooses, Escape closes the list and gives the field back the
// name chosen. A click on an option chooses it; the button beside the field opens the
// whole list. The list's first option, `allText`, chooses no name (the field then empty,
// `allText` its placeholder). Leaving the field keeps a name typed whole, an empty field
// means `allText`, and any other text gives way to the name chosen.
import { element } from "../pages/page-parts.js";

const ROW_HEIGHT = 22; // the options' height in pixels, as the style sheet sets it
const ROWS_SHOWN = 12;
const OVERSCAN = 4;
let boxes = 0; // for the elements' ids, unique on the page

export class ChoiceBox {
  // names: the names to choose from, in the order listed; label: the field's name (a
  // label element says it); title: its tooltip; what: the names' word ("routes").
  constructor({ names, allText, label, title, what, className = "" }) {
    this.names = names;
    this.lowered = null; // the names in lower case, made when first filtered
    this.allText = allText;
    this.what = what;
    this.chosen = -1; // the name chosen (its index in names), -1: allText
    this.matches = null; // the options listed (-1: allText), null: every name
    this.active = -1; // the option the keys stand on, among those listed
    this.listeners = [];
    const id = `zema-choice-${++boxes}`;
    this.id = id;

    this.root = element("span", "zema-filter-label zema-choice");
    const name = element("label", "", label);
    name.htmlFor = `${id}-field`;
    const field = element("input", `zema-filter zema-choice-field ${className}`.trim());
    Object.assign(field, { id: `${id}-field`, type: "text", placeholder: allText, title, autocomplete: "off", spellcheck: false });
    field.setAttribute("role", "combobox");
    field.setAttribute("aria-autocomplete", "list");
    field.setAttribute("aria-expanded", "false");
    field.setAttribute("aria-controls", `${id}-list`);
    const open = element("button", "zema-choice-open", "▾");
    open.type = "button";
    open.tabIndex = -1; // the field's keys open the list; the button is the mouse's way
    open.setAttribute("aria-label", `Show every one of the ${what}`);
    open.title = `Show every one of the ${what}`;
    this.list = element("div", "zema-choice-list");
    this.list.id = `${id}-list`;
    this.list.setAttribute("role", "listbox");
    this.list.setAttribute("aria-label", label);
    // The list's white is its frame's, not its own: a scrolled box with a background
    // of its own, over the view, left the view under it unpainted in Chromium's pictures.
    this.popup = element("div", "zema-choice-popup");
    this.popup.hidden = true;
    this.popup.appendChild(this.list);
    this.spacer = element("div", "zema-choice-spacer");
    this.none = element("div", "zema-choice-none");
    this.none.hidden = true;
    this.list.append(this.spacer, this.none);
    const place = element("span", "zema-choice-place");
    place.append(field, open, this.popup);
    this.root.append(name, place);
    this.field = field;
    this.pool = [];

    field.addEventListener("input", () => this.filter());
    field.addEventListener("click", () => this.isOpen() || this.show());
    field.addEventListener("keydown", (e) => this.key(e));
    field.addEventListener("blur", () => this.leave());
    // Neither the list nor the button takes the focus from the field.
    for (const e of [this.popup, open]) e.addEventListener("pointerdown", (event) => event.preventDefault());
    open.addEventListener("click", () => {
      if (this.isOpen()) this.close();
      else {
        field.focus();
        this.show();
      }
    });
    this.list.addEventListener("click", (e) => {
      const option = e.target.closest("[role=option]");
      if (option) this.choose(this.optionAt(Number(option.dataset.position)));
    });
    this.list.addEventListener("scroll", () => this.draw());
  }

  // Calls `callback(index)` when a person chooses another name (-1: allText).
  onChange(callback) {
    this.listeners.push(callback);
  }

  // The name chosen, or null for allText.
  value() {
    return this.chosen < 0 ? null : this.names[this.chosen];
  }

  isOpen() {
    return !this.popup.hidden;
  }

  optionCount() {
    return this.matches ? this.matches.length : this.names.length + 1;
  }

  optionAt(position) {
    return this.matches ? this.matches[position] : position - 1;
  }

  // The whole list, the name chosen the option the keys stand on.
  show() {
    this.matches = null;
    this.open(this.chosen + 1);
  }

  // The names that hold the field's text; the one that is the text whole (any case)
  // stands first among the keys' choices, else the first listed. An empty field lists
  // every name after allText.
  filter() {
    const needle = this.field.value.trim().toLowerCase();
    if (!needle) {
      this.matches = null;
      this.open(0);
      return;
    }
    this.lowered ??= this.names.map((n) => n.toLowerCase());
    const matches = [];
    let whole = -1;
    this.lowered.forEach((n, k) => {
      if (!n.includes(needle)) return;
      if (n === needle && whole < 0) whole = matches.length;
      matches.push(k);
    });
    this.matches = matches;
    this.open(Math.max(0, whole));
  }

  open(active) {
    const count = this.optionCount();
    this.popup.hidden = false;
    this.field.setAttribute("aria-expanded", "true");
    this.list.style.height = `${this.boxHeight()}px`;
    this.spacer.style.height = `${count * ROW_HEIGHT}px`;
    this.none.hidden = count > 0;
    this.none.textContent = count ? "" : `None of the ${this.what} holds “${this.field.value.trim()}”`;
    this.list.scrollTop = 0;
    this.moveTo(count ? active : -1);
  }

  close() {
    this.popup.hidden = true;
    this.field.setAttribute("aria-expanded", "false");
    this.field.removeAttribute("aria-activedescendant");
    this.active = -1;
  }

  // The keys stand on option `position`, scrolled into sight.
  moveTo(position) {
    this.active = position;
    if (position >= 0) {
      const top = position * ROW_HEIGHT;
      const list = this.list;
      if (top < list.scrollTop) list.scrollTop = top;
      else if (top + ROW_HEIGHT > list.scrollTop + this.boxHeight()) list.scrollTop = top + ROW_HEIGHT - this.boxHeight();
    }
    this.draw();
    if (position >= 0) this.field.setAttribute("aria-activedescendant", `${this.id}-option-${position}`);
    else this.field.removeAttribute("aria-activedescendant");
  }

  // Chooses the name `index` (-1: allText), the list closed, and tells the listeners if
  // it is another than before.
  choose(index) {
    const changed = index !== this.chosen;
    this.chosen = index;
    this.field.value = index < 0 ? "" : this.names[index];
    this.close();
    if (changed) for (const callback of this.listeners) callback(index);
  }

  // What the field's text stands for when the person leaves it or presses Enter with no
  // option listed: an empty field allText, a name whole (in its case, else in any) that
  // name, else the name chosen.
  settle() {
    const text = this.field.value.trim();
    if (!text) return this.choose(-1);
    this.lowered ??= this.names.map((n) => n.toLowerCase());
    let whole = this.names.indexOf(text);
    if (whole < 0) whole = this.lowered.indexOf(text.toLowerCase());
    this.choose(whole >= 0 ? whole : this.chosen);
  }

  leave() {
    if (this.isOpen() || this.field.value !== (this.value() ?? "")) this.settle();
  }

  key(e) {
    const count = this.optionCount();
    const page = ROWS_SHOWN - 1;
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (Object.hasOwn(moves, e.key)) {
      e.preventDefault();
      if (!this.isOpen()) return this.show();
      if (count) this.moveTo(Math.max(0, Math.min(count - 1, (this.active < 0 ? -1 : this.active) + moves[e.key])));
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (this.isOpen() && this.active >= 0) this.choose(this.optionAt(this.active));
      else if (!this.isOpen() || !count) this.settle();
    } else if (e.key === "Escape" && this.isOpen()) {
      e.preventDefault();
      this.close();
      this.field.value = this.value() ?? "";
    }
  }

  boxHeight() {
    return Math.max(1, Math.min(ROWS_SHOWN, this.optionCount())) * ROW_HEIGHT;
  }

  // The options in sight, from a pool of elements. An option still in sight keeps its
  // element: a click, or assistive technology, that found an option's element as the list
  // scrolled meets that option, not another one drawn into the element meanwhile.
  draw() {
    if (!this.isOpen()) return;
    const count = this.optionCount();
    const top = this.list.scrollTop;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(count, Math.ceil((top + this.boxHeight()) / ROW_HEIGHT) + OVERSCAN);
    const kept = new Map();
    const free = [];
    for (const option of this.pool) {
      const position = option.hidden ? -1 : Number(option.dataset.position);
      if (position >= first && position < last && !kept.has(position)) kept.set(position, option);
      else free.push(option);
    }
    for (let position = first; position < last; position++) {
      let option = kept.get(position);
      if (!option) {
        option = free.pop();
        if (!option) {
          option = element("div", "zema-choice-option");
          option.setAttribute("role", "option");
          this.spacer.appendChild(option);
          this.pool.push(option);
        }
      }
      const index = this.optionAt(position);
      const text = index < 0 ? this.allText : this.names[index];
      option.hidden = false;
      option.id = `${this.id}-option-${position}`;
      option.dataset.position = String(position);
      option.style.transform = `translateY(${position * ROW_HEIGHT}px)`;
      if (option.textContent !== text) option.textContent = text;
      option.title = text;
      option.classList.toggle("all", index < 0);
      option.classList.toggle("chosen", index === this.chosen);
      option.classList.toggle("active", position === this.active);
      option.setAttribute("aria-selected", position === this.active ? "true" : "false");
    }
    for (const option of free) option.hidden = true;
  }
}
