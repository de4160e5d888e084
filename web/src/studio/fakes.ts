// Stand-ins for the canvas in unit tests.
import type { MemeSource } from "./model/document";
import type { MeasureText } from "./model/measure";
import type { PaintText } from "./render";

/**
 * Words measured without a canvas: one line per line feed, each size × lineHeight of the
 * page width high, the box as wide as the slot plus its padding.
 */
export const fakeMeasure: MeasureText = (slot, text, W, H) => {
  if (!text.trim()) return undefined;
  const lines = text.split("\n").length;
  const pad = slot.shape === "none" ? 0 : slot.padding * W;
  return { box: { w: (slot.w * W + 2 * pad) / W, h: (lines * slot.size * W * slot.lineHeight + 2 * pad) / H } };
};

/** Paints no words: the tests that paint look at everything else. */
export const noText: PaintText = () => undefined;

// A 2D context that records what is done to it: each call with its number arguments, as
// "name(1,2)", and each property set, as "name=value".
export function fakeContext() {
  const calls: string[] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(target, name: string) {
      if (name in target) return target[name];
      return (...args: unknown[]) => {
        calls.push(`${name}(${args.filter((a) => typeof a === "number").join(",")})`);
      };
    },
    set(target, name: string, value) {
      target[name] = value;
      calls.push(`${name}=${String(value)}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

// A picture as the Studio takes it in: 200 × 100, titled Cat.
export const memeSource = (over: Partial<MemeSource> = {}): MemeSource => ({
  id: "m1",
  path: "/lib/media/a.png",
  kind: "image",
  mime: "image/png",
  width: 200,
  height: 100,
  title: "Cat",
  slug: "cat",
  template: null,
  ...over,
});
