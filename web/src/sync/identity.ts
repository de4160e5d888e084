// Who this computer is on the sync server: registering, moving to another
// server, renaming and taking over an identity by its key.
import type { SyncIdentity } from "../bridge/types";
import type { SyncBackend } from "./backend";
import type { SyncConnection } from "./connection";
import { belongsTo, rehomeNotice } from "./protocol";
import type { SettingsView } from "./settings";

export class IdentityCalls {
  // A registration the settings could not store (no keyring).
  private unstored: SyncIdentity | null = null;

  constructor(
    private readonly server: SyncConnection,
    private readonly settings: SettingsView,
    private readonly backend: Pick<SyncBackend, "listBinders" | "upsertBinder">,
    private readonly notify: (text: string) => void,
    private readonly kick: () => void,
  ) {}

  async ensureIdentity(): Promise<SyncIdentity> {
    const base = this.server.requireBase();
    const id = this.server.identity();
    if (id && belongsTo(id, base)) return id;
    if (id) return this.rehome();
    return this.register();
  }

  async register(name?: string): Promise<SyncIdentity> {
    const base = this.server.requireBase();
    let identity = this.unstored?.server === base && name === undefined ? this.unstored : null;
    if (!identity) {
      const s = this.settings.current();
      const candidates = [name, s.displayName, this.server.identity()?.name];
      const chosen = candidates.find((c): c is string => typeof c === "string" && c.trim() !== "");
      const reply = await this.server.request("POST", "/v1/register", { name: chosen ? chosen.trim() : "Someone" });
      const r = reply as Partial<SyncIdentity> | null;
      if (!r || typeof r !== "object" || typeof r.id !== "string" || typeof r.token !== "string" || r.token === "") {
        throw new Error("The sync server's reply had no member id or key.");
      }
      identity = { ...(r as SyncIdentity), server: base };
    }
    try {
      await this.settings.store("identity", identity);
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
    if (turned.length > 0) this.notify(rehomeNotice(turned));
    return identity;
  }

  async rename(name: string): Promise<void> {
    await this.settings.store("displayName", name);
    const id = this.server.identity();
    if (!id) return;
    await this.server.request("PATCH", "/v1/me", { name });
    await this.settings.store("identity", { ...id, name });
    this.kick();
  }

  async adopt(key: string): Promise<SyncIdentity> {
    const base = this.server.requireBase();
    const token = key.trim();
    const reply = await this.server.request("GET", "/v1/me", undefined, token);
    const r = reply as Partial<SyncIdentity> | null;
    if (!r || typeof r !== "object" || typeof r.id !== "string") {
      throw new Error("The sync server's reply had no member id.");
    }
    const identity = { ...(r as SyncIdentity), token, server: base };
    await this.settings.store("identity", identity);
    await this.settings.store("displayName", identity.name);
    this.kick();
    return identity;
  }
}
