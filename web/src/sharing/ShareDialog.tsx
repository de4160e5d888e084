import { useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconCopy, IconLeave, IconRefresh, IconTrash, IconUsers } from "../ui/icons";
import { Avatar, Modal, showToast } from "../ui/kit";
import type { Binder } from "../bridge/types";
import type { SyncClient } from "../sync/client";
import { NO_SERVER_TEXT } from "../sync/protocol";
import { inviteText, memberLine } from "./invite";

export function ShareDialog({
  binder,
  sync,
  me,
  onClose,
}: {
  binder: Binder;
  sync: SyncClient;
  me: string | null;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const owner = me !== null && binder.ownerId === me;
  const code = binder.inviteCode ?? "";
  const members = Array.isArray(binder.members) ? binder.members : [];

  const act = async (action: () => Promise<unknown>, done: string, close = false) => {
    setBusy(true);
    try {
      await action();
      showToast(done);
      if (close) onClose();
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title={`${binder.emoji || "📒"} ${binder.name}`} icon={<IconUsers />} onClose={onClose}>
      <div className="dialog-body stack">
        {!sync.configured() && <p className="callout">{NO_SERVER_TEXT}</p>}
        <section className="stack tight">
          <div className="section-label">Invite code</div>
          <div className="code-display">{code}</div>
          <div className="row">
            <button
              type="button"
              className="btn"
              onClick={() =>
                backend.copyText(inviteText(binder.name, code)).then(
                  () => showToast("Invite copied — paste it to whoever you’re inviting"),
                  (e) => showToast(errorText(e), { tone: "error" }),
                )
              }
            >
              <IconCopy size={15} /> Copy invite
            </button>
            {owner && (
              <button
                type="button"
                className="btn secondary"
                disabled={busy}
                onClick={() => {
                  if (window.confirm("Make a new code? The old one stops working."))
                    void act(() => sync.resetInvite(binder), "New invite code");
                }}
              >
                <IconRefresh size={15} /> New code
              </button>
            )}
          </div>
          <p className="hint">
            Anyone with the code can join. They need Quiplocker, and no account — their copy of the app is their
            identity.
          </p>
        </section>
        <section className="stack tight">
          <div className="section-label">{members.length} in this binder</div>
          {members.map((m) => (
            <div key={m.id} className="row member-row">
              <Avatar name={String(m.name ?? "")} id={m.id} size={28} />
              <div className="grow">
                <div>
                  <b>{String(m.name ?? "")}</b>
                  {m.id === me ? " (you)" : ""}
                </div>
                <div className="hint">{memberLine(m.role, Number(m.memes) || 0)}</div>
              </div>
              {owner && m.id !== me && (
                <button
                  type="button"
                  className="btn ghost sm"
                  disabled={busy}
                  onClick={() => {
                    if (window.confirm(`Remove ${m.name}? Their memes leave with them.`))
                      void act(() => sync.removeMember(binder, m.id), `${m.name} removed`);
                  }}
                >
                  Remove
                </button>
              )}
            </div>
          ))}
        </section>
        <p className="callout">
          {owner
            ? "You own this binder: you can remove anyone’s memes from it, rename it and decide who’s in."
            : "Add anything you like and use everything here. Memes you add are yours to edit; anyone can tag."}
        </p>
        <div className="row">
          {owner ? (
            <button
              type="button"
              className="btn ghost sm danger-text"
              disabled={busy}
              onClick={() => {
                if (window.confirm(`Delete “${binder.name}” for everyone? Your own memes stay in your library.`))
                  void act(() => sync.destroy(binder), "Binder deleted", true);
              }}
            >
              <IconTrash size={14} /> Delete binder
            </button>
          ) : (
            <button
              type="button"
              className="btn ghost sm"
              disabled={busy}
              onClick={() => {
                if (window.confirm(`Leave “${binder.name}”? Memes you added leave with you.`))
                  void act(() => sync.leave(binder), "You left the binder", true);
              }}
            >
              <IconLeave size={14} /> Leave binder
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
