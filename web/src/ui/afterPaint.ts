interface Waiting {
  run: () => void;
}

let waiting = new Set<Waiting>();
let scheduled = false;

function flush(): void {
  const due = waiting;
  waiting = new Set();
  scheduled = false;
  for (const entry of due) entry.run();
}

/** Runs `run` once the next frame has been painted: the task queued from a
 *  frame callback runs after that frame's drawing. All who ask before that
 *  frame share one frame callback and one task. Returns a cancel. */
export function afterNextPaint(run: () => void): () => void {
  const entry = { run };
  waiting.add(entry);
  if (!scheduled) {
    scheduled = true;
    requestAnimationFrame(() => setTimeout(flush, 0));
  }
  return () => {
    waiting.delete(entry);
  };
}
