import { memo, useEffect, useMemo, useRef, useState } from "react";
import { IconPlus, IconSearch } from "../ui/icons";
import { CardMedia } from "../ui/media";
import { searchMemes } from "../bridge/search";
import type { Meme } from "../bridge/types";
import { MEME_DRAG_TYPE } from "../bridge/ingest";

export const LIBRARY_PANEL_LIMIT = 120;

export function libraryPanelList(memes: readonly Meme[], query: string): Meme[] {
  const list = query.trim() ? searchMemes([...memes], query) : memes;
  return list.slice(0, LIBRARY_PANEL_LIMIT);
}

const badges: Record<string, string> = { gif: "GIF", video: "▶" };

// Kept from repainting on every edit of the document: its inputs rarely change.
export const LibraryPanel = memo(function LibraryPanel({
  memes,
  onPick,
  picking,
}: {
  memes: Meme[];
  onPick: (meme: Meme) => void;
  picking: boolean;
}) {
  const [query, setQuery] = useState("");
  const searchRef = useRef<HTMLInputElement>(null);
  const shown = useMemo(() => libraryPanelList(memes, query), [memes, query]);

  useEffect(() => {
    if (picking) searchRef.current?.focus();
  }, [picking]);

  return (
    <div className={picking ? "panel library picking" : "panel library"}>
      <div className="panel-head">
        <span>{picking ? "Pick a picture" : "Your binder"}</span>
        <IconPlus size={14} />
      </div>
      <label className="library-search">
        <IconSearch size={14} />
        <input
          ref={searchRef}
          className="input"
          placeholder="Search memes"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </label>
      <div className="library-grid">
        {shown.map((m) => (
          <button
            key={m.id}
            type="button"
            className="library-item"
            title={`${m.title || m.slug || "Untitled"} — click to add, or drag onto the page`}
            draggable
            onClick={() => onPick(m)}
            onDragStart={(e) => {
              e.dataTransfer.setData(MEME_DRAG_TYPE, m.id);
              e.dataTransfer.effectAllowed = "copy";
            }}
          >
            <CardMedia meme={m} playing={false} />
            {m.kind !== "image" && <span className="kind-badge">{badges[m.kind] ?? "★"}</span>}
          </button>
        ))}
        {shown.length === 0 && (
          <div className="hint library-empty">
            {memes.length > 0 ? "Nothing matches." : "Your binder is empty — add some memes first."}
          </div>
        )}
      </div>
    </div>
  );
});
