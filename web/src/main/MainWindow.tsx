// The main window: the library, with the features it opens — the studio,
// compose, the template editor, the sticker maker, sharing and the sticker
// import — wired in here, the one place that knows them all.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useLibrary, useSavedTheme } from "../bridge/library";
import { listen, whenReopened } from "../bridge/shell";
import { useUpdater } from "../bridge/updater";
import type { DialogRequest } from "../library/dialogs";
import { LibraryWindow } from "../library/LibraryWindow";
import { binderOf, type LibraryView } from "../library/views";
import type { StudioDoc } from "../studio/model/document";
import { remixToDoc } from "../studio/model/remix";
import { keptProject } from "../studio/autosave";
import { takeBackKeptWork } from "../studio/keptBack";
import { storedProject, studioAtLoad } from "../studio/session";
import { StudioView } from "../studio/StudioView";
import { showToast, Toasts } from "../ui/kit";
import { UpdateBar } from "../ui/UpdateBar";
import { DialogHost } from "./DialogHost";
import { useSync } from "./useSync";

export function MainWindow() {
  const library = useLibrary();
  const { data, settings } = library;
  const updater = useUpdater();
  const { sync, status } = useSync(library);
  const [view, setView] = useState<LibraryView>({ kind: "all" });
  const [dialog, setDialog] = useState<DialogRequest | null>(null);
  const [studioDoc, setStudioDoc] = useState<StudioDoc | null>(null);
  const studioOpened = useCallback(() => setStudioDoc(null), []);
  const memes = useMemo(() => data?.memes ?? [], [data]);
  const binders = useMemo(() => data?.binders ?? [], [data]);

  useSavedTheme(data !== null, settings.theme);

  // The bar goes away when an installation fails; its reason stays visible.
  useEffect(() => {
    const s = updater.state;
    if (s.kind === "error" && s.during === "install") showToast(s.message, { tone: "error" });
  }, [updater.state]);

  // Loaded again because the page before this one stopped: back to the Studio
  // it showed, with its project as last saved, or with the work the shell kept
  // for it when that could not be stored.
  useEffect(() => {
    studioAtLoad();
    const taking = takeBackKeptWork();
    return whenReopened(() => {
      const place = studioAtLoad();
      if (!place) return;
      setView({ kind: "studio" });
      const id = place.project;
      if (id) void taking.then(() => keptProject(id) ?? storedProject(id)).then(setStudioDoc, () => undefined);
    });
  }, []);

  // Events of the main window that open a dialog.
  useEffect(() => {
    const offs = [
      listen<string>("navigate", (v) => {
        if (v === "settings") setDialog({ kind: "settings" });
        else if (v === "import") setDialog({ kind: "import" });
      }),
      listen<string>("join-binder", (code) => setDialog({ kind: "join", code })),
    ];
    return () => offs.forEach((off) => off());
  }, []);

  return (
    <LibraryWindow
      library={library}
      view={view}
      onView={setView}
      syncStatus={status}
      dialogOpen={dialog !== null}
      onDialog={setDialog}
      studio={<StudioView memes={memes} binders={binders} open={studioDoc} onOpened={studioOpened} />}
      onRemix={(meme) => {
        setStudioDoc(remixToDoc(meme));
        setView({ kind: "studio" });
      }}
      overlays={(highlight) => (
        <>
          <DialogHost
            dialog={dialog}
            setDialog={setDialog}
            library={library}
            sync={sync}
            updater={updater}
            targetBinder={binderOf(view)}
            onView={setView}
            onAdded={highlight}
          />
          <UpdateBar updater={updater} />
          <Toasts />
        </>
      )}
    />
  );
}
