import { useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconUsers } from "../ui/icons";
import { binderEmoji, Modal } from "../ui/kit";
import type { Binder } from "../bridge/types";
import type { SyncClient } from "../sync/client";
import { NO_SERVER_TEXT } from "../sync/protocol";

// The record of a binder just shared, with the invite code the server gave
// it; a failed read leaves the binder shared, only without it.
function storedBinder(id: string): Promise<Binder | undefined> {
  return backend.listBinders().then(
    (list) => list.find((b) => b.id === id),
    () => undefined,
  );
}

export function BinderDialog({
  binder,
  forSharing = false,
  sync,
  onClose,
  onCreated,
}: {
  binder?: Binder;
  forSharing?: boolean;
  sync: SyncClient;
  onClose: () => void;
  /** The binder saved; `shared` is its record when it was just shared. */
  onCreated: (id: string, shared?: Binder) => void;
}) {
  const [name, setName] = useState(binder?.name ?? "");
  const [emoji, setEmoji] = useState(binder?.emoji ? binder.emoji : forSharing ? "😂" : "📒");
  const [shared, setShared] = useState(binder ? binder.shared || forSharing : forSharing);
  const [wasShared] = useState(binder?.shared ?? false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const needsServer = shared && !sync.configured();
  const disabled = busy || name.trim() === "" || needsServer;
  const title = binder ? "Edit binder" : shared ? "New shared binder" : "New binder";
  const action = binder ? (shared && !wasShared ? "Share it" : "Save") : shared ? "Create and share" : "Create";

  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || disabled) return;
    setBusy(true);
    setError(null);
    try {
      if (binder && wasShared) {
        await sync.update(binder, trimmed, emoji);
      } else if (shared) {
        const id = await sync.share(trimmed, emoji, binder?.id);
        onCreated(id, await storedBinder(id));
      } else {
        const id = binder?.id ?? crypto.randomUUID();
        await backend.upsertBinder({ id, name: trimmed, emoji, shared: false });
        onCreated(id);
      }
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title={title}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={disabled} onClick={save}>
            {action}
          </button>
        </>
      }
    >
      <form
        className="dialog-body stack"
        onSubmit={(e) => e.preventDefault()}
      >
        <div className="field">
          <label htmlFor="binder-name">Name</label>
          <input
            id="binder-name"
            className="input"
            autoFocus
            value={name}
            placeholder={shared ? "Office reactions, The group chat, Me & Sam…" : "Reactions, Cats, Work…"}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              e.preventDefault();
              void save();
            }}
          />
        </div>
        <div className="emoji-row" role="group" aria-label="Emoji">
          {binderEmoji.map((e) => (
            <button key={e} type="button" className="emoji-choice" aria-pressed={emoji === e} onClick={() => setEmoji(e)}>
              {e}
            </button>
          ))}
        </div>
        {!wasShared && (
          <div className="segmented" role="group">
            <button type="button" aria-pressed={!shared} onClick={() => setShared(false)}>
              Just me
            </button>
            <button type="button" aria-pressed={shared} onClick={() => setShared(true)}>
              <IconUsers size={13} /> Shared
            </button>
          </div>
        )}
        {shared && !wasShared && (
          <p className="hint">
            A shared binder lives on every member’s computer and stays in step: anyone can add memes and use any of
            them; you decide who’s in. You’ll get an invite code to send.
            {binder ? " Everything already in this binder will be shared." : ""}
          </p>
        )}
        {needsServer && <p className="callout">{NO_SERVER_TEXT}</p>}
        {error && <p className="error-text">{error}</p>}
      </form>
    </Modal>
  );
}
