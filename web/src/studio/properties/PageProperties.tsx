import { useEffect, useState } from "react";
import { ColorSwatches, Slider } from "../../ui/controls";
import type { StudioDoc } from "../model/document";
import { clampPageSide, pageSizePresets } from "../editing";
import type { DocHistory } from "../history";
import { resizePage } from "../operations";
import { Chip, PropSection } from "./controls";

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

export function PageProperties({ state, liveDoc }: { state: DocHistory; liveDoc: (edit: (d: StudioDoc) => StudioDoc) => void }) {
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
