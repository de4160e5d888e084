/** Draws at most once a frame, always with the latest value asked for. */
export interface FrameDraw<T> {
  /** Asks for a drawing of `value`; a later request before the frame replaces it. */
  want(value: T): void;
  /** Forgets a drawing not yet made. */
  stop(): void;
}

export function latestPerFrame<T>(
  draw: (value: T) => void,
  request: (run: () => void) => number = (run) => requestAnimationFrame(run),
  cancel: (id: number) => void = (id) => cancelAnimationFrame(id),
): FrameDraw<T> {
  let latest: { value: T } | null = null;
  let frame: number | null = null;
  return {
    want(value) {
      latest = { value };
      if (frame !== null) return;
      frame = request(() => {
        frame = null;
        const next = latest;
        latest = null;
        if (next) draw(next.value);
      });
    },
    stop() {
      if (frame !== null) cancel(frame);
      frame = null;
      latest = null;
    },
  };
}
