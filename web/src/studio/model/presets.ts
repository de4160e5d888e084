// The blank pages and classic layouts a new document can start from.
import type { StudioDoc, StudioLayer } from "./document";
import { emptyPanel, labelLayer, newStudioDoc, textLayer } from "./make";

export interface DocMaker {
  id: string;
  name: string;
  hint: string;
  make: () => StudioDoc;
}

/** The page sizes offered, for a new page and for resizing one. */
export const pageSizes = {
  square: { width: 1080, height: 1080 },
  wide: { width: 1200, height: 675 },
  story: { width: 1080, height: 1920 },
  classic: { width: 800, height: 800 },
} as const;

type PageSize = (typeof pageSizes)[keyof typeof pageSizes];
const sizeHint = (s: PageSize) => `${s.width} × ${s.height}`;
const blankPage = (s: PageSize) => () => newStudioDoc(s.width, s.height, "#ffffff");

export const pagePresets: readonly DocMaker[] = [
  { id: "square", name: "Square", hint: sizeHint(pageSizes.square), make: blankPage(pageSizes.square) },
  { id: "wide", name: "Wide", hint: sizeHint(pageSizes.wide), make: blankPage(pageSizes.wide) },
  { id: "tall", name: "Story", hint: sizeHint(pageSizes.story), make: blankPage(pageSizes.story) },
  {
    id: "clear",
    name: "Transparent",
    hint: `${sizeHint(pageSizes.classic)} sticker`,
    make: () => newStudioDoc(pageSizes.classic.width, pageSizes.classic.height, null, "Untitled sticker"),
  },
];

function layout(name: string, width: number, height: number, build: (doc: StudioDoc) => StudioLayer[]): StudioDoc {
  const doc = newStudioDoc(width, height, "#ffffff", name);
  return { ...doc, layers: build(doc) };
}

const classicText = (doc: StudioDoc, text: string, x: number, y: number, size: number) =>
  textLayer(doc, "classic", text, { x, y }, { size });

export const classicLayouts: readonly DocMaker[] = [
  {
    id: "two-choice",
    name: "Nah / Yeah",
    hint: "Two pictures, two reactions",
    make: () =>
      layout("Nah / Yeah", 1000, 1000, (doc) => [
        emptyPanel({ x: 0, y: 0, w: 500, h: 500 }, "Top picture"),
        emptyPanel({ x: 0, y: 500, w: 500, h: 500 }, "Bottom picture"),
        labelLayer(doc, "The thing you don't want", 750, 250, 440),
        labelLayer(doc, "The thing you do", 750, 750, 440),
      ]),
  },
  {
    id: "top-bottom",
    name: "Before / After",
    hint: "Two stacked panels",
    make: () =>
      layout("Before / After", 1000, 1000, (doc) => [
        emptyPanel({ x: 0, y: 0, w: 1000, h: 500 }, "Before"),
        emptyPanel({ x: 0, y: 500, w: 1000, h: 500 }, "After"),
        classicText(doc, "Before", 500, 60, 0.08),
        classicText(doc, "After", 500, 560, 0.08),
      ]),
  },
  {
    id: "grid",
    name: "Four of a kind",
    hint: "2 × 2 grid",
    make: () =>
      layout("Four of a kind", 1000, 1000, (doc) =>
        ["Me", "Also me", "Still me", "Me again"].flatMap((words, k) => {
          const c = k % 2;
          const r = Math.floor(k / 2);
          return [
            emptyPanel({ x: 500 * c + 4, y: 500 * r + 4, w: 492, h: 492 }, `Panel ${k + 1}`),
            classicText(doc, words, 500 * c + 250, 500 * r + 450, 0.055),
          ];
        }),
      ),
  },
  {
    id: "brain",
    name: "Galaxy brain",
    hint: "Four rows, escalating",
    make: () =>
      layout("Galaxy brain", 1000, 1400, (doc) =>
        ["The obvious idea", "A better idea", "A clever idea", "Transcendence"].flatMap((words, k) => [
          emptyPanel({ x: 500, y: 350 * k, w: 500, h: 350 }, `Level ${k + 1}`),
          labelLayer(doc, words, 250, 350 * k + 175, 440),
        ]),
      ),
  },
  {
    id: "caption",
    name: "Caption on top",
    hint: "White bar, one picture",
    make: () =>
      layout("Caption on top", 1000, 1100, (doc) => [
        emptyPanel({ x: 0, y: 220, w: 1000, h: 880 }, "Picture"),
        labelLayer(doc, "When the meeting could have been an email", 500, 110, 920, "plain", {
          size: 0.055,
          weight: 600,
        }),
      ]),
  },
];
