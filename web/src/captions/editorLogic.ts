import type { Effect } from "../render/effects";
import { styleNames } from "../render/kit";
import {
  captionBarTemplate,
  newCaptionBar,
  newSlot,
  stickerCaptionTemplate,
  topBottomTemplate,
  type CaptionSlot,
  type CaptionTemplate,
  type SlotStyle,
  type Words,
} from "../render/template";
import type { TemplateLayout } from "../render/captionPaint";
import type { SlotBox } from "../render/textLayout";

/** A slot by id, or "caption" for the caption bar, or nothing. */
export type EditorSelection = string | null;

export function firstSelection(t: CaptionTemplate): EditorSelection {
  if (t.layers.length > 0) return t.layers[0].id;
  return t.caption ? "caption" : null;
}

export const startingPoints: readonly { label: string; make: () => CaptionTemplate }[] = [
  { label: "Top / bottom", make: topBottomTemplate },
  { label: "Caption bar", make: captionBarTemplate },
  { label: "Speech bubble", make: () => ({ version: 1, caption: null, layers: [newSlot("bubble")!] }) },
  { label: "Subtitle", make: () => ({ version: 1, caption: null, layers: [newSlot("subtitle")!] }) },
  { label: "Sticker", make: stickerCaptionTemplate },
];

export function styleName(style: string): string {
  return styleNames[style as SlotStyle] ?? style;
}

export function previewWords(t: CaptionTemplate): Words {
  const words: Words = {};
  if (t.caption) words.caption = t.caption.hint || "Caption";
  for (const s of t.layers) words[s.id] = s.hint || styleName(s.style);
  return words;
}

export function addSlot(t: CaptionTemplate, style: SlotStyle): { template: CaptionTemplate; id: string } {
  let overrides: Partial<CaptionSlot> = {};
  if (style === "classic") {
    const count = t.layers.filter((s) => s.style === "classic").length;
    overrides =
      count % 2 === 0
        ? { y: 0.025, valign: "top", hint: "Top text" }
        : { y: 0.975, valign: "bottom", hint: "Bottom text" };
  }
  const slot = newSlot(style, overrides)!;
  return { template: { ...t, layers: [...t.layers, slot] }, id: slot.id };
}

export function toggleCaptionBar(t: CaptionTemplate): CaptionTemplate {
  return { ...t, caption: t.caption ? null : newCaptionBar() };
}

export function updateSlot(t: CaptionTemplate, id: string, patch: Partial<CaptionSlot>): CaptionTemplate {
  return { ...t, layers: t.layers.map((s) => (s.id === id ? { ...s, ...patch } : s)) };
}

export function removeSlot(t: CaptionTemplate, id: string): CaptionTemplate {
  return { ...t, layers: t.layers.filter((s) => s.id !== id) };
}

const isOutline = (e: Effect): e is Extract<Effect, { kind: "outline" }> => e.kind === "outline";

export function withOutlineWidth(slot: CaptionSlot, width: number): Partial<CaptionSlot> {
  const old = slot.effects.find(isOutline);
  const others = slot.effects.filter((e) => !isOutline(e));
  const effects: Effect[] =
    width > 0 ? [{ kind: "outline", width, color: old ? old.color : "#000000" }, ...others] : others;
  return { effects };
}

export function withOutlineColor(slot: CaptionSlot, color: string): Partial<CaptionSlot> {
  return { effects: slot.effects.map((e) => (isOutline(e) ? { ...e, color } : e)) };
}

const tipFor = (slot: Pick<CaptionSlot, "x" | "y">) => ({ x: slot.x + 0.12, y: slot.y + 0.2 });

export function withShape(slot: CaptionSlot, shape: string): Partial<CaptionSlot> {
  const patch: Partial<CaptionSlot> = { shape };
  if (shape !== "none" && !slot.anchor) patch.anchor = tipFor(slot);
  if (!slot.tail) patch.tail = { width: 0.05, curve: 0 };
  return patch;
}

export function withTail(slot: CaptionSlot, on: boolean): Partial<CaptionSlot> {
  return { anchor: on ? tipFor(slot) : null };
}

export const hasTailHandle = (slot: CaptionSlot | undefined): slot is CaptionSlot =>
  !!slot && !!slot.anchor && slot.shape !== "none";

export interface Drag {
  id: string;
  part: "body" | "tail";
  px: number;
  py: number;
  sx: number;
  sy: number;
}

export type Press =
  | { kind: "none" }
  | { kind: "select"; selection: EditorSelection }
  | { kind: "drag"; selection: string; drag: Drag };

/** What a press at canvas pixel (cx, cy) does. */
export function pressAt(
  t: CaptionTemplate,
  layout: TemplateLayout,
  boxes: SlotBox[],
  selection: EditorSelection,
  cx: number,
  cy: number,
  dpr: number,
): Press {
  const x = cx / layout.width;
  const y = (cy - layout.captionHeight) / layout.frameHeight;
  if (cy < layout.captionHeight && t.caption) return { kind: "select", selection: "caption" };
  const selected = t.layers.find((s) => s.id === selection);
  if (hasTailHandle(selected)) {
    const dx = (selected.anchor!.x - x) * layout.width;
    const dy = (selected.anchor!.y - y) * layout.frameHeight;
    if (Math.hypot(dx, dy) <= 14 * dpr) {
      return {
        kind: "drag",
        selection: selected.id,
        drag: { id: selected.id, part: "tail", px: x, py: y, sx: selected.anchor!.x, sy: selected.anchor!.y },
      };
    }
  }
  for (let i = boxes.length - 1; i >= 0; i--) {
    const b = boxes[i];
    if (Math.abs(x - b.cx) <= b.w / 2 + 0.02 && Math.abs(y - b.cy) <= b.h / 2 + 0.02) {
      const slot = t.layers.find((s) => s.id === b.id);
      if (!slot) continue;
      return {
        kind: "drag",
        selection: slot.id,
        drag: { id: slot.id, part: "body", px: x, py: y, sx: slot.x, sy: slot.y },
      };
    }
  }
  return { kind: "none" };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The template after the pointer moved to frame fractions (x, y) during a drag. */
export function dragTo(t: CaptionTemplate, drag: Drag, x: number, y: number): CaptionTemplate {
  const nx = clamp(drag.sx + (x - drag.px), 0, 1);
  const ny = clamp(drag.sy + (y - drag.py), -0.05, 1.05);
  const slot = t.layers.find((s) => s.id === drag.id);
  if (!slot) return t;
  if (drag.part === "tail") return updateSlot(t, slot.id, { anchor: { x: nx, y: ny } });
  const anchor = slot.anchor ? { x: slot.anchor.x + nx - slot.x, y: slot.anchor.y + ny - slot.y } : null;
  return updateSlot(t, slot.id, { x: nx, y: ny, anchor });
}

/** Frame fractions of a canvas pixel. */
export function frameFractions(layout: TemplateLayout, cx: number, cy: number): { x: number; y: number } {
  return { x: cx / layout.width, y: (cy - layout.captionHeight) / layout.frameHeight };
}
