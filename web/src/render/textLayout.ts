// How words are set: the faces they fall back to, where lines break, the size that fits.
// Shared by caption slots, the Studio's text and sticker blurbs; nothing here paints.

/** The part of a 2D context the layout needs; tests pass a fake. */
export interface Measurer {
  font: string;
  measureText(text: string): { width: number };
}

export interface TextStyle {
  font: string;
  weight: number;
  size: number;
  lineHeight: number;
  letterSpacing?: number;
  maxWidth: number;
}

export interface TextLayout {
  lines: string[];
  width: number;
  height: number;
  lineHeight: number;
}

// Faces this system may lack, each followed by the installed face with its
// metrics (or the embedded one) so that words measure and wrap alike.
const fallbackFaces: [RegExp, string][] = [
  [/^'?Impact'?$/i, "Anton"],
  [/^'?Arial'?$/i, "'Liberation Sans'"],
  [/^'?Helvetica'?$/i, "'Liberation Sans'"],
  [/^'Courier New'$|^"Courier New"$/i, "'Liberation Mono'"],
  [/^'Comic Sans MS'$|^"Comic Sans MS"$/i, "'Comic Neue'"],
];
const expandedFonts = new Map<string, string>();

export function withFallbacks(fontList: string): string {
  const known = expandedFonts.get(fontList);
  if (known !== undefined) return known;
  const out: string[] = [];
  for (const raw of fontList.split(",")) {
    const family = raw.trim();
    if (family === "") continue;
    out.push(family);
    for (const [pattern, face] of fallbackFaces) if (pattern.test(family) && !fontList.includes(face.replace(/'/g, ""))) out.push(face);
  }
  const text = [...new Set(out)].join(", ");
  if (expandedFonts.size < 256) expandedFonts.set(fontList, text);
  return text;
}

export function applyFont(ctx: Measurer, style: Pick<TextStyle, "font" | "weight" | "size" | "letterSpacing">): void {
  ctx.font = `${style.weight} ${style.size}px ${withFallbacks(style.font)}`;
  if ("letterSpacing" in ctx) (ctx as { letterSpacing: string }).letterSpacing = `${style.letterSpacing ?? 0}em`;
}

function breakLongWord(ctx: Measurer, word: string, maxWidth: number): string[] {
  const pieces: string[] = [];
  let piece = "";
  for (const ch of Array.from(word)) {
    if (piece !== "" && ctx.measureText(piece + ch).width > maxWidth) {
      pieces.push(piece);
      piece = ch;
    } else piece += ch;
  }
  if (piece !== "") pieces.push(piece);
  return pieces;
}

export function layoutText(ctx: Measurer, value: string, style: TextStyle): TextLayout {
  applyFont(ctx, style);
  const lineHeight = style.size * style.lineHeight;
  if (value.trim() === "") return { lines: [], width: 0, height: 0, lineHeight };
  const lines: string[] = [];
  for (const paragraph of value.split("\n")) {
    if (paragraph.trim() === "") {
      lines.push("");
      continue;
    }
    let line = "";
    for (const word of paragraph.split(/\s+/).filter((w) => w !== "")) {
      const candidate = line === "" ? word : line + " " + word;
      if (line !== "" && ctx.measureText(candidate).width > style.maxWidth) {
        lines.push(line);
        if (ctx.measureText(word).width > style.maxWidth) {
          const pieces = breakLongWord(ctx, word, style.maxWidth);
          lines.push(...pieces.slice(0, -1));
          line = pieces[pieces.length - 1] ?? "";
        } else line = word;
      } else line = candidate;
    }
    if (line !== "") lines.push(line);
  }
  let width = 0;
  for (const l of lines) width = Math.max(width, ctx.measureText(l).width);
  return { lines, width, height: lines.length * lineHeight, lineHeight };
}

export function fitTextSize(
  ctx: Measurer,
  value: string,
  style: Omit<TextStyle, "size" | "maxWidth">,
  limits: { maxWidth: number; maxHeight: number },
  range: { min: number; max: number },
): number {
  const fits = (size: number) => {
    const l = layoutText(ctx, value, { ...style, size, maxWidth: limits.maxWidth });
    return l.height <= limits.maxHeight && l.width <= limits.maxWidth;
  };
  if (fits(range.max)) return range.max;
  let lo = range.min;
  let hi = range.max;
  for (let i = 0; i < 10; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}
