import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type MouseEvent } from "react";
import type { Meme } from "../bridge/types";
import { MemeCard } from "../ui/MemeCard";

const GAP = 14;
const META = 36; // the name line under the square picture, borders included
const OVERSCAN = 2;
const ROWS_WITHOUT_LAYOUT = 12;

export interface GridLayout {
  cols: number;
  rowH: number;
}

/** Columns of at least `card` px sharing the row, 14 px apart, as the style sheet's grid. */
export function gridLayout(width: number, card: number): GridLayout {
  const cols = Math.max(1, Math.floor((width + GAP) / (card + GAP)));
  const cardW = width > 0 ? (width - GAP * (cols - 1)) / cols : card;
  return { cols, rowH: cardW + META + GAP };
}

/** The rows to draw for a scroll position: the visible ones and a few around them. */
export function visibleRows(
  top: number,
  height: number,
  rowH: number,
  rows: number,
): { first: number; last: number } {
  if (height <= 0) return { first: 0, last: Math.min(rows, ROWS_WITHOUT_LAYOUT) - 1 };
  const first = Math.max(0, Math.floor(top / rowH) - OVERSCAN);
  const last = Math.min(rows - 1, Math.ceil((top + height) / rowH) + OVERSCAN);
  return { first, last };
}

export interface VirtualGridProps {
  memes: Meme[];
  card: number;
  selectedId: string | null;
  flashIds: ReadonlySet<string>;
  scrollTarget: string | null;
  onScrolledTo: (id: string) => void;
  onSelect: (meme: Meme, e: MouseEvent) => void;
  onOpen: (meme: Meme) => void;
  onCopy: (meme: Meme) => void;
  onFavorite: (meme: Meme) => void;
}

/** The library grid. Only the rows near the visible part are in the document,
 *  so a library of tens of thousands of memes draws as fast as a small one.
 *  It scrolls with its parent element. */
export function VirtualGrid(props: VirtualGridProps) {
  const { memes, card, scrollTarget, onScrolledTo } = props;
  const outer = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [measuredRow, setMeasuredRow] = useState(0);

  const scrollerOf = () => outer.current?.parentElement ?? null;

  const measure = useCallback(() => {
    const el = outer.current;
    const sc = el?.parentElement;
    if (!el || !sc) return;
    setWidth(el.clientWidth);
    setView({ top: sc.scrollTop - el.offsetTop, height: sc.clientHeight });
  }, []);

  useLayoutEffect(() => {
    measure();
    const sc = scrollerOf();
    if (!sc) return;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    sc.addEventListener("scroll", onScroll, { passive: true });
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    ro?.observe(sc);
    if (outer.current) ro?.observe(outer.current);
    return () => {
      sc.removeEventListener("scroll", onScroll);
      ro?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [measure]);

  const layout = gridLayout(width, card);
  const rowH = measuredRow > 0 ? measuredRow : layout.rowH;
  const rows = Math.ceil(memes.length / layout.cols);
  const { first, last } = visibleRows(view.top, view.height, rowH, rows);
  const shown = memes.slice(first * layout.cols, (last + 1) * layout.cols);

  // Take the real row height from a drawn card (its name line may differ).
  // Reading it makes the engine lay the page out, so it is read only when the
  // card width can have changed, not on every keystroke's new list.
  const hasCards = shown.length > 0;
  useLayoutEffect(() => {
    if (!hasCards) return;
    const cardEl = outer.current?.querySelector<HTMLElement>(".card");
    const h = cardEl?.offsetHeight ?? 0;
    if (h > 0) setMeasuredRow((old) => (Math.abs(h + GAP - old) > 0.5 ? h + GAP : old));
  }, [hasCards, width, card, layout.cols]);

  // Scroll a meme that just arrived into view, once it is in the list.
  useEffect(() => {
    if (!scrollTarget) return;
    const index = memes.findIndex((m) => m.id === scrollTarget);
    if (index < 0) return;
    const el = outer.current;
    const sc = scrollerOf();
    if (sc && el) {
      const top = el.offsetTop + Math.floor(index / layout.cols) * rowH;
      const bottom = top + rowH - GAP;
      if (top < sc.scrollTop) sc.scrollTo?.({ top, behavior: "smooth" });
      else if (bottom > sc.scrollTop + sc.clientHeight)
        sc.scrollTo?.({ top: bottom - sc.clientHeight, behavior: "smooth" });
    }
    onScrolledTo(scrollTarget);
  }, [scrollTarget, memes, layout.cols, rowH, onScrolledTo]);

  return (
    <div ref={outer} style={{ height: rows > 0 ? rows * rowH - GAP : 0, position: "relative" }}>
      <div
        className="grid"
        style={
          {
            "--card": `${card}px`,
            gridTemplateColumns: `repeat(${layout.cols}, minmax(0, 1fr))`,
            transform: `translateY(${first * rowH}px)`,
          } as CSSProperties
        }
      >
        {shown.map((m) => (
          <MemeCard
            key={m.id}
            meme={m}
            selected={m.id === props.selectedId}
            flash={props.flashIds.has(m.id)}
            onSelect={props.onSelect}
            onOpen={props.onOpen}
            onCopy={props.onCopy}
            onFavorite={props.onFavorite}
          />
        ))}
      </div>
    </div>
  );
}
