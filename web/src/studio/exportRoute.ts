// Where a Studio export goes, apart from React: whether the document can be exported as
// asked, and once it is rendered, to which destination, under which name, with which
// words for the person.
import type { IngestOptions } from "../bridge/backend";
import type { Binder, Meme } from "../bridge/types";
import type { CaptionTemplate } from "../render/template";
import type { StudioDoc } from "./model/document";
import { docToTemplate } from "./model/remix";

export type ExportKind = "copy" | "drag" | "file" | "binder" | "template";

export const exportRefusals = {
  empty: "Nothing to export yet.",
  noSlots: "Mark some text as “a place for words” first — that’s what gets filled in each time.",
} as const;

/**
 * Whether an export may start: a page with nothing visible is refused before anything
 * else happens, a template without a place for words once the export has begun.
 */
export type ExportStart =
  | { refused: "empty" | "noSlots" }
  | { refused: null; hideSlots: boolean; template: CaptionTemplate | undefined };

export function exportStart(doc: StudioDoc, kind: ExportKind): ExportStart {
  if (!doc.layers.some((l) => l.visible)) return { refused: "empty" };
  const template = kind === "template" ? docToTemplate(doc) : undefined;
  if (kind === "template" && !template) return { refused: "noSlots" };
  return { refused: null, hideSlots: kind === "template", template };
}

export type ExportRoute =
  | { to: "clipboard"; name: string; notice: string }
  | { to: "drag"; name: string }
  | { to: "file"; fileName: string; notice: string }
  | { to: "library"; ingest: IngestOptions; notice: string };

export interface RenderedExport {
  animated: boolean;
  ext: string;
}

/** The destination of a rendered export; the memes give the tags, the binders the binder's name. */
export function exportRoute(
  kind: ExportKind,
  doc: StudioDoc,
  result: RenderedExport,
  context: { binderId: string | null; template: CaptionTemplate | undefined; memes: readonly Meme[]; binders: readonly Binder[] },
): ExportRoute {
  const name = doc.name || "meme";
  switch (kind) {
    case "copy":
      return {
        to: "clipboard",
        name,
        notice: result.animated ? "Copied — paste it anywhere, it still moves" : "Copied — paste it anywhere",
      };
    case "drag":
      return { to: "drag", name };
    case "file":
      return { to: "file", fileName: suggestedFileName(name, result.ext), notice: "Saved" };
    case "binder": {
      const { binderId } = context;
      const binder = binderId ? context.binders.find((b) => b.id === binderId) : undefined;
      return {
        to: "library",
        ingest: { title: name, binderId, tags: exportTags(doc, context.memes) },
        notice: binderId ? `Saved to ${binder ? binder.name : "your binder"}` : "Saved to your binder",
      };
    }
    case "template":
      return {
        to: "library",
        ingest: {
          title: name,
          tags: exportTags(doc, context.memes),
          template: JSON.stringify(context.template),
          distinct: true,
        },
        notice: "Saved as a template — find it in Templates",
      };
  }
}

/** The file name the save dialog suggests for a document name. */
export function suggestedFileName(name: string, ext: string): string {
  const kept = name.replace(/[^A-Za-z0-9_ -]/g, "").trim();
  return `${kept || "meme"}.${ext}`;
}

/** The distinct tags of the memes behind the document's pictures, bottom layer first, at most 8. */
export function exportTags(doc: StudioDoc, memes: readonly Meme[]): string[] {
  const out: string[] = [];
  for (const layer of doc.layers) {
    if (layer.kind !== "image" || !layer.memeId) continue;
    const m = memes.find((x) => x.id === layer.memeId);
    for (const tag of m?.tags ?? []) if (!out.includes(tag)) out.push(tag);
  }
  return out.slice(0, 8);
}

