import { createSurface, type Surface } from "./surface";

export { surfaceToBlob, type Surface } from "./surface";

export type Effect =
  | { kind: "outline"; width: number; color: string }
  | { kind: "shadow"; dx: number; dy: number; blur: number; color: string }
  | { kind: "glow"; radius: number; color: string };

/** One byte per pixel: 255 keep, 0 background. */
export type KeepMask = Uint8Array;

export interface Pixels {
  data: Uint8ClampedArray<ArrayBuffer>;
  width: number;
  height: number;
}

const WHITE = "#ffffff";
const INK = "#363633";
const YELLOW = "#ffec4f";

export const edgePresets: Readonly<Record<string, readonly Effect[]>> = {
  none: [],
  "die-cut": [
    { kind: "outline", width: 6, color: WHITE },
    { kind: "shadow", dx: 0, dy: 4, blur: 8, color: "rgba(54,54,51,.30)" },
  ],
  "thick white": [
    { kind: "outline", width: 12, color: WHITE },
    { kind: "shadow", dx: 0, dy: 5, blur: 10, color: "rgba(54,54,51,.32)" },
  ],
  ink: [{ kind: "outline", width: 5, color: INK }],
  "yellow pop": [
    { kind: "outline", width: 10, color: YELLOW },
    { kind: "outline", width: 4, color: INK },
  ],
  glow: [{ kind: "glow", radius: 14, color: YELLOW }],
  shadow: [{ kind: "shadow", dx: 0, dy: 6, blur: 12, color: "rgba(54,54,51,.4)" }],
};

export function edgeEffects(name: string): Effect[] {
  return Object.prototype.hasOwnProperty.call(edgePresets, name) ? [...edgePresets[name]] : [];
}

// ---- Colours --------------------------------------------------------------

const rgbCache = new Map<string, [number, number, number]>();
let probe: Surface | undefined;

export function colorToRgb(color: string): [number, number, number] {
  const known = rgbCache.get(color);
  if (known) return known;
  probe ??= createSurface(1, 1);
  const { ctx } = probe;
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillStyle = "#000000";
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, 1, 1);
  const d = ctx.getImageData(0, 0, 1, 1).data;
  const rgb: [number, number, number] = [d[0], d[1], d[2]];
  rgbCache.set(color, rgb);
  return rgb;
}

// ---- Distance field and outline ------------------------------------------

const FAR = 1e20;

function transform1d(f: Float64Array, d: Float64Array, v: Int32Array, z: Float64Array, n: number): void {
  let k = 0;
  v[0] = 0;
  z[0] = -FAR;
  z[1] = FAR;
  for (let q = 1; q < n; q++) {
    let s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    while (s <= z[k]) {
      k--;
      s = (f[q] + q * q - (f[v[k]] + v[k] * v[k])) / (2 * q - 2 * v[k]);
    }
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = FAR;
  }
  k = 0;
  for (let q = 0; q < n; q++) {
    while (z[k + 1] < q) k++;
    const dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

/** Squared distance of every pixel to the nearest pixel with alpha >= threshold. */
export function distanceField(pixels: ArrayLike<number>, width: number, height: number, threshold = 128): Float64Array {
  const out = new Float64Array(width * height);
  for (let i = 0; i < out.length; i++) out[i] = pixels[i * 4 + 3] >= threshold ? 0 : FAR;
  const n = Math.max(width, height);
  const f = new Float64Array(n);
  const d = new Float64Array(n);
  const v = new Int32Array(n);
  const z = new Float64Array(n + 1);
  for (let x = 0; x < width; x++) {
    for (let y = 0; y < height; y++) f[y] = out[y * width + x];
    transform1d(f, d, v, z, height);
    for (let y = 0; y < height; y++) out[y * width + x] = d[y];
  }
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) f[x] = out[row + x];
    transform1d(f, d, v, z, width);
    for (let x = 0; x < width; x++) out[row + x] = d[x];
  }
  return out;
}

export function outlineRing(
  field: Float64Array,
  width: number,
  height: number,
  band: number,
  rgb: readonly [number, number, number],
): Uint8ClampedArray<ArrayBuffer> {
  const out = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const coverage = Math.min(1, Math.max(0, band + 0.5 - Math.sqrt(field[i])));
    if (coverage <= 0) continue;
    const o = i * 4;
    out[o] = rgb[0];
    out[o + 1] = rgb[1];
    out[o + 2] = rgb[2];
    out[o + 3] = Math.round(coverage * 255);
  }
  return out;
}

// ---- Effects ---------------------------------------------------------------

export function effectMargin(effects: readonly Effect[]): number {
  let m = 0;
  for (const e of effects) {
    if (e.kind === "outline") m = Math.max(m, num(e.width));
    else if (e.kind === "shadow") m = Math.max(m, Math.hypot(num(e.dx), num(e.dy)) + num(e.blur));
    else if (e.kind === "glow") m = Math.max(m, num(e.radius));
  }
  return Math.ceil(m) + 2;
}

function num(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export function scaleEffects(effects: readonly Effect[], factor: number): Effect[] {
  return effects.map((e): Effect => {
    if (e.kind === "outline") return { ...e, width: e.width * factor };
    if (e.kind === "shadow") return { ...e, dx: e.dx * factor, dy: e.dy * factor, blur: e.blur * factor };
    if (e.kind === "glow") return { ...e, radius: e.radius * factor };
    return { ...(e as Effect) };
  });
}

type Region = { x: number; y: number; w: number; h: number };

// `inked`: the part of the source that holds any pixel; the engine blurs the whole
// picture it is given, and the rest of a caption's surface is empty.
function castShadow(target: Surface, source: Surface, color: string, blur: number, dx: number, dy: number, inked: Region | null): void {
  const { ctx } = target;
  ctx.save();
  ctx.shadowColor = color;
  ctx.shadowBlur = Math.max(0, blur);
  ctx.shadowOffsetX = dx;
  ctx.shadowOffsetY = dy;
  if (inked) ctx.drawImage(source.canvas, inked.x, inked.y, inked.w, inked.h, inked.x, inked.y, inked.w, inked.h);
  else ctx.drawImage(source.canvas, 0, 0);
  ctx.restore();
}

/** Paints the effects under the picture on a new surface of the same size. */
export function applyEffects(surface: Surface, effects: readonly Effect[]): Surface {
  if (effects.length === 0) return surface;
  return paintEffects(createSurface(surface.width, surface.height), surface, effects);
}

// The outline bands go through one scratch surface of the picture's size, kept for the next
// call: a picture worked out again on every frame then makes no new canvas each time.
let bandScratch: Surface | undefined;

function bandSurface(width: number, height: number): Surface {
  if (!bandScratch || bandScratch.width !== width || bandScratch.height !== height) bandScratch = createSurface(width, height);
  return bandScratch;
}

/**
 * applyEffects onto a given surface of the picture's size (cleared first) instead of a new one;
 * the picture itself when there are no effects.
 */
export function paintEffects(out: Surface, surface: Surface, effects: readonly Effect[]): Surface {
  if (effects.length === 0) return surface;
  const { width, height } = surface;
  out.ctx.save();
  out.ctx.setTransform(1, 0, 0, 1, 0, 0);
  out.ctx.clearRect(0, 0, out.width, out.height);
  out.ctx.restore();
  const widest = Math.max(0, ...effects.map((e) => (e.kind === "outline" ? num(e.width) : 0)));
  // The bands reach at most the widest outline past the opaque pixels, so the
  // field is only needed over that region; outside it every band is empty.
  let region: { x: number; y: number; w: number; h: number; field: Float64Array } | null = null;
  let inked: Region | null = null;
  if (effects.some((e) => e.kind === "outline")) {
    const all = surface.ctx.getImageData(0, 0, width, height).data;
    const any = contentBox(all, width, height, 0, 0);
    inked = any ? { x: any.x0, y: any.y0, w: any.x1 - any.x0 + 1, h: any.y1 - any.y0 + 1 } : null;
    const box = contentBox(all, width, height, 127, Math.ceil(widest) + 1);
    if (box) {
      const w = box.x1 - box.x0 + 1;
      const h = box.y1 - box.y0 + 1;
      const part = w === width && h === height ? all : surface.ctx.getImageData(box.x0, box.y0, w, h).data;
      region = { x: box.x0, y: box.y0, w, h, field: distanceField(part, w, h, 128) };
    }
  }
  for (const e of effects) {
    if (e.kind === "outline") {
      if (!(e.width > 0) || !region) continue;
      const band = outlineRing(region.field, region.w, region.h, e.width, colorToRgb(e.color));
      const scratch = bandSurface(width, height);
      scratch.ctx.putImageData(new ImageData(band, region.w, region.h), region.x, region.y);
      out.ctx.drawImage(scratch.canvas, region.x, region.y, region.w, region.h, region.x, region.y, region.w, region.h);
    } else if (e.kind === "shadow") {
      castShadow(out, surface, e.color, num(e.blur), num(e.dx), num(e.dy), inked);
    } else if (e.kind === "glow") {
      castShadow(out, surface, e.color, 2 * num(e.radius), 0, 0, inked);
    }
  }
  out.ctx.drawImage(surface.canvas, 0, 0);
  return out;
}

// ---- Trimming ----------------------------------------------------------------

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

function contentBox(data: ArrayLike<number>, width: number, height: number, above: number, border: number): Box | null {
  let x0 = width;
  let y0 = height;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (data[(y * width + x) * 4 + 3] > above) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  return {
    x0: Math.max(0, x0 - border),
    y0: Math.max(0, y0 - border),
    x1: Math.min(width - 1, x1 + border),
    y1: Math.min(height - 1, y1 + border),
  };
}

export function trimSurface(surface: Surface, border = 2): Surface {
  const { width, height } = surface;
  const box = contentBox(surface.ctx.getImageData(0, 0, width, height).data, width, height, 4, border);
  if (!box) return surface;
  const w = box.x1 - box.x0 + 1;
  const h = box.y1 - box.y0 + 1;
  if (w === width && h === height) return surface;
  const out = createSurface(w, h);
  out.ctx.drawImage(surface.canvas, -box.x0, -box.y0);
  return out;
}

export function cropToContent(pixels: Pixels, border = 2): Pixels | undefined {
  const { data, width, height } = pixels;
  const box = contentBox(data, width, height, 8, border);
  if (!box) return undefined;
  const w = box.x1 - box.x0 + 1;
  const h = box.y1 - box.y0 + 1;
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    const from = ((box.y0 + y) * width + box.x0) * 4;
    out.set(data.subarray(from, from + w * 4), y * w * 4);
  }
  return { data: out, width: w, height: h };
}

// ---- Cut-out and masks ----------------------------------------------------------

/** Flood fill from every border pixel: 0 where the background reached, 255 elsewhere. */
export function cutOutBackground(pixels: Pixels, tolerance = 32, seedTolerance = 0): KeepMask {
  const { data, width, height } = pixels;
  const count = width * height;
  const seedLimit = seedTolerance > 0 ? seedTolerance : Math.max(70, 3 * tolerance);
  const mask = new Uint8Array(count).fill(255);
  const visited = new Uint8Array(count);
  const seedOf = new Int32Array(count);
  const queue = new Int32Array(count);
  let head = 0;
  let tail = 0;
  const take = (p: number, s: number) => {
    if (visited[p]) return;
    visited[p] = 1;
    mask[p] = 0;
    seedOf[p] = s;
    queue[tail++] = p;
  };
  if (count === 0) return mask;
  for (let x = 0; x < width; x++) {
    const top = x;
    const bottom = (height - 1) * width + x;
    take(top, top);
    take(bottom, bottom);
  }
  for (let y = 0; y < height; y++) {
    const left = y * width;
    const right = y * width + width - 1;
    take(left, left);
    take(right, right);
  }
  // Squared distances against squared limits: the same test without a root per look.
  const tol2 = tolerance < 0 ? -1 : tolerance * tolerance;
  const seed2 = seedLimit < 0 ? -1 : seedLimit * seedLimit;
  while (head < tail) {
    const p = queue[head++];
    const s = seedOf[p] * 4;
    const x = p % width;
    const pi = p * 4;
    for (let k = 0; k < 4; k++) {
      let n: number;
      if (k === 0) {
        if (x === 0) continue;
        n = p - 1;
      } else if (k === 1) {
        if (x === width - 1) continue;
        n = p + 1;
      } else if (k === 2) {
        if (p < width) continue;
        n = p - width;
      } else {
        if (p >= count - width) continue;
        n = p + width;
      }
      if (visited[n]) continue;
      const ni = n * 4;
      if (data[ni + 3] !== 0) {
        const r = data[pi] - data[ni];
        const g = data[pi + 1] - data[ni + 1];
        const b = data[pi + 2] - data[ni + 2];
        if (r * r + g * g + b * b > tol2) continue;
        const sr = data[s] - data[ni];
        const sg = data[s + 1] - data[ni + 1];
        const sb = data[s + 2] - data[ni + 2];
        if (sr * sr + sg * sg + sb * sb > seed2) continue;
      }
      visited[n] = 1;
      mask[n] = 0;
      seedOf[n] = s / 4;
      queue[tail++] = n;
    }
  }
  return mask;
}

/** The longest side "Remove background" works at; the mask is stretched to the picture anyway. */
export const CUTOUT_SIDE = 2048;

export function cutoutSize(w: number, h: number) {
  const k = Math.min(1, CUTOUT_SIDE / Math.max(w, h, 1));
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

/**
 * A picture's background cut away, as a mask to lay over it: white where the picture stays,
 * clear where the background was, at no more than `CUTOUT_SIDE` a side.
 */
export function backgroundCutoutMask(image: CanvasImageSource, w: number, h: number): Surface {
  const size = cutoutSize(w, h);
  const surface = createSurface(size.w, size.h);
  surface.ctx.drawImage(image, 0, 0, size.w, size.h);
  const pixels = surface.ctx.getImageData(0, 0, size.w, size.h);
  const mask = cutOutBackground({ data: pixels.data, width: size.w, height: size.h }, 32);
  const out = surface.ctx.createImageData(size.w, size.h);
  for (let i = 0; i < mask.length; i++) {
    out.data[i * 4] = 255;
    out.data[i * 4 + 1] = 255;
    out.data[i * 4 + 2] = 255;
    out.data[i * 4 + 3] = mask[i];
  }
  surface.ctx.clearRect(0, 0, size.w, size.h);
  surface.ctx.putImageData(out, 0, 0);
  return surface;
}

export function paintMaskDisc(
  mask: KeepMask,
  width: number,
  height: number,
  cx: number,
  cy: number,
  radius: number,
  keep: boolean,
): void {
  const value = keep ? 255 : 0;
  const x0 = Math.max(0, Math.floor(cx - radius));
  const x1 = Math.min(width - 1, Math.ceil(cx + radius));
  const y0 = Math.max(0, Math.floor(cy - radius));
  const y1 = Math.min(height - 1, Math.ceil(cy + radius));
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      if (Math.sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) <= radius) mask[y * width + x] = value;
    }
  }
}

export function blurMask(mask: KeepMask, width: number, height: number, radius: number): KeepMask {
  if (!(radius >= 1)) return mask;
  const r = Math.floor(radius);
  const window = 2 * r + 1;
  const rows = new Uint8Array(mask.length);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      let sum = 0;
      for (let k = -r; k <= r; k++) sum += mask[row + Math.min(width - 1, Math.max(0, x + k))];
      rows[row + x] = Math.trunc(sum / window);
    }
  }
  const out = new Uint8Array(mask.length);
  for (let x = 0; x < width; x++) {
    for (let y = 0; y < height; y++) {
      let sum = 0;
      for (let k = -r; k <= r; k++) sum += rows[Math.min(height - 1, Math.max(0, y + k)) * width + x];
      out[y * width + x] = Math.trunc(sum / window);
    }
  }
  return out;
}

export function applyMask(pixels: Pixels, mask: KeepMask, feather = 0, floor = 0): Pixels {
  const { data, width, height } = pixels;
  const m = feather > 0 ? blurMask(mask, width, height, Math.round(feather)) : mask;
  const out = new Uint8ClampedArray(data.length);
  for (let i = 0; i < width * height; i++) {
    const o = i * 4;
    out[o] = data[o];
    out[o + 1] = data[o + 1];
    out[o + 2] = data[o + 2];
    out[o + 3] = Math.round((data[o + 3] * Math.max(m[i], floor)) / 255);
  }
  return { data: out, width, height };
}

export function hasTransparency(pixels: Pixels, fraction = 0.02): boolean {
  const { data, width, height } = pixels;
  const count = width * height;
  if (count === 0) return false;
  let clear = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] < 16) clear++;
  return clear / count > fraction;
}

export function fullMask(width: number, height: number): KeepMask {
  return new Uint8Array(width * height).fill(255);
}
