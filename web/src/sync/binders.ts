// Shared binders: the calls that make, join, change and leave them, and the
// refresh that brings the local records in step with the server's list.
import type { Binder } from "../bridge/types";
import type { SyncBackend } from "./backend";
import type { SyncConnection } from "./connection";
import type { IdentityCalls } from "./identity";
import { asServerBinder, seg, SyncHttpError, type ServerBinder } from "./protocol";

export type BinderRef = { id: string } | string;
const idOf = (b: BinderRef) => (typeof b === "string" ? b : b.id);

/** JSON text with every object's keys in order: the back end hands stored
 *  JSON back that way, whatever order the server gave. */
function canonicalJson(v: unknown): string {
  return JSON.stringify(v ?? null, (_key, x: unknown) =>
    x && typeof x === "object" && !Array.isArray(x)
      ? Object.fromEntries(Object.entries(x).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : x,
  );
}

function sameJson(a: unknown, b: unknown): boolean {
  return canonicalJson(a) === canonicalJson(b);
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

export class BinderCalls {
  // Binders stored by a dialog while a refresh was waiting for the server's
  // list: that list is older than them, so it must not drop them.
  private serial = 0;
  private readonly storedBy = new Map<string, number>();

  constructor(
    private readonly server: SyncConnection,
    private readonly identities: IdentityCalls,
    private readonly backend: SyncBackend,
    private readonly kick: () => void,
  ) {}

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
    await this.identities.ensureIdentity();
    const body: Record<string, unknown> = localId ? { id: localId, name, emoji } : { name, emoji };
    const sb = asServerBinder(await this.server.request("POST", "/v1/binders", body));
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
    await this.identities.ensureIdentity();
    const sb = asServerBinder(await this.server.request("POST", "/v1/join", { code }));
    await this.storeBinder(sb);
    this.kick();
    return sb.id;
  }

  async update(binder: BinderRef, name: string, emoji: string): Promise<void> {
    const sb = asServerBinder(await this.server.request("PATCH", `/v1/binders/${seg(idOf(binder))}`, { name, emoji }));
    await this.storeBinder(sb);
  }

  async resetInvite(binder: BinderRef): Promise<void> {
    const sb = asServerBinder(await this.server.request("POST", `/v1/binders/${seg(idOf(binder))}/invite`));
    await this.storeBinder(sb);
  }

  async removeMember(binder: BinderRef, memberId: string): Promise<void> {
    const path = `/v1/binders/${seg(idOf(binder))}/members/${seg(memberId)}`;
    const sb = asServerBinder(await this.server.request("DELETE", path));
    await this.storeBinder(sb);
    this.kick();
  }

  async leave(binder: BinderRef): Promise<void> {
    await this.server.request("POST", `/v1/binders/${seg(idOf(binder))}/leave`);
    await this.backend.deleteBinder(idOf(binder), true);
  }

  async destroy(binder: BinderRef): Promise<void> {
    await this.server.request("DELETE", `/v1/binders/${seg(idOf(binder))}`);
    await this.backend.deleteBinder(idOf(binder), true);
  }

  async refreshBinders(): Promise<void> {
    const asked = ++this.serial;
    const reply = await this.server.request("GET", "/v1/binders");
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
}
