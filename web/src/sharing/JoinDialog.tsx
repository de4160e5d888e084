import { useState } from "react";
import { errorText } from "../bridge/backend";
import { IconUserPlus } from "../ui/icons";
import { Modal, showToast } from "../ui/kit";
import type { SyncClient } from "../sync/client";
import { NO_SERVER_TEXT } from "../sync/protocol";
import { codeReady } from "./invite";

export function JoinDialog({
  sync,
  code: given,
  onClose,
  onJoined,
}: {
  sync: SyncClient;
  code?: string;
  onClose: () => void;
  onJoined: (id: string) => void;
}) {
  const [code, setCode] = useState(given ?? "");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const needsServer = !sync.configured();
  const disabled = busy || !codeReady(code) || needsServer;

  const join = async () => {
    if (disabled) return;
    setBusy(true);
    setError(null);
    try {
      const id = await sync.join(code.trim());
      showToast("You’re in — memes are on their way");
      onJoined(id);
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title="Join a shared binder"
      icon={<IconUserPlus />}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={disabled} onClick={join}>
            {busy ? "Joining…" : "Join"}
          </button>
        </>
      }
    >
      <form className="dialog-body stack" onSubmit={(e) => e.preventDefault()}>
        <div className="field">
          <label htmlFor="join-code">Invite code</label>
          <input
            id="join-code"
            className="input invite-code"
            autoFocus
            spellCheck={false}
            autoComplete="off"
            value={code}
            placeholder="ABCDE-23456"
            onChange={(e) => setCode(e.target.value.toUpperCase())}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              e.preventDefault();
              void join();
            }}
          />
        </div>
        <p className="hint">Whoever shared the binder can find its code under the binder’s Share button.</p>
        {needsServer && <p className="callout">{NO_SERVER_TEXT}</p>}
        {error && <p className="error-text">{error}</p>}
      </form>
    </Modal>
  );
}
