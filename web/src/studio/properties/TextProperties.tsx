import { useReducer, type RefObject } from "react";
import { fontChoices, outlineOf, styleNames } from "../../render/kit";
import { slotStyles } from "../../render/template";
import type { CaptionSlot } from "../../render/template";
import { ColorSwatches, Segmented, Slider } from "../../ui/controls";
import type { TextLayer } from "../model/text";
import { chooseBubble, chooseStyle, setOutlineWidth, toggleEffect } from "../editing";
import { textEditPatch } from "../operations";
import { Chip, PropSection, type Edits } from "./controls";

export function TextProperties({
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
        <WordsField id={layer.id} edits={edits} textRef={textRef} />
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

// The layer's words as typed: each key repaints this field alone at once, and the rest of
// the editor (the page drawn again, the panels) when the page has time, so quick typing
// never waits for it. The field shows the latest document, with every key typed so far.
function WordsField({ id, edits, textRef }: { id: string; edits: Edits; textRef: RefObject<HTMLTextAreaElement | null> }) {
  const [, shown] = useReducer((n: number) => n + 1, 0);
  const layer = edits.latest().layers.find((l) => l.id === id);
  return (
    <textarea
      ref={textRef}
      className="input"
      rows={3}
      placeholder="Type something"
      value={layer?.kind === "text" ? layer.text : ""}
      onChange={(e) => {
        const text = e.target.value;
        edits.typed((l, d) => textEditPatch(l as TextLayer, d, text));
        shown();
      }}
    />
  );
}
