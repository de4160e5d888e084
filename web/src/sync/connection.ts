// The way to the sync server in force: its address from the settings, the
// identity's token for it, and the requests made with both.
import type { SyncIdentity } from "../bridge/types";
import {
  baseAddress,
  belongsTo,
  blobLimit,
  blobTimeout,
  identityOf,
  NO_SERVER_TEXT,
  putBlob,
  send,
  seg,
  type Transport,
} from "./protocol";
import type { SettingsView } from "./settings";

export class SyncConnection {
  constructor(
    private readonly settings: SettingsView,
    private readonly transport: Transport,
    private readonly defaultUrl: string,
  ) {}

  /** The server address in force; empty when none is set. */
  base(): string {
    return baseAddress(this.settings.current(), this.defaultUrl);
  }

  /** Whether a sync server address is known at all. */
  configured(): boolean {
    return this.base() !== "";
  }

  identity(): SyncIdentity | null {
    return identityOf(this.settings.current());
  }

  requireBase(): string {
    const base = this.base();
    if (base === "") throw new Error(NO_SERVER_TEXT);
    return base;
  }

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

  async downloadBlob(hash: string, size: unknown): Promise<Uint8Array> {
    const base = this.requireBase();
    const claimed = typeof size === "number" ? size : 0;
    const reply = await send(this.transport, base, "GET", "/v1/blobs/" + seg(hash), this.tokenFor(base), undefined, {
      ms: blobTimeout(claimed, this.transport.timeoutMs),
      bytes: blobLimit(size),
    });
    if (!(reply instanceof Uint8Array)) throw new Error("the server sent no file");
    return reply;
  }
}
