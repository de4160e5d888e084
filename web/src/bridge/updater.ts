// The updater of the library window: quiet checks 8 s after start and every
// 6 hours, a check the user asks for, download and install with a progress
// figure, then a restart into the new version.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { invoke, listen, shellUpdateSource } from "./shell";

export interface UpdateInfo {
  version: string;
  body: string;
}

export type UpdaterState =
  // `noSource`: this build has no update source (the shell said so at load,
  // or a quiet check was told so).
  | { kind: "idle"; noSource?: true }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; update: UpdateInfo }
  | { kind: "downloading"; update: UpdateInfo; progress: number }
  | { kind: "installing" }
  // `during` tells a failed check from a failed download or installation,
  // whose own reason is what the user needs to see.
  | { kind: "error"; message: string; during: "check" | "install" };

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The shell operations the updater needs; the tests give fakes. */
export interface UpdaterOps {
  /** Whether the build has an update source, known before any check; null when unknown. */
  hasSource(): boolean | null;
  version(): Promise<string>;
  check(): Promise<UpdateInfo | null>;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

const PROGRESS_CHANNEL = "updater-progress";

export const shellUpdaterOps: UpdaterOps = {
  hasSource: shellUpdateSource,
  version: () => invoke<string>("plugin:app|version"),
  async check() {
    const reply = await invoke<{ version?: unknown; body?: unknown } | null>("plugin:updater|check");
    if (!reply || typeof reply !== "object") return null;
    return { version: String(reply.version ?? ""), body: typeof reply.body === "string" ? reply.body : "" };
  },
  async downloadAndInstall(onEvent) {
    const off = listen<DownloadEvent>(PROGRESS_CHANNEL, (e) => {
      if (e && typeof e === "object") onEvent(e);
    });
    try {
      await invoke("plugin:updater|download_and_install", { channel: PROGRESS_CHANNEL });
    } finally {
      off();
    }
  },
  restart: () => invoke<void>("plugin:process|restart"),
};

export const FIRST_CHECK_MS = 8_000;
// The shell's answer to a check in a build that was given no update source.
export const NO_UPDATE_SOURCE = "This build has no update source, so it doesn't update itself.";
export const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;

const failureText = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? e.message : String(e);

/** The updater's state and actions, apart from React. */
export class Updater {
  state: UpdaterState;
  version = "";
  dismissed: string | null = null;
  private checking = false;
  private views = new Set<() => void>();

  constructor(private ops: UpdaterOps) {
    this.state = ops.hasSource() === false ? { kind: "idle", noSource: true } : { kind: "idle" };
  }

  subscribe = (view: () => void): (() => void) => {
    this.views.add(view);
    return () => {
      this.views.delete(view);
    };
  };

  private set(state: UpdaterState) {
    this.state = state;
    this.tell();
  }

  private tell() {
    for (const v of [...this.views]) v();
  }

  /** Asks the shell for the running version once; a failure leaves it empty. */
  loadVersion(): Promise<void> {
    return this.ops.version().then(
      (v) => {
        this.version = typeof v === "string" ? v : "";
        this.tell();
      },
      () => {},
    );
  }

  checkNow = async (quiet = false): Promise<void> => {
    if (this.checking) return;
    this.checking = true;
    if (!quiet) this.set({ kind: "checking" });
    try {
      const update = await this.ops.check();
      this.set(update ? { kind: "available", update } : { kind: "current" });
    } catch (e) {
      const message = failureText(e);
      if (!quiet) this.set({ kind: "error", message, during: "check" });
      else this.set(message === NO_UPDATE_SOURCE ? { kind: "idle", noSource: true } : { kind: "idle" });
    } finally {
      this.checking = false;
    }
  };

  install = async (): Promise<void> => {
    const s = this.state;
    if (s.kind !== "available") return;
    const update = s.update;
    let total = 0;
    let received = 0;
    this.set({ kind: "downloading", update, progress: 0 });
    try {
      await this.ops.downloadAndInstall((e) => {
        if (e.event === "Started") {
          total = Number(e.data?.contentLength) || 0;
        } else if (e.event === "Progress") {
          received += Number(e.data?.chunkLength) || 0;
          this.set({ kind: "downloading", update, progress: total > 0 ? received / total : 0 });
        } else if (e.event === "Finished") {
          this.set({ kind: "installing" });
        }
      });
      await this.ops.restart();
    } catch (e) {
      this.set({ kind: "error", message: failureText(e), during: "install" });
    }
  };

  dismiss = (): void => {
    if (this.state.kind !== "available") return;
    this.dismissed = this.state.update.version;
    this.tell();
  };

  get showBar(): boolean {
    return this.state.kind === "available" && this.state.update.version !== this.dismissed;
  }

  /** Starts the timed quiet checks; returns the way to stop them. */
  start(): () => void {
    this.loadVersion();
    const first = setTimeout(() => this.checkNow(true), FIRST_CHECK_MS);
    const every = setInterval(() => this.checkNow(true), CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }
}

export interface UpdaterView {
  state: UpdaterState;
  version: string;
  checkNow: (quiet?: boolean) => Promise<void>;
  install: () => Promise<void>;
  showBar: boolean;
  dismiss: () => void;
}

interface Snapshot {
  state: UpdaterState;
  version: string;
  dismissed: string | null;
}

export function useUpdater(ops: UpdaterOps = shellUpdaterOps): UpdaterView {
  const updater = useMemo(() => new Updater(ops), [ops]);
  useEffect(() => updater.start(), [updater]);
  const snapshot = useSyncExternalStore(updater.subscribe, () => snapshotOf(updater));
  return useMemo(
    () => ({
      state: snapshot.state,
      version: snapshot.version,
      checkNow: updater.checkNow,
      install: updater.install,
      showBar: updater.showBar,
      dismiss: updater.dismiss,
    }),
    [snapshot, updater],
  );
}

// One snapshot object per distinct state, so the store reads as unchanged
// between updates.
const snapshots = new WeakMap<Updater, Snapshot>();
function snapshotOf(u: Updater): Snapshot {
  const last = snapshots.get(u);
  if (last && last.state === u.state && last.version === u.version && last.dismissed === u.dismissed) return last;
  const next = { state: u.state, version: u.version, dismissed: u.dismissed };
  snapshots.set(u, next);
  return next;
}

/** The settings' hint for an updater state. A failed check's text comes from
 *  the shell, which knows the build's update source: the host it could not
 *  reach, or that the build has none. */
export function updateHint(state: UpdaterState): string {
  switch (state.kind) {
    case "checking":
      return "Checking…";
    case "current":
      return "You have the latest version.";
    case "available":
      return `Version ${state.update.version} is ready to install.`;
    case "downloading":
      return `Downloading… ${Math.round(state.progress * 100)}%`;
    case "installing":
      return "Installing — Quiplocker will restart.";
    case "error":
      return state.message;
    default:
      return state.noSource ? NO_UPDATE_SOURCE : "Quiplocker checks for updates when it starts and every few hours.";
  }
}
