import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { backend, errorText, settingText } from "../bridge/backend";
import type { LibraryState } from "../bridge/library";
import { listen } from "../bridge/shell";
import { searchMemes, tagCounts, warmSearch } from "../bridge/search";
import type { Meme } from "../bridge/types";
import { warmVideoEngine } from "../render/videoEngine";
import type { SyncStatus } from "../sync/client";
import { showToast } from "../ui/kit";
import type { DialogRequest } from "./dialogs";
import { EmptyState } from "./EmptyState";
import { MemeDetail } from "./MemeDetail";
import { Rail } from "./Rail";
import { Toolbar } from "./Toolbar";
import { useDropAndPaste } from "./useDropAndPaste";
import { useHighlight } from "./useHighlight";
import { useLibraryKeys } from "./useLibraryKeys";
import { useThumbnails } from "./useThumbnails";
import { ViewHeader } from "./ViewHeader";
import { binderOf, emptyText, filterByView, meOf, railCounts, type LibraryView } from "./views";
import { VirtualGrid } from "./VirtualGrid";

export interface LibraryWindowProps {
  library: LibraryState;
  view: LibraryView;
  onView: (view: LibraryView) => void;
  syncStatus: SyncStatus;
  /** A dialog is open over the window: its keys and pastes are the dialog's. */
  dialogOpen: boolean;
  onDialog: (dialog: DialogRequest) => void;
  /** Drawn in place of the grid while the view is the studio. */
  studio: ReactNode;
  /** Opens a copy of the meme in the studio. */
  onRemix: (meme: Meme) => void;
  /** Drawn over the window (dialogs, bars); given the highlight for memes that a dialog saved. */
  overlays: (highlight: (ids: string[]) => void) => ReactNode;
}

function copy(meme: Meme): void {
  backend.copyMeme(meme.id).then(
    () =>
      showToast(
        meme.kind === "gif" || meme.kind === "video"
          ? "Copied as a file — paste it into any chat and it still moves"
          : "Copied — paste it anywhere",
      ),
    (e) => showToast(errorText(e), { tone: "error" }),
  );
}

function favorite(meme: Meme): void {
  backend.updateMeme(meme.id, { favorite: !meme.favorite }).catch(() => {});
}

export function LibraryWindow(props: LibraryWindowProps) {
  const { library, view, onView, onDialog, dialogOpen } = props;
  const { data, settings, setSetting } = library;
  const [query, setQuery] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  const memes = useMemo(() => data?.memes ?? [], [data]);
  const binders = useMemo(() => data?.binders ?? [], [data]);
  const me = meOf(settings);
  const tags = useMemo(() => tagCounts(memes), [memes]);
  const counts = useMemo(() => railCounts(memes), [memes]);
  const allTags = useMemo(() => tags.map(([t]) => t), [tags]);
  const viewMemes = useMemo(() => filterByView(memes, view), [memes, view]);
  const shown = useMemo(() => searchMemes(viewMemes, query), [viewMemes, query]);
  const selected = selectedId ? (memes.find((m) => m.id === selectedId) ?? null) : null;
  const currentBinder = view.kind === "binder" ? binders.find((b) => b.id === view.id) : undefined;
  const targetBinder = binderOf(view);
  const gridSize = typeof settings.gridSize === "number" ? settings.gridSize : 168;
  const studio = view.kind === "studio";

  const { flashIds, scrollTarget, onScrolledTo, highlight } = useHighlight(setSelectedId);
  useEffect(() => listen<Meme[]>("collected", (list) => highlight((list ?? []).map((m) => m.id))), [highlight]);

  const open = useCallback(
    (meme: Meme) => {
      if (meme.template) onDialog({ kind: "compose", meme });
      else copy(meme);
    },
    [onDialog],
  );
  const select = useCallback((meme: Meme, _e: MouseEvent) => {
    setSelectedId((s) => (s === meme.id ? null : meme.id));
  }, []);

  useLibraryKeys({ studio, dialogOpen, query, selected }, searchRef, {
    copy,
    clearQuery: () => setQuery(""),
    deselect: () => setSelectedId(null),
  });
  const { dragOver, dropTarget, binderDrop } = useDropAndPaste(
    { studio, dialogOpen, targetBinder, binders, memes },
    highlight,
  );

  // The search's lowered texts, made while the user looks at the new grid.
  useEffect(() => warmSearch(memes), [memes]);
  useThumbnails(data?.memes);
  useEffect(warmVideoEngine, []);

  if (!data) return null;

  return (
    <div className="app">
      <Rail
        view={view}
        binders={binders}
        counts={counts}
        tags={tags}
        syncStatus={props.syncStatus}
        dropTarget={dropTarget}
        binderDrop={binderDrop}
        onChoose={(v) => {
          onView(v);
          setQuery("");
        }}
        onView={onView}
        onStudio={() => {
          onView({ kind: "studio" });
          setSelectedId(null);
        }}
        onDialog={onDialog}
      />

      {studio ? (
        <main className="main studio-main">{props.studio}</main>
      ) : (
        <main className="main">
          <Toolbar
            searchRef={searchRef}
            query={query}
            onQuery={setQuery}
            gridSize={gridSize}
            onGridSize={(size) => setSetting("gridSize", size).catch(() => {})}
            onAdd={() => onDialog({ kind: "add" })}
          />
          <ViewHeader
            view={view}
            binders={binders}
            count={shown.length}
            binder={currentBinder}
            me={me}
            onView={onView}
            onDialog={onDialog}
          />
          <div
            className="content"
            onClick={(e) => {
              if (e.target === e.currentTarget) setSelectedId(null);
            }}
          >
            {shown.length > 0 ? (
              <VirtualGrid
                memes={shown}
                card={gridSize}
                selectedId={selectedId}
                flashIds={flashIds}
                scrollTarget={scrollTarget}
                onScrolledTo={onScrolledTo}
                onSelect={select}
                onOpen={open}
                onCopy={copy}
                onFavorite={favorite}
              />
            ) : (
              <EmptyState
                query={query}
                libraryEmpty={memes.length === 0}
                text={emptyText(view)}
                trigger={settingText(settings, "triggerPrefix")}
                shortcut={settingText(settings, "shortcutPicker")}
                onAdd={() => onDialog({ kind: "add" })}
              />
            )}
          </div>
          {dragOver && (
            <div className="dropzone-overlay">
              {currentBinder ? `Drop to save into ${currentBinder.name}` : "Drop to save"}
            </div>
          )}
        </main>
      )}

      {selected && !studio && (
        <MemeDetail
          key={selected.id}
          meme={selected}
          binders={binders}
          me={me}
          allTags={allTags}
          onClose={() => setSelectedId(null)}
          onCopy={copy}
          onCompose={(m) => onDialog({ kind: "compose", meme: m })}
          onStudio={(m) => onDialog({ kind: "template", meme: m })}
          onSticker={(m) => onDialog({ kind: "sticker", meme: m })}
          onRemix={(m) => {
            props.onRemix(m);
            setSelectedId(null);
          }}
        />
      )}

      {props.overlays(highlight)}
    </div>
  );
}
