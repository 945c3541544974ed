// The host's page and the host: the state is fetched by long polling (each poll waits
// until the state moves past the version shown) and set in the store as `host`; the
// person's answers go to the host one at a time, in the order made, and the host's reply
// is the next state. After the first, each state the host sends carries only what moved
// since the version the page has, and is laid over the state shown (exchange.h). The
// names a selection admits are fetched once for it, as `admitted`. The run's files are
// fetched again when the host says they changed.
import { latestMessage } from "../panels/messages.js";

// The run's token: handed over in the address's fragment, which no request carries, kept
// by this tab alone (never in a cookie, which every server on this machine would be sent)
// and sent in a header with each request for the run's data.
const token = (() => {
  const given = /^#token=([0-9a-f]+)$/.exec(location.hash);
  if (given) {
    sessionStorage.setItem("zema-token", given[1]);
    history.replaceState(null, "", "/");
  }
  return sessionStorage.getItem("zema-token") ?? "";
})();
const hostFetch = (path, options = {}) =>
  fetch(path, { cache: "no-store", ...options, headers: { ...options.headers, "X-Zema-Token": token } });

export async function getJson(path) {
  const response = await hostFetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

async function getText(path) {
  const response = await hostFetch(path);
  return response.ok ? response.text() : null;
}

const keptMessages = 200; // as many as the host keeps

// The state `next` from the host laid over the state the page has: one that carries
// `after` holds only what moved since that version (a part it lacks is as the page has
// it, its messages are the ones shown since). One the page has moved past is no news.
export function stateAfter(state, next) {
  if (!("after" in next)) return next;
  if (!state) throw new Error("a state of what moved came before a whole one");
  const merged = { ...state, ...next };
  delete merged.after;
  if (next.messages) {
    const last = state.messages.length ? state.messages.at(-1).number : 0;
    merged.messages = [...state.messages, ...next.messages.filter((m) => m.number > last)].slice(-keptMessages);
  }
  return merged;
}

export function hostLink(store) {
  const show = (reply) => {
    const state = store.get("host");
    if (state && reply.version <= state.version) return;
    const next = stateAfter(state, reply);
    const sameRequest = state && state.request && next.request && state.request.id === next.request.id;
    const changes = { host: next };
    if (!sameRequest) changes.refusal = "";
    if (store.get("seenMessage") === undefined) changes.seenMessage = latestMessage(next);
    store.set(changes);
  };

  // Each answer is meant for the request it was made at (a dialog keeps its id while it
  // is worked); one whose request has gone by the time its turn comes (an earlier answer
  // opened a nested dialog, or ended this one) is not sent. A field left by a click on a
  // button sends its change first, then the click.
  const send = async (id, body) => {
    const host = store.get("host");
    if (!host || !host.request || host.request.id !== id) return;
    try {
      const response = await hostFetch(`/api/answer?after=${host.version}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ request: id, ...body }),
      });
      const reply = await response.json().catch(() => ({}));
      if (reply.state) show(reply.state);
      if (!response.ok && reply.error) store.set({ refusal: reply.error });
    } catch (e) {
      store.set({ refusal: `the host does not answer (${e.message})` });
    }
  };
  let pending = 0;
  let answers = Promise.resolve();
  store.on("answer", (body) => {
    const host = store.get("host");
    if (!host || !host.request) return;
    const id = host.request.id;
    pending++;
    store.set({ seenMessage: latestMessage(host), busy: true });
    answers = answers
      .then(() => send(id, body))
      .finally(() => {
        if (--pending === 0) store.set({ busy: false });
      });
  });

  // An answer that can't wait its turn: the page is going away. It outlives the page.
  store.on("answer-now", (body) => {
    const host = store.get("host");
    if (!host || !host.request) return;
    hostFetch("/api/answer", {
      method: "POST",
      keepalive: true,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ request: host.request.id, ...body }),
    }).catch(() => {});
  });

  // The files the plug-in opened in this run, each fetched again when its size or time
  // moves: an FPDF file's records, as the host reads them, for the table; any other
  // file's text for the log.
  const marks = {};
  const refresh = async (file) => {
    const mark = JSON.stringify(file);
    if (mark === marks[file.path]) return;
    marks[file.path] = mark;
    const query = `?path=${encodeURIComponent(file.path)}`;
    if (/\.fpdf$/i.test(file.path)) {
      const records = await getJson(`/api/records${query}`);
      if (records) store.set({ fpdfRecords: records, fpdfPath: file.path });
    } else {
      const text = await getText(`/api/file${query}`);
      if (text !== null) store.set({ logText: text, logPath: file.path });
    }
  };
  store.watch("host", (host) => {
    for (const file of host.files ?? []) refresh(file).catch(() => {});
  });

  // What a selection admits, fetched once while it is at hand.
  store.watch("host", async (host) => {
    const request = host.request;
    if (request?.kind !== "selection" || store.get("admitted")?.request === request.id) return;
    store.set({ admitted: { request: request.id, names: null } });
    const admitted = await getJson(`/api/admitted?request=${request.id}`).catch(() => null);
    if (admitted && store.get("admitted")?.request === request.id) store.set({ admitted: { request: request.id, names: new Set(admitted.names) } });
  });

  const poll = async () => {
    for (;;) {
      const state = store.get("host");
      let next;
      try {
        next = await getJson(state ? `/api/state?after=${state.version}` : "/api/state");
      } catch (e) {
        store.set({ stopped: true });
        return;
      }
      show(next);
      if (next.ended) return;
    }
  };
  return { poll, show };
}
