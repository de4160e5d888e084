import { useRef } from "react";
import type { Binder } from "../bridge/types";
import { IconChevron, IconCopy, IconDownload, IconGrip, IconPause, IconPlay, IconRedo, IconSend, IconUndo } from "../ui/icons";
import type { DocHistory } from "./history";
import type { Playback } from "./usePlayback";
import type { ExportRun } from "./useExportRun";

export interface StudioBarProps {
  history: DocHistory;
  saved: boolean;
  onBack: () => void;
  playback: Playback;
  exports: ExportRun;
  binders: Binder[];
}

/** The editor's top bar: back to the projects, the name, history, the playhead and the ways out. */
export function StudioBar({ history, saved, onBack, playback, exports, binders }: StudioBarProps) {
  const nameAtFocus = useRef(history.doc.name);
  const { exporting } = exports;
  const slotExists = history.doc.layers.some((l) => l.kind === "text" && l.slot);
  const busy = exporting !== null;
  const percent = `${Math.round(exports.progress * 100)}%`;
  return (
    <div className="studio-bar">
      <button type="button" className="btn ghost sm" title="Back to projects" onClick={onBack}>
        <IconChevron size={14} className="point-left" /> Projects
      </button>
      <input
        className="input doc-name"
        aria-label="Name"
        value={history.doc.name}
        onChange={(e) => {
          const name = e.target.value;
          history.live((d) => ({ ...d, name }));
        }}
        onFocus={() => {
          nameAtFocus.current = history.docRef.current.name;
        }}
        onBlur={() => {
          // Only a changed name is worth an undo step.
          if (history.docRef.current.name !== nameAtFocus.current) history.change((d) => ({ ...d }));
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
      {playback.duration > 0 && (
        <span className="timeline">
          <button
            type="button"
            className="btn ghost icon"
            title={playback.playing ? "Pause" : "Play"}
            onClick={playback.togglePlaying}
          >
            {playback.playing ? <IconPause /> : <IconPlay />}
          </button>
          <input
            type="range"
            aria-label="Playhead"
            min={0}
            max={playback.duration}
            value={playback.time}
            onChange={(e) => playback.seek(Number(e.target.value))}
          />
          <span className="playhead">{(playback.time / 1000).toFixed(1)}s</span>
        </span>
      )}
      <button
        type="button"
        className="btn secondary sm"
        title="Copy the finished meme (Ctrl Shift C)"
        disabled={busy}
        onClick={() => void exports.run("copy")}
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
          exports.holdPointer();
          void exports.run("drag");
        }}
      >
        <IconGrip size={14} /> Drag
      </button>
      <span className="export-anchor">
        <button type="button" className="btn primary sm" disabled={busy} onClick={() => exports.setMenuOpen((o) => !o)}>
          <IconSend size={14} />{" "}
          {exporting && exporting !== "copy" && exporting !== "drag" ? `Exporting ${percent}` : "Save meme"}
        </button>
        {exports.menuOpen && (
          <div className="export-menu" role="menu" onPointerLeave={() => exports.setMenuOpen(false)}>
            <button type="button" role="menuitem" onClick={() => void exports.run("binder")}>
              Save to my binder
            </button>
            {binders.map((b) => (
              <button key={b.id} type="button" role="menuitem" onClick={() => void exports.run("binder", b.id)}>
                {`Save to ${b.emoji || "📒"} ${b.name}`}
              </button>
            ))}
            <hr />
            <button
              type="button"
              role="menuitem"
              disabled={!slotExists}
              title={slotExists ? undefined : "Mark text as a place for words first"}
              onClick={() => void exports.run("template")}
            >
              {slotExists ? "Save as a template " : "Save as a template (mark text as a place for words)"}
            </button>
            <button type="button" role="menuitem" onClick={() => void exports.run("file")}>
              <IconDownload size={14} /> Save a file…
            </button>
          </div>
        )}
      </span>
    </div>
  );
}
