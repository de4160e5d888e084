import { backend, errorText } from "../bridge/backend";
import { applyEffects, effectMargin } from "../render/effects";
import { ensureFonts, loadPicture } from "../render/media";
import { renderSticker, type StickerTemplate } from "../render/sticker";
import { createSurface, surfaceToPng } from "../render/surface";
import { pinrollClient, type PinrollCollection, type PinrollFolder, type PinrollSticker } from "./client";
import { blurbsToTemplate, effectList, failureLine, idKey, stickerTitle, type BinderMap, type RunResult } from "./convert";

export interface ImportSelection {
  stickers: PinrollSticker[];
  collections: PinrollCollection[];
  folders: PinrollFolder[];
  binders: BinderMap;
}

export const NO_DESIGN = "This sticker has no design.";
export const INCOMPLETE_DESIGN = "This sticker's design is incomplete.";

async function decodePicture(bytes: Uint8Array): Promise<HTMLImageElement> {
  const address = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/png" }));
  try {
    return await loadPicture(address);
  } finally {
    URL.revokeObjectURL(address);
  }
}

function isNumber(v: unknown): boolean {
  return typeof v === "number" && Number.isFinite(v);
}

async function stickerPicture(sticker: PinrollSticker, template: StickerTemplate): Promise<{ png: Blob; template?: string }> {
  const picture = await decodePicture(await pinrollClient.asset(sticker.src));
  const art = { source: picture, width: picture.naturalWidth, height: picture.naturalHeight };
  if (typeof sticker.text === "string") {
    const a = template.artwork;
    if (!a || !isNumber(a.x) || !isNumber(a.y) || !isNumber(a.scale) || !Array.isArray(template.effects) || !Array.isArray(template.blurbs)) {
      throw INCOMPLETE_DESIGN;
    }
    const words: Record<string, string> = {};
    for (const b of template.blurbs) if (b && typeof b === "object") words[b.id] = sticker.text;
    return { png: await renderSticker(template, art, words, 512, true) };
  }
  const effects = effectList(template.effects);
  const m = effectMargin(effects);
  const surface = createSurface(art.width + 2 * m, art.height + 2 * m);
  surface.ctx.drawImage(picture, m, m);
  const png = await surfaceToPng(applyEffects(surface, effects));
  const caption = blurbsToTemplate(template, art.width, art.height, m);
  return { png, template: caption ? JSON.stringify(caption) : undefined };
}

/** Brings the chosen stickers in one after another; a sticker that fails
 *  becomes one line of the result and the run goes on. */
export async function importStickers(selection: ImportSelection, onProgress: (done: number, total: number) => void): Promise<RunResult> {
  await ensureFonts();
  const folderNames = new Map(selection.folders.map((f) => [idKey(f.id), f.name]));
  const total = selection.stickers.length;
  const result: RunResult = { imported: 0, failed: [] };
  for (const [i, sticker] of selection.stickers.entries()) {
    onProgress(i, total);
    try {
      const template = sticker.template;
      if (!template) throw NO_DESIGN;
      // Only paths on the service are read; the back end keeps them on its host.
      if (!sticker.src.startsWith("/")) throw "bad path";
      const { png, template: caption } = await stickerPicture(sticker, template);
      const tags = [...sticker.tags];
      const folder = sticker.folderId !== null && sticker.folderId !== undefined ? folderNames.get(idKey(sticker.folderId)) : undefined;
      if (folder) tags.push(folder);
      const collection = sticker.collectionId !== null && sticker.collectionId !== undefined ? idKey(sticker.collectionId) : undefined;
      await backend.ingestBytes(png, {
        title: stickerTitle(sticker),
        kind: "sticker",
        tags: tags.length > 0 ? tags : undefined,
        binderId: collection !== undefined ? selection.binders.get(collection) : undefined,
        template: caption,
        distinct: true,
      });
      result.imported++;
    } catch (e) {
      result.failed.push(failureLine(sticker, errorText(e)));
    }
  }
  onProgress(total, total);
  return result;
}
