// The settings as the sync client must see them: the settings reader catches
// up with a store only some time later, and may for a while show a value
// whose store failed.
import { beginEdit, resolveEdit, sameValue, settleEdit, type LocalEdit } from "../bridge/latest";
import type { Settings } from "../bridge/types";

/** A value that holds while the reader still shows `shown`. */
const heldOver = (shown: unknown, value: unknown): LocalEdit<unknown> | null =>
  settleEdit(beginEdit(null, shown, value), true);

export class SettingsView {
  // Values the settings reader shows wrongly for a while: one this client
  // stored that the reader does not show yet (a request right after
  // `register` must already carry the new token), or one the reader shows
  // although storing it failed (no identity is kept that was never stored).
  // Each holds while the reader still shows what it showed then.
  private readonly written = new Map<string, LocalEdit<unknown>>();

  constructor(
    readonly read: () => Settings,
    readonly save: (key: string, value: unknown) => Promise<void>,
  ) {}

  current(): Settings {
    const s = this.read();
    if (this.written.size === 0) return s;
    const out: Settings = { ...s };
    for (const [key, w] of this.written) {
      // Once the reader shows anything other than what it showed before the
      // write, it has caught up (with ours or someone's newer value).
      const held = resolveEdit(w, s[key], sameValue);
      if (!held) this.written.delete(key);
      else out[key] = held.value;
    }
    return out;
  }

  async store(key: string, value: unknown): Promise<void> {
    const prior = this.current()[key];
    const shownBefore = this.read()[key];
    try {
      await this.save(key, value);
    } catch (e) {
      // The writer may show the value already; until the reader shows
      // something else, this client goes on with what was stored before.
      if (this.read()[key] === value && value !== prior) this.hold(key, heldOver(value, prior));
      throw e;
    }
    const shown = this.read()[key];
    if (shown === shownBefore && shown !== value) this.hold(key, heldOver(shown, value));
    else if (shown === value) this.written.delete(key);
  }

  private hold(key: string, edit: LocalEdit<unknown> | null): void {
    if (edit) this.written.set(key, edit);
  }
}
