// The one store a page is built around: it holds the page's state (what is selected,
// which rows the filters leave, the host's request…), and the panels subscribe to the
// parts they show and draw those again when they change. A panel never reaches into
// another: it sets state in the store, or sends a command that another panel carries
// out (frame a fastener, fit the view), and the store tells whoever listens.
export class Store {
  constructor(initial = {}) {
    this.state = { ...initial };
    this.watchers = new Map(); // state key → callbacks
    this.handlers = new Map(); // command name → callbacks
  }

  get(key) {
    return this.state[key];
  }

  // Sets the keys of `changes`; those whose value changed (by identity) are told, each
  // once, after all are set, so that a panel watching two keys sees both new values.
  set(changes) {
    const changed = [];
    for (const [key, value] of Object.entries(changes)) {
      if (this.state[key] === value) continue;
      this.state[key] = value;
      changed.push(key);
    }
    for (const key of changed) for (const callback of this.watchers.get(key) ?? []) callback(this.state[key], this.state);
  }

  // Calls `callback(value, state)` whenever `key` changes; at once too when `now` is set.
  watch(key, callback, now = false) {
    if (!this.watchers.has(key)) this.watchers.set(key, []);
    this.watchers.get(key).push(callback);
    if (now) callback(this.state[key], this.state);
  }

  // Commands: what a panel asks to be done, with no state of its own to keep.
  on(command, callback) {
    if (!this.handlers.has(command)) this.handlers.set(command, []);
    this.handlers.get(command).push(callback);
  }

  send(command, ...args) {
    for (const callback of this.handlers.get(command) ?? []) callback(...args);
  }
}
