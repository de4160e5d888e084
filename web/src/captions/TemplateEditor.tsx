import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconText } from "../ui/icons";
import { Modal, showToast } from "../ui/kit";
import type { Meme } from "../bridge/types";
import { defaultTemplateFor, drawTemplatePreview, templateOf } from "../render/kit";
import { ColorSwatches, Slider, usePosterSource } from "../ui/controls";
import { slotBoxes, type TemplateLayout } from "../render/captionPaint";
import type { CaptionBar, CaptionSlot, CaptionTemplate, SlotStyle } from "../render/template";
import { SlotFields } from "./SlotFields";
import {
  addSlot,
  dragTo,
  firstSelection,
  frameFractions,
  hasTailHandle,
  pressAt,
  previewWords,
  removeSlot,
  startingPoints,
  styleName,
  toggleCaptionBar,
  updateSlot,
  type Drag,
  type EditorSelection,
} from "./editorLogic";

const addButtons: [SlotStyle, string][] = [
  ["classic", "+ Impact text"],
  ["bubble", "+ Bubble"],
  ["subtitle", "+ Subtitle"],
  ["sticker", "+ Caption"],
  ["plain", "+ Plain text"],
];

export interface TemplateEditorProps {
  meme: Meme;
  onClose: () => void;
  onSaved?: (meme: Meme) => void;
}

/** Places the blanks of a caption template on a meme's picture. */
export function TemplateEditor({ meme, onClose, onSaved }: TemplateEditorProps) {
  const hadTemplate = !!meme.template;
  const [template, setTemplate] = useState<CaptionTemplate>(() => templateOf(meme) ?? defaultTemplateFor(meme));
  const [selection, setSelection] = useState<EditorSelection>(() => firstSelection(template));
  const [saving, setSaving] = useState(false);
  const [stageSize, setStageSize] = useState({ w: 640, h: 520 });
  const [drag, setDrag] = useState<Drag | null>(null);
  const poster = usePosterSource(meme);
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const drawn = useRef<{ layout: TemplateLayout; dpr: number } | null>(null);
  const words = useMemo(() => previewWords(template), [template]);

  useLayoutEffect(() => {
    const el = stage.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const measure = () => setStageSize({ w: Math.max(1, el.clientWidth - 48), h: Math.max(1, el.clientHeight - 48) });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    const c = canvas.current;
    if (!poster.src || !c) return;
    const { overlay, dpr } = drawTemplatePreview(c, poster.src, template, words, stageSize.w, stageSize.h);
    drawn.current = { layout: overlay, dpr };
    const ctx = c.getContext("2d");
    const slot = template.layers.find((s) => s.id === selection);
    if (!ctx || !slot) return;
    const box = slotBoxes(overlay).find((b) => b.id === slot.id);
    if (box) {
      ctx.save();
      ctx.translate(box.cx * overlay.width, overlay.captionHeight + box.cy * overlay.frameHeight);
      ctx.rotate((slot.rotation * Math.PI) / 180);
      ctx.setLineDash([6 * dpr, 4 * dpr]);
      ctx.lineWidth = 2 * dpr;
      ctx.strokeStyle = "#ffec4f";
      ctx.shadowColor = "rgba(0,0,0,.6)";
      ctx.shadowBlur = 3 * dpr;
      const w = box.w * overlay.width + 12 * dpr;
      const h = box.h * overlay.frameHeight + 12 * dpr;
      ctx.strokeRect(-w / 2, -h / 2, w, h);
      ctx.restore();
    }
    if (hasTailHandle(slot)) {
      ctx.save();
      ctx.beginPath();
      ctx.arc(slot.anchor!.x * overlay.width, overlay.captionHeight + slot.anchor!.y * overlay.frameHeight, 7 * dpr, 0, Math.PI * 2);
      ctx.fillStyle = "#ffffff";
      ctx.fill();
      ctx.lineWidth = 3 * dpr;
      ctx.strokeStyle = "#363633";
      ctx.stroke();
      ctx.restore();
    }
  }, [poster.src, template, selection, stageSize, words]);

  const canvasPoint = (e: PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return {
      cx: ((e.clientX - r.left) / (r.width || 1)) * e.currentTarget.width,
      cy: ((e.clientY - r.top) / (r.height || 1)) * e.currentTarget.height,
    };
  };

  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drawn.current;
    if (!d) return;
    const { cx, cy } = canvasPoint(e);
    const press = pressAt(template, d.layout, slotBoxes(d.layout), selection, cx, cy, d.dpr);
    if (press.kind === "none") return;
    setSelection(press.selection);
    if (press.kind === "drag") {
      setDrag(press.drag);
      e.currentTarget.setPointerCapture?.(e.pointerId);
    }
  };
  const onPointerMove = (e: PointerEvent<HTMLCanvasElement>) => {
    const d = drawn.current;
    if (!drag || !d) return;
    const { cx, cy } = canvasPoint(e);
    const p = frameFractions(d.layout, cx, cy);
    setTemplate((t) => dragTo(t, drag, p.x, p.y));
  };

  const slot = template.layers.find((s) => s.id === selection);
  const patchSlot = (patch: Partial<CaptionSlot>) => slot && setTemplate((t) => updateSlot(t, slot.id, patch));
  const patchBar = (patch: Partial<CaptionBar>) =>
    setTemplate((t) => (t.caption ? { ...t, caption: { ...t.caption, ...patch } } : t));

  const save = async () => {
    if (template.layers.length === 0 && !template.caption) {
      showToast("Add at least one place for words first.", { tone: "error" });
      return;
    }
    setSaving(true);
    try {
      const updated = await backend.updateMeme(meme.id, { template: JSON.stringify(template) });
      showToast(hadTemplate ? "Template updated" : "Saved as a template — add words any time");
      onSaved?.(updated);
      onClose();
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    } finally {
      setSaving(false);
    }
  };

  const stopBeingTemplate = async () => {
    try {
      await backend.updateMeme(meme.id, { template: null });
      showToast("No longer a template");
      onClose();
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    }
  };

  return (
    <Modal
      title={hadTemplate ? "Edit template" : "Make a template"}
      icon={<IconText />}
      size="wide"
      onClose={onClose}
      footer={
        <>
          {hadTemplate && (
            <button type="button" className="btn ghost push-left" onClick={() => void stopBeingTemplate()}>
              Stop being a template
            </button>
          )}
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={saving} onClick={() => void save()}>
            Save template
          </button>
        </>
      }
    >
      <div className="studio template-editor">
        <div className="stage" ref={stage}>
          {poster.error ? (
            <p>{poster.error}</p>
          ) : !poster.src ? (
            <p>Loading…</p>
          ) : null}
          <canvas
            ref={canvas}
            hidden={!poster.src}
            style={{ cursor: drag ? "grabbing" : "grab", touchAction: "none" }}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={() => setDrag(null)}
            onPointerCancel={() => setDrag(null)}
          />
        </div>
        <div className="inspector">
          <div className="field">
            <span className="label">Start from</span>
            <div className="chips">
              {startingPoints.map((p) => (
                <button
                  key={p.label}
                  type="button"
                  className="chip"
                  onClick={() => {
                    const t = p.make();
                    setTemplate(t);
                    setSelection(firstSelection(t));
                  }}
                >
                  {p.label}
                </button>
              ))}
            </div>
          </div>

          <div className="field">
            <span className="label">Words go here</span>
            <div className="blank-list">
              {template.caption && (
                <button type="button" className="blank" aria-pressed={selection === "caption"} onClick={() => setSelection("caption")}>
                  {"Caption bar — “" + template.caption.hint + "”"}
                </button>
              )}
              {template.layers.map((s, i) => (
                <button key={s.id} type="button" className="blank" aria-pressed={selection === s.id} onClick={() => setSelection(s.id)}>
                  <span className="kbd">{i + 1}</span>
                  <span className="grow">{s.hint || styleName(s.style)}</span>
                  <span className="small">{styleName(s.style)}</span>
                </button>
              ))}
            </div>
          </div>

          <div className="add-grid">
            {addButtons.map(([style, label]) => (
              <button
                key={style}
                type="button"
                className="btn secondary sm"
                onClick={() => {
                  const r = addSlot(template, style);
                  setTemplate(r.template);
                  setSelection(r.id);
                }}
              >
                {label}
              </button>
            ))}
            <button
              type="button"
              className="btn secondary sm"
              onClick={() => {
                const had = !!template.caption;
                setTemplate(toggleCaptionBar(template));
                if (!had) setSelection("caption");
                else if (selection === "caption") setSelection(null);
              }}
            >
              {template.caption ? "− Caption bar" : "+ Caption bar"}
            </button>
          </div>

          {selection === "caption" && template.caption ? (
            <>
              <label className="field">
                <span className="label">Hint</span>
                <input className="input" value={template.caption.hint} onChange={(e) => patchBar({ hint: e.target.value })} />
              </label>
              <Slider label="Size" value={template.caption.size} min={0.03} max={0.12} step={0.005} onChange={(v) => patchBar({ size: v })} />
              <div className="field">
                <span className="label">Bar colour</span>
                <ColorSwatches value={template.caption.color} onChange={(c) => patchBar({ color: c })} />
              </div>
              <div className="field">
                <span className="label">Text colour</span>
                <ColorSwatches value={template.caption.textColor} onChange={(c) => patchBar({ textColor: c })} />
              </div>
            </>
          ) : slot ? (
            <SlotFields
              slot={slot}
              onPatch={patchSlot}
              onRemove={() => {
                setTemplate((t) => removeSlot(t, slot.id));
                setSelection(null);
              }}
            />
          ) : (
            <p className="hint">Click text on the picture to change it, or add a place for words above.</p>
          )}
        </div>
      </div>
    </Modal>
  );
}
