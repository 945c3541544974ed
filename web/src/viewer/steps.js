// Long work in short steps, so that the page answers a click while it goes on: the work is
// a generator that yields now and then (every few thousand items), and runInSteps runs it
// in slices of a few milliseconds, each slice a task of its own; the browser handles the
// input that came in between two slices before the next one. drain runs one at once.
const SLICE_MS = 6;

// The next task, after the input that waits: the scheduler's yield where the browser has
// one, else a message to this page (a timer would wait 4 ms more once nested).
function nextTask() {
  if (globalThis.scheduler?.yield) return globalThis.scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// Runs `work` (an iterator) to its end in slices; resolves with what it returns.
export async function runInSteps(work, sliceMs = SLICE_MS) {
  for (;;) {
    await nextTask();
    const end = performance.now() + sliceMs;
    for (;;) {
      const { done, value } = work.next();
      if (done) return value;
      if (performance.now() >= end) break;
    }
  }
}

// Runs `work` to its end at once; returns what it returns.
export function drain(work) {
  for (;;) {
    const { done, value } = work.next();
    if (done) return value;
  }
}

// How many items a loop takes between two yields.
export const STEP = 8192;
