import { useCallback, useEffect, useRef, useState } from "react";
import { backend } from "../bridge/backend";
import { saveDialog, startDrag } from "../bridge/shell";
import type { Binder, Meme } from "../bridge/types";
import { showToast } from "../ui/kit";
import type { StudioDoc } from "./model/document";
import { UndrawnPictures, exportStudioDoc } from "./export";
import { exportRefusals, exportRoute, exportStart, type ExportKind } from "./exportRoute";
import { exportFailureText } from "./storeFailure";

export interface ExportRun {
  /** The export under way, if any, and how far it is. */
  exporting: ExportKind | null;
  progress: number;
  menuOpen: boolean;
  setMenuOpen: (open: boolean | ((open: boolean) => boolean)) => void;
  run: (kind: ExportKind, binderId?: string | null) => Promise<void>;
  /** The drag button is held: a drag export starts a drag only while it still is. */
  holdPointer: () => void;
}

/** Exporting the finished meme, one export at a time, to wherever the kind sends it. */
export function useExportRun(
  docRef: { readonly current: StudioDoc },
  library: { readonly current: { memes: Meme[]; binders: Binder[] } },
): ExportRun {
  const [exporting, setExporting] = useState<ExportKind | null>(null);
  const [progress, setProgress] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const exportingRef = useRef(false);
  const pointerHeld = useRef(false);

  useEffect(() => {
    const release = () => {
      pointerHeld.current = false;
    };
    window.addEventListener("pointerup", release, true);
    window.addEventListener("blur", release);
    return () => {
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("blur", release);
    };
  }, []);

  const run = useCallback(
    async (kind: ExportKind, binderId: string | null = null) => {
      if (exportingRef.current) return;
      const current = docRef.current;
      const start = exportStart(current, kind);
      if (start.refused === "empty") {
        showToast(exportRefusals.empty, { tone: "error" });
        return;
      }
      exportingRef.current = true;
      setMenuOpen(false);
      setExporting(kind);
      setProgress(0);
      try {
        if (start.refused) {
          showToast(exportRefusals[start.refused], { tone: "error" });
          return;
        }
        const result = await exportStudioDoc(current, { hideSlots: start.hideSlots, onProgress: setProgress });
        const { memes, binders } = library.current;
        const route = exportRoute(kind, current, result, { binderId, template: start.template, memes, binders });
        if (route.to === "clipboard") {
          await backend.copyRender(result.blob, route.name);
          showToast(route.notice);
        } else if (route.to === "drag") {
          const path = await backend.renderPath(result.blob, route.name);
          // A drag started after the button is up would hang on the pointer.
          if (pointerHeld.current) await startDrag(path, path);
        } else if (route.to === "file") {
          const path = await saveDialog({ defaultPath: route.fileName });
          if (path) {
            await backend.saveBytes(result.blob, path);
            showToast(route.notice);
          }
        } else {
          await backend.ingestBytes(result.blob, route.ingest);
          showToast(route.notice);
        }
      } catch (e) {
        // The pictures' names are the user's words, not a system text to put in plain words.
        showToast(e instanceof UndrawnPictures ? e.message : exportFailureText(e), { tone: "error" });
      } finally {
        exportingRef.current = false;
        setExporting(null);
      }
    },
    [docRef, library],
  );

  const holdPointer = useCallback(() => {
    pointerHeld.current = true;
  }, []);

  return { exporting, progress, menuOpen, setMenuOpen, run, holdPointer };
}
