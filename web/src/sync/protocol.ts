// The wire side of the sync server: addresses, the token rule, time limits,
// and how replies become values or SyncHttpError.
import type { Member, Meme, Settings, SyncIdentity } from "../bridge/types";

export const UNREACHABLE = "Can't reach the Quiplocker sync server.";

/** Shown where sharing needs a server and the build set none and neither did the user. */
export const NO_SERVER_TEXT = "Sharing needs a sync server. Set its address in Settings first.";

export class SyncHttpError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "SyncHttpError";
    this.status = status;
  }
}

/** A request that has not finished by then fails as unreachable. */
export const REQUEST_TIMEOUT_MS = 30_000;
/** Media files get longer: as if the line carried at least this many bytes a second. */
export const SLOWEST_BYTES_PER_SECOND = 256 * 1024;

/** No media file is larger: a size a server claims beyond it buys no more time, and
 *  no file reply is read past it. */
export const LARGEST_MEDIA = 200 * 1024 * 1024;
/** How much a file may exceed the size its meme claims before the download stops. */
export const SIZE_MARGIN = 1024 * 1024;
/** No JSON reply is read past this: a page of changes is far smaller. */
export const LARGEST_JSON = 32 * 1024 * 1024;
/** Of a refusal's body only so much is read for its `error` text. */
const LARGEST_ERROR_BODY = 64 * 1024;

export const TOO_LARGE = "The sync server's reply was too large.";

export function blobTimeout(bytes: number, base = REQUEST_TIMEOUT_MS): number {
  const size = Number.isFinite(bytes) && bytes > 0 ? Math.min(bytes, LARGEST_MEDIA) : 0;
  return base + Math.ceil((size / SLOWEST_BYTES_PER_SECOND) * 1000);
}

/** The most a file reply for a meme that claims `bytes` may hold. */
export function blobLimit(bytes: unknown): number {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return LARGEST_MEDIA;
  return Math.min(LARGEST_MEDIA, Math.floor(bytes) + SIZE_MARGIN);
}

/** A reply that held more than it may: what the server sent is not used. */
export class ReplyTooLargeError extends SyncHttpError {
  constructor(status: number) {
    super(TOO_LARGE, status);
    this.name = "ReplyTooLargeError";
  }
}

export interface ServerBinder {
  id: string;
  name: string;
  emoji?: string;
  ownerId?: string | null;
  inviteCode?: string | null;
  members?: Member[];
}

export interface ChangesPage {
  binder: ServerBinder;
  memes: RemoteMemeEntry[];
  cursor: number;
  more: boolean;
}

export interface RemoteMemeEntry {
  id: string;
  sha256: string;
  ext: string;
  bytes?: number;
  deleted?: boolean;
  [key: string]: unknown;
}

/** The base address: the `syncUrl` setting when it is a non-empty text, else the
 *  build's default, without trailing slashes. Empty when there is neither. */
export function baseAddress(settings: Settings, fallback: string): string {
  const own = settings.syncUrl;
  const chosen = typeof own === "string" && own.trim() !== "" ? own.trim() : fallback.trim();
  return chosen.replace(/\/+$/, "");
}

/** The stored identity, or null when there is none (or it is not an object). */
export function identityOf(settings: Settings): SyncIdentity | null {
  const v = settings.identity;
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  return v as SyncIdentity;
}

/** Whether the identity's token may go to `base`: it was made there, or it names no server. */
export function belongsTo(identity: SyncIdentity, base: string): boolean {
  const server = (identity as { server?: unknown }).server;
  return server === undefined || server === null || server === "" || server === base;
}

/** One path segment: a value can add no segment, query or fragment. */
export const seg = (value: string): string => encodeURIComponent(String(value));

export type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

export interface Transport {
  fetch: FetchLike;
  timeoutMs: number;
}

/** Runs one fetch under a time limit that also covers reading the body. */
async function timed<T>(
  transport: Transport,
  url: string,
  init: RequestInit,
  limitMs: number,
  read: (res: Response) => Promise<T>,
): Promise<T> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      reject(new SyncHttpError(UNREACHABLE, 0));
    }, limitMs);
  });
  try {
    const work = (async () => {
      let res: Response;
      try {
        // No redirects: the token goes to the server it belongs to and nowhere else.
        res = await transport.fetch(url, { ...init, redirect: "error", signal: abort.signal });
      } catch {
        // The transport's own text can carry the address; the user gets ours.
        throw new SyncHttpError(UNREACHABLE, 0);
      }
      try {
        return await read(res);
      } catch (e) {
        // A reply given up part-way (too large) stops loading at once.
        abort.abort();
        throw e;
      }
    })();
    return await Promise.race([work, expired]);
  } finally {
    clearTimeout(timer);
  }
}

/** Reads a reply's body as it arrives and stops at `limit` bytes: past it the
 *  rest is cancelled and, unless `truncate`, the read fails as too large. */
export async function readBody(res: Response, limit: number, truncate = false): Promise<Uint8Array> {
  const declared = Number(res.headers.get("Content-Length") ?? NaN);
  if (!truncate && Number.isFinite(declared) && declared > limit) {
    await res.body?.cancel().catch(() => {});
    throw new ReplyTooLargeError(res.status);
  }
  if (!res.body) return new Uint8Array(0);
  const reader = res.body.getReader();
  // One buffer of the declared size when there is one, so a large file is not
  // held twice; grown by doubling when the length is unknown or wrong.
  let buf = new Uint8Array(Number.isFinite(declared) && declared > 0 ? Math.min(declared, limit) : 0);
  let len = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const over = len + value.length > limit;
      if (over) {
        await reader.cancel().catch(() => {});
        if (!truncate) throw new ReplyTooLargeError(res.status);
      }
      const chunk = over ? value.subarray(0, limit - len) : value;
      if (len + chunk.length > buf.length) {
        const grown = new Uint8Array(Math.min(limit, Math.max(len + chunk.length, buf.length * 2, 64 * 1024)));
        grown.set(buf.subarray(0, len));
        buf = grown;
      }
      buf.set(chunk, len);
      len += chunk.length;
      if (over) break;
    }
  } catch (e) {
    if (e instanceof SyncHttpError) throw e;
    throw new SyncHttpError(UNREACHABLE, 0);
  } finally {
    reader.releaseLock();
  }
  return len === buf.length ? buf : buf.slice(0, len);
}

const utf8 = new TextDecoder();

async function bodyText(res: Response, limit: number, truncate = false): Promise<string> {
  return utf8.decode(await readBody(res, limit, truncate));
}

/** The start of a refusal's body, enough for its `error` text. */
const refusalText = (res: Response): Promise<string> => bodyText(res, LARGEST_ERROR_BODY, true);

function errorMember(text: string): string | null {
  try {
    const v: unknown = JSON.parse(text);
    if (v && typeof v === "object" && typeof (v as { error?: unknown }).error === "string") {
      return (v as { error: string }).error;
    }
  } catch {
    /* not JSON */
  }
  return null;
}

function headersFor(token: string | null, json: boolean, mime?: string): Record<string, string> {
  const h: Record<string, string> = {};
  if (token) h.Authorization = "Bearer " + token;
  if (json) h["Content-Type"] = "application/json";
  else if (mime) h["Content-Type"] = mime;
  return h;
}

export interface SendLimits {
  /** Time for the whole request, reply body included. */
  ms?: number;
  /** The most bytes a reply that is not JSON may hold (a media file). */
  bytes?: number;
}

/** A JSON request; the reply parsed as JSON when its type says json, else its bytes. */
export function send(
  transport: Transport,
  base: string,
  method: string,
  path: string,
  token: string | null,
  body?: unknown,
  limits: SendLimits = {},
): Promise<unknown> {
  const init: RequestInit = { method, headers: headersFor(token, body !== undefined) };
  if (body !== undefined) init.body = JSON.stringify(body);
  return timed(transport, base + path, init, limits.ms ?? transport.timeoutMs, async (res) => {
    if (res.status < 200 || res.status > 299) {
      const text = await refusalText(res);
      throw new SyncHttpError(errorMember(text) ?? `Server said ${res.status}`, res.status);
    }
    const type = res.headers.get("Content-Type") ?? "";
    if (type.toLowerCase().includes("json")) {
      const text = await bodyText(res, LARGEST_JSON);
      return JSON.parse(text) as unknown;
    }
    return readBody(res, limits.bytes ?? LARGEST_MEDIA);
  });
}

export function putBlob(
  transport: Transport,
  base: string,
  hash: string,
  bytes: Uint8Array,
  mime: string,
  token: string | null,
): Promise<void> {
  const init: RequestInit = {
    method: "PUT",
    headers: headersFor(token, false, mime || "application/octet-stream"),
    body: bytes as BodyInit,
  };
  return timed(transport, base + "/v1/blobs/" + seg(hash), init, blobTimeout(bytes.length, transport.timeoutMs), async (res) => {
    if (res.status < 200 || res.status > 299) {
      const text = await refusalText(res);
      throw new SyncHttpError(errorMember(text) ?? `Upload failed (${res.status})`, res.status);
    }
  });
}

/** The description of a local meme for the server, keys in the wire order. */
export function memePayload(m: Meme): Record<string, unknown> {
  return {
    sha256: m.sha256,
    kind: m.kind,
    mime: m.mime,
    ext: m.ext,
    bytes: m.bytes,
    width: m.width ?? null,
    height: m.height ?? null,
    title: m.title ?? null,
    slug: m.slug ?? null,
    sourceUrl: m.sourceUrl ?? null,
    template: m.template ?? null,
    tags: m.tags ?? [],
  };
}

/** The notice after shared binders were turned private by a move to another server. */
export function rehomeNotice(names: string[]): string {
  const one = names.length === 1;
  return (
    names.join(", ") +
    " " +
    (one ? "was" : "were") +
    " shared on a different sync server, so " +
    (one ? "it's" : "they're") +
    " private now — everything's still in " +
    (one ? "it" : "them") +
    ". Share again to invite people."
  );
}

/** Checks that a reply is a binder the client can store. */
export function asServerBinder(v: unknown): ServerBinder {
  if (!v || typeof v !== "object" || typeof (v as ServerBinder).id !== "string" || (v as ServerBinder).id === "") {
    throw new SyncHttpError("The sync server sent a binder without an id.", 200);
  }
  const b = v as ServerBinder;
  if (typeof b.name !== "string") throw new SyncHttpError("The sync server sent a binder without a name.", 200);
  return b;
}

export function asChangesPage(v: unknown): ChangesPage {
  const p = v as ChangesPage;
  if (!p || typeof p !== "object" || !Array.isArray(p.memes) || !Number.isSafeInteger(p.cursor)) {
    throw new SyncHttpError("The sync server sent a page of changes it couldn't have meant.", 200);
  }
  asServerBinder(p.binder);
  return p;
}
