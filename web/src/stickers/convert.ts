import { effectMargin, scaleEffects, type Effect } from "../render/effects";
import type { StickerTemplate } from "../render/sticker";
import { parseTemplate, type CaptionTemplate } from "../render/template";
import type { PinrollCollection, PinrollId, PinrollSticker } from "./client";

const bounded = (v: unknown, lo: number, hi: number): number =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : 0;

/** The effects of a service template that the painter knows, held to the
 *  renderer's ranges so that no design asks for a giant edge. */
export function effectList(v: unknown): Effect[] {
  if (!Array.isArray(v)) return [];
  const out: Effect[] = [];
  for (const e of v.slice(0, 8)) {
    if (typeof e !== "object" || e === null) continue;
    const color = typeof e.color === "string" ? e.color : "#000000";
    if (e.kind === "outline") out.push({ kind: "outline", width: bounded(e.width, 0, 64), color });
    else if (e.kind === "shadow")
      out.push({ kind: "shadow", dx: bounded(e.dx, -128, 128), dy: bounded(e.dy, -128, 128), blur: bounded(e.blur, 0, 128), color });
    else if (e.kind === "glow") out.push({ kind: "glow", radius: bounded(e.radius, 0, 128), color });
  }
  return out;
}

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** Turns the text boxes of a sticker design into a caption template over the
 *  picture file: the picture W × H drawn at margin m inside its file. */
export function blurbsToTemplate(t: StickerTemplate, W: number, H: number, m: number): CaptionTemplate | undefined {
  const blurbs = Array.isArray(t.blurbs) ? t.blurbs : [];
  if (blurbs.length === 0) return undefined;
  const D = W + 2 * m;
  const F = H + 2 * m;
  const k = 1 - (2 * effectMargin(effectList(t.effects))) / 512;
  const art = t.artwork ?? {};
  const a = num(art.scale, 1) * k;
  const r = W / H;
  const s = r >= 1 ? a : a * r;
  const c = r >= 1 ? a / r : a;
  const left = num(art.x, 0.5) - s / 2;
  const top = num(art.y, 0.5) - c / 2;
  const mapX = (X: number) => (((X - left) / s) * W + m) / D;
  const mapY = (Y: number) => (((Y - top) / c) * H + m) / F;
  const h = W / (D * s);
  const layers = blurbs
    .filter((b) => typeof b === "object" && b !== null)
    .map((b) => {
      const fixed = b.autoSize === false;
      const anchor = b.anchor && typeof b.anchor === "object" ? { x: mapX(b.anchor.x), y: mapY(b.anchor.y) } : null;
      const tail = b.tail && typeof b.tail === "object" ? { width: b.tail.width * h, curve: b.tail.curve * h } : null;
      return {
        id: String(b.id),
        style: b.shape === "none" ? "sticker" : "bubble",
        hint: "Words",
        x: clamp(mapX(num(b.x, 0.5)), 0.04, 0.96),
        y: clamp(mapY(num(b.y, 0.5)), 0.04, 0.96),
        w: clamp(num(b.w, 0.8) * h, 0.2, 1),
        rotation: b.rotation,
        shape: b.shape,
        anchor,
        tail,
        radius: b.radius,
        fill: b.fill,
        padding: num(b.padding, 0) * h,
        font: typeof b.font === "string" && b.font !== "" ? `${b.font}, 'DM Sans', sans-serif` : "'DM Sans', sans-serif",
        weight: b.weight,
        size: fixed ? num(b.size, 0.08) * h : 0.11 * h,
        autoSize: !fixed,
        color: b.color,
        align: b.align,
        uppercase: false,
        lineHeight: b.lineHeight,
        letterSpacing: b.letterSpacing,
        valign: "middle",
        effects: scaleEffects(effectList(b.effects), h),
      };
    });
  // Read back through the stored-template reader, so that a field the service
  // left out or sent as nonsense takes the style's value and every number is
  // held to its range.
  return parseTemplate({ version: 1, caption: null, layers });
}

/** A collection's binder emoji follows the service's kind, not the user's choice. */
export function collectionEmoji(collection: Pick<PinrollCollection, "kind">): string {
  return collection.kind === "shared" ? "😂" : "📒";
}

export interface CollectionChoice {
  take: boolean;
  shared: boolean;
}

export function firstChoice(collection: Pick<PinrollCollection, "kind">): CollectionChoice {
  return { take: true, shared: collection.kind === "shared" };
}

const hasCollection = (s: PinrollSticker) => s.collectionId !== null && s.collectionId !== undefined;

export function looseStickers(stickers: readonly PinrollSticker[]): PinrollSticker[] {
  return stickers.filter((s) => !hasCollection(s));
}

/** The stickers an import takes, in the service's order. */
export function selectStickers(
  stickers: readonly PinrollSticker[],
  collections: readonly PinrollCollection[],
  choices: ReadonlyMap<string, CollectionChoice>,
  loose: boolean,
): PinrollSticker[] {
  const taken = new Set(collections.filter((c) => choices.get(String(c.id))?.take).map((c) => String(c.id)));
  return stickers.filter((s) => (hasCollection(s) ? taken.has(String(s.collectionId)) : loose));
}

export function stickerCount(n: number): string {
  return `${n} sticker${n === 1 ? "" : "s"}`;
}

/** The words of a finished sticker's title: its text, else its name, else none. */
export function stickerTitle(s: Pick<PinrollSticker, "text" | "name">): string | undefined {
  if (typeof s.text === "string" && s.text !== "") return s.text;
  return s.name !== "" ? s.name : undefined;
}

export function failureLine(s: Pick<PinrollSticker, "name" | "id">, failure: string): string {
  return `${s.name !== "" ? s.name : String(s.id)}: ${failure}`;
}

export const SHOWN_FAILURES = 8;

export interface RunResult {
  imported: number;
  failed: string[];
}

/** The done stage's summary: the counts, and the first few failure lines. */
export function doneSummary(result: RunResult): { imported: string; failed: string | null; lines: string[] } {
  const n = result.failed.length;
  return {
    imported: String(result.imported),
    failed: n > 0 ? `, ${n} couldn’t be` : null,
    lines: result.failed.slice(0, SHOWN_FAILURES),
  };
}

export type BinderMap = Map<string, string>;

export const idKey = (id: PinrollId): string => String(id);
