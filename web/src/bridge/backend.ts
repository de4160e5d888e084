import { assetUrl, invoke, videoAddress, type Bytes } from "./shell";
import type {
  Binder,
  BinderUpsert,
  Bootstrap,
  MediaInput,
  Meme,
  MemePatch,
  Outbox,
  ProjectSummary,
  RemoteMeme,
} from "./types";

/** Data a raw-body command accepts: bytes, a file or blob, any buffer or a list of numbers. */
export type RawData = Uint8Array | Blob | ArrayBuffer | ArrayBufferView | ArrayLike<number>;

export async function toBytes(data: RawData): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data;
  if (typeof Blob !== "undefined" && data instanceof Blob) {
    return new Uint8Array(await data.arrayBuffer());
  }
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) {
    return new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) as ArrayBuffer);
  }
  return Uint8Array.from(data as ArrayLike<number>);
}

/** Builds the x- headers of a raw-body call, in the given order, leaving out
 *  empty values and percent-encoding the rest as URI components. */
export function rawHeaders(pairs: [string, unknown][]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of pairs) {
    if (value === null || value === undefined || value === "") continue;
    out[name] = encodeURIComponent(String(value));
  }
  return out;
}

async function raw<T>(name: string, data: RawData, pairs: [string, unknown][]): Promise<T> {
  const body = await toBytes(data);
  return invoke<T>(name, body as Bytes, rawHeaders(pairs));
}

export interface IngestOptions {
  name?: string;
  title?: string;
  source?: string;
  binderId?: string | null;
  template?: string | null;
  parentId?: string | null;
  kind?: string;
  tags?: string[];
  distinct?: boolean;
}

export const backend = {
  bootstrap: () => invoke<Bootstrap>("bootstrap"),
  listMemes: () => invoke<Meme[]>("list_memes"),
  listBinders: () => invoke<Binder[]>("list_binders"),
  ingestBytes: (data: RawData, o: IngestOptions = {}) =>
    raw<Meme>("ingest_bytes", data, [
      ["x-name", o.name],
      ["x-title", o.title],
      ["x-source", o.source],
      ["x-binder", o.binderId],
      ["x-template", o.template],
      ["x-parent", o.parentId],
      ["x-kind", o.kind],
      ["x-tags", o.tags ? o.tags.join(",") : undefined],
      ["x-distinct", o.distinct ? "1" : undefined],
    ]),
  ingestPaths: (paths: string[], binderId?: string | null) =>
    invoke<Meme[]>("ingest_paths", { paths, binderId: binderId ?? null }),
  ingestUrl: (url: string, binderId?: string | null) =>
    invoke<Meme[]>("ingest_url", { url, binderId: binderId ?? null }),
  ingestClipboard: (binderId?: string | null) =>
    invoke<Meme[]>("ingest_clipboard", { binderId: binderId ?? null }),
  updateMeme: (id: string, patch: MemePatch) => invoke<Meme>("update_meme", { id, patch }),
  deleteMeme: (id: string) => invoke<unknown>("delete_meme", { id }),
  saveThumb: (id: string, data: RawData, width?: number | null, height?: number | null) =>
    raw<unknown>("save_thumb", data, [
      ["x-id", id],
      ["x-width", width],
      ["x-height", height],
    ]),
  setMembership: (binderId: string, memeId: string, member: boolean) =>
    invoke<unknown>("set_membership", { binderId, memeId, member }),
  upsertBinder: (binder: BinderUpsert) =>
    invoke<unknown>("upsert_binder", { binder: { emoji: "", shared: false, ...binder } }),
  deleteBinder: (id: string, dropOthers = false) =>
    invoke<unknown>("delete_binder", { id, dropOthers }),
  copyMeme: (id: string) => invoke<unknown>("copy_meme", { id }),
  copyRender: (data: RawData, name?: string, parentId?: string | null) =>
    raw<unknown>("copy_render", data, [
      ["x-name", name],
      ["x-parent", parentId],
    ]),
  copyText: (text: string) => invoke<unknown>("copy_text", { text }),
  dropMeme: (id: string) => invoke<unknown>("drop_meme", { id }),
  dropRender: (data: RawData, name?: string, parentId?: string | null) =>
    raw<unknown>("drop_render", data, [
      ["x-name", name],
      ["x-parent", parentId],
    ]),
  dismissPicker: () => invoke<unknown>("dismiss_picker"),
  dragPath: (id: string) => invoke<string>("drag_path", { id }),
  renderPath: (data: RawData, name?: string) =>
    raw<string>("render_path", data, [["x-name", name]]),
  revealMeme: (id: string) => invoke<unknown>("reveal_meme", { id }),
  saveBytes: (data: RawData, path: string) =>
    raw<unknown>("save_bytes", data, [["x-path", path]]),
  listProjects: () => invoke<ProjectSummary[]>("list_projects"),
  getProject: (id: string) => invoke<string | null>("get_project", { id }),
  saveProject: (id: string, name: string, doc: string, thumb: string | null) =>
    invoke<unknown>("save_project", { id, name, doc, thumb }),
  deleteProject: (id: string) => invoke<unknown>("delete_project", { id }),
  saveMemeAs: (id: string, dest: string) => invoke<unknown>("save_meme_as", { id, dest }),
  readMedia: (id: string) => invoke<Uint8Array>("read_media", { id }),
  setSetting: (key: string, value: unknown) => invoke<unknown>("set_setting", { key, value }),
  openMain: (view?: string | null) => invoke<unknown>("open_main", { view: view ?? null }),
  openPicker: () => invoke<unknown>("open_picker_cmd"),
  syncOutbox: () => invoke<Outbox>("sync_outbox"),
  syncMark: (binderId: string, memeId: string, op: string) =>
    invoke<unknown>("sync_mark", { binderId, memeId, op }),
  missingShas: (shas: [string, string][]) => invoke<string[]>("missing_shas", { shas }),
  storeBlob: (bytes: Uint8Array | ArrayBuffer | number[], sha: string, ext: string) =>
    raw<unknown>("store_blob", bytes, [
      ["x-sha", sha],
      ["x-ext", ext],
    ]),
  syncApply: (binderId: string, me: string, memes: RemoteMeme[], cursor: number) =>
    invoke<number>("sync_apply", { binderId, me, memes, cursor }),
};

export type Backend = typeof backend;

/** The default sync server: a build setting (VITE_SYNC_URL), none unless the build names one. */
export const DEFAULT_SYNC_URL: string =
  (import.meta.env?.VITE_SYNC_URL as string | undefined) ?? "";

export const defaultSettings = {
  shortcutPicker: "CommandOrControl+Shift+Space",
  shortcutSave: "CommandOrControl+Shift+Alt+S",
  triggerEnabled: true,
  triggerPrefix: "/meme",
  syncUrl: DEFAULT_SYNC_URL,
} as const;

export function mediaUrl(meme: Pick<Meme, "path">): string {
  return assetUrl(meme.path);
}

/** Where the painter reads a meme from: videos from the stream address. */
export async function mediaInput(meme: Pick<Meme, "kind" | "mime" | "path">): Promise<MediaInput> {
  const address = mediaUrl(meme);
  return { kind: meme.kind, mime: meme.mime, address: meme.kind === "video" ? await videoAddress(address) : address };
}

export function thumbUrl(meme: Pick<Meme, "path" | "thumb">): string {
  return meme.thumb ? assetUrl(meme.thumb) : mediaUrl(meme);
}

export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

function isMac(): boolean {
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  return !!nav && /mac/i.test(nav.platform ?? "");
}

export function formatAccelerator(accel: string): string {
  return accel.replace("CommandOrControl", isMac() ? "⌘" : "Ctrl").split("+").join(" + ");
}

/** A setting's text value, or the default when absent. */
export function settingText(settings: Record<string, unknown>, key: keyof typeof defaultSettings): string {
  const v = settings[key];
  return typeof v === "string" ? v : String(defaultSettings[key]);
}
