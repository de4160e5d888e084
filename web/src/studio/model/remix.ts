// A library meme opened as a document, and a document's text places given back as a caption template.
import { newSlot, parseTemplate } from "../../render/template";
import type { CaptionSlot, CaptionTemplate } from "../../render/template";
import type { MemeSource, StudioDoc, StudioLayer } from "./document";
import { imageLayerFromMeme, newStudioDoc, standInFor, textLayer } from "./make";
import { textBoxSize } from "./measure";
import type { TextLayer } from "./text";

/** A remix's page for a picture of w × h: its shape, at most 2000 wide; 1000 for a missing side. */
export function remixPage(w: number | null, h: number | null): { W: number; H: number } {
  const W = Math.min(w || 1000, 2000);
  return { W, H: Math.round(((h || 1000) * W) / (w || 1000)) };
}

export function remixToDoc(meme: MemeSource): StudioDoc {
  const { W, H } = remixPage(meme.width, meme.height);
  const doc = newStudioDoc(
    W,
    H,
    meme.kind === "sticker" ? null : "#ffffff",
    meme.title ? `${meme.title} remix` : "Remix",
  );
  const picture = imageLayerFromMeme(meme, doc);
  const fill = meme.width ? W / meme.width : 1;
  const layers: StudioLayer[] = [
    { ...picture, t: { ...picture.t, scaleX: fill, scaleY: fill }, ...standInFor(meme, fill, { kind: "page", w: W, h: H }) },
  ];
  const template = parseTemplate(meme.template);
  for (const stored of template?.layers ?? []) {
    // A style this version does not know still gets the classic look rather than losing its words.
    const styleName = newSlot(stored.style, {}) ? stored.style : "classic";
    const slot = { ...newSlot(styleName, {}), ...stored, style: styleName } as CaptionSlot;
    const made = textLayer(doc, styleName, slot.hint || "Words", undefined, { ...slot, x: 0.5, y: 0.5, rotation: 0 });
    const a = textBoxSize(made, doc).h;
    const o = slot.valign === "top" ? a / 2 : slot.valign === "bottom" ? -a / 2 : 0;
    const style = slot.anchor
      ? { ...made.style, anchor: { x: 0.5 + slot.anchor.x - slot.x, y: 0.5 + slot.anchor.y - slot.y - o / H } }
      : made.style;
    layers.push({
      ...made,
      style,
      slot: true,
      t: { x: slot.x * W, y: slot.y * H + o, scaleX: 1, scaleY: 1, rotation: slot.rotation },
    });
  }
  return { ...doc, layers };
}

export function docToTemplate(doc: StudioDoc): CaptionTemplate | undefined {
  const places = doc.layers.filter(
    (layer): layer is TextLayer => layer.kind === "text" && layer.slot && layer.visible,
  );
  if (places.length === 0) return undefined;
  const W = doc.width;
  const H = doc.height;
  const layers = places.map((layer): CaptionSlot => {
    const { style, t } = layer;
    const n = t.scaleX;
    const v = style.valign === "top" || style.valign === "bottom" ? style.valign : "middle";
    const a = (textBoxSize(layer, doc).h / 2) * n;
    const yE = v === "top" ? t.y - a : v === "bottom" ? t.y + a : t.y;
    return {
      ...style,
      id: layer.id,
      hint: layer.text || style.hint,
      x: t.x / W,
      y: yE / H,
      valign: v,
      rotation: t.rotation,
      w: style.w * n,
      size: style.size * n,
      padding: style.padding * n,
      anchor: style.anchor
        ? { x: (t.x + (style.anchor.x - 0.5) * W * n) / W, y: (t.y + (style.anchor.y - 0.5) * H * n) / H }
        : null,
      tail: style.tail ? { width: style.tail.width * n, curve: style.tail.curve * n } : null,
    };
  });
  return { version: 1, caption: null, layers };
}
