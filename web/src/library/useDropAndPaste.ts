import { useCallback, useEffect, useRef, useState, type DragEvent } from "react";
import { backend, errorText } from "../bridge/backend";
import { allSaved, hasData, ingestTransfer, noticeOf, transferOf, type Saving } from "../bridge/ingest";
import { listen, SHELL_DROP, type ShellDrop } from "../bridge/shell";
import type { Binder, Meme } from "../bridge/types";
import { showToast, showWorking } from "../ui/kit";
import { deliverShellDrop } from "./shellDrops";
import { isFieldTarget } from "../ui/fieldTarget";

export interface DropAndPasteState {
  studio: boolean;
  dialogOpen: boolean;
  /** The binder the open view shows: what is saved goes into it. */
  targetBinder: string | null;
  binders: Binder[];
  memes: Meme[];
}

export interface DropAndPaste {
  /** Something is dragged over the window. */
  dragOver: boolean;
  /** The rail binder under the drag. */
  dropTarget: string | null;
  /** The drag and drop handlers of a rail binder, which saves into that binder. */
  binderDrop: (b: Binder) => {
    onDragEnter: (e: DragEvent) => void;
    onDragOver: (e: DragEvent) => void;
    onDragLeave: (e: DragEvent) => void;
    onDrop: (e: DragEvent) => void;
  };
}

const showError = (e: unknown) => showToast(errorText(e), { tone: "error" });

/** Saving what is pasted on the window or dropped on it or on a rail binder. */
export function useDropAndPaste(state: DropAndPasteState, highlight: (ids: string[]) => void): DropAndPaste {
  const [dragOver, setDragOver] = useState(false);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  // Live values for the window-wide listeners attached once.
  const live = useRef(state);
  live.current = state;

  // Pastes on the window.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const s = live.current;
      if (s.studio || s.dialogOpen || isFieldTarget(e.target)) return;
      e.preventDefault();
      const binderId = s.targetBinder;
      const done = (saving: Saving) => {
        const notice = noticeOf(saving, "Saved to your binder");
        showToast(notice.text, notice);
        highlight(saving.saved.map((m) => m.id));
      };
      const fromClipboard = () => backend.ingestClipboard(binderId).then(allSaved);
      if (!hasData(e.clipboardData)) {
        // The engine hands the page nothing of a clipboard that offers only a
        // picture (a screenshot, an image viewer): the back end reads it.
        fromClipboard().then(done, showError);
        return;
      }
      const transfer = transferOf(e.clipboardData);
      ingestTransfer(transfer, binderId).then(done, (first) => fromClipboard().then(done, () => showError(first)));
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [highlight]);

  // A drop of one of our memes (a card dragged out and back) is that meme.
  const findMeme = useCallback((id: string) => live.current.memes.find((m) => m.id === id), []);

  const saveDrop = useCallback(
    (dt: DataTransfer, binderId: string | null) => {
      const transfer = transferOf(dt);
      // A large file or a slow link: say that it is being saved.
      const work = showWorking("Saving…");
      ingestTransfer(transfer, binderId, findMeme, work.progress)
        .finally(work.end)
        .then((saving) => {
          const b = binderId ? live.current.binders.find((x) => x.id === binderId) : undefined;
          const notice = noticeOf(saving, "Saved", b?.name);
          showToast(notice.text, notice);
          highlight(saving.saved.map((m) => m.id));
        }, showError);
    },
    [highlight, findMeme],
  );

  // Files dropped by other programs come through the shell, which hands them
  // to the element under the drop point; the drop handlers below take them.
  useEffect(
    () =>
      listen<ShellDrop>(SHELL_DROP, (drop) => {
        deliverShellDrop(drop, { findMeme });
      }),
    [findMeme],
  );

  // Drops on the window. The engine names no related target on drag events,
  // and a move from one element to another fires dragenter on the new one,
  // then dragleave on the old one, and no dragover: the element entered last
  // tells a move within the window (or a rail binder) from a move out.
  const dragEntered = useRef<EventTarget | null>(null);
  useEffect(() => {
    const enter = (e: globalThis.DragEvent) => {
      dragEntered.current = e.target;
    };
    const over = (e: globalThis.DragEvent) => {
      dragEntered.current = null;
      if (live.current.studio) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
      setDragOver(true);
    };
    const leave = (e: globalThis.DragEvent) => {
      const within = dragEntered.current !== null;
      dragEntered.current = null;
      if (!within && !e.relatedTarget) setDragOver(false);
    };
    const drop = (e: globalThis.DragEvent) => {
      setDragOver(false);
      setDropTarget(null);
      if (live.current.studio) return;
      e.preventDefault();
      if (e.dataTransfer) saveDrop(e.dataTransfer, live.current.targetBinder);
    };
    // Capture: the rail binders' leave handlers read it.
    window.addEventListener("dragenter", enter, true);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter, true);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [saveDrop]);

  const binderDrop = (b: Binder) => ({
    onDragEnter: (e: DragEvent) => {
      e.preventDefault();
      setDropTarget(b.id);
    },
    onDragOver: (e: DragEvent) => {
      e.preventDefault();
      setDropTarget(b.id);
    },
    onDragLeave: (e: DragEvent) => {
      const to = dragEntered.current;
      if (to instanceof Node && e.currentTarget.contains(to)) return;
      setDropTarget((t) => (t === b.id ? null : t));
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      setDragOver(false);
      setDropTarget(null);
      saveDrop(e.dataTransfer, b.id);
    },
  });

  return { dragOver, dropTarget, binderDrop };
}
