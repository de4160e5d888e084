import { formatAccelerator } from "../bridge/backend";
import { IconHash, IconPlus, IconSearch } from "../ui/icons";

/** What the grid shows when it has nothing: no match, an empty view, or a library still empty. */
export function EmptyState(props: {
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
