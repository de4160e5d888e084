import { useRef, useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconSticker } from "../ui/icons";
import { Modal, showToast } from "../ui/kit";
import type { SyncClient } from "../sync/client";
import { DEFAULT_PINROLL_URL, pinrollClient, type PinrollLibrary } from "./client";
import {
  collectionEmoji,
  doneSummary,
  firstChoice,
  idKey,
  looseStickers,
  selectStickers,
  stickerCount,
  type CollectionChoice,
  type RunResult,
} from "./convert";
import { importStickers } from "./importStickers";

type Stage = "email" | "code" | "choose" | "importing" | "done";

export function PinrollImportDialog({
  sync,
  onClose,
  onDone,
}: {
  sync: SyncClient;
  onClose: () => void;
  onDone: (binderId?: string) => void;
}) {
  const [stage, setStage] = useState<Stage>("email");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const [server, setServer] = useState(DEFAULT_PINROLL_URL);
  const [code, setCode] = useState("");
  const [library, setLibrary] = useState<PinrollLibrary | null>(null);
  const [choices, setChoices] = useState<Map<string, CollectionChoice>>(new Map());
  const [loose, setLoose] = useState(true);
  const [progress, setProgress] = useState({ done: 0, total: 0 });
  const [result, setResult] = useState<RunResult | null>(null);
  // The import outlives the dialog; its end still reaches the window.
  const finish = useRef(onDone);
  finish.current = onDone;

  const act = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const canSend = !busy && email.includes("@");
  const sendCode = () => {
    if (!canSend) return;
    void act(async () => {
      await pinrollClient.requestCode(server, email.trim());
      setStage("code");
    });
  };

  const canSignIn = !busy && /^\d{6}$/.test(code);
  const signIn = () => {
    if (!canSignIn) return;
    void act(async () => {
      await pinrollClient.verify(server, email.trim(), code);
      const read = await pinrollClient.library();
      setChoices(new Map(read.collections.map((c) => [idKey(c.id), firstChoice(c)])));
      setLibrary(read);
      setStage("choose");
    });
  };

  const choose = (id: string, change: Partial<CollectionChoice>) =>
    setChoices((prev) => {
      const next = new Map(prev);
      next.set(id, { ...(prev.get(id) ?? { take: true, shared: false }), ...change });
      return next;
    });

  const runImport = async () => {
    if (!library) return;
    setStage("importing");
    setError(null);
    setBusy(true);
    const binders = new Map<string, string>();
    let first: string | undefined;
    try {
      for (const c of library.collections) {
        const choice = choices.get(idKey(c.id));
        if (!choice?.take) continue;
        const emoji = collectionEmoji(c);
        let id: string;
        if (choice.shared) {
          id = await sync.share(c.name, emoji);
        } else {
          id = crypto.randomUUID();
          await backend.upsertBinder({ id, name: c.name, emoji, shared: false });
        }
        binders.set(idKey(c.id), id);
        first ??= id;
      }
    } catch (e) {
      setError(errorText(e));
      setStage("choose");
      setBusy(false);
      return;
    }
    const stickers = selectStickers(library.stickers, library.collections, choices, loose);
    const run = await importStickers(
      { stickers, collections: library.collections, folders: library.folders, binders },
      (done, total) => setProgress({ done, total }),
    );
    setResult(run);
    setStage("done");
    setBusy(false);
    pinrollClient.forget().catch(() => {});
    sync.kick();
    finish.current(first);
  };

  const sharedChosen = [...choices.values()].some((c) => c.take && c.shared);
  const loneCount = library ? looseStickers(library.stickers).length : 0;

  return (
    <Modal title="Import from Pinroll" icon={<IconSticker />} onClose={onClose}>
      <div className="dialog-body stack pinroll-import">
        {stage === "email" && (
          <form
            className="stack"
            onSubmit={(e) => {
              e.preventDefault();
              sendCode();
            }}
          >
            <p className="hint">
              Bring your stickers, templates and collections across — including your team’s shared ones. Pinroll emails you a code;
              nothing else is needed.
            </p>
            <div className="field">
              <label htmlFor="pinroll-email">Your Pinroll email</label>
              <input
                id="pinroll-email"
                className="input"
                type="email"
                autoFocus
                autoComplete="email"
                placeholder="you@work.com"
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            <details>
              <summary>Different Pinroll server</summary>
              <input
                className="input mono"
                aria-label="Pinroll server"
                spellCheck={false}
                value={server}
                onChange={(e) => setServer(e.target.value)}
              />
            </details>
            <div className="row end">
              <button type="submit" className="btn" disabled={!canSend}>
                {busy ? "Sending…" : "Email me a code"}
              </button>
            </div>
          </form>
        )}
        {stage === "code" && (
          <form
            className="stack"
            onSubmit={(e) => {
              e.preventDefault();
              signIn();
            }}
          >
            <p className="hint">
              We asked Pinroll to email a six-digit code to <b>{email}</b>.
            </p>
            <input
              className="input mono pinroll-code"
              aria-label="Code"
              autoFocus
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={6}
              placeholder="123456"
              value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))}
            />
            <div className="row end">
              <button type="submit" className="btn" disabled={!canSignIn}>
                {busy ? "Checking…" : "Sign in"}
              </button>
            </div>
          </form>
        )}
        {stage === "choose" && library && (
          <>
            <p className="hint">{library.stickers.length} stickers and templates found. Each collection becomes a binder; folders become tags.</p>
            <ul className="pinroll-collections">
              {library.collections.map((c) => {
                const key = idKey(c.id);
                const choice = choices.get(key) ?? firstChoice(c);
                return (
                  <li key={key} className="pinroll-collection">
                    <label className="pinroll-take">
                      <input type="checkbox" checked={choice.take} onChange={(e) => choose(key, { take: e.target.checked })} />
                      <span>
                        <b>{c.name}</b>
                        <small>
                          {stickerCount(c.count)} · {c.kind === "shared" ? "shared collection" : "private collection"}
                        </small>
                      </span>
                    </label>
                    <div className="segmented" role="group">
                      <button type="button" aria-pressed={!choice.shared} onClick={() => choose(key, { shared: false })}>
                        Just me
                      </button>
                      <button type="button" aria-pressed={choice.shared} onClick={() => choose(key, { shared: true })}>
                        Shared binder
                      </button>
                    </div>
                  </li>
                );
              })}
              {loneCount > 0 && (
                <li className="pinroll-collection">
                  <label className="pinroll-take">
                    <input type="checkbox" checked={loose} onChange={(e) => setLoose(e.target.checked)} />
                    <span>
                      <b>Not in a collection</b>
                      <small>{stickerCount(loneCount)}</small>
                    </span>
                  </label>
                </li>
              )}
            </ul>
            {sharedChosen && (
              <p className="callout">
                A shared binder gets an invite code like a Pinroll shared collection did — send it to the team and their Quiplocker fills
                in.
              </p>
            )}
            <div className="row end">
              <button type="button" className="btn" onClick={() => void runImport()}>
                Import
              </button>
            </div>
          </>
        )}
        {stage === "importing" && (
          <>
            <p>
              Importing {progress.done} of {progress.total}…
            </p>
            <progress className="pinroll-progress" max={1} value={progress.total > 0 ? progress.done / progress.total : 0} />
          </>
        )}
        {stage === "done" && result && <DoneSummary result={result} onClose={onClose} />}
        {error && <p className="error-text">{error}</p>}
      </div>
    </Modal>
  );
}

function DoneSummary({ result, onClose }: { result: RunResult; onClose: () => void }) {
  const summary = doneSummary(result);
  return (
    <>
      <p className="pinroll-done">
        <b>{summary.imported}</b> imported{summary.failed ?? ""}.
      </p>
      {summary.lines.length > 0 && <pre className="pinroll-failures">{summary.lines.join("\n")}</pre>}
      <div className="row end">
        <button
          type="button"
          className="btn"
          onClick={() => {
            showToast("Pinroll import finished");
            onClose();
          }}
        >
          Done
        </button>
      </div>
    </>
  );
}
