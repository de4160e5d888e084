let warmed = false;

/** Resolves once the page has a moment with nothing to draw (or after
 *  `limitMs` at the latest). */
export function idle(limitMs: number): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(() => resolve(), { timeout: limitMs });
    else setTimeout(resolve, Math.min(limitMs, 100));
  });
}

/** Starts the engine's video support ahead of the first video. Its first use
 *  loads the whole media framework on the page's own thread, which holds up
 *  drawing for up to a second (longer on a first run, while it lists its
 *  plugins); done once, while the page has nothing else to do, a video
 *  dropped or opened later plays without that pause. */
export function warmVideoEngine(): void {
  if (warmed || typeof document === "undefined") return;
  warmed = true;
  void idle(2000).then(() => {
    document.createElement("video").canPlayType("video/mp4");
  });
}
