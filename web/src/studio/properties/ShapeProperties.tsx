import { ColorSwatches, Segmented, Slider } from "../../ui/controls";
import type { PaintLayer } from "../model/paint";
import type { ShapeLayer } from "../model/shape";
import { Chip, PropSection, shapeOptions, type Edits } from "./controls";

export function ShapeProperties({ layer, edits }: { layer: ShapeLayer; edits: Edits }) {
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

export function DrawingProperties({ edits }: { layer: PaintLayer; edits: Edits }) {
  return (
    <PropSection title="Drawing">
      <div className="hint">Pick the brush (B) to draw on this layer, the eraser (E) to rub out.</div>
      <button type="button" className="btn secondary sm" onClick={() => edits.commit({ data: null })}>
        Clear drawing
      </button>
    </PropSection>
  );
}
