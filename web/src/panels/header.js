// The header: the page's title and its facts (name and value). A fact given a store key
// shows that key's value, whenever it changes.
import { element } from "../pages/page-parts.js";

// facts: [{ name, value } | { name, key } | { element }]
export function headerPanel(store, box, title, facts) {
  box.appendChild(element("h1", "zema-title", title));
  const list = element("div", "zema-facts");
  for (const fact of facts) {
    if (fact.element) {
      list.appendChild(fact.element);
      continue;
    }
    const span = element("span", "zema-fact");
    const value = element("span", "zema-fact-value", fact.value ?? "");
    span.append(element("span", "zema-fact-name", fact.name), value);
    list.appendChild(span);
    if (fact.key) store.watch(fact.key, (text) => (value.textContent = text ?? ""), true);
  }
  box.appendChild(list);
}
