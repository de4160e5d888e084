import { useEffect, useState, type ReactNode } from "react";
import { errorText, mediaInput } from "../bridge/backend";
import type { Meme } from "../bridge/types";
import { colorSwatches } from "../render/kit";
import { ensureFonts, posterSource, type PosterSource } from "../render/media";
import "../styles/caption.css";

/** The poster a caption view previews from, with the fonts ready. */
export function usePosterSource(meme: Meme): { src: PosterSource | null; error: string | null } {
  const [state, setState] = useState<{ key: string; src: PosterSource | null; error: string | null }>({
    key: "",
    src: null,
    error: null,
  });
  const key = `${meme.id}\u0000${meme.path}`;
  useEffect(() => {
    let live = true;
    setState({ key, src: null, error: null });
    Promise.all([mediaInput(meme).then(posterSource), ensureFonts()]).then(
      ([src]) => {
        if (live) setState({ key, src, error: null });
      },
      (e: unknown) => {
        if (live) setState({ key, src: null, error: errorText(e) });
      },
    );
    return () => {
      live = false;
    };
    // Only a new meme or a new file asks for a new poster.
  }, [key]);
  return state.key === key ? { src: state.src, error: state.error } : { src: null, error: null };
}

/** A row of colour swatches and a picker for any other colour. The picker shows
 *  `fallback` while the value is no plain #rrggbb colour. */
export function ColorSwatches({
  value,
  onChange,
  colors = colorSwatches,
  fallback = "#ffffff",
}: {
  value: string;
  onChange: (color: string) => void;
  colors?: readonly string[];
  fallback?: string;
}) {
  const current = value.toLowerCase();
  const custom = /^#[0-9a-f]{6}$/i.test(value) ? value : fallback;
  return (
    <div className="swatches">
      {colors.map((c) => (
        <button
          key={c}
          type="button"
          className="swatch"
          title={c}
          aria-label={c}
          aria-pressed={current === c}
          style={{ background: c }}
          onClick={() => onChange(c)}
        />
      ))}
      <label className="swatch custom" title="Any colour">
        <input type="color" aria-label="Any colour" value={custom} onChange={(e) => onChange(e.target.value)} />
      </label>
    </div>
  );
}

export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  format?: (value: number) => string;
}) {
  const { label, value, min, max, step, onChange, format } = props;
  return (
    <label className="slider">
      <span>{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <span className="value">{format ? format(value) : Math.round(value * 100)}</span>
    </label>
  );
}

/** A row of buttons of which one is pressed. */
export function Segmented<T extends string | number>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly (readonly [T, ReactNode])[];
  value: T;
  onChange: (v: T) => void;
  label?: string;
}) {
  return (
    <div className="segmented" role={label ? "group" : undefined} aria-label={label}>
      {options.map(([v, text]) => (
        <button key={String(v)} type="button" aria-pressed={value === v} onClick={() => onChange(v)}>
          {text}
        </button>
      ))}
    </div>
  );
}
