import { useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconClipboard, IconFolder, IconLink, IconPlus } from "../ui/icons";
import { Modal, showToast } from "../ui/kit";
import { openDialog } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { savingNotice } from "../bridge/ingest";

export const memeFilter = {
  name: "Memes",
  extensions: ["png", "jpg", "jpeg", "gif", "webp", "mp4", "webm", "mov", "avif", "bmp"],
};

export function AddMemesDialog({
  binderId,
  onClose,
  onAdded,
}: {
  binderId: string | null;
  onClose: () => void;
  onAdded: (ids: string[]) => void;
}) {
  const [link, setLink] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // `asked`: how many files the job was given; the back end leaves out those
  // it could not save, which the notice then counts.
  const run = async (job: () => Promise<Meme[]>, asked = 0) => {
    setBusy(true);
    setError(null);
    try {
      const memes = await job();
      onAdded(memes.map((m) => m.id));
      const notice = savingNotice({ saved: memes.length, failed: Math.max(0, asked - memes.length) }, "Saved to your binder");
      showToast(notice.text, notice);
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const chooseFiles = async () => {
    let answer: string | string[] | null;
    try {
      answer = await openDialog({ multiple: true, filters: [memeFilter] });
    } catch (e) {
      setError(errorText(e));
      return;
    }
    const paths = answer === null || answer === undefined ? [] : Array.isArray(answer) ? answer : [answer];
    if (paths.length > 0) await run(() => backend.ingestPaths(paths, binderId), paths.length);
  };

  return (
    <Modal title="Add memes" onClose={onClose} icon={<IconPlus />}>
      <div className="dialog-body">
        <form
          className="field"
          onSubmit={(e) => {
            e.preventDefault();
            if (busy || link.trim() === "") return;
            void run(() => backend.ingestUrl(link.trim(), binderId));
          }}
        >
          <label htmlFor="add-link">Paste a link</label>
          <div className="row">
            <input
              id="add-link"
              className="input grow"
              autoFocus
              value={link}
              onChange={(e) => setLink(e.target.value)}
              placeholder="reddit.com/r/…, x.com/…/status/…, giphy, tenor, imgur, any image or video"
            />
            <button type="submit" className="btn" disabled={busy || link.trim() === ""}>
              <IconLink size={15} /> {busy ? "Saving…" : "Save"}
            </button>
          </div>
        </form>
        <p className="hint small">
          Posts work as well as direct links — Quiplocker finds the picture, GIF or video in a Reddit post, a tweet or a
          Giphy page.
        </p>
        <div className="row">
          <button
            type="button"
            className="btn secondary grow"
            disabled={busy}
            onClick={() => void run(() => backend.ingestClipboard(binderId))}
          >
            <IconClipboard size={15} /> From the clipboard
          </button>
          <button type="button" className="btn secondary grow" disabled={busy} onClick={() => void chooseFiles()}>
            <IconFolder size={15} /> Choose files
          </button>
        </div>
        {error && <p className="error-text">{error}</p>}
        <p className="callout">
          <b>Quicker ways in:</b> drop files or links anywhere on this window, press <span className="kbd">Ctrl</span>{" "}
          <span className="kbd">V</span> here, or copy a meme anywhere and press the <i>save clipboard</i> shortcut from
          any app.
        </p>
        <div className="row">
          <button
            type="button"
            className="btn ghost sm"
            onClick={() => {
              onClose();
              backend.openMain("import").catch((e) => showToast(errorText(e), { tone: "error" }));
            }}
          >
            Coming from Pinroll? Import your stickers…
          </button>
        </div>
      </div>
    </Modal>
  );
}
