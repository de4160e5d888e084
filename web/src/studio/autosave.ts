import { invoke, whenQuitting } from "../bridge/shell";
import type { StudioDoc } from "./model/document";
import { writeStudioDoc } from "./model/read";

export const AUTOSAVE_DELAY = 1200;
/** After a failed store the next try waits this long, twice as long after each further
 *  failure, up to RETRY_MOST: a full disk freed is noticed within seconds, with no edit. */
export const RETRY_FIRST = 2000;
export const RETRY_MOST = 8000;
/** How long a store waits for the project's thumbnail (a video still being read holds it
 *  up) before it stores the document without one; the project keeps its last thumbnail. */
export const THUMB_WAIT = 2000;
/** On quitting the document is stored first; its thumbnail follows if it comes this soon. */
export const QUIT_THUMB_WAIT = 1000;

/** What a store reads its document from and tells how it went. */
export type StoreWatch = Pick<StoreDeps, "current" | "onSaved" | "onFailed">;

export interface StoreDeps {
  current: () => StudioDoc;
  thumbnail: (doc: StudioDoc) => Promise<string | null>;
  storable: (doc: StudioDoc) => Promise<StudioDoc>;
  save: (id: string, name: string, doc: string, thumb: string | null) => Promise<unknown>;
  /** The document current now has been stored. */
  onSaved: () => void;
  /** A store failed; `again` when the store before it had failed too. */
  onFailed: (failure: unknown, again: boolean) => void;
}

/**
 * Project stores, one at a time. A store asked for while another waits for its reply
 * runs after it and takes the document current at that moment, so an older copy can
 * never land after a newer one. A failed store is tried again by itself, with a
 * back-off, until one succeeds.
 */
export class ProjectStore {
  private running: Promise<boolean> | null = null;
  private following: Promise<boolean> | null = null;
  private followingForQuit = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  private stopped = false;
  private stored: { doc: StudioDoc; thumb: boolean } | null = null;
  // Stores waiting for a thumbnail, each with the way to stop waiting.
  private readonly waiting = new Set<() => void>();

  /** Told when the store starts or stops waiting for room (see `waitsForRoom`). */
  onWaitingChange: (() => void) | null = null;

  constructor(private deps: StoreDeps) {}

  /** Whether a store failed and no store has taken the current document since. */
  get waitsForRoom(): boolean {
    return this.failures > 0 && this.unsaved;
  }

  /** Work taken over from a page before this one, which had failed to store it there. */
  takeOverFailed(): void {
    this.failures = Math.max(this.failures, 1);
  }

  /** The current document as a store would write it. */
  async text(): Promise<string> {
    return writeStudioDoc(await this.deps.storable(this.deps.current()));
  }

  /** Another editor of the same project takes the store over, or its editor has closed. */
  follow(watch: StoreWatch): void {
    this.deps = { ...this.deps, ...watch };
  }

  get current(): StudioDoc {
    return this.deps.current();
  }

  /** Whether a store is running or queued. */
  get busy(): boolean {
    return this.running !== null || this.following !== null;
  }

  /** Resolves once no store is running or queued. */
  async settled(): Promise<void> {
    while (this.running || this.following) await Promise.allSettled([this.running, this.following]);
  }

  /** Whether the current document holds work no store has taken yet. */
  get unsaved(): boolean {
    const doc = this.deps.current();
    return doc.layers.length > 0 && this.stored?.doc !== doc;
  }

  /** After an edit: a store 1.2 s after the last one. */
  schedule(): void {
    this.later(AUTOSAVE_DELAY);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** No more stores, nor tries again: the project is gone. Resolves once a store under way has ended. */
  stop(): Promise<unknown> {
    this.stopped = true;
    this.cancel();
    for (const give of [...this.waiting]) give();
    return Promise.allSettled([this.running, this.following]);
  }

  /** No stores while the project is being deleted; resolves once a store under way has ended. */
  async hold(): Promise<void> {
    this.stopped = true;
    this.cancel();
    for (const give of [...this.waiting]) give();
    await this.settled();
  }

  /** The delete failed: the work not stored yet is tried again. */
  resume(): void {
    this.stopped = false;
    if (this.unsaved) this.later(RETRY_FIRST);
  }

  /** Resolves true once a store that began after this call has succeeded. */
  store(): Promise<boolean> {
    return this.enqueue(false);
  }

  /** The store before quitting: the document at once, its thumbnail only if it comes soon. */
  storeForQuit(): Promise<boolean> {
    this.cancel();
    // A store waiting for its thumbnail stores without it now.
    for (const give of [...this.waiting]) give();
    return this.enqueue(true);
  }

  private later(ms: number): void {
    this.cancel();
    if (this.stopped) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.store();
    }, ms);
  }

  private enqueue(forQuit: boolean): Promise<boolean> {
    if (!this.running) {
      this.running = this.once(forQuit).finally(() => {
        this.running = null;
      });
      return this.running;
    }
    if (forQuit) this.followingForQuit = true;
    if (!this.following) {
      this.following = this.running.then(() => {
        const quick = this.followingForQuit;
        this.following = null;
        this.followingForQuit = false;
        return this.enqueue(quick);
      });
    }
    return this.following;
  }

  private async once(forQuit: boolean): Promise<boolean> {
    if (this.stopped) return false;
    const doc = this.deps.current();
    if (doc.layers.length === 0) return false;
    // Stored already; a store that had to go without its thumbnail is worth another.
    if (this.stored?.doc === doc && (forQuit || this.stored.thumb)) return true;
    try {
      await this.write(doc, forQuit ? null : await this.thumbnail(doc, THUMB_WAIT));
    } catch (failure) {
      this.failed(failure);
      return false;
    }
    if (forQuit) {
      const thumb = await this.thumbnail(doc, QUIT_THUMB_WAIT);
      // The document is safe; a thumbnail that cannot be stored changes nothing.
      if (thumb && this.deps.current() === doc) await this.write(doc, thumb).catch(() => undefined);
    }
    return true;
  }

  private async write(doc: StudioDoc, thumb: string | null): Promise<void> {
    const stored = await this.deps.storable(doc);
    await this.deps.save(stored.id, stored.name, writeStudioDoc(stored), thumb);
    this.stored = { doc, thumb: thumb !== null || (this.stored?.doc === doc && this.stored.thumb) };
    const waited = this.failures > 0;
    this.failures = 0;
    if (this.deps.current() === doc) this.deps.onSaved();
    if (waited) this.onWaitingChange?.();
  }

  private failed(failure: unknown): void {
    this.failures += 1;
    this.deps.onFailed(failure, this.failures > 1);
    this.onWaitingChange?.();
    // An edit since has its own store coming.
    if (!this.timer) this.later(Math.min(RETRY_MOST, RETRY_FIRST * 2 ** (this.failures - 1)));
  }

  /** The thumbnail, or none when it fails or is later than `ms`. */
  private thumbnail(doc: StudioDoc, ms: number): Promise<string | null> {
    return new Promise((resolve) => {
      const finish = (thumb: string | null) => {
        clearTimeout(timer);
        this.waiting.delete(giveUp);
        resolve(thumb);
      };
      const giveUp = () => finish(null);
      const timer = setTimeout(giveUp, ms);
      this.waiting.add(giveUp);
      Promise.resolve()
        .then(() => this.deps.thumbnail(doc))
        .then(finish, giveUp);
    });
  }
}

// ---- The stores of the page ---------------------------------------------------------

// One store per project while an editor shows it, and after that while it holds work no
// store has taken: that store goes on trying, the quit waits for it, and opening the
// project again takes that work up rather than the older copy the back end has.
const stores = new Map<string, { store: ProjectStore; open: boolean; offQuit: () => void }>();
const keptViews = new Set<() => void>();
const tellKept = () => {
  keptViews.forEach((view) => view());
  handOver();
};

/** The store of project `id`: the one still holding its work, or a new one. */
export function projectStore(id: string, deps: StoreDeps): ProjectStore {
  return stores.get(id)?.store ?? new ProjectStore(deps);
}

/** An editor of project `id` shows it: `store` reads the editor's document and tells it how it goes. */
export function openProjectStore(id: string, store: ProjectStore, watch: StoreWatch): void {
  const entry = stores.get(id);
  if (entry && entry.store !== store) entry.offQuit();
  stores.delete(id);
  // The shell hears what the quit could not store before the page answers it.
  const offQuit =
    entry?.store === store ? entry.offQuit : whenQuitting(() => store.storeForQuit().then(() => handing));
  store.onWaitingChange = handOver;
  stores.set(id, { store, open: true, offQuit });
  store.follow(watch);
  tellKept();
}

export interface KeptNotices {
  /** Leaving did not store the work: it is kept, and stored when it can be. */
  kept: (failure: unknown, doc: StudioDoc) => void;
  failed: (failure: unknown, again: boolean) => void;
  /** Work kept after leaving is stored now. */
  stored: (doc: StudioDoc) => void;
}

function release(id: string, store: ProjectStore): void {
  const entry = stores.get(id);
  if (!entry || entry.store !== store || entry.open) return;
  // A store still queued writes the document it takes then: an editor opened meanwhile
  // must join the same queue, or that older copy lands after the editor's newer one.
  if (store.busy) {
    void store.settled().then(() => {
      if (!store.unsaved) release(id, store);
    });
    return;
  }
  stores.delete(id);
  entry.offQuit();
  tellKept();
}

/**
 * The editor of project `id` has closed: its last document is stored once more, and
 * when that fails it is kept and tried again until it is stored.
 */
export function closeProjectStore(id: string, store: ProjectStore, notices: KeptNotices, keptBefore = false): void {
  const entry = stores.get(id);
  if (!entry || entry.store !== store) return;
  entry.open = false;
  const last = store.current;
  let kept = keptBefore;
  store.follow({
    current: () => last,
    onSaved: () => {
      if (kept) notices.stored(last);
      release(id, store);
    },
    onFailed: (failure, again) => {
      if (kept) {
        notices.failed(failure, again);
        return;
      }
      kept = true;
      notices.kept(failure, last);
      tellKept();
    },
  });
  store.cancel();
  void store.store().then((ok) => {
    if (ok || !store.unsaved) release(id, store);
  });
}

/** Work of projects whose editor has closed that is not stored yet, the project opened last first. */
export function keptProjects(): StudioDoc[] {
  return [...stores.values()].filter((e) => !e.open && e.store.unsaved).map((e) => e.store.current).reverse();
}

/** The kept work of project `id`, if any. */
export function keptProject(id: string): StudioDoc | undefined {
  const entry = stores.get(id);
  return entry && !entry.open && entry.store.unsaved ? entry.store.current : undefined;
}

/** Calls `view` whenever the kept work changes; returns the way to stop. */
export function onKeptChange(view: () => void): () => void {
  keptViews.add(view);
  return () => keptViews.delete(view);
}

/**
 * Deletes project `id` with `remove`. Its store pauses first, so that no store writes it
 * back; its kept work goes once the delete has succeeded, and when the delete fails it
 * stays and is stored as before. Rejects as `remove` does.
 */
export async function deleteProject(id: string, remove: () => Promise<unknown>): Promise<void> {
  const store = stores.get(id)?.store;
  await store?.hold();
  try {
    await remove();
  } catch (failure) {
    store?.resume();
    throw failure;
  }
  await forgetProject(id);
}

/** The project is gone: its kept work goes, and nothing of it is stored again. */
export async function forgetProject(id: string): Promise<void> {
  const entry = stores.get(id);
  if (!entry) return;
  stores.delete(id);
  entry.store.onWaitingChange = null;
  entry.offQuit();
  await entry.store.stop();
  tellKept();
}

// ---- Work kept for the page after this one --------------------------------------------

// Work waiting for room is handed to the shell, which keeps it in its memory for a page
// loaded after this one (should this page's process die) and names it when the user quits.
const KEEP = "plugin:studio|keep";
const KEPT_HERE = "plugin:studio|kept";
// Hand-overs go one at a time, in order; the first waits for the work taken back at load.
let handing: Promise<unknown> = Promise.resolve();
let handedAny = false;

function handOver(): void {
  handing = handing
    .then(async () => {
      const waiting = [...stores.values()].filter((e) => e.store.waitsForRoom).map((e) => e.store);
      const work = await Promise.all(
        waiting.map(async (s) => ({ id: s.current.id, name: s.current.name, doc: await s.text() })),
      );
      if (work.length === 0 && !handedAny) return;
      handedAny = work.length > 0;
      await invoke(KEEP, { work });
    })
    // One that fails leaves the next to hand over all there is then.
    .catch(() => undefined);
}

export interface HeldWork {
  id: string;
  name: string;
  doc: string;
}

/**
 * Takes back the work a page before this one handed the shell: each piece is kept as work
 * left unsaved on leaving the editor, and stored when it can be. Resolves with the
 * documents taken.
 */
export function takeBackKept(
  read: (text: string) => StudioDoc | undefined,
  deps: Omit<StoreDeps, "current" | "onSaved" | "onFailed">,
  notices: KeptNotices,
): Promise<StudioDoc[]> {
  const taking = invoke<HeldWork[]>(KEPT_HERE)
    .catch(() => [])
    .then((held) => {
      const docs: StudioDoc[] = [];
      for (const item of Array.isArray(held) ? held : []) {
        const doc = typeof item?.doc === "string" ? read(item.doc) : null;
        if (!doc || stores.has(doc.id)) continue;
        const watch: StoreWatch = { current: () => doc, onSaved: () => undefined, onFailed: () => undefined };
        const store = new ProjectStore({ ...deps, ...watch });
        store.takeOverFailed();
        openProjectStore(doc.id, store, watch);
        closeProjectStore(doc.id, store, notices, true);
        docs.push(doc);
      }
      if (docs.length > 0) handedAny = true;
      return docs;
    });
  handing = handing.then(() => taking);
  return taking;
}
