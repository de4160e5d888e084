import type { Meme } from "../bridge/types";
import { openUrl } from "../bridge/shell";
import { IconExternal } from "../ui/icons";
import { Avatar, formatBytes } from "../ui/kit";

export function kindLabel(meme: Meme): string {
  const kind = meme.kind === "gif" ? "GIF" : meme.kind.charAt(0).toUpperCase() + meme.kind.slice(1);
  return `${kind} · ${meme.ext.toUpperCase()}`;
}

export function usedText(count: number): string {
  return count === 1 ? "once" : `${count} times`;
}

export function sourceHost(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, "") || url;
  } catch {
    return url;
  }
}

/** The size of a meme as the panel shows it: the stored one, else the
 *  size its media showed once loaded (`seen`, of this meme's file). */
export function shownSize(
  meme: Pick<Meme, "width" | "height" | "path">,
  seen: { path: string; width: number; height: number } | null,
): { width: number; height: number } | null {
  if (meme.width) return { width: meme.width, height: meme.height ?? 0 };
  if (!seen || seen.path !== meme.path || seen.width <= 0 || seen.height <= 0) return null;
  return { width: seen.width, height: seen.height };
}

/** The facts about a meme at the foot of its detail panel; `size` as
 *  `shownSize` gives it. */
export function MemeFacts({ meme, size }: { meme: Meme; size: { width: number; height: number } | null }) {
  return (
    <dl className="facts">
      <dt>Kind</dt>
      <dd>{kindLabel(meme)}</dd>
      {size && (
        <>
          <dt>Size</dt>
          <dd>
            {size.width}×{size.height} · {formatBytes(meme.bytes)}
          </dd>
        </>
      )}
      {meme.ownerName && (
        <>
          <dt>Added by</dt>
          <dd>
            <Avatar name={meme.ownerName} id={meme.ownerId} size={18} /> {meme.ownerName}
          </dd>
        </>
      )}
      {meme.useCount > 0 && (
        <>
          <dt>Used</dt>
          <dd>{usedText(meme.useCount)}</dd>
        </>
      )}
      <dt>Added</dt>
      <dd>{new Date(meme.createdAt).toLocaleDateString()}</dd>
      {meme.sourceUrl && (
        <>
          <dt>From</dt>
          <dd>
            <a
              href={meme.sourceUrl}
              title={meme.sourceUrl}
              onClick={(e) => {
                e.preventDefault();
                openUrl(meme.sourceUrl!).catch(() => {});
              }}
            >
              {sourceHost(meme.sourceUrl)} <IconExternal size={11} />
            </a>
          </dd>
        </>
      )}
    </dl>
  );
}
