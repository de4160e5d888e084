/** Draws at most once a frame, always with the latest value asked for. */
export interface FrameDraw<T> {
  /** Asks for a drawing of `value`; a later request before the frame replaces it. */
  want(value: T): void;
  /** Forgets a drawing not yet made. */
  stop(): void;
}

/**
 * Holds back drawings while asks come in quick succession (fast typing): in a burst the
 * drawing waits until no ask came for `settle` ms, or `maxHold` ms passed since the last
 * drawing, so the picture still moves while the keys keep coming. A lone ask is drawn at the
 * next frame. Drawing never takes more than a quarter of the time: after a drawing of d ms
 * the next waits at least 3d, where d counts the engine's layout and paint of it too (seen as
 * the frame after it coming late).
 */
export interface Pacing {
  now(): number;
  /** Asks closer together than this (ms) are a burst. */
  burstGap: number;
  settle: number;
  maxHold: number;
}

const FRAME_MS = 1000 / 60;

export function latestPerFrame<T>(
  draw: (value: T) => void,
  request: (run: () => void) => number = (run) => requestAnimationFrame(run),
  cancel: (id: number) => void = (id) => cancelAnimationFrame(id),
  pacing?: Pacing,
): FrameDraw<T> {
  let latest: { value: T } | null = null;
  let frame: number | null = null;
  let lastAsk = -Infinity;
  let inBurst = false;
  let lastDraw = -Infinity;
  let lastCost = 0;
  const held = (): boolean => {
    if (!pacing) return false;
    const now = pacing.now();
    if (now - lastDraw < 3 * lastCost) return true;
    return inBurst && now - lastAsk < pacing.settle && now - lastDraw < pacing.maxHold;
  };
  let measureFrom: number | null = null;
  const onFrame = () => {
    frame = null;
    if (pacing && measureFrom !== null) {
      const late = pacing.now() - measureFrom - FRAME_MS;
      // Frames stopped altogether (a hidden window) say nothing of the drawing.
      if (late < 1000) lastCost = Math.max(lastCost, late);
      measureFrom = null;
    }
    if (!latest) return;
    if (held()) {
      frame = request(onFrame);
      return;
    }
    const next = latest;
    latest = null;
    const start = pacing ? pacing.now() : 0;
    draw(next.value);
    if (pacing) {
      lastDraw = start;
      lastCost = pacing.now() - start;
      measureFrom = start;
      if (frame === null) frame = request(onFrame);
    }
  };
  return {
    want(value) {
      latest = { value };
      if (pacing) {
        const now = pacing.now();
        inBurst = now - lastAsk < pacing.burstGap;
        lastAsk = now;
      }
      if (frame === null) frame = request(onFrame);
    },
    stop() {
      if (frame !== null) cancel(frame);
      frame = null;
      latest = null;
    },
  };
}
