// Stand-ins for the canvas and the editor in the Studio's unit tests.
import type { StudioEditorTarget } from "../studio/actions";
import type { MemeSource, StudioDoc } from "../studio/model/document";
import type { MeasureText } from "../studio/model/measure";
import type { PaintText } from "../studio/render";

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

/**
 * An editor for the Studio's key actions that records what it is asked: each command by
 * name with its argument, as "zoom fit", and each edit with the layers' names in order and
 * the selection after it, as "edit A,C,B; selects B".
 */
export function fakeEditor(doc: StudioDoc, selected: string | null, brushSize = 18) {
  const calls: string[] = [];
  const record =
    (name: string) =>
    (arg?: unknown): void => {
      calls.push(arg === undefined ? name : `${name} ${String(arg)}`);
    };
  const editor: StudioEditorTarget & { edited: StudioDoc | null } = {
    doc,
    selected,
    brushSize,
    edited: null,
    edit(next, select) {
      editor.edited = next;
      const nameOf = (id: string | null) => next.layers.find((l) => l.id === id)?.name ?? String(id);
      calls.push(`edit ${next.layers.map((l) => l.name).join(",")}; selects ${nameOf(select)}`);
    },
    blurField: record("blur"),
    undo: record("undo"),
    redo: record("redo"),
    save: record("save"),
    zoom: record("zoom"),
    copy: record("copy"),
    deselect: record("deselect"),
    setBrushSize: record("brush"),
    setTool: record("tool"),
  };
  return { editor, calls };
}
