import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import { backend, errorText, formatAccelerator, settingText } from "../bridge/backend";
import {
  IconEdit,
  IconFilm,
  IconGrid,
  IconHash,
  IconImage,
  IconPicker,
  IconPlus,
  IconSearch,
  IconSettings,
  IconSparkles,
  IconStar,
  IconSticker,
  IconText,
  IconUserPlus,
  IconUsers,
} from "../ui/icons";
import { Avatar, showToast, Toasts } from "../ui/kit";
import { UpdateBar } from "../ui/UpdateBar";
import { useUpdater } from "../bridge/updater";
import { applyTheme, useLibrary } from "../bridge/library";
import { searchMemes, tagCounts, warmSearch } from "../bridge/search";
import { listen, SHELL_DROP, type ShellDrop } from "../bridge/shell";
import type { Binder, Meme, SyncIdentity } from "../bridge/types";
import { makeThumbnail, needsThumbnail } from "./thumbnails";
import { ComposeDialog } from "../picker/ComposeDialog";
import { TemplateEditor } from "../captions/TemplateEditor";
import { StickerMaker } from "../stickers/StickerMaker";
import { SyncClient, type SyncStatus } from "../sync/client";
import { startSyncTriggers } from "../sync/triggers";
import { renderSlot } from "../render/template";
import { remixToDoc, type StudioDoc } from "../studio/doc";
import { StudioView } from "../studio/StudioView";
import { AddMemesDialog } from "./AddMemesDialog";
import { BinderDialog } from "../sharing/BinderDialog";
import { JoinDialog } from "../sharing/JoinDialog";
import { ShareDialog } from "../sharing/ShareDialog";
import { hasData, ingestTransfer, savedText, transferOf } from "../bridge/ingest";
import { MemeDetail } from "./MemeDetail";
import { deliverShellDrop } from "./shellDrops";
import { SettingsDialog } from "./SettingsDialog";
import { PinrollImportDialog } from "../stickers/PinrollImportDialog";
import { emptyText, railCount, railCounts, filterByView, isField, sameView, typeViews, viewTitle, type LibraryView } from "./views";
import { VirtualGrid } from "./VirtualGrid";
import { WelcomeDialog } from "./WelcomeDialog";

const THUMBNAILS_PER_LOAD = 40;

// Ids whose thumbnail failed while this page is loaded. They are passed over
// by later workers, so one file that never decodes cannot hold a place among
// the 40 that each library load takes; a new load of the page tries them again.
const failedThumbnails = new Set<string>();

export function thumbnailQueue(memes: Meme[]): Meme[] {
  const out: Meme[] = [];
  for (const m of memes) {
    if (out.length >= THUMBNAILS_PER_LOAD) break;
    if (needsThumbnail(m) && !failedThumbnails.has(m.id)) out.push(m);
  }
  return out;
}

export function forgetFailedThumbnails(): void {
  failedThumbnails.clear();
}

type DialogKind = "add" | "binder" | "share" | "join" | "settings" | "import" | "studio" | "compose" | "sticker";
interface DialogSlot {
  kind: DialogKind;
  meme?: Meme;
  binder?: Binder;
  forSharing?: boolean;
  code?: string;
}

// Dialogs this window can show now; the others (binders and sharing, settings,
// sticker import, template editor, compose, sticker maker) slot in here.
const BUILT_DIALOGS: ReadonlySet<DialogKind> = new Set([
  "add",
  "compose",
  "sticker",
  "studio",
  "binder",
  "share",
  "join",
  "settings",
  "import",
]);

const syncTexts: Record<SyncStatus["state"], string> = {
  off: "Local only",
  syncing: "Syncing…",
  idle: "Shared binders in sync",
  offline: "Offline",
  error: "Sync problem",
};

export function LibraryWindow() {
  const { data, settings, setSetting } = useLibrary();
  const [view, setView] = useState<LibraryView>({ kind: "all" });
  const [query, setQuery] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogSlot | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [syncStatus, setSyncStatus] = useState<SyncStatus>({ state: "off" });
  const [flashIds, setFlashIds] = useState<ReadonlySet<string>>(new Set());
  const [scrollTarget, setScrollTarget] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const updater = useUpdater();
  const [studioDoc, setStudioDoc] = useState<StudioDoc | null>(null);
  const studioOpened = useCallback(() => setStudioDoc(null), []);

  const memes = useMemo(() => data?.memes ?? [], [data]);
  const binders = useMemo(() => data?.binders ?? [], [data]);
  const identity = settings.identity as SyncIdentity | undefined;
  const me = identity && typeof identity === "object" && identity.id ? identity.id : null;
  const tags = useMemo(() => tagCounts(memes), [memes]);
  const counts = useMemo(() => railCounts(memes), [memes]);
  const allTags = useMemo(() => tags.map(([t]) => t), [tags]);
  const viewMemes = useMemo(() => filterByView(memes, view), [memes, view]);
  const shown = useMemo(() => searchMemes(viewMemes, query), [viewMemes, query]);
  const selected = selectedId ? (memes.find((m) => m.id === selectedId) ?? null) : null;
  const currentBinder = view.kind === "binder" ? binders.find((b) => b.id === view.id) : undefined;
  const targetBinder = view.kind === "binder" ? view.id : null;
  const gridSize = typeof settings.gridSize === "number" ? settings.gridSize : 168;

  // The program's one sync client: it reads the settings anew at every use.
  const settingsNow = useRef(settings);
  settingsNow.current = settings;
  const setSettingNow = useRef(setSetting);
  setSettingNow.current = setSetting;
  const [sync] = useState(
    () =>
      new SyncClient(
        () => settingsNow.current,
        (key, value) => setSettingNow.current(key, value),
      ),
  );
  useEffect(() => {
    sync.onStatus = setSyncStatus;
    sync.onNotice = (text) => showToast(text, { ms: 12000 });
    return () => {
      sync.onStatus = null;
      sync.onNotice = null;
    };
  }, [sync]);
  const loaded = data !== null;
  const hasIdentity = !!identity && typeof identity === "object";
  const syncUrl = settings.syncUrl;
  useEffect(() => {
    if (!loaded || !hasIdentity) return;
    return startSyncTriggers(sync);
  }, [sync, loaded, hasIdentity, syncUrl]);

  const openDialog = useCallback((slot: DialogSlot) => {
    if (BUILT_DIALOGS.has(slot.kind)) setDialog(slot);
  }, []);
  const dialogOpen = dialog !== null;

  // Live values for the window-wide listeners attached once.
  const live = useRef({ view, query, selected, dialogOpen, targetBinder, binders });
  live.current = { view, query, selected, dialogOpen, targetBinder, binders };

  useEffect(() => applyTheme(settings.theme), [settings.theme]);

  // The bar goes away when an installation fails; its reason stays visible.
  useEffect(() => {
    const s = updater.state;
    if (s.kind === "error" && s.during === "install") showToast(s.message, { tone: "error" });
  }, [updater.state]);

  const highlightMemes = useCallback((ids: string[]) => {
    if (ids.length === 1) setSelectedId(ids[0]);
    requestAnimationFrame(() => {
      setTimeout(() => {
        for (const id of ids) {
          setScrollTarget(id);
          setFlashIds((s) => new Set([...s, id]));
          setTimeout(() => {
            setFlashIds((s) => {
              const next = new Set(s);
              next.delete(id);
              return next;
            });
            setScrollTarget((t) => (t === id ? null : t));
          }, 1000);
        }
      }, 150);
    });
  }, []);
  const onScrolledTo = useCallback((id: string) => setScrollTarget((t) => (t === id ? null : t)), []);

  const copy = useCallback((meme: Meme) => {
    backend.copyMeme(meme.id).then(
      () =>
        showToast(
          meme.kind === "gif" || meme.kind === "video"
            ? "Copied as a file — paste it into any chat and it still moves"
            : "Copied — paste it anywhere",
        ),
      (e) => showToast(errorText(e), { tone: "error" }),
    );
  }, []);
  const open = useCallback(
    (meme: Meme) => {
      if (meme.template) openDialog({ kind: "compose", meme });
      else copy(meme);
    },
    [copy, openDialog],
  );
  const favorite = useCallback((meme: Meme) => {
    backend.updateMeme(meme.id, { favorite: !meme.favorite }).catch(() => {});
  }, []);
  const select = useCallback((meme: Meme, _e: MouseEvent) => {
    setSelectedId((s) => (s === meme.id ? null : meme.id));
  }, []);

  // Events of the main window.
  useEffect(() => {
    const offs = [
      listen<string>("navigate", (v) => {
        if (v === "settings") openDialog({ kind: "settings" });
        else if (v === "import") openDialog({ kind: "import" });
      }),
      listen<string>("join-binder", (code) => openDialog({ kind: "join", code })),
      listen<Meme[]>("collected", (list) => highlightMemes((list ?? []).map((m) => m.id))),
    ];
    return () => offs.forEach((off) => off());
  }, [highlightMemes, openDialog]);

  // Keyboard map.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = live.current;
      if (s.view.kind === "studio") return;
      const ctrl = e.ctrlKey || e.metaKey;
      const key = e.key.toLowerCase();
      const inField = isField(e.target);
      if (ctrl && key === "f") {
        e.preventDefault();
        searchRef.current?.focus();
        searchRef.current?.select();
      } else if (ctrl && key === "c") {
        if (inField || s.dialogOpen || !s.selected) return;
        e.preventDefault();
        copy(s.selected);
      } else if (e.key === "/" && !ctrl) {
        if (inField || s.dialogOpen) return;
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === "Escape") {
        if (s.dialogOpen) return;
        if (s.query !== "") setQuery("");
        else setSelectedId(null);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [copy]);

  // Pastes on the window.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const s = live.current;
      if (s.view.kind === "studio" || s.dialogOpen || isField(e.target)) return;
      e.preventDefault();
      const binderId = s.targetBinder;
      const done = (saved: Meme[]) => {
        showToast(savedText(saved.length, "Saved to your binder"));
        highlightMemes(saved.map((m) => m.id));
      };
      if (!hasData(e.clipboardData)) {
        // The engine hands the page nothing of a clipboard that offers only a
        // picture (a screenshot, an image viewer): the back end reads it.
        backend.ingestClipboard(binderId).then(done, (err) => showToast(errorText(err), { tone: "error" }));
        return;
      }
      const transfer = transferOf(e.clipboardData);
      ingestTransfer(transfer, binderId).then(done, (first) =>
        backend.ingestClipboard(binderId).then(done, () => showToast(errorText(first), { tone: "error" })),
      );
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [highlightMemes]);

  // A drop of one of our memes (a card dragged out and back) is that meme.
  const memesNow = useRef(memes);
  memesNow.current = memes;
  const findMeme = useCallback((id: string) => memesNow.current.find((m) => m.id === id), []);

  const saveDrop = useCallback(
    (dt: DataTransfer, binderId: string | null) => {
      const transfer = transferOf(dt);
      ingestTransfer(transfer, binderId, findMeme).then(
        (saved) => {
          let text = savedText(saved.length, "Saved");
          const b = binderId ? live.current.binders.find((x) => x.id === binderId) : undefined;
          if (b) text += ` to ${b.name}`;
          showToast(text);
          highlightMemes(saved.map((m) => m.id));
        },
        (e) => showToast(errorText(e), { tone: "error" }),
      );
    },
    [highlightMemes, findMeme],
  );

  // Files dropped by other programs come through the shell, which hands them
  // to the element under the drop point; the drop handlers below take them.
  useEffect(
    () =>
      listen<ShellDrop>(SHELL_DROP, (drop) => {
        void deliverShellDrop(drop, { findMeme, onError: (e) => showToast(errorText(e), { tone: "error" }) });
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
      if (live.current.view.kind === "studio") return;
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
      if (live.current.view.kind === "studio") return;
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

  // The search's lowered texts, made while the user looks at the new grid.
  useEffect(() => warmSearch(memes), [memes]);

  // Thumbnail worker: restarted on every new meme list.
  useEffect(() => {
    if (!data) return;
    const token = { stop: false };
    const queue = thumbnailQueue(data.memes);
    (async () => {
      for (const m of queue) {
        if (token.stop) return;
        if ((await makeThumbnail(m)) === "failed") failedThumbnails.add(m.id);
      }
    })();
    return () => {
      token.stop = true;
    };
  }, [data?.memes]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!data) return null;

  const chooseView = (v: LibraryView) => {
    setView(v);
    setQuery("");
  };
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
  const navItem = (v: LibraryView, icon: ReactNode, label: string) => (
    <button
      key={label}
      type="button"
      className="nav-item"
      aria-current={sameView(view, v)}
      onClick={() => chooseView(v)}
    >
      {icon}
      <span className="name">{label}</span>
      <span className="count">{railCount(counts, v)}</span>
    </button>
  );
  const binderItem = (b: Binder, fallback: string) => (
    <button
      key={b.id}
      type="button"
      className={dropTarget === b.id ? "nav-item drop-target" : "nav-item"}
      aria-current={sameView(view, { kind: "binder", id: b.id })}
      onClick={() => chooseView({ kind: "binder", id: b.id })}
      {...binderDrop(b)}
    >
      <span className="emoji">{b.emoji || fallback}</span>
      <span className="name">{b.name}</span>
      <span className="count">{b.count}</span>
    </button>
  );
  const privateBinders = binders.filter((b) => !b.shared);
  const sharedBinders = binders.filter((b) => b.shared);
  const studio = view.kind === "studio";

  return (
    <div className="app">
      <nav className="rail">
        <div className="brand">
          <img src="/logo.svg" alt="" />
          <span className="wordmark">
            Quiplocker<span>.</span>
          </span>
        </div>
        <div className="rail-scroll">
          <div className="rail-section">
            <button
              type="button"
              className="nav-item studio-nav"
              aria-current={studio}
              onClick={() => {
                setView({ kind: "studio" });
                setSelectedId(null);
              }}
            >
              <IconSparkles />
              <span className="name">Studio</span>
              <span className="count">make</span>
            </button>
            {navItem({ kind: "all" }, <IconGrid />, "Everything")}
            {navItem({ kind: "favorites" }, <IconStar />, "Favourites")}
            {navItem({ kind: "templates" }, <IconText />, "Templates")}
            {typeViews.map((t) =>
              navItem(
                { kind: "type", type: t.type },
                t.type === "gif" ? (
                  <span className="gif-mark">GIF</span>
                ) : t.type === "video" ? (
                  <IconFilm />
                ) : t.type === "sticker" ? (
                  <IconSticker />
                ) : (
                  <IconImage />
                ),
                t.label,
              ),
            )}
          </div>
          <div className="rail-section">
            <div className="rail-heading">
              Binders
              <button type="button" className="btn ghost icon" title="New binder" onClick={() => openDialog({ kind: "binder" })}>
                <IconPlus size={14} />
              </button>
            </div>
            {privateBinders.length > 0 ? (
              privateBinders.map((b) => binderItem(b, "📒"))
            ) : (
              <button type="button" className="nav-item muted" onClick={() => openDialog({ kind: "binder" })}>
                <IconPlus />
                <span className="name">New binder</span>
              </button>
            )}
          </div>
          <div className="rail-section">
            <div className="rail-heading">
              Shared
              <span className="row" style={{ gap: 2 }}>
                <button type="button" className="btn ghost icon" title="Join with a code" onClick={() => openDialog({ kind: "join" })}>
                  <IconUserPlus size={14} />
                </button>
                <button
                  type="button"
                  className="btn ghost icon"
                  title="New shared binder"
                  onClick={() => openDialog({ kind: "binder", forSharing: true })}
                >
                  <IconPlus size={14} />
                </button>
              </span>
            </div>
            {sharedBinders.length > 0 ? (
              sharedBinders.map((b) => binderItem(b, "👥"))
            ) : (
              <>
                <button type="button" className="nav-item muted" onClick={() => openDialog({ kind: "binder", forSharing: true })}>
                  <IconUsers />
                  <span className="name">Share a binder</span>
                </button>
                <button type="button" className="nav-item muted" onClick={() => openDialog({ kind: "join" })}>
                  <IconUserPlus />
                  <span className="name">Join with a code</span>
                </button>
              </>
            )}
          </div>
          {tags.length > 0 && (
            <div className="rail-section">
              <div className="rail-heading">Tags</div>
              <div className="tag-cloud">
                {tags.slice(0, 18).map(([tag, count]) => (
                  <button
                    key={tag}
                    type="button"
                    className="chip"
                    title={String(count)}
                    aria-pressed={view.kind === "tag" && view.tag === tag}
                    onClick={() => setView({ kind: "tag", tag })}
                  >
                    #{tag}
                  </button>
                ))}
              </div>
            </div>
          )}
        </div>
        <div className="rail-footer">
          <span className={`sync-dot ${syncStatus.state}`} title={syncStatus.message ?? syncStatus.state} />
          <span className="grow" title={syncStatus.message}>
            {syncTexts[syncStatus.state]}
          </span>
          <button type="button" className="btn ghost icon" title="Settings" onClick={() => openDialog({ kind: "settings" })}>
            <IconSettings />
          </button>
        </div>
      </nav>

      {studio ? (
        <main className="main studio-main">
          <StudioView memes={memes} binders={binders} open={studioDoc} onOpened={studioOpened} />
        </main>
      ) : (
        <main className="main">
          <div className="toolbar">
            <label className="search">
              <IconSearch />
              <input
                ref={searchRef}
                className="input"
                value={query}
                placeholder="Search names, tags, people…  try #monday gif"
                onChange={(e) => setQuery(e.target.value)}
              />
            </label>
            <button type="button" className="btn" onClick={() => openDialog({ kind: "add" })}>
              <IconPlus /> Add
            </button>
            <button
              type="button"
              className="btn secondary"
              title="Open the picker — what the trigger opens in other apps"
              onClick={() => backend.openPicker().catch((e) => showToast(errorText(e), { tone: "error" }))}
            >
              <IconPicker /> Picker
            </button>
            <input
              type="range"
              min={120}
              max={280}
              step={1}
              title="Card size"
              value={Math.min(280, Math.max(120, gridSize))}
              onChange={(e) => setSetting("gridSize", Number(e.target.value)).catch(() => {})}
            />
          </div>
          <div className="view-title">
            <h1>{viewTitle(view, binders)}</h1>
            <span className="muted">{shown.length}</span>
            {currentBinder && (
              <div className="members">
                {currentBinder.shared && (
                  <>
                    <span className="avatars">
                      {currentBinder.members.slice(0, 5).map((m) => (
                        <Avatar key={m.id} name={m.name} id={m.id} />
                      ))}
                    </span>
                    <button
                      type="button"
                      className="btn secondary sm"
                      onClick={() => openDialog({ kind: "share", binder: currentBinder })}
                    >
                      <IconUsers size={14} /> Members &amp; invite
                    </button>
                  </>
                )}
                {!currentBinder.shared && (
                  <button
                    type="button"
                    className="btn secondary sm"
                    onClick={() => openDialog({ kind: "binder", binder: currentBinder, forSharing: true })}
                  >
                    <IconUsers size={14} /> Share
                  </button>
                )}
                {(!currentBinder.shared || currentBinder.ownerId === me) && (
                  <button
                    type="button"
                    className="btn secondary sm"
                    onClick={() => openDialog({ kind: "binder", binder: currentBinder })}
                  >
                    <IconEdit size={14} /> Edit
                  </button>
                )}
                {!currentBinder.shared && (
                  <button
                    type="button"
                    className="btn ghost sm"
                    onClick={() => {
                      if (!window.confirm(`Delete the binder “${currentBinder.name}”? The memes stay in your library.`))
                        return;
                      backend.deleteBinder(currentBinder.id, false).then(
                        () => setView({ kind: "all" }),
                        () => {},
                      );
                    }}
                  >
                    Delete
                  </button>
                )}
              </div>
            )}
          </div>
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
                onAdd={() => openDialog({ kind: "add" })}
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
          onCompose={(m) => openDialog({ kind: "compose", meme: m })}
          onStudio={(m) => openDialog({ kind: "studio", meme: m })}
          onSticker={(m) => openDialog({ kind: "sticker", meme: m })}
          onRemix={(m) => {
            setStudioDoc(remixToDoc(m, renderSlot));
            setView({ kind: "studio" });
            setSelectedId(null);
          }}
        />
      )}

      {dialog?.kind === "add" && (
        <AddMemesDialog binderId={targetBinder} onClose={() => setDialog(null)} onAdded={highlightMemes} />
      )}
      {dialog?.kind === "compose" && dialog.meme && (
        <ComposeDialog meme={dialog.meme} binderId={targetBinder} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "studio" && dialog.meme && (
        <TemplateEditor meme={dialog.meme} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "sticker" && dialog.meme && (
        <StickerMaker meme={dialog.meme} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "binder" && (
        <BinderDialog
          binder={dialog.binder}
          forSharing={dialog.forSharing}
          sync={sync}
          onClose={() => setDialog((d) => (d === dialog ? null : d))}
          onCreated={(id) => {
            const wasShared = binders.some((b) => b.id === id && b.shared);
            setView({ kind: "binder", id });
            if (!dialog.forSharing || wasShared) return;
            setTimeout(() => {
              backend.listBinders().then(
                (list) => {
                  const made = list.find((b) => b.id === id);
                  if (made?.shared) openDialog({ kind: "share", binder: made });
                },
                () => {},
              );
            }, 200);
          }}
        />
      )}
      {dialog?.kind === "share" && dialog.binder && (
        <ShareDialog
          binder={binders.find((b) => b.id === dialog.binder!.id) ?? dialog.binder}
          sync={sync}
          me={me}
          onClose={() => setDialog((d) => (d === dialog ? null : d))}
        />
      )}
      {dialog?.kind === "join" && (
        <JoinDialog
          key={dialog.code ?? ""}
          sync={sync}
          code={dialog.code}
          onClose={() => setDialog((d) => (d === dialog ? null : d))}
          onJoined={(id) => setView({ kind: "binder", id })}
        />
      )}

      {dialog?.kind === "settings" && (
        <SettingsDialog
          settings={settings}
          setSetting={setSetting}
          sync={sync}
          updater={updater}
          onClose={() => setDialog(null)}
          onImport={() => openDialog({ kind: "import" })}
        />
      )}
      {dialog?.kind === "import" && (
        <PinrollImportDialog
          sync={sync}
          onClose={() => setDialog((d) => (d === dialog ? null : d))}
          onDone={(id) => {
            if (id) setView({ kind: "binder", id });
          }}
        />
      )}

      {settings.onboarded !== true && (
        <WelcomeDialog
          settings={settings}
          onDone={async (name) => {
            try {
              if (name !== "") await setSetting("displayName", name);
              await setSetting("onboarded", true);
            } catch {
              /* the dialog stays; the local value is what the window shows */
            }
          }}
        />
      )}
      <UpdateBar updater={updater} />
      <Toasts />
    </div>
  );
}

function EmptyState(props: {
  query: string;
  libraryEmpty: boolean;
  text: string | null;
  trigger: string;
  shortcut: string;
  onAdd: () => void;
}) {
  if (props.query !== "") {
    return (
      <div className="empty">
        <IconSearch size={40} />
        <h2>Nothing called “{props.query}”</h2>
        <p>Try a tag with #, or fewer words.</p>
      </div>
    );
  }
  if (!props.libraryEmpty) {
    return (
      <div className="empty">
        <IconHash size={36} />
        <h2>Nothing here yet</h2>
        {props.text && <p>{props.text}</p>}
      </div>
    );
  }
  return (
    <div className="empty">
      <img className="art" src="/logo.svg" alt="" width={120} />
      <h2>Your binder is empty</h2>
      <p>
        Drop memes or links here, paste with <span className="kbd">Ctrl V</span>, or add from Reddit, X, Giphy and
        anywhere else. Then type <span className="kbd">{props.trigger}</span> or press{" "}
        <span className="kbd">{formatAccelerator(props.shortcut)}</span> in any app to drop one in.
      </p>
      <button type="button" className="btn" onClick={props.onAdd}>
        <IconPlus /> Add your first meme
      </button>
    </div>
  );
}
