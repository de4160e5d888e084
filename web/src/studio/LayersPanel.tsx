import { useState } from "react";
import {
  IconCopy,
  IconEye,
  IconEyeOff,
  IconImage,
  IconLock,
  IconPen,
  IconShapes,
  IconText,
  IconTrash,
  IconUnlock,
} from "../ui/icons";
import type { StudioLayer } from "./model/document";
import { drawingLayer, shapeLayer, textLayer } from "./model/make";
import type { DocHistory } from "./history";
import { dropOnRow } from "./actions/arrange";
import {
  duplicateLayer,
  insertLayer,
  removeLayer,
  renameLayer,
  toggleLocked,
  toggleVisible,
} from "./operations";

export function layerLabel(layer: StudioLayer): string {
  if (layer.kind === "text") return layer.text || "Text";
  if (layer.kind === "image" && !layer.path) return `${layer.name} (empty)`;
  return layer.name;
}

const kindIcons = { image: IconImage, text: IconText, shape: IconShapes, paint: IconPen };

export function LayersPanel({
  state,
  selected,
  onSelect,
}: {
  state: DocHistory;
  selected: string | null;
  onSelect: (id: string | null) => void;
}) {
  const { doc, change } = state;
  const [renaming, setRenaming] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [dragging, setDragging] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<number | null>(null);
  const rows = [...doc.layers].reverse();
  const exists = !!selected && doc.layers.some((l) => l.id === selected);

  const add = (layer: StudioLayer, above: string | null = null) => {
    change((d) => insertLayer(d, layer, above));
    onSelect(layer.id);
  };
  const commitRename = (id: string) => {
    change((d) => renameLayer(d, id, draft));
    setRenaming(null);
  };

  return (
    <div className="panel layers">
      <div className="panel-head">
        <span>Layers</span>
        <span className="row mini-tools">
          <button
            type="button"
            className="mini"
            title="Add text (T)"
            onClick={() => add(textLayer(doc, "classic", "Your text here", undefined, { size: 0.065, w: 0.6 }))}
          >
            <IconText size={14} />
          </button>
          <button type="button" className="mini" title="Add a box" onClick={() => add(shapeLayer(doc, "rect"))}>
            <IconShapes size={14} />
          </button>
          <button
            type="button"
            className="mini"
            title="Add a drawing layer"
            onClick={() => add(drawingLayer(doc), exists ? selected : null)}
          >
            <IconPen size={14} />
          </button>
          <button
            type="button"
            className="mini"
            title="Duplicate (Ctrl D)"
            disabled={!selected}
            onClick={() => {
              if (!selected) return;
              const r = duplicateLayer(state.docRef.current, selected);
              if (!r.id) return;
              change(() => r.doc);
              onSelect(r.id);
            }}
          >
            <IconCopy size={14} />
          </button>
          <button
            type="button"
            className="mini"
            title="Delete (Del)"
            disabled={!selected}
            onClick={() => {
              if (!selected) return;
              change((d) => removeLayer(d, selected));
              onSelect(null);
            }}
          >
            <IconTrash size={14} />
          </button>
        </span>
      </div>
      <div className="layer-list" onDragLeave={() => setDropTarget(null)}>
        {rows.length === 0 && (
          <div className="hint layers-empty">No layers yet — add a picture from the library, or some text.</div>
        )}
        {rows.map((layer, i) => {
          const KindIcon = kindIcons[layer.kind] ?? IconImage;
          const inRename = renaming === layer.id;
          const cls = ["layer-row", selected === layer.id ? "on" : "", dropTarget === i ? "drop" : ""]
            .filter(Boolean)
            .join(" ");
          return (
            <div
              key={layer.id}
              className={cls}
              data-testid="layer-row"
              draggable={!inRename}
              onClick={() => onSelect(layer.id)}
              onDragStart={(e) => {
                setDragging(layer.id);
                e.dataTransfer.setData("text/x-layer", layer.id);
              }}
              onDragOver={(e) => {
                if (!dragging) return;
                e.preventDefault();
                setDropTarget(i);
              }}
              onDrop={(e) => {
                if (!dragging) return;
                e.preventDefault();
                const id = dragging;
                change((d) => dropOnRow(d, id, i));
                setDragging(null);
                setDropTarget(null);
              }}
              onDragEnd={() => setDragging(null)}
            >
              <button
                type="button"
                className="mini bare"
                title={layer.visible ? "Hide" : "Show"}
                onClick={(e) => {
                  e.stopPropagation();
                  change((d) => toggleVisible(d, layer.id));
                }}
              >
                {layer.visible ? <IconEye size={14} /> : <IconEyeOff size={14} />}
              </button>
              <KindIcon size={14} />
              {inRename ? (
                <input
                  className="rename"
                  autoFocus
                  value={draft}
                  onClick={(e) => e.stopPropagation()}
                  onChange={(e) => setDraft(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") e.currentTarget.blur();
                  }}
                  onBlur={() => commitRename(layer.id)}
                />
              ) : (
                <span
                  className="layer-label"
                  onDoubleClick={() => {
                    setDraft(layer.name);
                    setRenaming(layer.id);
                  }}
                >
                  {layerLabel(layer)}
                </span>
              )}
              {layer.kind === "text" && layer.slot && (
                <span className="badge words" title="A place for words when saved as a template">
                  words
                </span>
              )}
              <button
                type="button"
                className="mini bare"
                title={layer.locked ? "Unlock" : "Lock"}
                onClick={(e) => {
                  e.stopPropagation();
                  change((d) => toggleLocked(d, layer.id));
                }}
              >
                {layer.locked ? <IconLock size={13} /> : <IconUnlock size={13} />}
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}
