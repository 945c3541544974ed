// The message boxes the plug-in shows: all of them listed at the side, and those the
// person has not seen yet put over the request at hand, as a host pops them up, until
// the person answers or closes them. `seenMessage` is the number of the last one seen;
// those shown before the page was opened count as seen.
import { element, button } from "../pages/page-parts.js";

export const latestMessage = (host) => (host && host.messages.length ? host.messages.at(-1).number : 0);

// Returns the notice's element, for the request panel to put over its windows.
export function messagesPanel(store, list) {
  const notice = element("div", "serve-notice");
  notice.setAttribute("role", "alert");
  notice.hidden = true;
  const showNotice = () => {
    const host = store.get("host");
    const seen = store.get("seenMessage") ?? 0;
    const fresh = host ? host.messages.filter((m) => m.number > seen) : [];
    notice.replaceChildren();
    notice.hidden = fresh.length === 0;
    if (!fresh.length) return;
    notice.appendChild(element("div", "serve-notice-title", "Message box"));
    for (const m of fresh) notice.appendChild(element("div", "serve-notice-text", m.text));
    notice.appendChild(button("Close", "Close the message box (it stays listed at the side)", () => store.set({ seenMessage: latestMessage(store.get("host")) })));
  };
  store.watch("seenMessage", showNotice);
  store.watch("host", (host) => {
    list.replaceChildren();
    for (const m of host.messages) {
      const li = element("li", "serve-message", m.text);
      li.value = m.number;
      list.appendChild(li);
    }
    showNotice();
  });
  return notice;
}
