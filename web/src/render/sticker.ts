import { applyEffects, effectMargin, trimSurface, type Effect, type Surface } from "./effects";
import { createSurface, surfaceToPng } from "./surface";
import { paintTextBox, type Context2D } from "./captionPaint";
import { fitTextSize, layoutText, type SlotBox } from "./textLayout";

export interface ArtworkSource {
  source: CanvasImageSource;
  width: number;
  height: number;
}

export interface StickerBlurb {
  id: string;
  x?: number;
  y?: number;
  w?: number;
  rotation?: number;
  shape?: string;
  anchor?: { x: number; y: number } | null;
  tail?: { width: number; curve: number } | null;
  radius?: number;
  fill?: string;
  padding?: number;
  font?: string;
  weight?: number;
  size?: number;
  autoSize?: boolean;
  color?: string;
  align?: string;
  lineHeight?: number;
  letterSpacing?: number;
  effects?: Effect[];
}

export interface StickerTemplate {
  artwork?: { x?: number; y?: number; scale?: number; rotation?: number };
  effects?: Effect[];
  blurbs?: StickerBlurb[];
  backdrop?: { color?: string; padding?: number; radius?: number } | null;
}

// Sticker templates come from a service; numbers are held to sane ranges.
function n(v: unknown, lo: number, hi: number, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback;
}

function effectsOf(v: unknown): Effect[] {
  if (!Array.isArray(v)) return [];
  return v.slice(0, 8).filter((e): e is Effect => typeof e === "object" && e !== null && ["outline", "shadow", "glow"].includes((e as Effect).kind)).map((e) => {
    if (e.kind === "outline") return { kind: "outline", width: n(e.width, 0, 64, 0), color: String(e.color) };
    if (e.kind === "shadow") return { kind: "shadow", dx: n(e.dx, -128, 128, 0), dy: n(e.dy, -128, 128, 0), blur: n(e.blur, 0, 128, 0), color: String(e.color) };
    return { kind: "glow", radius: n(e.radius, 0, 128, 0), color: String(e.color) };
  });
}

function turn(v: { x: number; y: number }, degrees: number) {
  const a = (degrees * Math.PI) / 180;
  return { x: v.x * Math.cos(a) - v.y * Math.sin(a), y: v.x * Math.sin(a) + v.y * Math.cos(a) };
}

const artworkCache = new WeakMap<object, Map<string, Surface>>();

export function artworkSurface(art: ArtworkSource, template: StickerTemplate, side: number, m: number): Surface {
  const effects = effectsOf(template.effects);
  const key = [side, m, JSON.stringify(template.effects ?? null)].join("|");
  const owner = art.source as object;
  let kept = artworkCache.get(owner);
  const hit = kept?.get(key);
  if (kept && hit) {
    kept.delete(key);
    kept.set(key, hit);
    return hit;
  }
  const s = side * m;
  const inner = Math.max(1, s - 2 * m * effectMargin(effects));
  const scale = Math.min(inner / art.width, inner / art.height);
  const w = art.width * scale;
  const h = art.height * scale;
  const surface = createSurface(s, s);
  surface.ctx.drawImage(art.source, (surface.width - w) / 2, (surface.height - h) / 2, w, h);
  const done = applyEffects(surface, effects);
  if (!kept) {
    kept = new Map();
    artworkCache.set(owner, kept);
  }
  kept.set(key, done);
  while (kept.size > 4) kept.delete(kept.keys().next().value as string);
  return done;
}

function drawArtwork(ctx: Context2D, template: StickerTemplate, art: ArtworkSource, side: number): SlotBox {
  const a = template.artwork ?? {};
  const x = n(a.x, -1, 2, 0.5);
  const y = n(a.y, -1, 2, 0.5);
  const scale = n(a.scale, 0.01, 3, 1);
  const rotation = n(a.rotation, -360, 360, 0);
  const m = Math.min(3, Math.max(1, Math.ceil(scale)));
  const surface = artworkSurface(art, template, side, m);
  const drawn = side * scale;
  ctx.save();
  ctx.translate(x * side, y * side);
  if (rotation !== 0) ctx.rotate((rotation * Math.PI) / 180);
  ctx.drawImage(surface.canvas, -drawn / 2, -drawn / 2, drawn, drawn);
  ctx.restore();
  return { id: "artwork", cx: x, cy: y, w: scale, h: scale, rotation };
}

export function renderBlurb(ctx: Context2D, blurb: StickerBlurb, words: string, side: number): SlotBox | undefined {
  if (words.trim() === "") return undefined;
  const scratch = createSurface(8, 8).ctx;
  const base = {
    font: typeof blurb.font === "string" ? blurb.font : "Poppins, 'DM Sans', sans-serif",
    weight: n(blurb.weight, 1, 1000, 700),
    lineHeight: n(blurb.lineHeight, 0.5, 4, 1.2),
    letterSpacing: n(blurb.letterSpacing, -1, 2, 0),
  };
  const w = n(blurb.w, 0.02, 2, 0.8);
  const size =
    blurb.autoSize === false
      ? n(blurb.size, 0.005, 0.5, 0.08) * side
      : fitTextSize(scratch, words, base, { maxWidth: w * side, maxHeight: 0.3 * side }, { min: 0.028 * side, max: 0.11 * side });
  const layout = layoutText(scratch, words, { ...base, size, maxWidth: w * side });
  if (layout.lines.length === 0) return undefined;
  const x = n(blurb.x, -1, 2, 0.5);
  const y = n(blurb.y, -1, 2, 0.5);
  const rotation = n(blurb.rotation, -360, 360, 0);
  const shape = typeof blurb.shape === "string" ? blurb.shape : "none";
  const padding = shape !== "none" ? n(blurb.padding, 0, 0.5, 0.03) * side : 0;
  const anchor = blurb.anchor && typeof blurb.anchor === "object" ? blurb.anchor : null;
  const target = anchor ? turn({ x: (n(anchor.x, -2, 3, x) - x) * side, y: (n(anchor.y, -2, 3, y) - y) * side }, -rotation) : null;
  const tail = blurb.tail && typeof blurb.tail === "object" ? { width: n(blurb.tail.width, 0, 1, 0.05) * side, curve: n(blurb.tail.curve, -1, 1, 0) * side } : null;
  const drawn = paintTextBox(
    {
      shape,
      radius: n(blurb.radius, 0, 1, 0.42),
      fill: typeof blurb.fill === "string" ? blurb.fill : "#ffffff",
      font: base.font,
      weight: base.weight,
      lineHeight: base.lineHeight,
      letterSpacing: base.letterSpacing,
      color: typeof blurb.color === "string" ? blurb.color : "#363633",
      align: typeof blurb.align === "string" ? blurb.align : "center",
    },
    layout,
    size,
    padding,
    target,
    tail,
    effectsOf(blurb.effects),
  );
  ctx.save();
  ctx.translate(x * side, y * side);
  if (rotation !== 0) ctx.rotate((rotation * Math.PI) / 180);
  ctx.drawImage(drawn.surface.canvas, -drawn.surface.width / 2, -drawn.surface.height / 2);
  ctx.restore();
  return { id: String(blurb.id), cx: x, cy: y, w: drawn.bw / side, h: drawn.bh / side, rotation };
}

export function paintSticker(
  ctx: Context2D,
  template: StickerTemplate,
  art: ArtworkSource,
  words: Record<string, string | undefined>,
  side: number,
): SlotBox[] {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, side, side);
  const boxes = [drawArtwork(ctx, template, art, side)];
  for (const blurb of Array.isArray(template.blurbs) ? template.blurbs.slice(0, 64) : []) {
    if (!blurb || typeof blurb !== "object") continue;
    const box = renderBlurb(ctx, blurb, words[blurb.id] ?? "", side);
    if (box) boxes.push(box);
  }
  ctx.restore();
  return boxes;
}

export function addBackdrop(surface: Surface, backdrop: NonNullable<StickerTemplate["backdrop"]>): Surface {
  const size = Math.max(surface.width, surface.height);
  const pad = Math.round(size * n(backdrop.padding, 0, 1, 0));
  const out = createSurface(surface.width + 2 * pad, surface.height + 2 * pad);
  const r = Math.min(Math.min(out.width, out.height) / 2, Math.round(size * n(backdrop.radius, 0, 1, 0)));
  const { ctx } = out;
  ctx.fillStyle = typeof backdrop.color === "string" ? backdrop.color : "#ffffff";
  ctx.beginPath();
  ctx.roundRect(0, 0, out.width, out.height, r);
  ctx.fill();
  ctx.drawImage(surface.canvas, pad, pad);
  return out;
}

export function stickerSurface(
  template: StickerTemplate,
  art: ArtworkSource,
  words: Record<string, string | undefined>,
  side = 512,
  trim = true,
): Surface {
  const s = Math.round(n(side, 16, 2048, 512));
  let surface = createSurface(s, s);
  paintSticker(surface.ctx, template, art, words, s);
  if (trim) surface = trimSurface(surface, 2);
  if (template.backdrop && typeof template.backdrop === "object") surface = addBackdrop(surface, template.backdrop);
  return surface;
}

export function renderSticker(
  template: StickerTemplate,
  art: ArtworkSource,
  words: Record<string, string | undefined> = {},
  side = 512,
  trim = true,
): Promise<Blob> {
  return Promise.resolve().then(() => surfaceToPng(stickerSurface(template, art, words, side, trim)));
}
