// The properties panel's building blocks: a folding section, a chip, and the edits a
// section makes to the selected layer.
import { useState, type ReactNode } from "react";
import type { StudioDoc } from "../model/document";
import type { ShapeKind } from "../model/shape";
import type { LayerPatch } from "../operations";

export function PropSection({ title, children, folded = false }: { title: string; children: ReactNode; folded?: boolean }) {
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

export function Chip({ pressed, onClick, children, disabled }: { pressed?: boolean; onClick: () => void; children: ReactNode; disabled?: boolean }) {
  return (
    <button type="button" className="chip" aria-pressed={pressed} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

export interface Edits {
  doc: StudioDoc;
  commit: (patch: LayerPatch) => void;
  live: (patch: LayerPatch) => void;
  /** A live step typed into a field that shows its own text at once: the editor repaints when it can. */
  typed: (patch: LayerPatch) => void;
  /** The document as of now, with steps typed since the last repaint. */
  latest: () => StudioDoc;
}

export const shapeOptions = [
  ["rect", "Box"],
  ["ellipse", "Circle"],
  ["arrow", "Arrow"],
  ["line", "Line"],
] as const satisfies readonly (readonly [ShapeKind, string])[];
