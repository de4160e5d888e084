import { memo, useState, type MouseEvent } from "react";
import { IconCopy, IconStar, IconText } from "./icons";
import { Avatar, KindIcon } from "./kit";
import type { Meme } from "../bridge/types";
import { CardMedia, dragMemeOut } from "./media";

export interface MemeCardProps {
  meme: Meme;
  selected: boolean;
  compact?: boolean;
  flash?: boolean;
  onSelect?: (meme: Meme, e: MouseEvent) => void;
  onOpen?: (meme: Meme) => void;
  onCopy?: (meme: Meme) => void;
  onFavorite?: (meme: Meme) => void;
  autoplay?: boolean;
}

export function cardName(meme: Meme): { text: string; untitled: boolean } {
  if (meme.title) return { text: meme.title, untitled: false };
  if (meme.slug) return { text: "/" + meme.slug, untitled: true };
  return { text: "Untitled", untitled: true };
}

export const MemeCard = memo(function MemeCard({
  meme,
  selected,
  compact,
  flash,
  onSelect,
  onOpen,
  onCopy,
  onFavorite,
  autoplay,
}: MemeCardProps) {
  const [hover, setHover] = useState(false);
  const name = cardName(meme);
  const classes = ["card", meme.kind];
  if (flash) classes.push("flash");
  return (
    <div
      className={classes.join(" ")}
      aria-selected={selected}
      data-id={meme.id}
      tabIndex={-1}
      draggable
      onDragStart={(e) => {
        e.preventDefault();
        void dragMemeOut(meme);
      }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => onSelect?.(meme, e)}
      onDoubleClick={() => onOpen?.(meme)}
    >
      <div className="media">
        <CardMedia meme={meme} playing={hover || !!autoplay} />
      </div>
      <div className="badges">
        {meme.kind !== "image" && (
          <span className="badge">
            <KindIcon kind={meme.kind} size={11} />
          </span>
        )}
        {meme.template && (
          <span className="badge brand" title="Template — add your own words">
            <IconText size={11} />
          </span>
        )}
      </div>
      {!compact && (onFavorite || onCopy) && (
        <div className="actions">
          {onFavorite && (
            <button
              type="button"
              className={meme.favorite ? "on" : undefined}
              title={meme.favorite ? "Unfavourite" : "Favourite"}
              onClick={(e) => {
                e.stopPropagation();
                onFavorite(meme);
              }}
            >
              <IconStar size={15} filled={meme.favorite} />
            </button>
          )}
          {onCopy && (
            <button
              type="button"
              title="Copy — paste it anywhere"
              onClick={(e) => {
                e.stopPropagation();
                onCopy(meme);
              }}
            >
              <IconCopy size={15} />
            </button>
          )}
        </div>
      )}
      <div className="meta">
        <span className={name.untitled ? "title untitled" : "title"}>
          {name.text}
        </span>
        {meme.ownerName && (
          <span className="owner">
            <Avatar name={meme.ownerName} id={meme.ownerId} size={20} />
          </span>
        )}
      </div>
    </div>
  );
});
