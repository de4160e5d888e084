import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { noticeOf, saveFiles, saveHeldDrop, type HeldDrop, type Saving } from "../bridge/ingest";
import type { Binder, Meme } from "../bridge/types";
import { IconBrush, IconEraser, IconHand, IconPointer, IconShapes, IconText } from "../ui/icons";
import type { Icon } from "../ui/icons";
import { showToast, showWorking } from "../ui/kit";
import { studioKeyAction, type StudioEditorTarget } from "./actions";
import { closeProjectStore, keptProject, openProjectStore, projectStore } from "./autosave";
import type { MemeSource, StudioDoc } from "./model/document";
import type { Point } from "./model/layer";
import { defaultBrush, studioTools, type Brush, type ToolId } from "./editing";
import { projectThumbnail } from "./export";
import { isFieldTarget } from "../ui/fieldTarget";
import { useDocHistory } from "./history";
import { placeMemeEdit } from "./operations";
import { naturalSize, onDecoded, storableDoc } from "./media";
import { adoptNaturalSizes } from "./model/natural";
import { keptNotices } from "./keptBack";
import { storeFailureText } from "./storeFailure";
import { LayersPanel } from "./LayersPanel";
import { LibraryPanel } from "./LibraryPanel";
import { PropertiesPanel } from "./properties/PropertiesPanel";
import { ToolOptions } from "./properties/ToolOptions";
import { StudioBar } from "./StudioBar";
import { StudioCanvas } from "./StudioCanvas";
import { useExportRun } from "./useExportRun";
import { usePlayback } from "./usePlayback";
import { initialViewState, viewReducer } from "./viewState";
import { useLatestState } from "./latestState";

const toolIcons: Record<ToolId, Icon> = {
  move: IconPointer,
  text: IconText,
  brush: IconBrush,
  eraser: IconEraser,
  shape: IconShapes,
  hand: IconHand,
};

export interface StudioEditorProps {
  initial: StudioDoc;
  memes: Meme[];
  binders: Binder[];
  onExit: () => void;
}

export function StudioEditor({ initial, memes, binders, onExit }: StudioEditorProps) {
  const history = useDocHistory(initial);
  const { doc, docRef, version } = history;
  const [selected, setSelected, selectedRef] = useLatestState<string | null>(null);
  const [tool, setTool] = useState<ToolId>("move");
  const [brush, setBrush, brushRef] = useLatestState<Brush>(defaultBrush);
  const [picking, setPicking, pickingRef] = useLatestState<string | null>(null);
  const store = useMemo(
    () =>
      projectStore(initial.id, {
        current: () => docRef.current,
        thumbnail: projectThumbnail,
        storable: storableDoc,
        save: backend.saveProject,
        onSaved: () => undefined,
        onFailed: () => undefined,
      }),
    [initial.id, docRef],
  );
  // Work kept from an earlier editor of this project, not stored yet, is unsaved here too.
  const inherited = useMemo(() => keptProject(initial.id) !== undefined, [initial.id]);
  const [saved, setSaved] = useState(!inherited);
  const [focusRequest, setFocusRequest] = useState(false);
  const [viewState, changeView] = useReducer(viewReducer, initialViewState);
  const textRef = useRef<HTMLTextAreaElement>(null);

  const live = useRef({ memes, binders });
  live.current = { memes, binders };

  // Every change after the opened document schedules a store 1.2 s after the last one.
  useEffect(() => {
    if (version === 0) return;
    setSaved(false);
    store.schedule();
  }, [version, store]);

  // The store tells this editor how it goes. Closing the editor, for whatever reason,
  // stores once more; work that cannot be stored then is kept and stored when it can be.
  // Quitting the program stores too (the store waits for the quit from its start).
  useEffect(() => {
    const id = initial.id;
    openProjectStore(id, store, {
      current: () => docRef.current,
      onSaved: () => setSaved(true),
      // Once for a run of failures: the store goes on trying by itself.
      onFailed: (failure, again) => {
        if (!again) showToast(storeFailureText(failure), { tone: "error" });
      },
    });
    if (inherited) store.schedule();
    return () => closeProjectStore(id, store, keptNotices);
  }, [store, docRef, initial.id, inherited]);

  // A picture placed before its size was known takes its media's own size once that has
  // loaded: a correction of the stand-in, not an edit, so no undo step.
  const { amend } = history;
  useEffect(() => {
    const adopt = () => amend((d) => adoptNaturalSizes(d, naturalSize));
    adopt();
    return onDecoded(adopt);
  }, [doc.layers, amend]);

  const playback = usePlayback(doc);
  const exports = useExportRun(docRef, live);

  useEffect(() => {
    if (focusRequest && textRef.current) {
      setFocusRequest(false);
      textRef.current.focus();
      textRef.current.select();
    }
  });

  const placeMeme = useCallback(
    (meme: MemeSource, point: Point | null, target: string | null) => {
      const result = placeMemeEdit(docRef.current, meme, point, target, selectedRef.current);
      history.change(() => result.doc);
      setSelected(result.selected);
    },
    // The history's functions keep their identity for the document's life.
    [docRef, history.change, selectedRef, setSelected],
  );

  // Files dropped or pasted: each is saved and placed as it comes; a file that
  // can't be saved, a folder passed over or a drop with nothing to save is
  // said as the library's grid says it. A plain success is the new layer.
  const saveAndPlace = useCallback(
    async (save: (place: (meme: Meme) => void) => Promise<Saving>, point: Point | null) => {
      try {
        const saving = await save((meme) => placeMeme(meme, point, null));
        if (saving.failed.length > 0 || saving.folders > 0) {
          const notice = noticeOf(saving, "Saved");
          showToast(notice.text, notice);
        }
      } catch (e) {
        showToast(errorText(e), { tone: "error" });
      }
    },
    [placeMeme],
  );

  const ingestAndPlace = useCallback(
    (files: File[], point: Point | null) => saveAndPlace((place) => saveFiles(files, null, place), point),
    [saveAndPlace],
  );

  // Files another program dropped: the back end saves them from their paths.
  const saveHeldAndPlace = useCallback(
    async (drop: HeldDrop, point: Point) => {
      const work = showWorking("Saving…");
      try {
        await saveAndPlace((place) => saveHeldDrop(drop, null, work.progress, place), point);
      } finally {
        work.end();
      }
    },
    [saveAndPlace],
  );

  // What the key actions read of the editor and may ask of it, as of the key press: the
  // latest values, also those set by a press the page has not repainted for yet.
  const keyTarget = useCallback(
    (): StudioEditorTarget => ({
      doc: docRef.current,
      selected: selectedRef.current,
      brushSize: brushRef.current.size,
      edit: (next, select) => {
        history.change(() => next);
        setSelected(select);
      },
      blurField: () => (document.activeElement as HTMLElement | null)?.blur(),
      undo: history.undo,
      redo: history.redo,
      save: () => {
        store.cancel();
        void store.store().then((ok) => ok && showToast("Project saved"));
      },
      zoom: (command) => changeView({ kind: "zoom", command, page: docRef.current }),
      copy: () => void exports.run("copy"),
      deselect: () => {
        setSelected(null);
        setTool("move");
        setPicking(null);
      },
      setBrushSize: (size) => setBrush((b) => ({ ...b, size })),
      setTool,
    }),
    [docRef, selectedRef, brushRef, setSelected, setBrush, setPicking, history.undo, history.redo, history.change, exports.run, store],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = keyTarget();
      const press = { key: e.key, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey, inField: isFieldTarget(e.target) };
      const action = studioKeyAction(press, target);
      if (!action) return;
      if (action.prevent) e.preventDefault();
      action.run(target, press);
    };
    const onPaste = (e: ClipboardEvent) => {
      if (isFieldTarget(e.target)) return;
      e.preventDefault();
      const files = Array.from(e.clipboardData?.files ?? []);
      if (files.length) {
        void ingestAndPlace(files, null);
        return;
      }
      backend.ingestClipboard(null).then(
        (found) => {
          for (const m of found) placeMeme(m, null, null);
        },
        (failure: unknown) => showToast(errorText(failure), { tone: "error" }),
      );
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
    };
  }, [keyTarget, ingestAndPlace, placeMeme]);

  const onPick = useCallback(
    (meme: Meme) => {
      const target = pickingRef.current;
      const exists = target && docRef.current.layers.some((l) => l.id === target);
      placeMeme(meme, null, exists ? target : null);
      setPicking(null);
    },
    [docRef, placeMeme, pickingRef, setPicking],
  );

  const back = () => {
    store.cancel();
    void store.store().finally(onExit);
  };

  return (
    <div className="studio-editor">
      <StudioBar history={history} saved={saved} onBack={back} playback={playback} exports={exports} binders={binders} />
      <div className="studio-body">
        <div className="toolbox">
          {studioTools.map((t) => {
            const ToolIcon = toolIcons[t.id];
            return (
              <button
                key={t.id}
                type="button"
                className="tool"
                title={`${t.label} (${t.key})`}
                aria-pressed={tool === t.id}
                onClick={() => setTool(t.id)}
              >
                <ToolIcon size={18} />
              </button>
            );
          })}
        </div>
        <LibraryPanel memes={memes} picking={picking !== null} onPick={onPick} />
        <div className="studio-centre">
          <ToolOptions tool={tool} brush={brush} setBrush={setBrush} />
          <StudioCanvas
            state={history}
            selected={selected}
            onSelect={setSelected}
            tool={tool}
            brush={brush}
            time={playback.time}
            onDropMeme={(id, point, panelId) => {
              const meme = live.current.memes.find((m) => m.id === id);
              if (meme) placeMeme(meme, panelId ? null : point, panelId);
            }}
            onDropFiles={(files, point) => void ingestAndPlace(files, point)}
            onDropHeld={(drop, point) => void saveHeldAndPlace(drop, point)}
            onEditText={(id) => {
              setSelected(id);
              setFocusRequest(true);
            }}
            onToolDone={() => setTool("move")}
            viewState={viewState}
            onView={changeView}
          />
        </div>
        <div className="studio-side">
          <PropertiesPanel
            state={history}
            selected={selected}
            onSelect={setSelected}
            textRef={textRef}
            onReplacePicture={setPicking}
          />
          <LayersPanel state={history} selected={selected} onSelect={setSelected} />
        </div>
      </div>
    </div>
  );
}

