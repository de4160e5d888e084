// The page's client of the desktop shell: commands and extension operations
// go over the ipc:// scheme, events come back through a page function that the
// shell calls, local files are shown through the asset:// scheme.

import type { Meme } from "./types";

const IPC_BASE = "ipc://localhost/";
const ASSET_BASE = "asset://localhost/";

export type JsonArgs = Record<string, unknown>;
export type Bytes = Uint8Array;

/** Calls a command (or "plugin:<ext>|<op>") with JSON arguments or a raw body.
 *  Resolves with the JSON value or the raw bytes; rejects with the error text. */
export async function invoke<T = unknown>(
  name: string,
  args?: JsonArgs | Bytes,
  headers?: Record<string, string>,
): Promise<T> {
  const raw = args instanceof Uint8Array;
  const init: RequestInit = {
    method: "POST",
    headers: {
      ...(headers ?? {}),
      "Content-Type": raw ? "application/octet-stream" : "application/json",
    },
    body: raw ? (args as BodyInit) : JSON.stringify(args ?? {}),
  };
  let res: Response;
  try {
    res = await fetch(IPC_BASE + encodeURIComponent(name), init);
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  if (!res.ok) throw await res.text();
  const type = res.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) {
    return new Uint8Array(await res.arrayBuffer()) as T;
  }
  const text = await res.text();
  return (text === "" ? null : JSON.parse(text)) as T;
}

/** Calls a command without arguments and hands its reply's text to `onText`
 *  piece by piece as it arrives, so a large reply can be worked on before
 *  its end; rejects with the error text as `invoke` does. */
export async function invokeText(name: string, onText: (piece: string) => void): Promise<void> {
  let res: Response;
  try {
    res = await fetch(IPC_BASE + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
  } catch (e) {
    throw e instanceof Error ? e.message : String(e);
  }
  if (!res.ok) throw await res.text();
  if (!res.body) {
    onText(await res.text());
    return;
  }
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    let step: ReadableStreamReadResult<Uint8Array>;
    try {
      step = await reader.read();
    } catch (e) {
      throw e instanceof Error ? e.message : String(e);
    }
    if (step.done) break;
    const piece = decoder.decode(step.value, { stream: true });
    if (piece !== "") onText(piece);
  }
  const last = decoder.decode();
  if (last !== "") onText(last);
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let nextHandlerId = 1;

declare global {
  interface Window {
    __quiplocker_event?: (name: string, payload: unknown) => void;
    /** Set by the shell before the page's scripts run. */
    __quiplocker_update_source?: boolean;
  }
}

/** Whether this build has an update source, as the shell told the page at
 *  load; null when it said nothing (a page outside the program). */
export function shellUpdateSource(): boolean | null {
  if (typeof window === "undefined") return null;
  const told = window.__quiplocker_update_source;
  return typeof told === "boolean" ? told : null;
}

/** The function the shell calls (evaluate_javascript) to deliver an event. */
export function deliverEvent(name: string, payload: unknown): void {
  const set = handlers.get(name);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error("event handler failed", name, e);
    }
  }
}

if (typeof window !== "undefined") window.__quiplocker_event = deliverEvent;

/** Follows an event sent to any target; returns the way to unsubscribe. */
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  const h = handler as Handler;
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(h);
  const id = nextHandlerId++;
  // The shell only needs to know that someone listens; delivery is local.
  invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler: id }).catch(() => {});
  let done = false;
  return () => {
    if (done) return;
    done = true;
    set!.delete(h);
    invoke("plugin:event|unlisten", { event: name, eventId: id }).catch(() => {});
  };
}

/** The asset-scheme address of a local file. */
export function assetUrl(path: string): string {
  return ASSET_BASE + encodeURIComponent(path);
}

export function isAssetUrl(url: string): boolean {
  return url.startsWith(ASSET_BASE);
}

let streamBase: Promise<string> | undefined;

/** The address a video element plays an asset address from. The engine's
 *  media player reads no custom scheme, so the shell streams the same files
 *  from a loopback address of its own, with byte ranges: nothing is copied
 *  into the page. Other addresses are kept as they are. */
export function streamUrl(address: string): Promise<string> {
  if (!isAssetUrl(address)) return Promise.resolve(address);
  if (!streamBase) {
    streamBase = invoke<string>("plugin:media|stream_base");
    // A failure is not kept: the next video asks again.
    streamBase.catch(() => (streamBase = undefined));
  }
  return streamBase.then((base) => base + address.slice(ASSET_BASE.length));
}

/** A video's playable address, failing with the text a viewer shows. */
export async function videoAddress(address: string): Promise<string> {
  try {
    return await streamUrl(address);
  } catch {
    throw new Error("Couldn't load that video.");
  }
}

// Shell extension operations the library window uses.
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export function openDialog(options: {
  multiple?: boolean;
  filters?: DialogFilter[];
}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: {
  defaultPath?: string;
  filters?: DialogFilter[];
}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

/** Drags a file out of the window; `memeId` names the meme it is a copy of,
 *  so that dropping it back on the window is known as that meme. */
export function startDrag(path: string, icon: string, memeId?: string): Promise<unknown> {
  return invoke("plugin:drag|start_drag", { item: [path], image: icon, mode: "copy", meme: memeId });
}

/** Files dropped on the window by another program, taken by the shell (the
 *  engine gives the page no File for them): where, and what, so the page can
 *  hand the drop to the element there. */
export const SHELL_DROP = "quiplocker://drop";
export interface ShellDropFile {
  name: string;
  size: number;
  /** One of our memes, when the file is our own drag-out of it dropped back. */
  meme?: string;
}
export interface ShellDrop {
  /** Empty when the drop held no file to save. */
  id: string;
  x: number;
  y: number;
  files: ShellDropFile[];
  /** Folders dropped with the files (or alone), which are not saved. */
  folders?: number;
}

/** Has the back end save file `index` of a drop the shell took, read from
 *  its path, so that its bytes never pass through the page; each file once,
 *  for a short time after the drop. Its progress comes as DROP_PROGRESS. */
export function ingestDropped(id: string, index: number, binderId: string | null = null): Promise<Meme> {
  return invoke<Meme>("plugin:drop|ingest", { id, index, binderId });
}

/** How much of a dropped file the back end has copied while saving it. */
export const DROP_PROGRESS = "quiplocker://drop-progress";
export interface DropProgress {
  id: string;
  index: number;
  done: number;
  size: number;
}

export function openUrl(url: string): Promise<unknown> {
  return invoke("plugin:opener|open_url", { url });
}

/** Hides the calling window. */
export function hideWindow(): Promise<unknown> {
  return invoke("plugin:window|hide");
}

/** Starts moving the calling window with the pointer (the button must be held). */
export function startWindowDrag(): Promise<unknown> {
  return invoke("plugin:window|start_dragging");
}

/** The window's own focus changes, as the shell announces them. */
export const FOCUS_GAINED = "quiplocker://focus";
export const FOCUS_LOST = "quiplocker://blur";

/** Sent when the program is about to quit (the tray's Quit, the session
 *  ending): the page stores what it holds, then answers, and the shell waits
 *  for that answer a short while. */
export const QUIT_REQUESTED = "quiplocker://quit-requested";
const READY_TO_QUIT = "quiplocker://ready-to-quit";
const beforeQuit = new Set<() => Promise<unknown>>();

/** Has `task` run, and awaited, before the program quits; returns the way to
 *  take it back. */
export function whenQuitting(task: () => Promise<unknown>): () => void {
  beforeQuit.add(task);
  return () => beforeQuit.delete(task);
}

/** Answers the shell's quit requests once every task has ended, whether or
 *  not it succeeded. */
export function answerQuitRequests(): () => void {
  return listen(QUIT_REQUESTED, () => {
    const tasks = [...beforeQuit].map((task) => Promise.resolve().then(task));
    void Promise.allSettled(tasks).then(() => invoke("plugin:event|emit", { event: READY_TO_QUIT }).catch(() => {}));
  });
}

/** Sent to a page that the shell loaded again because the page before it
 *  stopped (its web process died). */
export const REOPENED = "quiplocker://reopened";
export const REOPENED_NOTICE = "Quiplocker's window stopped unexpectedly and was reopened.";
let reopened = false;
const onReopened = new Set<() => void>();

/** Runs `handler` once this page is known to be loaded again after the one
 *  before it stopped: at once when the shell has said so already (it may
 *  say so before the page's views are drawn), else when it does. Returns the
 *  way to take it back. */
export function whenReopened(handler: () => void): () => void {
  if (reopened) {
    handler();
    return () => undefined;
  }
  if (onReopened.size === 0) {
    const stop = listen(REOPENED, () => {
      stop();
      reopened = true;
      const handlers = [...onReopened];
      onReopened.clear();
      handlers.forEach((h) => h());
    });
  }
  onReopened.add(handler);
  return () => onReopened.delete(handler);
}
