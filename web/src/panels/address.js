// The view in the page's address (after "#view="), so that a link or a reload opens the
// same view: the camera as it rests, written with replaceState (no entry in the history
// for each move), read once when the page opens.
const PREFIX = "#view=";

export function viewFromAddress() {
  if (!location.hash.startsWith(PREFIX)) return null;
  const numbers = location.hash.slice(PREFIX.length).split(",").map(Number);
  return numbers.length === 10 && numbers.every(Number.isFinite) ? numbers : null;
}

export function addressPanel(store) {
  store.on("view-rest", (state) => {
    const text = PREFIX + state.map((v) => Number(v.toPrecision(7))).join(",");
    if (location.hash !== text) history.replaceState(history.state, "", text);
  });
}
