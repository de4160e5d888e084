import { useCallback, useState } from "react";

export interface Highlight {
  /** Cards flashing now, each for a second after it arrived. */
  flashIds: ReadonlySet<string>;
  /** The card the grid scrolls to, until it has. */
  scrollTarget: string | null;
  onScrolledTo: (id: string) => void;
  /** Shows memes just saved: scrolls to and flashes each; one alone is also selected. */
  highlight: (ids: string[]) => void;
}

export function useHighlight(select: (id: string) => void): Highlight {
  const [flashIds, setFlashIds] = useState<ReadonlySet<string>>(new Set());
  const [scrollTarget, setScrollTarget] = useState<string | null>(null);

  const highlight = useCallback(
    (ids: string[]) => {
      if (ids.length === 1) select(ids[0]);
      // After the grid has drawn the new list.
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
    },
    [select],
  );
  const onScrolledTo = useCallback((id: string) => setScrollTarget((t) => (t === id ? null : t)), []);

  return { flashIds, scrollTarget, onScrolledTo, highlight };
}
