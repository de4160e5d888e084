// The main window's one client of the sync server: it puts together the
// settings it reads, the identity, the shared binders' calls and the rounds
// that keep them in step with the server, and runs those rounds.
import { backend as realBackend, DEFAULT_SYNC_URL, errorText } from "../bridge/backend";
import type { Settings, SyncIdentity } from "../bridge/types";
import type { SyncBackend } from "./backend";
import { BinderCalls, type BinderRef } from "./binders";
import { SyncConnection } from "./connection";
import { IdentityCalls } from "./identity";
import { belongsTo, REQUEST_TIMEOUT_MS, SyncHttpError, type FetchLike } from "./protocol";
import { heldBackText, SyncRound } from "./round";
import { AFTER_CHANGE_MS } from "./triggers";
import { SettingsView } from "./settings";

export type SyncState = "off" | "syncing" | "idle" | "offline" | "error";
export interface SyncStatus {
  state: SyncState;
  at?: number;
  message?: string;
}

export interface SyncClientOptions {
  backend?: SyncBackend;
  fetch?: FetchLike;
  /** The build's default server address; empty means none. */
  defaultUrl?: string;
  timeoutMs?: number;
  /** The clock of the back-offs, in ms; it must only go forward (a wall
   *  clock set back would hold a retry for as long as the jump). */
  clock?: () => number;
}

/** After a round that failed, the timer's next round waits this long. */
export const RETRY_AFTER_MS = 20_000;

export class SyncClient {
  status: SyncStatus = { state: "off" };
  running: Promise<void> | null = null;
  again = false;
  /** Whether a change or an operation asked for that round, not only the timer. */
  private againForChange = false;
  /** When the last round failed (offline or a fault), by the back-offs' clock; none after one that finished. */
  failedAt: number | null = null;
  onStatus: ((s: SyncStatus) => void) | null = null;
  onNotice: ((text: string) => void) | null = null;

  private readonly clock: () => number;
  private readonly server: SyncConnection;
  private readonly identities: IdentityCalls;
  private readonly binders: BinderCalls;
  private readonly rounds: SyncRound;

  constructor(
    readonly settings: () => Settings,
    readonly saveSetting: (key: string, value: unknown) => Promise<void>,
    options: SyncClientOptions = {},
  ) {
    const backend = options.backend ?? realBackend;
    const f = options.fetch;
    const transport = {
      fetch: f ?? ((input: string, init: RequestInit) => globalThis.fetch(input, init)),
      timeoutMs: options.timeoutMs ?? REQUEST_TIMEOUT_MS,
    };
    this.clock = options.clock ?? (() => performance.now());
    const view = new SettingsView(settings, saveSetting);
    const kick = () => this.kick();
    this.server = new SyncConnection(view, transport, options.defaultUrl ?? DEFAULT_SYNC_URL);
    this.identities = new IdentityCalls(this.server, view, backend, (text) => this.onNotice?.(text), kick);
    this.binders = new BinderCalls(this.server, this.identities, backend, kick);
    this.rounds = new SyncRound(this.server, this.binders, backend, this.clock);
  }

  // ---- the server and the identity ---------------------------------------

  /** The server address in force; empty when none is set. */
  base(): string {
    return this.server.base();
  }

  /** Whether a sync server address is known at all. */
  configured(): boolean {
    return this.server.configured();
  }

  identity(): SyncIdentity | null {
    return this.server.identity();
  }

  request(method: string, path: string, body?: unknown, token?: string): Promise<unknown> {
    return this.server.request(method, path, body, token);
  }

  register(name?: string): Promise<SyncIdentity> {
    return this.identities.register(name);
  }

  rename(name: string): Promise<void> {
    return this.identities.rename(name);
  }

  adopt(key: string): Promise<SyncIdentity> {
    return this.identities.adopt(key);
  }

  // ---- binders ----------------------------------------------------------

  share(name: string, emoji: string, localId?: string): Promise<string> {
    return this.binders.share(name, emoji, localId);
  }

  join(code: string): Promise<string> {
    return this.binders.join(code);
  }

  update(binder: BinderRef, name: string, emoji: string): Promise<void> {
    return this.binders.update(binder, name, emoji);
  }

  resetInvite(binder: BinderRef): Promise<void> {
    return this.binders.resetInvite(binder);
  }

  removeMember(binder: BinderRef, memberId: string): Promise<void> {
    return this.binders.removeMember(binder, memberId);
  }

  leave(binder: BinderRef): Promise<void> {
    return this.binders.leave(binder);
  }

  destroy(binder: BinderRef): Promise<void> {
    return this.binders.destroy(binder);
  }

  // ---- the round --------------------------------------------------------

  private setStatus(s: SyncStatus): void {
    this.status = s;
    this.onStatus?.(s);
  }

  /** Starts a round, or asks for one more after the running one. The timer's
   *  ask ("timer") is dropped when the running round fails; a change's is not. */
  kick(by: "change" | "timer" = "change"): void {
    if (this.running) {
      this.again = true;
      if (by === "change") this.againForChange = true;
      return;
    }
    this.running = this.round().finally(() => {
      this.running = null;
      // After a failed round only the timer backs off: its retry waits for
      // its next tick past the back-off, or a server whose replies never end
      // would be read from without a pause. What the user changed meanwhile
      // is sent as a change is, 1.5 s on, so the failure shows first.
      const failed = this.failedAt !== null;
      const retry = this.again && (!failed || this.againForChange);
      this.again = false;
      this.againForChange = false;
      if (retry && failed) setTimeout(() => this.kick(), AFTER_CHANGE_MS);
      else if (retry) this.kick();
    });
  }

  /** How long the timer's next round still waits after a failed one; 0 when it is due. */
  retryHeldFor(): number {
    return this.failedAt === null ? 0 : Math.max(0, this.failedAt + RETRY_AFTER_MS - this.clock());
  }

  /** Resolves when no round is running nor asked for. */
  async settled(): Promise<void> {
    while (this.running) await this.running;
  }

  private async round(): Promise<void> {
    const startedAt = this.clock();
    try {
      let identity = this.identity();
      if (!identity || !this.configured()) {
        this.failedAt = null;
        this.setStatus({ state: "off" });
        return;
      }
      this.setStatus({ state: "syncing" });
      if (!belongsTo(identity, this.base())) identity = await this.identities.rehome();
      try {
        await this.binders.refreshBinders();
      } catch (e) {
        if (!(e instanceof SyncHttpError) || e.status !== 401) throw e;
        identity = await this.identities.rehome();
        await this.binders.refreshBinders();
      }
      identity = this.identity() ?? identity;
      const unshared = await this.rounds.push(identity);
      const held = await this.rounds.pull(identity, startedAt);
      this.failedAt = null;
      const problems = held.length > 0 ? [...unshared, heldBackText(held)] : unshared;
      if (problems.length > 0) this.setStatus({ state: "error", message: problems.join(" ") });
      else this.setStatus({ state: "idle", at: Date.now() });
    } catch (e) {
      this.failedAt = this.clock();
      if (e instanceof SyncHttpError && e.status === 0) this.setStatus({ state: "offline", message: e.message });
      else this.setStatus({ state: "error", message: errorText(e) });
    }
  }
}
