import { useState } from "react";
import { backgroundCutoutMask, edgePresets } from "../../render/effects";
import { showToast } from "../../ui/kit";
import { Slider } from "../../ui/controls";
import { fitScale } from "../model/geometry";
import { defaultAdjust } from "../model/image";
import type { ImageLayer } from "../model/image";
import { adjustSliders, lookOf, lookPressed, looksPresets } from "../editing";
import { adoptRaster, layerMedia } from "../media";
import { surfaceDataUrl } from "../stroke";
import { Chip, PropSection, type Edits } from "./controls";

async function removeBackground(layer: ImageLayer): Promise<string | null> {
  const m = layerMedia(layer);
  if (!m) return null;
  const surface = backgroundCutoutMask(m.frames[0].image, layer.w, layer.h);
  const url = await surfaceDataUrl(surface);
  adoptRaster(url, surface.canvas);
  return url;
}

export function PictureProperties({
  layer,
  edits,
  onReplacePicture,
}: {
  layer: ImageLayer;
  edits: Edits;
  onReplacePicture: (id: string) => void;
}) {
  const [cutting, setCutting] = useState(false);
  const { doc } = edits;
  if (!layer.path) {
    return (
      <PropSection title="Empty panel">
        <div className="hint">Drag a meme from the library onto this panel, or pick one.</div>
        <button type="button" className="btn secondary sm" onClick={() => onReplacePicture(layer.id)}>
          Choose a picture…
        </button>
      </PropSection>
    );
  }
  const adjust = layer.adjust ?? defaultAdjust;
  const place = (cover: boolean) => {
    const k = fitScale(layer.w, layer.h, doc.width, doc.height, cover);
    edits.commit({ t: { x: doc.width / 2, y: doc.height / 2, scaleX: k, scaleY: k, rotation: 0 } });
  };
  const cut = () => {
    if (!layerMedia(layer) || cutting) return;
    setCutting(true);
    // Let "Cutting…" show before the work holds the page.
    setTimeout(() => {
      removeBackground(layer)
        .then((url) => {
          if (!url) return;
          edits.commit({ mask: url });
          showToast("Background removed — the eraser (E) tidies up anything it missed");
        })
        .catch(() => undefined)
        .finally(() => setCutting(false));
    }, 0);
  };
  return (
    <>
      <PropSection title="Looks">
        <div className="chips">
          {looksPresets.map((look) => (
            <Chip key={look.label} pressed={lookPressed(adjust, look.values)} onClick={() => edits.commit({ adjust: lookOf(look.values) })}>
              {look.label}
            </Chip>
          ))}
        </div>
      </PropSection>
      <PropSection title="Adjust" folded>
        {adjustSliders.map((a) => (
          <Slider
            key={a.field}
            label={a.label}
            value={adjust[a.field]}
            min={a.min}
            max={a.max}
            step={1}
            format={(v) => String(Math.round(v))}
            onChange={(v) => edits.live((l) => ({ adjust: { ...(l as ImageLayer).adjust, [a.field]: v } }))}
          />
        ))}
        <Chip onClick={() => edits.commit({ adjust: { ...defaultAdjust } })}>Reset</Chip>
      </PropSection>
      <PropSection title="Picture">
        <div className="chips">
          <Chip onClick={() => edits.commit((l) => ({ flipX: !(l as ImageLayer).flipX }))}>Flip ↔</Chip>
          <Chip onClick={() => edits.commit((l) => ({ flipY: !(l as ImageLayer).flipY }))}>Flip ↕</Chip>
          {!layer.frame && <Chip onClick={() => place(false)}>Fit page</Chip>}
          {!layer.frame && <Chip onClick={() => place(true)}>Fill page</Chip>}
          {layer.frame && (
            <Chip
              onClick={() => {
                const f = layer.frame!;
                const k = fitScale(layer.w, layer.h, f.w, f.h, true);
                edits.commit({ t: { x: f.x + f.w / 2, y: f.y + f.h / 2, scaleX: k, scaleY: k, rotation: 0 } });
              }}
            >
              Fill panel
            </Chip>
          )}
          <Chip onClick={() => onReplacePicture(layer.id)}>Replace…</Chip>
        </div>
        <div className="section-label">Edge</div>
        <div className="chips">
          {Object.keys(edgePresets).map((name) => (
            <Chip
              key={name}
              pressed={(layer.edge ?? "none") === name}
              onClick={() => edits.commit({ edge: name === "none" ? null : name })}
            >
              {name}
            </Chip>
          ))}
        </div>
        <div className="row">
          <button type="button" className="btn secondary sm" disabled={cutting} onClick={cut}>
            {cutting ? "Cutting…" : "Remove background"}
          </button>
          {layer.mask && (
            <button type="button" className="btn ghost sm" onClick={() => edits.commit({ mask: null })}>
              Restore
            </button>
          )}
        </div>
        {layer.mediaKind !== "image" && layer.mediaKind !== "sticker" && (
          <div className="hint">This layer moves — the meme exports as a GIF.</div>
        )}
      </PropSection>
    </>
  );
}
