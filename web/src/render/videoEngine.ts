let warmed = false;

/** Starts the engine's video support ahead of the first video. Its first use
 *  loads the whole media framework on the page's own thread, which holds up
 *  drawing for up to a second (longer on a first run, while it lists its
 *  plugins); done once, while the page has nothing else to do, a video
 *  dropped or opened later plays without that pause. */
export function warmVideoEngine(): void {
  if (warmed || typeof document === "undefined") return;
  warmed = true;
  const warm = () => {
    document.createElement("video").canPlayType("video/mp4");
  };
  if (typeof requestIdleCallback === "function") requestIdleCallback(warm, { timeout: 2000 });
  else setTimeout(warm, 500);
}
