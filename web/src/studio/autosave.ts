import type { StudioDoc } from "./model/document";
import { writeStudioDoc } from "./model/read";

export const AUTOSAVE_DELAY = 1200;

export interface StoreDeps {
  current: () => StudioDoc;
  thumbnail: (doc: StudioDoc) => Promise<string | null>;
  storable: (doc: StudioDoc) => Promise<StudioDoc>;
  save: (id: string, name: string, doc: string, thumb: string | null) => Promise<unknown>;
  onSaved: () => void;
  onFailed: (failure: unknown) => void;
}

/**
 * Project stores, one at a time. A store asked for while another waits for its reply
 * runs after it and takes the document current at that moment, so an older copy can
 * never land after a newer one.
 */
export class ProjectStore {
  private running: Promise<boolean> | null = null;
  private following: Promise<boolean> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: StoreDeps) {}

  schedule(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.store();
    }, AUTOSAVE_DELAY);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Resolves true once a store that began after this call has succeeded. */
  store(): Promise<boolean> {
    if (!this.running) {
      this.running = this.once().finally(() => {
        this.running = null;
      });
      return this.running;
    }
    if (!this.following) {
      this.following = this.running.then(() => {
        this.following = null;
        return this.store();
      });
    }
    return this.following;
  }

  private async once(): Promise<boolean> {
    const doc = this.deps.current();
    if (doc.layers.length === 0) return false;
    let thumb: string | null = null;
    try {
      thumb = await this.deps.thumbnail(doc);
    } catch {
      thumb = null;
    }
    try {
      const stored = await this.deps.storable(doc);
      await this.deps.save(stored.id, stored.name, writeStudioDoc(stored), thumb);
      if (this.deps.current() === doc) this.deps.onSaved();
      return true;
    } catch (failure) {
      this.deps.onFailed(failure);
      return false;
    }
  }
}
