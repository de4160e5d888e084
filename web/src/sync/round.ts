// One sync round's work once the identity and the binder list are in step:
// sending local changes, then pulling each shared binder's pages of changes
// with the files they name.
import { errorText } from "../bridge/backend";
import type { Binder, Meme, RemoteMeme, SyncIdentity } from "../bridge/types";
import type { SyncBackend } from "./backend";
import { binderDiffers, type BinderCalls } from "./binders";
import type { SyncConnection } from "./connection";
import { asChangesPage, memePayload, ReplyTooLargeError, seg, SyncHttpError, type RemoteMemeEntry } from "./protocol";

export const CHUNK = 100;
export const MAX_PAGES = 50;
/** A page held back by files the server can't give is passed over in this many rounds. */
export const PASS_OVER_ROUNDS = 3;
/** A binder held back for files is pulled again only this long after the round
 *  that held it, as a failed round's retry waits: rounds a change asks for
 *  meanwhile pass it by. */
export const HELD_RETRY_AFTER_MS = 20_000;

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

/** Why a meme's file can't go up this round. */
export const FILE_CHANGED = "its file has changed since it was saved.";
export const FILE_UNREADABLE = "its file is missing or can't be read.";
export const fileRefused = (message: string) => `the sync server refused its file (${message}).`;
/** A 403 forbids this person the upload, whatever the file: the server's own words. */
export const serverSaid = (message: string) => `the sync server said “${message}”.`;

/** The round's status text for a meme left waiting because its file can't go up. */
export function unsharedText(m: Pick<Meme, "title" | "slug">, why: string): string {
  return `“${m.title || m.slug || "Untitled"}” couldn't be shared: ${why}`;
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Whether the server refused the file itself: it will refuse it again until
 *  the file changes. An unknown key, a time-out or a busy server is the round's,
 *  and a 403 is about who sends, not what. */
const refusesFile = (e: unknown) =>
  e instanceof SyncHttpError && e.status >= 400 && e.status < 500 && ![401, 403, 408, 429].includes(e.status);

export class SyncRound {
  // Shared binders whose page waits for files the server can't give: the
  // cursor of that page, in how many rounds it was held back, and when the
  // binder is pulled again.
  private readonly holds = new Map<string, { cursor: number; rounds: number; retryAt: number }>();
  // Files each server refused, by address, with why: one that refused a hash
  // refuses the same bytes again, so they are not read nor sent again. Kept
  // for the page's life; after a restart such a file is tried once more.
  private readonly refused = new Map<string, Map<string, string>>();

  /** `clock` times the back-offs: it must only go forward, or a clock set
   *  back would hold a binder for as long as the jump. */
  constructor(
    private readonly server: SyncConnection,
    private readonly binders: BinderCalls,
    private readonly backend: SyncBackend,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  /** Sends local changes; answers the texts of memes left waiting because
   *  their files couldn't go up. Their additions stay in the outbox, so each
   *  goes once its file is whole again. */
  async push(identity: SyncIdentity): Promise<string[]> {
    const outbox = await this.backend.syncOutbox();
    if (outbox.additions.length === 0 && outbox.removals.length === 0 && outbox.dirty.length === 0) return [];
    const memes = await this.backend.listMemes();
    const byId = new Map<string, Meme>(memes.map((m) => [m.id, m]));

    const shas: string[] = [];
    const seen = new Set<string>();
    // Files that can't go up this round, with why.
    const unsent = new Map<string, string>();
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
      const base = this.server.base();
      const refused = this.refused.get(base) ?? new Map<string, string>();
      for (let i = 0; i < shas.length; i += CHUNK) {
        const chunk = shas.slice(i, i + CHUNK);
        const asked = new Set(chunk);
        const reply = (await this.server.request("POST", "/v1/blobs/missing", { shas: chunk })) as { missing?: unknown };
        const missing = reply && Array.isArray(reply.missing) ? reply.missing : [];
        for (const sha of missing) {
          if (typeof sha !== "string" || !asked.has(sha) || uploaded.has(sha)) continue;
          uploaded.add(sha);
          const known = refused.get(sha);
          if (known !== undefined) {
            unsent.set(sha, known);
            continue;
          }
          const sent = await this.sendFile(sha, firstWith.get(sha)!);
          if (sent === null) continue;
          unsent.set(sha, sent.why);
          if (sent.refused) refused.set(sha, sent.why);
        }
      }
      if (refused.size > 0) this.refused.set(base, refused);
    }

    const unshared = new Map<string, string>();
    // Additions left waiting for their file: an edit of the meme must not
    // put it into that binder on the server without its file either.
    const waiting = new Set<string>();
    const pair = (binderId: string, memeId: string) => `${binderId}\n${memeId}`;
    for (const [binderId, memeId] of outbox.additions) {
      const m = byId.get(memeId);
      if (!m) continue;
      const why = unsent.get(m.sha256);
      if (why !== undefined) {
        unshared.set(memeId, unsharedText(m, why));
        waiting.add(pair(binderId, memeId));
        continue;
      }
      try {
        await this.server.request("PUT", `/v1/binders/${seg(binderId)}/memes/${seg(memeId)}`, memePayload(m));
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
      await this.tolerant(() => this.server.request("DELETE", `/v1/binders/${seg(binderId)}/memes/${seg(memeId)}`));
      await this.backend.syncMark(binderId, memeId, "removed");
    }

    for (const memeId of outbox.dirty) {
      const m = byId.get(memeId);
      if (!m) continue;
      const binders = await this.backend.listBinders();
      const othersMeme = !!m.ownerId && m.ownerId !== identity.id;
      const body = othersMeme ? { tags: m.tags } : memePayload(m);
      for (const b of binders) {
        if (!b.shared || !m.binders.includes(b.id) || waiting.has(pair(b.id, memeId))) continue;
        await this.tolerant(() => this.server.request("PUT", `/v1/binders/${seg(b.id)}/memes/${seg(memeId)}`, body));
      }
      await this.backend.syncMark("", memeId, "clean");
    }
    return [...unshared.values()];
  }

  /** Uploads one file the server lacks; answers why it can't go up and
   *  whether the server refused those very bytes, or null once it went. A file
   *  that is missing, unreadable or no longer the one saved is this meme's
   *  problem, and so are the server refusing it or forbidding the upload;
   *  only the server's own faults end the round. */
  private async sendFile(sha: string, m: Meme): Promise<{ why: string; refused: boolean } | null> {
    let bytes: Uint8Array;
    try {
      bytes = await this.backend.readMedia(m.id);
    } catch (e) {
      console.warn("couldn't read", m.id, errorText(e));
      return { why: FILE_UNREADABLE, refused: false };
    }
    // The server would refuse it, or keep a file other than the one named.
    if ((await sha256Hex(bytes)) !== sha) return { why: FILE_CHANGED, refused: false };
    try {
      await this.server.uploadBlob(sha, bytes, m.mime);
    } catch (e) {
      if (refusesFile(e)) return { why: fileRefused((e as SyncHttpError).message), refused: true };
      // Forbidden may end once the server lets this person send: asked again next round.
      if (e instanceof SyncHttpError && e.status === 403) return { why: serverSaid(e.message), refused: false };
      throw e;
    }
    return null;
  }

  /** A refusal below 500 is passed over; unreachable and server faults end the round. */
  private async tolerant(step: () => Promise<unknown>): Promise<void> {
    try {
      await step();
    } catch (e) {
      if (!(e instanceof SyncHttpError) || e.status === 0 || e.status >= 500) throw e;
    }
  }

  /** Pulls every shared binder; answers the names of those held back by
   *  missing files. `startedAt` is when the round began, by the back-offs'
   *  clock: a held binder is due again once its back-off is over by the time
   *  a round begins. */
  async pull(identity: SyncIdentity, startedAt: number = this.clock()): Promise<string[]> {
    const binders = await this.backend.listBinders();
    const held: string[] = [];
    for (const b of binders) {
      if (!b.shared) continue;
      const hold = this.holds.get(b.id);
      // Asked again at once, a file the server fails on would be fetched
      // (and the page applied) round after round.
      if (hold && hold.cursor === b.cursor && startedAt < hold.retryAt) held.push(b.name);
      else if (!(await this.pullBinder(b, identity, startedAt))) held.push(b.name);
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
        const bytes = await this.server.downloadBlob(sha, m.bytes);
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

  /** The binder's cursor as the back end stored it; null once the binder is gone. */
  private async storedCursor(id: string): Promise<number | null> {
    return (await this.backend.listBinders()).find((b) => b.id === id)?.cursor ?? null;
  }

  /** Pulls one shared binder; false when a page of it is held back for files. */
  private async pullBinder(local: Binder, identity: SyncIdentity, startedAt: number): Promise<boolean> {
    let known: Binder = local;
    let cursor = local.cursor;
    for (let page = 0; page < MAX_PAGES; page++) {
      const changes = asChangesPage(await this.server.request("GET", `/v1/binders/${seg(local.id)}/changes?since=${cursor}`));
      if (binderDiffers(known, changes.binder)) {
        await this.binders.storeBinder(changes.binder);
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
      let memes = changes.memes;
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
          // Left out here: the back end keeps the cursor before a meme it can't insert.
          memes = memes.filter((m) => m.deleted === true || !files.missing.includes(m.sha256));
        } else {
          this.holds.set(local.id, { cursor, rounds, retryAt: startedAt + HELD_RETRY_AFTER_MS });
          heldBack = true;
        }
      } else {
        this.holds.delete(local.id);
      }
      // A page with nothing in it that leaves the cursor where it is would
      // change nothing; an idle round skips the call.
      if (memes.length > 0 || handed !== local.cursor) {
        await this.backend.syncApply(local.id, identity.id, memes as RemoteMeme[], handed);
        const stored = handed === cursor ? handed : await this.storedCursor(local.id);
        if (stored === null) return true;
        local = { ...local, cursor: stored };
        // A file that went after it was fetched (a delete of another meme
        // with the same picture) left its meme out: the page comes again
        // and asks for the file again.
        if (stored !== handed) continue;
      }
      if (heldBack) return false;
      if (!changes.more || handed === cursor) return true;
      cursor = handed;
    }
    return true;
  }
}
