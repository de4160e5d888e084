import { IconTrash } from "../ui/icons";
import { ToggleSwitch } from "../ui/kit";
import { fontChoices, outlineOf } from "../render/kit";
import { ColorSwatches, Segmented, Slider } from "../ui/controls";
import type { CaptionSlot } from "../render/template";
import { withOutlineColor, withOutlineWidth, withShape, withTail } from "./editorLogic";

const weights: [number, string][] = [
  [400, "Regular"],
  [600, "Semi"],
  [700, "Bold"],
  [800, "Black"],
];
const shapes: [string, string][] = [
  ["none", "No bubble — just text"],
  ["rounded", "Rounded"],
  ["ellipse", "Oval"],
  ["rect", "Box"],
  ["thought", "Thought"],
  ["burst", "Shout"],
];
const aligns: [string, string][] = [
  ["left", "Left"],
  ["center", "Centre"],
  ["right", "Right"],
];
const growth: [string, string][] = [
  ["top", "Down"],
  ["middle", "Both ways"],
  ["bottom", "Up"],
];

export interface SlotFieldsProps {
  slot: CaptionSlot;
  onPatch: (patch: Partial<CaptionSlot>) => void;
  onRemove: () => void;
}

/** The template editor's fields for one place for words: its face, size, turn, colours, outline and bubble. */
export function SlotFields({ slot, onPatch: patchSlot, onRemove }: SlotFieldsProps) {
  const fontOptions = !fontChoices.some((f) => f.value === slot.font)
    ? [...fontChoices, { value: slot.font, label: slot.font.split(",")[0] }]
    : fontChoices;
  const outline = outlineOf(slot);
  const percent = (v: number) => String(Math.round(v * 100));

  return (
    <>
      <label className="field">
        <span className="label">Hint — what goes here</span>
        <input className="input" placeholder="e.g. Top text" value={slot.hint} onChange={(e) => patchSlot({ hint: e.target.value })} />
      </label>
      <div className="row">
        <label className="field grow">
          <span className="label">Font</span>
          <select className="select" value={slot.font} onChange={(e) => patchSlot({ font: e.target.value })}>
            {fontOptions.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="label">Weight</span>
          <select className="select" value={slot.weight} onChange={(e) => patchSlot({ weight: Number(e.target.value) })}>
            {weights.map(([w, label]) => (
              <option key={w} value={w}>
                {label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="row">
        <span className="grow">Fit words to the box</span>
        <ToggleSwitch label="Fit words to the box" checked={slot.autoSize} onChange={(v) => patchSlot({ autoSize: v })} />
      </div>
      <Slider label={slot.autoSize ? "Max size" : "Size"} value={slot.size} min={0.03} max={0.2} step={0.005} format={percent} onChange={(v) => patchSlot({ size: v })} />
      <Slider label="Width" value={slot.w} min={0.2} max={1} step={0.01} format={percent} onChange={(v) => patchSlot({ w: v })} />
      <Slider label="Rotate" value={slot.rotation} min={-45} max={45} step={1} format={(v) => `${v}°`} onChange={(v) => patchSlot({ rotation: v })} />
      <Segmented value={slot.align} options={aligns} onChange={(v) => patchSlot({ align: v })} />
      <button type="button" className="chip" aria-pressed={slot.uppercase} onClick={() => patchSlot({ uppercase: !slot.uppercase })}>
        ALL CAPS
      </button>
      <div className="field">
        <span className="label">Longer words grow</span>
        <Segmented value={slot.valign ?? "middle"} options={growth} onChange={(v) => patchSlot({ valign: v })} />
      </div>
      <div className="field">
        <span className="label">Text colour</span>
        <ColorSwatches value={slot.color} onChange={(c) => patchSlot({ color: c })} />
      </div>
      <div className="field">
        <span className="label">Outline</span>
        <Slider label="Width" value={outline ? outline.width : 0} min={0} max={14} step={0.5} format={(v) => String(v)} onChange={(v) => patchSlot(withOutlineWidth(slot, v))} />
        {outline && <ColorSwatches value={outline.color} onChange={(c) => patchSlot(withOutlineColor(slot, c))} />}
      </div>
      <label className="field">
        <span className="label">Bubble</span>
        <select className="select" value={slot.shape} onChange={(e) => patchSlot(withShape(slot, e.target.value))}>
          {shapes.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
          {!shapes.some(([v]) => v === slot.shape) && <option value={slot.shape}>{slot.shape}</option>}
        </select>
      </label>
      {slot.shape !== "none" && (
        <>
          <ColorSwatches value={slot.fill} onChange={(c) => patchSlot({ fill: c })} />
          <div className="row">
            <span className="grow">Tail</span>
            <ToggleSwitch label="Tail" checked={!!slot.anchor} onChange={(v) => patchSlot(withTail(slot, v))} />
          </div>
          {slot.anchor && <p className="hint">Drag the white dot on the picture to aim the tail.</p>}
        </>
      )}
      <button
        type="button"
        className="btn ghost sm"
        onClick={onRemove}
      >
        <IconTrash size={14} /> Remove this text
      </button>
    </>
  );
}
