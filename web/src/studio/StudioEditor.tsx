import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { backend, errorText } from "../bridge/backend";
import {
  IconBrush,
  IconChevron,
  IconCopy,
  IconDownload,
  IconEraser,
  IconGrip,
  IconHand,
  IconPause,
  IconPlay,
  IconPointer,
  IconRedo,
  IconSend,
  IconShapes,
  IconText,
  IconUndo,
} from "../ui/icons";
import type { Icon } from "../ui/icons";
import { showToast, showWorking } from "../ui/kit";
import { saveHeldFile, type HeldDrop } from "../bridge/ingest";
import { saveDialog, startDrag } from "../bridge/shell";
import { renderSlot } from "../render/template";
import type { Binder, Meme } from "../bridge/types";
import { studioKeyAction, type StudioEditorTarget } from "./actions";
import { ProjectStore } from "./autosave";
import type { MemeSource, Point, StudioDoc } from "./doc";
import { defaultBrush, studioTools, type Brush, type ToolId } from "./editing";
import { exportStudioDoc, projectThumbnail } from "./export";
import { exportRefusals, exportRoute, exportStart, type ExportKind } from "./exportRoute";
import { isFieldTarget } from "./gestures";
import { useDocHistory } from "./history";
import { placeMemeEdit } from "./operations";
import { animationLength, preloadDoc, storableDoc } from "./media";
import { LayersPanel } from "./LayersPanel";
import { LibraryPanel } from "./LibraryPanel";
import { PropertiesPanel, ToolOptions } from "./properties/PropertiesPanel";
import { StudioCanvas } from "./StudioCanvas";
import { initialViewState, viewReducer } from "./viewState";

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
  const [selected, setSelected] = useState<string | null>(null);
  const [tool, setTool] = useState<ToolId>("move");
  const [brush, setBrush] = useState<Brush>(defaultBrush);
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(true);
  const [duration, setDuration] = useState(0);
  const [exporting, setExporting] = useState<ExportKind | null>(null);
  const [progress, setProgress] = useState(0);
  const [menuOpen, setMenuOpen] = useState(false);
  const [picking, setPicking] = useState<string | null>(null);
  const [saved, setSaved] = useState(true);
  const [focusRequest, setFocusRequest] = useState(false);
  const [viewState, changeView] = useReducer(viewReducer, initialViewState);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const exportingRef = useRef(false);
  const pointerHeld = useRef(false);
  const nameAtFocus = useRef(initial.name);

  const timeRef = useRef(time);
  timeRef.current = time;
  const live = useRef({ selected, brush, picking, memes, binders, tool });
  live.current = { selected, brush, picking, memes, binders, tool };

  const store = useMemo(
    () =>
      new ProjectStore({
        current: () => docRef.current,
        thumbnail: projectThumbnail,
        storable: storableDoc,
        save: backend.saveProject,
        onSaved: () => setSaved(true),
        onFailed: (failure) => showToast(errorText(failure), { tone: "error" }),
      }),
    [docRef],
  );

  // Every change after the opened document schedules a store 1.2 s after the last one.
  useEffect(() => {
    if (version === 0) return;
    setSaved(false);
    store.schedule();
  }, [version, store]);

  // Closing the editor, for whatever reason, stores once more.
  useEffect(
    () => () => {
      store.cancel();
      void store.store();
    },
    [store],
  );

  // The animation's length follows the layers, once their media are decoded.
  useEffect(() => {
    let alive = true;
    const layersDoc = doc;
    preloadDoc(layersDoc)
      .catch(() => undefined)
      .then(() => {
        if (alive) setDuration(animationLength(layersDoc));
      });
    return () => {
      alive = false;
    };
  }, [doc.layers]);

  useEffect(() => {
    if (!(duration > 0) || !playing) return;
    let frame = 0;
    let start: number | null = null;
    const from = timeRef.current;
    const step = (now: number) => {
      if (start === null) start = now - from;
      setTime((now - start) % duration);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [duration, playing]);

  useEffect(() => {
    if (focusRequest && textRef.current) {
      setFocusRequest(false);
      textRef.current.focus();
      textRef.current.select();
    }
  });

  const placeMeme = useCallback(
    (meme: MemeSource, point: Point | null, target: string | null) => {
      const result = placeMemeEdit(docRef.current, meme, point, target, live.current.selected);
      history.change(() => result.doc);
      setSelected(result.selected);
    },
    // The history's functions keep their identity for the document's life.
    [docRef, history.change],
  );

  const ingestAndPlace = useCallback(
    async (files: File[], point: Point | null) => {
      for (const file of files) {
        try {
          const meme = await backend.ingestBytes(file, { name: file.name });
          placeMeme(meme, point, null);
        } catch (e) {
          showToast(errorText(e), { tone: "error" });
        }
      }
    },
    [placeMeme],
  );

  // Files another program dropped: the back end saves them from their paths.
  const saveHeldAndPlace = useCallback(
    async (drop: HeldDrop, point: Point) => {
      const work = showWorking("Saving…");
      try {
        for (const i of drop.files.keys()) {
          try {
            placeMeme(await saveHeldFile(drop, i, null, work.progress), point, null);
          } catch (e) {
            showToast(errorText(e), { tone: "error" });
          }
        }
      } finally {
        work.end();
      }
    },
    [placeMeme],
  );

  const runExport = useCallback(
    async (kind: ExportKind, binderId: string | null = null) => {
      if (exportingRef.current) return;
      const current = docRef.current;
      const start = exportStart(current, kind, renderSlot);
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
        const { memes, binders } = live.current;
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
        showToast(errorText(e), { tone: "error" });
      } finally {
        exportingRef.current = false;
        setExporting(null);
      }
    },
    [docRef],
  );

  // What the key actions read of the editor and may ask of it, as of the key press.
  const keyTarget = useCallback(
    (): StudioEditorTarget => ({
      doc: docRef.current,
      selected: live.current.selected,
      brushSize: live.current.brush.size,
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
      copy: () => void runExport("copy"),
      deselect: () => {
        setSelected(null);
        setTool("move");
        setPicking(null);
      },
      setBrushSize: (size) => setBrush((b) => ({ ...b, size })),
      setTool,
    }),
    [docRef, history.undo, history.redo, history.change, runExport, store],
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
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) return;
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
    const release = () => {
      pointerHeld.current = false;
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    window.addEventListener("pointerup", release, true);
    window.addEventListener("blur", release);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("blur", release);
    };
  }, [keyTarget, ingestAndPlace, placeMeme]);

  const onPick = useCallback(
    (meme: Meme) => {
      const target = live.current.picking;
      const exists = target && docRef.current.layers.some((l) => l.id === target);
      placeMeme(meme, null, exists ? target : null);
      setPicking(null);
    },
    [docRef, placeMeme],
  );

  const slotExists = doc.layers.some((l) => l.kind === "text" && l.slot);
  const busy = exporting !== null;
  const percent = `${Math.round(progress * 100)}%`;

  return (
    <div className="studio-editor">
      <div className="studio-bar">
        <button
          type="button"
          className="btn ghost sm"
          title="Back to projects"
          onClick={() => {
            store.cancel();
            void store.store().finally(onExit);
          }}
        >
          <IconChevron size={14} className="point-left" /> Projects
        </button>
        <input
          className="input doc-name"
          aria-label="Name"
          value={doc.name}
          onChange={(e) => {
            const name = e.target.value;
            history.live((d) => ({ ...d, name }));
          }}
          onFocus={() => {
            nameAtFocus.current = docRef.current.name;
          }}
          onBlur={() => {
            // Only a changed name is worth an undo step.
            if (docRef.current.name !== nameAtFocus.current) history.change((d) => ({ ...d }));
          }}
        />
        <span className="save-state">{saved ? "Saved" : "Saving…"}</span>
        <span className="grow" />
        <button type="button" className="btn ghost icon" title="Undo (Ctrl Z)" disabled={!history.canUndo} onClick={history.undo}>
          <IconUndo />
        </button>
        <button
          type="button"
          className="btn ghost icon"
          title="Redo (Ctrl Shift Z)"
          disabled={!history.canRedo}
          onClick={history.redo}
        >
          <IconRedo />
        </button>
        {duration > 0 && (
          <span className="timeline">
            <button
              type="button"
              className="btn ghost icon"
              title={playing ? "Pause" : "Play"}
              onClick={() => setPlaying((p) => !p)}
            >
              {playing ? <IconPause /> : <IconPlay />}
            </button>
            <input
              type="range"
              aria-label="Playhead"
              min={0}
              max={duration}
              value={time}
              onChange={(e) => {
                setPlaying(false);
                setTime(Number(e.target.value));
              }}
            />
            <span className="playhead">{(time / 1000).toFixed(1)}s</span>
          </span>
        )}
        <button
          type="button"
          className="btn secondary sm"
          title="Copy the finished meme (Ctrl Shift C)"
          disabled={busy}
          onClick={() => void runExport("copy")}
        >
          <IconCopy size={14} /> {exporting === "copy" ? percent : "Copy"}
        </button>
        <button
          type="button"
          className="btn secondary sm"
          title="Hold and drag the finished meme into any app"
          disabled={busy}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            pointerHeld.current = true;
            void runExport("drag");
          }}
        >
          <IconGrip size={14} /> Drag
        </button>
        <span className="export-anchor">
          <button type="button" className="btn primary sm" disabled={busy} onClick={() => setMenuOpen((o) => !o)}>
            <IconSend size={14} />{" "}
            {exporting && exporting !== "copy" && exporting !== "drag" ? `Exporting ${percent}` : "Save meme"}
          </button>
          {menuOpen && (
            <div className="export-menu" role="menu" onPointerLeave={() => setMenuOpen(false)}>
              <button type="button" role="menuitem" onClick={() => void runExport("binder")}>
                Save to my binder
              </button>
              {binders.map((b) => (
                <button key={b.id} type="button" role="menuitem" onClick={() => void runExport("binder", b.id)}>
                  {`Save to ${b.emoji || "📒"} ${b.name}`}
                </button>
              ))}
              <hr />
              <button
                type="button"
                role="menuitem"
                disabled={!slotExists}
                title={slotExists ? undefined : "Mark text as a place for words first"}
                onClick={() => void runExport("template")}
              >
                {slotExists ? "Save as a template " : "Save as a template (mark text as a place for words)"}
              </button>
              <button type="button" role="menuitem" onClick={() => void runExport("file")}>
                <IconDownload size={14} /> Save a file…
              </button>
            </div>
          )}
        </span>
      </div>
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
            time={time}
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

