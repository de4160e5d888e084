import { defaultAdjust } from "./model/image";
import type { Adjust } from "./model/image";

// One step of a filter chain, in the order the canvas filter text lists them.
export type FilterStep =
  | { fn: "brightness" | "contrast" | "saturate" | "grayscale" | "sepia" | "invert"; amount: number }
  | { fn: "hue-rotate"; degrees: number }
  | { fn: "blur"; px: number };

export function filterSteps(adjust: Adjust, blurFactor: number): FilterStep[] {
  const steps: FilterStep[] = [];
  const a = { ...defaultAdjust, ...adjust };
  if (a.brightness !== 100) steps.push({ fn: "brightness", amount: a.brightness / 100 });
  if (a.contrast !== 100) steps.push({ fn: "contrast", amount: a.contrast / 100 });
  if (a.saturate !== 100) steps.push({ fn: "saturate", amount: a.saturate / 100 });
  if (a.hue !== 0) steps.push({ fn: "hue-rotate", degrees: a.hue });
  if (a.blur !== 0) steps.push({ fn: "blur", px: a.blur * blurFactor });
  if (a.grayscale !== 0) steps.push({ fn: "grayscale", amount: a.grayscale / 100 });
  if (a.sepia !== 0) steps.push({ fn: "sepia", amount: a.sepia / 100 });
  if (a.invert !== 0) steps.push({ fn: "invert", amount: a.invert / 100 });
  return steps;
}

export function filterText(steps: readonly FilterStep[]): string {
  if (steps.length === 0) return "none";
  return steps
    .map((s) => {
      if (s.fn === "hue-rotate") return `hue-rotate(${s.degrees}deg)`;
      if (s.fn === "blur") return `blur(${s.px}px)`;
      return `${s.fn}(${Math.round(s.amount * 1000) / 10}%)`;
    })
    .join(" ");
}

export function adjustFilter(adjust: Adjust, blurFactor: number): string {
  return filterText(filterSteps(adjust, blurFactor));
}

// The engine applies canvas filters only on canvases attached to the document, so the
// same functions run here on pixels, as the filter effects define them (sRGB, clamped
// after every function; blur on premultiplied colour).
type Matrix = [number, number, number, number, number, number, number, number, number];

function saturateMatrix(s: number): Matrix {
  return [
    0.213 + 0.787 * s,
    0.715 - 0.715 * s,
    0.072 - 0.072 * s,
    0.213 - 0.213 * s,
    0.715 + 0.285 * s,
    0.072 - 0.072 * s,
    0.213 - 0.213 * s,
    0.715 - 0.715 * s,
    0.072 + 0.928 * s,
  ];
}

function hueMatrix(degrees: number): Matrix {
  const r = (degrees * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return [
    0.213 + c * 0.787 - s * 0.213,
    0.715 - c * 0.715 - s * 0.715,
    0.072 - c * 0.072 + s * 0.928,
    0.213 - c * 0.213 + s * 0.143,
    0.715 + c * 0.285 + s * 0.14,
    0.072 - c * 0.072 - s * 0.283,
    0.213 - c * 0.213 - s * 0.787,
    0.715 - c * 0.715 + s * 0.715,
    0.072 + c * 0.928 + s * 0.072,
  ];
}

function grayscaleMatrix(amount: number): Matrix {
  const g = 1 - Math.min(1, Math.max(0, amount));
  return [
    0.2126 + 0.7874 * g,
    0.7152 - 0.7152 * g,
    0.0722 - 0.0722 * g,
    0.2126 - 0.2126 * g,
    0.7152 + 0.2848 * g,
    0.0722 - 0.0722 * g,
    0.2126 - 0.2126 * g,
    0.7152 - 0.7152 * g,
    0.0722 + 0.9278 * g,
  ];
}

function sepiaMatrix(amount: number): Matrix {
  const g = 1 - Math.min(1, Math.max(0, amount));
  return [
    0.393 + 0.607 * g,
    0.769 - 0.769 * g,
    0.189 - 0.189 * g,
    0.349 - 0.349 * g,
    0.686 + 0.314 * g,
    0.168 - 0.168 * g,
    0.272 - 0.272 * g,
    0.534 - 0.534 * g,
    0.131 + 0.869 * g,
  ];
}

const clamp = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);

// Colour values as floats 0..1, unpremultiplied, four per pixel; changed in place.
function colourStep(px: Float32Array, step: Exclude<FilterStep, { fn: "blur" }>): void {
  const n = px.length;
  if (step.fn === "brightness" || step.fn === "contrast" || step.fn === "invert") {
    const k = step.fn === "invert" ? Math.min(1, Math.max(0, step.amount)) : Math.max(0, step.amount);
    for (let i = 0; i < n; i += 4) {
      for (let c = i; c < i + 3; c++) {
        const v = px[c];
        px[c] = clamp(
          step.fn === "brightness" ? v * k : step.fn === "contrast" ? (v - 0.5) * k + 0.5 : v * (1 - k) + (1 - v) * k,
        );
      }
    }
    return;
  }
  const m =
    step.fn === "saturate"
      ? saturateMatrix(Math.max(0, step.amount))
      : step.fn === "hue-rotate"
        ? hueMatrix(step.degrees)
        : step.fn === "grayscale"
          ? grayscaleMatrix(step.amount)
          : sepiaMatrix(step.amount);
  for (let i = 0; i < n; i += 4) {
    const r = px[i];
    const g = px[i + 1];
    const b = px[i + 2];
    px[i] = clamp(m[0] * r + m[1] * g + m[2] * b);
    px[i + 1] = clamp(m[3] * r + m[4] * g + m[5] * b);
    px[i + 2] = clamp(m[6] * r + m[7] * g + m[8] * b);
  }
}

// Three box blurs in a row stand for a Gaussian of standard deviation sigma.
function boxSizes(sigma: number): [number, number, number] {
  const ideal = Math.sqrt((12 * sigma * sigma) / 3 + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const m = Math.round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
  const sizes = [0, 1, 2].map((i) => (i < m ? lower : upper));
  return [sizes[0], sizes[1], sizes[2]];
}

function boxPass(src: Float32Array, dst: Float32Array, w: number, h: number, radius: number, horizontal: boolean) {
  const lines = horizontal ? h : w;
  const len = horizontal ? w : h;
  const stride = horizontal ? 4 : w * 4;
  const size = 2 * radius + 1;
  for (let line = 0; line < lines; line++) {
    const start = horizontal ? line * w * 4 : line * 4;
    for (let c = 0; c < 4; c++) {
      let sum = 0;
      // Outside the picture is transparent, so a blur fades out across its border.
      for (let k = -radius; k <= radius; k++) if (k >= 0 && k < len) sum += src[start + k * stride + c];
      for (let i = 0; i < len; i++) {
        dst[start + i * stride + c] = sum / size;
        const out = i - radius;
        const inn = i + radius + 1;
        if (out >= 0) sum -= src[start + out * stride + c];
        if (inn < len) sum += src[start + inn * stride + c];
      }
    }
  }
}

function blurStep(px: Float32Array, w: number, h: number, sigma: number): void {
  if (!(sigma > 0)) return;
  const n = px.length;
  for (let i = 0; i < n; i += 4) {
    const a = px[i + 3];
    px[i] *= a;
    px[i + 1] *= a;
    px[i + 2] *= a;
  }
  const tmp = new Float32Array(n);
  for (const size of boxSizes(sigma)) {
    const radius = (size - 1) / 2;
    if (radius < 1) continue;
    boxPass(px, tmp, w, h, radius, true);
    boxPass(tmp, px, w, h, radius, false);
  }
  for (let i = 0; i < n; i += 4) {
    const a = px[i + 3];
    if (a > 0) {
      px[i] = clamp(px[i] / a);
      px[i + 1] = clamp(px[i + 1] / a);
      px[i + 2] = clamp(px[i + 2] / a);
    }
  }
}

// How far a blur of that size reaches past the picture's edge (three standard deviations).
export function blurReach(steps: readonly FilterStep[]): number {
  let reach = 0;
  for (const s of steps) if (s.fn === "blur") reach += Math.ceil(3 * Math.max(0, s.px));
  return reach;
}

/** Runs the filter chain over RGBA bytes (width × height pixels) in place. */
export function applyFilterSteps(data: Uint8ClampedArray, width: number, height: number, steps: readonly FilterStep[]) {
  if (steps.length === 0) return;
  const px = new Float32Array(data.length);
  for (let i = 0; i < data.length; i++) px[i] = data[i] / 255;
  for (const step of steps) {
    if (step.fn === "blur") blurStep(px, width, height, step.px);
    else colourStep(px, step);
  }
  for (let i = 0; i < data.length; i++) data[i] = Math.round(px[i] * 255);
}
