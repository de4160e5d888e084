// The caption kit for unit tests: the real slots and templates, and a text box measured
// without a canvas (one line per line feed, each size × lineHeight of the page width high).
import type { CaptionSlot, RenderedSlot } from "./captions";

export function renderSlot(slot: CaptionSlot, text: string, W: number, H: number): RenderedSlot | undefined {
  if (!text.trim()) return undefined;
  const lines = text.split("\n").length;
  const pad = slot.shape === "none" ? 0 : slot.padding * W;
  const bw = slot.w * W + 2 * pad;
  const bh = lines * slot.size * W * slot.lineHeight + 2 * pad;
  return {
    box: { id: slot.id, cx: slot.x, cy: slot.y, w: bw / W, h: bh / H, rotation: slot.rotation },
  } as unknown as RenderedSlot;
}

