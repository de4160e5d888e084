// The main window's one client of the sync server: identity, shared binders
// and the sync round that keeps them in step with the server.
import { backend as realBackend, DEFAULT_SYNC_URL, errorText, type Backend } from "../bridge/backend";
import type { Binder, Meme, RemoteMeme, Settings, SyncIdentity } from "../bridge/types";
import {
  asChangesPage,
  asServerBinder,
  baseAddress,
  belongsTo,
  blobLimit,
  blobTimeout,
  identityOf,
  memePayload,
  NO_SERVER_TEXT,
  putBlob,
  rehomeNotice,
  ReplyTooLargeError,
  REQUEST_TIMEOUT_MS,
  send,
  seg,
  SyncHttpError,
  type FetchLike,
  type RemoteMemeEntry,
  type ServerBinder,
  type Transport,
} from "./protocol";

export { SyncHttpError, UNREACHABLE, NO_SERVER_TEXT, TOO_LARGE, rehomeNotice } from "./protocol";
export type { ServerBinder, ChangesPage } from "./protocol";

export type SyncState = "off" | "syncing" | "idle" | "offline" | "error";
export interface SyncStatus {
  state: SyncState;
  at?: number;
  message?: string;
}

export type SyncBackend = Pick<
  Backend,
  | "listMemes"
  | "listBinders"
  | "upsertBinder"
  | "deleteBinder"
  | "setMembership"
  | "syncOutbox"
  | "syncMark"
  | "missingShas"
  | "storeBlob"
  | "syncApply"
  | "readMedia"
>;

export interface SyncClientOptions {
  backend?: SyncBackend;
  fetch?: FetchLike;
  /** The build's default server address; empty means none. */
  defaultUrl?: string;
  timeoutMs?: number;
  now?: () => number;
}

export const CHUNK = 100;
export const MAX_PAGES = 50;
/** A page held back by files the server can't give is passed over in this many rounds. */
export const PASS_OVER_ROUNDS = 3;
/** After a round that failed, the timer's next round waits this long. */
export const RETRY_AFTER_MS = 20_000;

/** The back end's answer to a downloaded file that is not the one named. */
const CHECKSUM_TEXT = "The downloaded file didn't match its checksum.";

/** Whether a sha256 and ext may name a media file here, by the back end's own rule. */
const usableName = (sha: string, ext: unknown) =>
  /^[0-9a-f]{64}$/.test(sha) && typeof ext === "string" && /^[A-Za-z0-9]+$/.test(ext);

/** Whether a failed download or store will fail the same way every time: the
 *  server has no such file, sends another or too much, or the name can't be used. */
function staysMissing(e: unknown, sha: string, ext: unknown): boolean {
  if (e instanceof ReplyTooLargeError) return true;
  if (e instanceof SyncHttpError) return e.status === 404 || e.status === 410;
  return !usableName(sha, ext) || errorText(e) === CHECKSUM_TEXT;
}

/** The round's status text while shared binders wait for files. */
export function heldBackText(names: string[]): string {
  return `Some memes of ${names.map((n) => `“${n}”`).join(", ")} haven't arrived: their files couldn't be downloaded.`;
}

type BinderRef = { id: string } | string;
const idOf = (b: BinderRef) => (typeof b === "string" ? b : b.id);

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

/** Whether storing the server's binder would change the local record. */
export function binderDiffers(local: Binder | undefined, sb: ServerBinder): boolean {
  if (!local) return true;
  if (local.name !== sb.name || local.emoji !== (sb.emoji ?? "") || !local.shared) return true;
  if (sb.ownerId !== undefined && sb.ownerId !== null && sb.ownerId !== local.ownerId) return true;
  if (sb.inviteCode !== undefined && sb.inviteCode !== null && sb.inviteCode !== local.inviteCode) return true;
  if (sb.members !== undefined && !sameJson(sb.members, local.members)) return true;
  return false;
}

export class SyncClient {
  status: SyncStatus = { state: "off" };
  running: Promise<void> | null = null;
  again = false;
  /** When the last round failed (offline or a fault); none after one that finished. */
  failedAt: number | null = null;
  onStatus: ((s: SyncStatus) => void) | null = null;
  onNotice: ((text: string) => void) | null = null;

  private readonly backend: SyncBackend;
  private readonly transport: Transport;
  private readonly defaultUrl: string;
  private readonly now: () => number;
  // Values the settings reader shows wrongly for a while: one this client
  // stored that the reader does not show yet (a request right after
  // `register` must already carry the new token), or one the reader shows
  // although storing it failed (no identity is kept that was never stored).
  // Each holds while the reader still shows `before`.
  private readonly written = new Map<string, { value: unknown; before: unknown }>();
  // A registration the settings could not store (no keyring).
  private unstored: SyncIdentity | null = null;
  // Shared binders whose page waits for files the server can't give: the
  // cursor of that page and in how many rounds it was held back.
  private readonly holds = new Map<string, { cursor: number; rounds: number }>();
  // Binders stored by a dialog while a refresh was waiting for the server's
  // list: that list is older than them, so it must not drop them.
  private serial = 0;
  private readonly storedBy = new Map<string, number>();

  constructor(
    readonly settings: () => Settings,
    readonly saveSetting: (key: string, value: unknown) => Promise<void>,
    options: SyncClientOptions = {},
  ) {
    this.backend = options.backend ?? realBackend;
    const f = options.fetch;
    this.transport = {
      fetch: f ?? ((input, init) => globalThis.fetch(input, init)),
      timeoutMs: options.timeoutMs ?? REQUEST_TIMEOUT_MS,
    };
    this.defaultUrl = options.defaultUrl ?? DEFAULT_SYNC_URL;
    this.now = options.now ?? Date.now;
  }

  // ---- settings ---------------------------------------------------------

  private current(): Settings {
    const s = this.settings();
    if (this.written.size === 0) return s;
    const out: Settings = { ...s };
    for (const [key, w] of this.written) {
      // Once the reader shows anything other than what it showed before the
      // write, it has caught up (with ours or someone's newer value).
      if (s[key] !== w.before) this.written.delete(key);
      else out[key] = w.value;
    }
    return out;
  }

  private async store(key: string, value: unknown): Promise<void> {
    const prior = this.current()[key];
    const shownBefore = this.settings()[key];
    try {
      await this.saveSetting(key, value);
    } catch (e) {
      // The writer may show the value already; until the reader shows
      // something else, this client goes on with what was stored before.
      if (this.settings()[key] === value && value !== prior) this.written.set(key, { value: prior, before: value });
      throw e;
    }
    const shown = this.settings()[key];
    if (shown === shownBefore && shown !== value) this.written.set(key, { value, before: shown });
    else if (shown === value) this.written.delete(key);
  }

  /** The server address in force; empty when none is set. */
  base(): string {
    return baseAddress(this.current(), this.defaultUrl);
  }

  /** Whether a sync server address is known at all. */
  configured(): boolean {
    return this.base() !== "";
  }

  identity(): SyncIdentity | null {
    return identityOf(this.current());
  }

  private requireBase(): string {
    const base = this.base();
    if (base === "") throw new Error(NO_SERVER_TEXT);
    return base;
  }

  // ---- requests ---------------------------------------------------------

  private tokenFor(base: string, explicit?: string): string | null {
    if (explicit !== undefined) return explicit;
    const id = this.identity();
    if (!id || typeof id.token !== "string" || id.token === "") return null;
    return belongsTo(id, base) ? id.token : null;
  }

  async request(method: string, path: string, body?: unknown, token?: string): Promise<unknown> {
    const base = this.requireBase();
    return send(this.transport, base, method, path, this.tokenFor(base, token), body);
  }

  async uploadBlob(hash: string, bytes: Uint8Array, mime: string): Promise<void> {
    const base = this.requireBase();
    await putBlob(this.transport, base, hash, bytes, mime, this.tokenFor(base));
  }

  private async downloadBlob(hash: string, size: unknown): Promise<Uint8Array> {
    const base = this.requireBase();
    const claimed = typeof size === "number" ? size : 0;
    const reply = await send(this.transport, base, "GET", "/v1/blobs/" + seg(hash), this.tokenFor(base), undefined, {
      ms: blobTimeout(claimed, this.transport.timeoutMs),
      bytes: blobLimit(size),
    });
    if (!(reply instanceof Uint8Array)) throw new Error("the server sent no file");
    return reply;
  }

  // ---- identity ---------------------------------------------------------

  async ensureIdentity(): Promise<SyncIdentity> {
    const base = this.requireBase();
    const id = this.identity();
    if (id && belongsTo(id, base)) return id;
    if (id) return this.rehome();
    return this.register();
  }

  async register(name?: string): Promise<SyncIdentity> {
    const base = this.requireBase();
    let identity = this.unstored?.server === base && name === undefined ? this.unstored : null;
    if (!identity) {
      const s = this.current();
      const candidates = [name, s.displayName, this.identity()?.name];
      const chosen = candidates.find((c): c is string => typeof c === "string" && c.trim() !== "");
      const reply = await this.request("POST", "/v1/register", { name: chosen ? chosen.trim() : "Someone" });
      const r = reply as Partial<SyncIdentity> | null;
      if (!r || typeof r !== "object" || typeof r.id !== "string" || typeof r.token !== "string" || r.token === "") {
        throw new Error("The sync server's reply had no member id or key.");
      }
      identity = { ...(r as SyncIdentity), server: base };
    }
    try {
      await this.store("identity", identity);
    } catch (e) {
      // Used for nothing until it is stored; the next attempt stores this
      // one again instead of making the server register someone new each time.
      this.unstored = identity;
      throw e;
    }
    this.unstored = null;
    return identity;
  }

  async rehome(): Promise<SyncIdentity> {
    const binders = await this.backend.listBinders();
    const turned: string[] = [];
    for (const b of binders) {
      if (!b.shared) continue;
      await this.backend.upsertBinder({ id: b.id, name: b.name, emoji: b.emoji, shared: false, members: [] });
      turned.push(b.name);
    }
    const identity = await this.register();
    if (turned.length > 0) this.onNotice?.(rehomeNotice(turned));
    return identity;
  }

  async rename(name: string): Promise<void> {
    await this.store("displayName", name);
    const id = this.identity();
    if (!id) return;
    await this.request("PATCH", "/v1/me", { name });
    await this.store("identity", { ...id, name });
    this.kick();
  }

  async adopt(key: string): Promise<SyncIdentity> {
    const base = this.requireBase();
    const token = key.trim();
    const reply = await this.request("GET", "/v1/me", undefined, token);
    const r = reply as Partial<SyncIdentity> | null;
    if (!r || typeof r !== "object" || typeof r.id !== "string") {
      throw new Error("The sync server's reply had no member id.");
    }
    const identity = { ...(r as SyncIdentity), token, server: base };
    await this.store("identity", identity);
    await this.store("displayName", identity.name);
    this.kick();
    return identity;
  }

  // ---- binders ----------------------------------------------------------

  async storeBinder(sb: ServerBinder): Promise<void> {
    const up: Parameters<SyncBackend["upsertBinder"]>[0] = {
      id: sb.id,
      name: sb.name,
      emoji: typeof sb.emoji === "string" ? sb.emoji : "",
      shared: true,
    };
    if (sb.ownerId !== undefined) up.ownerId = sb.ownerId;
    if (sb.inviteCode !== undefined) up.inviteCode = sb.inviteCode;
    if (Array.isArray(sb.members)) up.members = sb.members;
    this.storedBy.set(sb.id, ++this.serial);
    await this.backend.upsertBinder(up);
  }

  async share(name: string, emoji: string, localId?: string): Promise<string> {
    await this.ensureIdentity();
    const body: Record<string, unknown> = localId ? { id: localId, name, emoji } : { name, emoji };
    const sb = asServerBinder(await this.request("POST", "/v1/binders", body));
    await this.storeBinder(sb);
    if (localId && sb.id !== localId) {
      const memes = await this.backend.listMemes();
      for (const m of memes) {
        if (m.binders.includes(localId)) await this.backend.setMembership(sb.id, m.id, true);
      }
      await this.backend.deleteBinder(localId, false);
    }
    this.kick();
    return sb.id;
  }

  async join(code: string): Promise<string> {
    await this.ensureIdentity();
    const sb = asServerBinder(await this.request("POST", "/v1/join", { code }));
    await this.storeBinder(sb);
    this.kick();
    return sb.id;
  }

  async update(binder: BinderRef, name: string, emoji: string): Promise<void> {
    const sb = asServerBinder(await this.request("PATCH", `/v1/binders/${seg(idOf(binder))}`, { name, emoji }));
    await this.storeBinder(sb);
  }

  async resetInvite(binder: BinderRef): Promise<void> {
    const sb = asServerBinder(await this.request("POST", `/v1/binders/${seg(idOf(binder))}/invite`));
    await this.storeBinder(sb);
  }

  async removeMember(binder: BinderRef, memberId: string): Promise<void> {
    const path = `/v1/binders/${seg(idOf(binder))}/members/${seg(memberId)}`;
    const sb = asServerBinder(await this.request("DELETE", path));
    await this.storeBinder(sb);
    this.kick();
  }

  async leave(binder: BinderRef): Promise<void> {
    await this.request("POST", `/v1/binders/${seg(idOf(binder))}/leave`);
    await this.backend.deleteBinder(idOf(binder), true);
  }

  async destroy(binder: BinderRef): Promise<void> {
    await this.request("DELETE", `/v1/binders/${seg(idOf(binder))}`);
    await this.backend.deleteBinder(idOf(binder), true);
  }

  // ---- the round --------------------------------------------------------

  private setStatus(s: SyncStatus): void {
    this.status = s;
    this.onStatus?.(s);
  }

  /** Starts a round, or asks for one more after the running one. */
  kick(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = this.round().finally(() => {
      this.running = null;
      const retry = this.again && this.failedAt === null;
      this.again = false;
      // A round that failed is tried again by the next trigger, not at once:
      // an immediate round would only hide "Offline" or "Sync problem", and a
      // server whose replies never end would be read from without a pause.
      if (retry) this.kick();
    });
  }

  /** How long the timer's next round still waits after a failed one; 0 when it is due. */
  retryHeldFor(): number {
    return this.failedAt === null ? 0 : Math.max(0, this.failedAt + RETRY_AFTER_MS - this.now());
  }

  /** Resolves when no round is running nor asked for. */
  async settled(): Promise<void> {
    while (this.running) await this.running;
  }

  private async round(): Promise<void> {
    try {
      let identity = this.identity();
      if (!identity || !this.configured()) {
        this.failedAt = null;
        this.setStatus({ state: "off" });
        return;
      }
      this.setStatus({ state: "syncing" });
      if (!belongsTo(identity, this.base())) identity = await this.rehome();
      try {
        await this.refreshBinders();
      } catch (e) {
        if (!(e instanceof SyncHttpError) || e.status !== 401) throw e;
        identity = await this.rehome();
        await this.refreshBinders();
      }
      identity = this.identity() ?? identity;
      await this.push(identity);
      const held = await this.pull(identity);
      this.failedAt = null;
      if (held.length > 0) this.setStatus({ state: "error", message: heldBackText(held) });
      else this.setStatus({ state: "idle", at: this.now() });
    } catch (e) {
      this.failedAt = this.now();
      if (e instanceof SyncHttpError && e.status === 0) this.setStatus({ state: "offline", message: e.message });
      else this.setStatus({ state: "error", message: errorText(e) });
    }
  }

  async refreshBinders(): Promise<void> {
    const asked = ++this.serial;
    const reply = await this.request("GET", "/v1/binders");
    if (!Array.isArray(reply)) throw new SyncHttpError("The sync server sent no list of binders.", 200);
    const listed = reply.map(asServerBinder);
    const local = await this.backend.listBinders();
    const byId = new Map(local.map((b) => [b.id, b]));
    // Only what changed is stored: every store announces a library change,
    // which would reload both windows and kick yet another round.
    for (const sb of listed) if (binderDiffers(byId.get(sb.id), sb)) await this.storeBinder(sb);
    const ids = new Set(listed.map((b) => b.id));
    for (const b of local) {
      if (!b.shared || !b.ownerId || ids.has(b.id) || (this.storedBy.get(b.id) ?? 0) > asked) continue;
      await this.backend.deleteBinder(b.id, true);
    }
  }

  private async push(identity: SyncIdentity): Promise<void> {
    const outbox = await this.backend.syncOutbox();
    if (outbox.additions.length === 0 && outbox.removals.length === 0 && outbox.dirty.length === 0) return;
    const memes = await this.backend.listMemes();
    const byId = new Map<string, Meme>(memes.map((m) => [m.id, m]));

    const shas: string[] = [];
    const seen = new Set<string>();
    for (const [, memeId] of outbox.additions) {
      const m = byId.get(memeId);
      if (m && !seen.has(m.sha256)) {
        seen.add(m.sha256);
        shas.push(m.sha256);
      }
    }
    if (shas.length > 0) {
      const firstWith = new Map<string, Meme>();
      for (const m of memes) if (seen.has(m.sha256) && !firstWith.has(m.sha256)) firstWith.set(m.sha256, m);
      const uploaded = new Set<string>();
      for (let i = 0; i < shas.length; i += CHUNK) {
        const chunk = shas.slice(i, i + CHUNK);
        const asked = new Set(chunk);
        const reply = (await this.request("POST", "/v1/blobs/missing", { shas: chunk })) as { missing?: unknown };
        const missing = reply && Array.isArray(reply.missing) ? reply.missing : [];
        for (const sha of missing) {
          if (typeof sha !== "string" || !asked.has(sha) || uploaded.has(sha)) continue;
          uploaded.add(sha);
          const m = firstWith.get(sha)!;
          const bytes = await this.backend.readMedia(m.id);
          await this.uploadBlob(sha, bytes, m.mime);
        }
      }
    }

    for (const [binderId, memeId] of outbox.additions) {
      const m = byId.get(memeId);
      if (!m) continue;
      try {
        await this.request("PUT", `/v1/binders/${seg(binderId)}/memes/${seg(memeId)}`, memePayload(m));
      } catch (e) {
        if (e instanceof SyncHttpError && (e.status === 400 || e.status === 403 || e.status === 404)) {
          await this.backend.syncMark(binderId, memeId, "rejected");
          continue;
        }
        throw e;
      }
      await this.backend.syncMark(binderId, memeId, "added");
    }

    for (const [binderId, memeId] of outbox.removals) {
      await this.tolerant(() => this.request("DELETE", `/v1/binders/${seg(binderId)}/memes/${seg(memeId)}`));
      await this.backend.syncMark(binderId, memeId, "removed");
    }

    for (const memeId of outbox.dirty) {
      const m = byId.get(memeId);
      if (!m) continue;
      const binders = await this.backend.listBinders();
      const othersMeme = !!m.ownerId && m.ownerId !== identity.id;
      const body = othersMeme ? { tags: m.tags } : memePayload(m);
      for (const b of binders) {
        if (!b.shared || !m.binders.includes(b.id)) continue;
        await this.tolerant(() => this.request("PUT", `/v1/binders/${seg(b.id)}/memes/${seg(memeId)}`, body));
      }
      await this.backend.syncMark("", memeId, "clean");
    }
  }

  /** A refusal below 500 is passed over; unreachable and server faults end the round. */
  private async tolerant(step: () => Promise<unknown>): Promise<void> {
    try {
      await step();
    } catch (e) {
      if (!(e instanceof SyncHttpError) || e.status === 0 || e.status >= 500) throw e;
    }
  }

  /** Pulls every shared binder; answers the names of those held back by missing files. */
  private async pull(identity: SyncIdentity): Promise<string[]> {
    const binders = await this.backend.listBinders();
    const held: string[] = [];
    for (const b of binders) {
      if (b.shared && !(await this.pullBinder(b, identity))) held.push(b.name);
    }
    for (const id of this.holds.keys()) if (!binders.some((b) => b.id === id && b.shared)) this.holds.delete(id);
    return held;
  }

  /** Fetches the files a page's live memes need; answers the hashes still
   *  missing and whether each of them will stay missing however often it is asked. */
  private async fetchFiles(live: RemoteMemeEntry[]): Promise<{ missing: string[]; lost: boolean }> {
    const pairs = live.map((m) => [m.sha256, m.ext] as [string, string]);
    if (pairs.length === 0) return { missing: [], lost: true };
    const missing = [...new Set(await this.backend.missingShas(pairs))];
    if (missing.length === 0) return { missing, lost: true };
    const lost = new Set<string>();
    for (const sha of missing) {
      const m = live.find((x) => x.sha256 === sha);
      if (!m) continue;
      try {
        const bytes = await this.downloadBlob(sha, m.bytes);
        // Memes of one file may name it with different extensions; each name
        // is a file of its own here.
        const exts = [...new Set(live.filter((x) => x.sha256 === sha).map((x) => x.ext))];
        for (const ext of exts) {
          try {
            await this.backend.storeBlob(bytes, sha, ext);
          } catch (e) {
            if (staysMissing(e, sha, ext)) lost.add(sha);
            console.warn("couldn't fetch", sha, errorText(e));
          }
        }
      } catch (e) {
        if (staysMissing(e, sha, m.ext)) lost.add(sha);
        console.warn("couldn't fetch", sha, errorText(e));
      }
    }
    const still = [...new Set(await this.backend.missingShas(pairs))];
    return { missing: still, lost: still.every((sha) => lost.has(sha)) };
  }

  /** Pulls one shared binder; false when a page of it is held back for files. */
  private async pullBinder(local: Binder, identity: SyncIdentity): Promise<boolean> {
    let known: Binder = local;
    let cursor = local.cursor;
    for (let page = 0; page < MAX_PAGES; page++) {
      const changes = asChangesPage(await this.request("GET", `/v1/binders/${seg(local.id)}/changes?since=${cursor}`));
      if (binderDiffers(known, changes.binder)) {
        await this.storeBinder(changes.binder);
        known = {
          ...known,
          name: changes.binder.name,
          emoji: changes.binder.emoji ?? "",
          shared: true,
          ownerId: changes.binder.ownerId ?? known.ownerId,
          inviteCode: changes.binder.inviteCode ?? known.inviteCode,
          members: changes.binder.members ?? known.members,
        };
      }
      const live = changes.memes.filter((m) => m.deleted !== true);
      const files = await this.fetchFiles(live);
      let handed = files.missing.length === 0 ? changes.cursor : cursor;
      let heldBack = false;
      if (handed === cursor && files.missing.length > 0 && changes.cursor !== cursor) {
        // Held back until its files are here. Files the server can't give
        // would hold the binder for good: after a few rounds the page is
        // passed over, without the memes whose files are missing.
        const hold = this.holds.get(local.id);
        const before = hold?.cursor === cursor ? hold.rounds : 0;
        const rounds = files.lost ? before + 1 : before;
        if (files.lost && rounds >= PASS_OVER_ROUNDS) {
          console.warn("passed over a page of", local.id, "at", cursor, "without the files", files.missing.join(", "));
          this.holds.delete(local.id);
          handed = changes.cursor;
        } else {
          this.holds.set(local.id, { cursor, rounds });
          heldBack = true;
        }
      } else {
        this.holds.delete(local.id);
      }
      // A page with nothing in it that leaves the cursor where it is would
      // change nothing; an idle round skips the call.
      if (changes.memes.length > 0 || handed !== local.cursor) {
        await this.backend.syncApply(local.id, identity.id, changes.memes as RemoteMeme[], handed);
        local = { ...local, cursor: handed };
      }
      if (heldBack) return false;
      if (!changes.more || handed === cursor) return true;
      cursor = handed;
    }
    return true;
  }
}
