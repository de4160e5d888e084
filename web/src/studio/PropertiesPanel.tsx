import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { showToast } from "../ui/kit";
import { cutOutBackground, edgePresets } from "../render/effects";
import { fontChoices, outlineOf, styleNames } from "../render/kit";
import { ColorSwatches, Segmented, Slider } from "../ui/controls";
import { createSurface, surfaceToBlob } from "../render/surface";
import { renderSlot, slotStyles } from "../render/template";
import type { CaptionSlot } from "../render/template";
import { blendModes, defaultAdjust, fitScale } from "./doc";
import type { BlendMode, ImageLayer, PaintLayer, ShapeKind, ShapeLayer, StudioDoc, StudioLayer, TextLayer } from "./doc";
import {
  adjustSliders,
  blendLabels,
  chooseBubble,
  chooseStyle,
  clampPageSide,
  lookOf,
  lookPressed,
  looksPresets,
  pageSizePresets,
  setOutlineWidth,
  signedScale,
  toggleEffect,
  type Brush,
  type ToolId,
} from "./editing";
import { useGestureEnd } from "./gestures";
import type { DocHistory } from "./history";
import { reorderLayer } from "./actions/arrange";
import { resizePage, textEditPatch, updateLayer, type LayerPatch } from "./operations";
import { adoptRaster, layerMedia } from "./media";

/** The longest side "Remove background" works at; the mask is stretched to the picture anyway. */
export const CUTOUT_SIDE = 2048;

export function cutoutSize(w: number, h: number) {
  const k = Math.min(1, CUTOUT_SIDE / Math.max(w, h, 1));
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

function PropSection({ title, children, folded = false }: { title: string; children: ReactNode; folded?: boolean }) {
  const [open, setOpen] = useState(!folded);
  return (
    <section className="prop-section">
      <button type="button" className="prop-title" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {title}
      </button>
      {open && <div className="prop-body">{children}</div>}
    </section>
  );
}

function Chip({ pressed, onClick, children, disabled }: { pressed?: boolean; onClick: () => void; children: ReactNode; disabled?: boolean }) {
  return (
    <button type="button" className="chip" aria-pressed={pressed} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

interface Edits {
  doc: StudioDoc;
  commit: (patch: LayerPatch) => void;
  live: (patch: LayerPatch) => void;
}

const shapeOptions = [
  ["rect", "Box"],
  ["ellipse", "Circle"],
  ["arrow", "Arrow"],
  ["line", "Line"],
] as const satisfies readonly (readonly [ShapeKind, string])[];

export interface PropertiesProps {
  state: DocHistory;
  selected: string | null;
  onSelect: (id: string | null) => void;
  textRef: RefObject<HTMLTextAreaElement | null>;
  onReplacePicture: (id: string) => void;
}

export function PropertiesPanel({ state, selected, onSelect, textRef, onReplacePicture }: PropertiesProps) {
  const doc = state.doc;
  const open = useRef(false);
  // A slider's drag is one step: it ends on a release anywhere, even outside the panel.
  useGestureEnd(
    () => {
      open.current = false;
      state.end();
    },
    () => open.current,
    true,
  );
  const liveDoc = (edit: (d: StudioDoc) => StudioDoc) => {
    state.begin();
    open.current = true;
    state.live(edit);
  };
  const layer = selected ? doc.layers.find((l) => l.id === selected) : undefined;
  if (!layer) return <PageProperties state={state} liveDoc={liveDoc} />;
  const id = layer.id;
  const edits: Edits = {
    doc,
    commit: (patch) => state.change((d) => updateLayer(d, id, patch)),
    live: (patch) => liveDoc((d) => updateLayer(d, id, patch)),
  };
  const titles = { image: "Picture", text: "Text", shape: "Shape", paint: "Drawing" } as const;
  return (
    <div className="panel properties">
      <div className="panel-head">
        <span>{titles[layer.kind]}</span>
        <button type="button" className="btn ghost sm" title="Deselect (Esc)" onClick={() => onSelect(null)}>
          Done
        </button>
      </div>
      <div className="prop-scroll">
        {layer.kind === "text" && <TextProperties layer={layer} edits={edits} textRef={textRef} />}
        {layer.kind === "image" && (
          <PictureProperties layer={layer} edits={edits} onReplacePicture={onReplacePicture} />
        )}
        {layer.kind === "shape" && <ShapeProperties layer={layer} edits={edits} />}
        {layer.kind === "paint" && <DrawingProperties layer={layer} edits={edits} />}
        <LayerSection layer={layer} edits={edits} state={state} />
      </div>
    </div>
  );
}

function LayerSection({ layer, edits, state }: { layer: StudioLayer; edits: Edits; state: DocHistory }) {
  const { doc } = edits;
  return (
    <PropSection title="Layer">
      <Slider label="Opacity" value={layer.opacity} min={0} max={1} step={0.01} onChange={(v) => edits.live({ opacity: v })} />
      <label className="field-row">
        <span>Blend</span>
        <select
          className="input"
          value={layer.blend}
          onChange={(e) => edits.commit({ blend: e.target.value as BlendMode })}
        >
          {blendModes.map((b) => (
            <option key={b} value={b}>
              {blendLabels[b]}
            </option>
          ))}
        </select>
      </label>
      <Slider
        label="Rotate"
        value={layer.t.rotation}
        min={-180}
        max={180}
        step={1}
        format={(v) => `${Math.round(v)}°`}
        onChange={(v) => edits.live((l) => ({ t: { ...l.t, rotation: v } }))}
      />
      {layer.kind !== "text" && (
        <Slider
          label="Scale"
          value={Math.abs(layer.t.scaleX)}
          min={0.05}
          max={4}
          step={0.01}
          format={(v) => `${Math.round(v * 100)}%`}
          onChange={(v) => edits.live((l) => ({ t: { ...l.t, ...signedScale(l.t, v) } }))}
        />
      )}
      <div className="chips">
        <Chip onClick={() => edits.commit((l) => ({ t: { ...l.t, x: doc.width / 2, y: doc.height / 2 } }))}>Centre</Chip>
        <Chip onClick={() => edits.commit((l) => ({ t: { ...l.t, rotation: 0 } }))}>Straighten</Chip>
        <Chip onClick={() => state.change((d) => reorderLayer(d, layer.id, "front"))}>To front</Chip>
        <Chip onClick={() => state.change((d) => reorderLayer(d, layer.id, "back"))}>To back</Chip>
      </div>
    </PropSection>
  );
}

function TextProperties({
  layer,
  edits,
  textRef,
}: {
  layer: TextLayer;
  edits: Edits;
  textRef: RefObject<HTMLTextAreaElement | null>;
}) {
  const s = layer.style;
  const setStyle = (make: (style: CaptionSlot) => CaptionSlot, how: "commit" | "live" = "commit") =>
    edits[how]((l) => ({ style: make((l as TextLayer).style) }));
  const knownFont = fontChoices.some((f) => f.value === s.font);
  const outline = outlineOf(s);
  const hasEffect = (kind: string) => (s.effects ?? []).some((e) => e.kind === kind);
  return (
    <>
      <PropSection title="Words">
        <textarea
          ref={textRef}
          className="input"
          rows={3}
          placeholder="Type something"
          value={layer.text}
          onChange={(e) => {
            const text = e.target.value;
            edits.live((l) => textEditPatch(l as TextLayer, edits.doc, text, renderSlot));
          }}
        />
        <label className="check-row">
          <input type="checkbox" checked={layer.slot} onChange={(e) => edits.commit({ slot: e.target.checked })} />
          <span>A place for words</span>
        </label>
        <div className="hint">Saved as a template, this becomes a blank to fill in each time it’s sent.</div>
      </PropSection>
      <PropSection title="Style">
        <div className="chips">
          {slotStyles.map((name) => (
            <Chip key={name} pressed={s.style === name} onClick={() => setStyle((st) => chooseStyle(st, name))}>
              {styleNames[name]}
            </Chip>
          ))}
        </div>
        <div className="field-row">
          <select
            className="input grow"
            aria-label="Font"
            value={s.font}
            onChange={(e) => setStyle((st) => ({ ...st, font: e.target.value }))}
          >
            {fontChoices.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
            {!knownFont && <option value={s.font}>{s.font.split(",")[0].trim()}</option>}
          </select>
          <select
            className="input"
            aria-label="Weight"
            value={s.weight}
            onChange={(e) => setStyle((st) => ({ ...st, weight: Number(e.target.value) }))}
          >
            <option value={400}>Regular</option>
            <option value={600}>Semi</option>
            <option value={700}>Bold</option>
            <option value={800}>Black</option>
          </select>
        </div>
        <Slider
          label="Size"
          value={s.size}
          min={0.015}
          max={0.3}
          step={0.001}
          format={(v) => String(Math.round(v * 1000) / 10)}
          onChange={(v) => setStyle((st) => ({ ...st, size: v }), "live")}
        />
        <Slider label="Width" value={s.w} min={0.1} max={1.5} step={0.01} onChange={(v) => setStyle((st) => ({ ...st, w: v }), "live")} />
        <div className="field-row">
          <Segmented
            options={[
              ["left", "Left"],
              ["center", "Centre"],
              ["right", "Right"],
            ]}
            value={s.align}
            onChange={(v) => setStyle((st) => ({ ...st, align: v }))}
          />
          <Chip pressed={s.uppercase} onClick={() => setStyle((st) => ({ ...st, uppercase: !st.uppercase }))}>
            CAPS
          </Chip>
        </div>
        <div className="field-row">
          <span className="hint">More words grow</span>
          <Segmented
            options={[
              ["top", "Down"],
              ["middle", "Both"],
              ["bottom", "Up"],
            ]}
            value={s.valign ?? "middle"}
            onChange={(v) => setStyle((st) => ({ ...st, valign: v }))}
          />
        </div>
        <div className="section-label">Colour</div>
        <ColorSwatches value={s.color} onChange={(c) => setStyle((st) => ({ ...st, color: c }))} />
        <Slider
          label="Outline"
          value={outline?.width ?? 0}
          min={0}
          max={20}
          step={0.5}
          format={(v) => String(v)}
          onChange={(v) => setStyle((st) => setOutlineWidth(st, v), "live")}
        />
        {outline && (
          <ColorSwatches
            value={outline.color}
            onChange={(c) =>
              setStyle((st) => ({
                ...st,
                effects: st.effects.map((e) => (e === outlineOf(st) ? { ...e, color: c } : e)),
              }))
            }
          />
        )}
        <div className="chips">
          <Chip pressed={hasEffect("shadow")} onClick={() => setStyle((st) => toggleEffect(st, "shadow"))}>
            Drop shadow
          </Chip>
          <Chip pressed={hasEffect("glow")} onClick={() => setStyle((st) => toggleEffect(st, "glow"))}>
            Glow
          </Chip>
        </div>
        <label className="field-row">
          <span>Bubble</span>
          <select className="input" value={s.shape} onChange={(e) => setStyle((st) => chooseBubble(st, e.target.value))}>
            <option value="none">None — just text</option>
            <option value="rounded">Rounded</option>
            <option value="ellipse">Oval</option>
            <option value="rect">Box</option>
            <option value="thought">Thought</option>
            <option value="burst">Shout</option>
          </select>
        </label>
        {s.shape !== "none" && (
          <>
            <ColorSwatches value={s.fill} onChange={(c) => setStyle((st) => ({ ...st, fill: c }))} />
            {s.anchor && (
              <>
                <Slider
                  label="Tail →"
                  value={s.anchor.x}
                  min={0}
                  max={1}
                  step={0.005}
                  onChange={(v) => setStyle((st) => ({ ...st, anchor: { x: v, y: st.anchor?.y ?? 0.7 } }), "live")}
                />
                <Slider
                  label="Tail ↓"
                  value={s.anchor.y}
                  min={0}
                  max={1}
                  step={0.005}
                  onChange={(v) => setStyle((st) => ({ ...st, anchor: { x: st.anchor?.x ?? 0.62, y: v } }), "live")}
                />
              </>
            )}
            <Chip onClick={() => setStyle((st) => ({ ...st, anchor: st.anchor ? null : { x: 0.62, y: 0.7 } }))}>
              {s.anchor ? "Remove tail" : "Add tail"}
            </Chip>
          </>
        )}
      </PropSection>
    </>
  );
}

async function removeBackground(layer: ImageLayer): Promise<string | null> {
  const m = layerMedia(layer);
  if (!m) return null;
  const size = cutoutSize(layer.w, layer.h);
  const surface = createSurface(size.w, size.h);
  surface.ctx.drawImage(m.frames[0].image, 0, 0, size.w, size.h);
  const pixels = surface.ctx.getImageData(0, 0, size.w, size.h);
  const mask = cutOutBackground({ data: pixels.data, width: size.w, height: size.h }, 32);
  const out = surface.ctx.createImageData(size.w, size.h);
  for (let i = 0; i < mask.length; i++) {
    out.data[i * 4] = 255;
    out.data[i * 4 + 1] = 255;
    out.data[i * 4 + 2] = 255;
    out.data[i * 4 + 3] = mask[i];
  }
  surface.ctx.clearRect(0, 0, size.w, size.h);
  surface.ctx.putImageData(out, 0, 0);
  const blob = await surfaceToBlob(surface, "image/png");
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  const url = `data:image/png;base64,${btoa(text)}`;
  adoptRaster(url, surface.canvas);
  return url;
}

function PictureProperties({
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

function ShapeProperties({ layer, edits }: { layer: ShapeLayer; edits: Edits }) {
  const boxed = layer.shape === "rect" || layer.shape === "ellipse";
  return (
    <PropSection title="Shape">
      <Segmented options={shapeOptions} value={layer.shape} onChange={(v) => edits.commit({ shape: v })} />
      {boxed && (
        <>
          <div className="field-row">
            <span className="section-label">Fill</span>
            <Chip onClick={() => edits.commit({ fill: layer.fill ? null : "#ffec4f" })}>{layer.fill ? "No fill" : "Fill"}</Chip>
          </div>
          {layer.fill && <ColorSwatches value={layer.fill} onChange={(c) => edits.commit({ fill: c })} />}
          <Slider
            label="Corners"
            value={layer.radius}
            min={0}
            max={200}
            step={1}
            format={(v) => String(v)}
            onChange={(v) => edits.live({ radius: v })}
          />
        </>
      )}
      <div className="field-row">
        <span className="section-label">Line</span>
        {boxed && (
          <Chip onClick={() => edits.commit({ stroke: layer.stroke ? null : "#363633" })}>
            {layer.stroke ? "No line" : "Line"}
          </Chip>
        )}
      </div>
      {layer.stroke && (
        <>
          <ColorSwatches value={layer.stroke} onChange={(c) => edits.commit({ stroke: c })} />
          <Slider
            label="Width"
            value={layer.strokeWidth}
            min={1}
            max={60}
            step={1}
            format={(v) => String(v)}
            onChange={(v) => edits.live({ strokeWidth: v })}
          />
        </>
      )}
    </PropSection>
  );
}

function DrawingProperties({ edits }: { layer: PaintLayer; edits: Edits }) {
  return (
    <PropSection title="Drawing">
      <div className="hint">Pick the brush (B) to draw on this layer, the eraser (E) to rub out.</div>
      <button type="button" className="btn secondary sm" onClick={() => edits.commit({ data: null })}>
        Clear drawing
      </button>
    </PropSection>
  );
}

function SideField({ value, onApply, label }: { value: number; onApply: (n: number) => void; label: string }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <input
      className="input page-side"
      type="number"
      aria-label={label}
      min={16}
      max={4096}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        if (Number(text) !== value) {
          const n = clampPageSide(text);
          setText(String(n));
          if (n !== value) onApply(n);
        }
      }}
    />
  );
}

function PageProperties({ state, liveDoc }: { state: DocHistory; liveDoc: (edit: (d: StudioDoc) => StudioDoc) => void }) {
  const doc = state.doc;
  const resize = (w: number, h: number) => state.change((d) => resizePage(d, w, h));
  return (
    <div className="panel properties">
      <div className="panel-head">
        <span>Page</span>
      </div>
      <div className="prop-scroll">
        <PropSection title="Size">
          <div className="field-row">
            <SideField label="Width" value={doc.width} onApply={(w) => resize(w, state.docRef.current.height)} />
            <span>×</span>
            <SideField label="Height" value={doc.height} onApply={(h) => resize(state.docRef.current.width, h)} />
          </div>
          <div className="chips">
            {pageSizePresets.map((p) => (
              <Chip
                key={p.label}
                pressed={doc.width === p.width && doc.height === p.height}
                onClick={() => resize(p.width, p.height)}
              >
                {p.label}
              </Chip>
            ))}
          </div>
          <div className="hint">Resizing keeps everything centred. Drag layers past the edge to crop them off.</div>
        </PropSection>
        <PropSection title="Background">
          <div className="field-row">
            <span className="hint">{doc.background ? "Solid" : "Transparent"}</span>
            <Chip onClick={() => state.change((d) => ({ ...d, background: d.background ? null : "#ffffff" }))}>
              {doc.background ? "Make transparent" : "Fill it"}
            </Chip>
          </div>
          {doc.background && (
            <ColorSwatches value={doc.background} onChange={(c) => state.change((d) => ({ ...d, background: c }))} />
          )}
        </PropSection>
        <PropSection title="Deep fry">
          <Slider
            label="Crunch"
            value={doc.crunch ?? 0}
            min={0}
            max={1}
            step={0.05}
            format={(v) => (v === 0 ? "off" : `${Math.round(v * 100)}%`)}
            onChange={(v) => liveDoc((d) => ({ ...d, crunch: v }))}
          />
          <div className="hint">
            {"Saturation, noise and JPEG crunch, applied when you export. "}
            {!doc.background && "Needs a solid background."}
          </div>
        </PropSection>
      </div>
    </div>
  );
}

const brushSwatches = ["#000000", "#ffffff", "#ff5a5f", "#ffec4f", "#3dbf7a", "#4f9dff", "#dcd0ff"];

export function ToolOptions({ tool, brush, setBrush }: { tool: ToolId; brush: Brush; setBrush: (b: Brush) => void }) {
  if (tool !== "brush" && tool !== "eraser" && tool !== "shape") return null;
  const hints = {
    brush: "Draws on the selected drawing layer, or makes one. [ ] change the size.",
    eraser: "Rubs out drawings, and pixels of the selected picture.",
    shape: "Drag on the page. Shift keeps it square.",
  };
  return (
    <div className="tool-options">
      {tool === "shape" && <Segmented options={shapeOptions} value={brush.shape} onChange={(v) => setBrush({ ...brush, shape: v })} />}
      {tool !== "eraser" && (
        <ColorSwatches
          colors={brushSwatches}
          fallback="#000000"
          value={brush.color}
          onChange={(c) => setBrush({ ...brush, color: c })}
        />
      )}
      {tool !== "shape" && (
        <div style={{ width: 220 }}>
          <Slider
            label="Size"
            value={brush.size}
            min={1}
            max={200}
            step={1}
            format={(v) => String(v)}
            onChange={(v) => setBrush({ ...brush, size: v })}
          />
        </div>
      )}
      {tool === "brush" && (
        <div style={{ width: 220 }}>
          <Slider
            label="Opacity"
            value={brush.opacity}
            min={0.05}
            max={1}
            step={0.05}
            onChange={(v) => setBrush({ ...brush, opacity: v })}
          />
        </div>
      )}
      <span className="hint">{hints[tool]}</span>
    </div>
  );
}
