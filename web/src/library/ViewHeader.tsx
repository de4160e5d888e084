import { backend } from "../bridge/backend";
import type { Binder } from "../bridge/types";
import { IconEdit, IconUsers } from "../ui/icons";
import { Avatar } from "../ui/kit";
import type { DialogRequest } from "./dialogs";
import { viewTitle, type LibraryView } from "./views";

export interface ViewHeaderProps {
  view: LibraryView;
  binders: Binder[];
  /** How many memes the grid shows. */
  count: number;
  /** The binder the view shows, if it shows one. */
  binder: Binder | undefined;
  me: string | null;
  onView: (view: LibraryView) => void;
  onDialog: (dialog: DialogRequest) => void;
}

/** The view's title and count, and for a binder its members and actions. */
export function ViewHeader({ view, binders, count, binder, me, onView, onDialog }: ViewHeaderProps) {
  return (
    <div className="view-title">
      <h1>{viewTitle(view, binders)}</h1>
      <span className="muted">{count}</span>
      {binder && (
        <div className="members">
          {binder.shared && (
            <>
              <span className="avatars">
                {binder.members.slice(0, 5).map((m) => (
                  <Avatar key={m.id} name={m.name} id={m.id} />
                ))}
              </span>
              <button type="button" className="btn secondary sm" onClick={() => onDialog({ kind: "share", binder })}>
                <IconUsers size={14} /> Members &amp; invite
              </button>
            </>
          )}
          {!binder.shared && (
            <button
              type="button"
              className="btn secondary sm"
              onClick={() => onDialog({ kind: "binder", binder, forSharing: true })}
            >
              <IconUsers size={14} /> Share
            </button>
          )}
          {(!binder.shared || binder.ownerId === me) && (
            <button type="button" className="btn secondary sm" onClick={() => onDialog({ kind: "binder", binder })}>
              <IconEdit size={14} /> Edit
            </button>
          )}
          {!binder.shared && (
            <button
              type="button"
              className="btn ghost sm"
              onClick={() => {
                if (!window.confirm(`Delete the binder “${binder.name}”? The memes stay in your library.`)) return;
                backend.deleteBinder(binder.id, false).then(
                  () => onView({ kind: "all" }),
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
  );
}
