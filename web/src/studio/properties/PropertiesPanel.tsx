import { useRef, type RefObject } from "react";
import { Slider } from "../../ui/controls";
import { reorderLayer } from "../actions/arrange";
import { blendModes } from "../model/layer";
import type { StudioDoc, StudioLayer } from "../model/document";
import type { BlendMode } from "../model/layer";
import { blendLabels, signedScale } from "../editing";
import { useGestureEnd } from "../gestures";
import type { DocHistory } from "../history";
import { updateLayer } from "../operations";
import { Chip, PropSection, type Edits } from "./controls";
import { PageProperties } from "./PageProperties";
import { PictureProperties } from "./PictureProperties";
import { DrawingProperties, ShapeProperties } from "./ShapeProperties";
import { TextProperties } from "./TextProperties";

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
  const liveDoc = (edit: (d: StudioDoc) => StudioDoc, soon = false) => {
    state.begin();
    open.current = true;
    (soon ? state.liveSoon : state.live)(edit);
  };
  const layer = selected ? doc.layers.find((l) => l.id === selected) : undefined;
  if (!layer) return <PageProperties state={state} liveDoc={liveDoc} />;
  const id = layer.id;
  const edits: Edits = {
    doc,
    commit: (patch) => state.change((d) => updateLayer(d, id, patch)),
    live: (patch) => liveDoc((d) => updateLayer(d, id, patch)),
    typed: (patch) => liveDoc((d) => updateLayer(d, id, patch), true),
    latest: () => state.docRef.current,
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
        <Chip onClick={() => edits.commit((l, d) => ({ t: { ...l.t, x: d.width / 2, y: d.height / 2 } }))}>Centre</Chip>
        <Chip onClick={() => edits.commit((l) => ({ t: { ...l.t, rotation: 0 } }))}>Straighten</Chip>
        <Chip onClick={() => state.change((d) => reorderLayer(d, layer.id, "front"))}>To front</Chip>
        <Chip onClick={() => state.change((d) => reorderLayer(d, layer.id, "back"))}>To back</Chip>
      </div>
    </PropSection>
  );
}
