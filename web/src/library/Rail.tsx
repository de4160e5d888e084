import type { ReactNode } from "react";
import type { Binder } from "../bridge/types";
import type { SyncStatus } from "../sync/client";
import {
  IconFilm,
  IconGrid,
  IconImage,
  IconPlus,
  IconSettings,
  IconSparkles,
  IconStar,
  IconSticker,
  IconText,
  IconUserPlus,
  IconUsers,
} from "../ui/icons";
import type { DialogRequest } from "./dialogs";
import type { DropAndPaste } from "./useDropAndPaste";
import { railCount, sameView, typeViews, type LibraryView, type RailCounts } from "./views";

const syncTexts: Record<SyncStatus["state"], string> = {
  off: "Local only",
  syncing: "Syncing…",
  idle: "Shared binders in sync",
  offline: "Offline",
  error: "Sync problem",
};

export interface RailProps {
  view: LibraryView;
  binders: Binder[];
  counts: RailCounts;
  tags: [string, number][];
  syncStatus: SyncStatus;
  dropTarget: string | null;
  binderDrop: DropAndPaste["binderDrop"];
  /** A view chosen from the list, which clears the search. */
  onChoose: (view: LibraryView) => void;
  /** A tag's view, which keeps the search. */
  onView: (view: LibraryView) => void;
  onStudio: () => void;
  onDialog: (dialog: DialogRequest) => void;
}

/** The sidebar: the studio, the views, the binders, the tags and the sync state. */
export function Rail(props: RailProps) {
  const { view, counts, dropTarget, onChoose, onDialog } = props;
  const navItem = (v: LibraryView, icon: ReactNode, label: string) => (
    <button key={label} type="button" className="nav-item" aria-current={sameView(view, v)} onClick={() => onChoose(v)}>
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
      onClick={() => onChoose({ kind: "binder", id: b.id })}
      {...props.binderDrop(b)}
    >
      <span className="emoji">{b.emoji || fallback}</span>
      <span className="name">{b.name}</span>
      <span className="count">{b.count}</span>
    </button>
  );
  const privateBinders = props.binders.filter((b) => !b.shared);
  const sharedBinders = props.binders.filter((b) => b.shared);
  const { syncStatus } = props;

  return (
    <nav className="rail">
      <div className="brand">
        <img src="/logo.svg" alt="" />
        <span className="wordmark">
          Quiplocker<span>.</span>
        </span>
      </div>
      <div className="rail-scroll">
        <div className="rail-section">
          <button type="button" className="nav-item studio-nav" aria-current={view.kind === "studio"} onClick={props.onStudio}>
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
            <button type="button" className="btn ghost icon" title="New binder" onClick={() => onDialog({ kind: "binder" })}>
              <IconPlus size={14} />
            </button>
          </div>
          {privateBinders.length > 0 ? (
            privateBinders.map((b) => binderItem(b, "📒"))
          ) : (
            <button type="button" className="nav-item muted" onClick={() => onDialog({ kind: "binder" })}>
              <IconPlus />
              <span className="name">New binder</span>
            </button>
          )}
        </div>
        <div className="rail-section">
          <div className="rail-heading">
            Shared
            <span className="row" style={{ gap: 2 }}>
              <button type="button" className="btn ghost icon" title="Join with a code" onClick={() => onDialog({ kind: "join" })}>
                <IconUserPlus size={14} />
              </button>
              <button
                type="button"
                className="btn ghost icon"
                title="New shared binder"
                onClick={() => onDialog({ kind: "binder", forSharing: true })}
              >
                <IconPlus size={14} />
              </button>
            </span>
          </div>
          {sharedBinders.length > 0 ? (
            sharedBinders.map((b) => binderItem(b, "👥"))
          ) : (
            <>
              <button type="button" className="nav-item muted" onClick={() => onDialog({ kind: "binder", forSharing: true })}>
                <IconUsers />
                <span className="name">Share a binder</span>
              </button>
              <button type="button" className="nav-item muted" onClick={() => onDialog({ kind: "join" })}>
                <IconUserPlus />
                <span className="name">Join with a code</span>
              </button>
            </>
          )}
        </div>
        {props.tags.length > 0 && (
          <div className="rail-section">
            <div className="rail-heading">Tags</div>
            <div className="tag-cloud">
              {props.tags.slice(0, 18).map(([tag, count]) => (
                <button
                  key={tag}
                  type="button"
                  className="chip"
                  title={String(count)}
                  aria-pressed={view.kind === "tag" && view.tag === tag}
                  onClick={() => props.onView({ kind: "tag", tag })}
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
        <button type="button" className="btn ghost icon" title="Settings" onClick={() => onDialog({ kind: "settings" })}>
          <IconSettings />
        </button>
      </div>
    </nav>
  );
}
