import { ColorSwatches, Segmented, Slider } from "../../ui/controls";
import type { Brush, ToolId } from "../editing";
import { shapeOptions } from "./controls";

const brushSwatches = ["#000000", "#ffffff", "#ff5a5f", "#ffec4f", "#3dbf7a", "#4f9dff", "#dcd0ff"];

export function ToolOptions({ tool, brush, setBrush }: { tool: ToolId; brush: Brush; setBrush: (update: (b: Brush) => Brush) => void }) {
  if (tool !== "brush" && tool !== "eraser" && tool !== "shape") return null;
  const hints = {
    brush: "Draws on the selected drawing layer, or makes one. [ ] change the size.",
    eraser: "Rubs out drawings, and pixels of the selected picture.",
    shape: "Drag on the page. Shift keeps it square.",
  };
  return (
    <div className="tool-options">
      {tool === "shape" && <Segmented options={shapeOptions} value={brush.shape} onChange={(v) => setBrush((b) => ({ ...b, shape: v }))} />}
      {tool !== "eraser" && (
        <ColorSwatches
          colors={brushSwatches}
          fallback="#000000"
          value={brush.color}
          onChange={(c) => setBrush((b) => ({ ...b, color: c }))}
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
            onChange={(v) => setBrush((b) => ({ ...b, size: v }))}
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
            onChange={(v) => setBrush((b) => ({ ...b, opacity: v }))}
          />
        </div>
      )}
      <span className="hint">{hints[tool]}</span>
    </div>
  );
}
