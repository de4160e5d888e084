import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { backend, errorText } from "../bridge/backend";
import { showToast, Toasts } from "../ui/kit";
import { useLibrary, useSavedTheme } from "../bridge/library";
import { warmSearch } from "../bridge/search";
import { FOCUS_GAINED, FOCUS_LOST, hideWindow, listen, startWindowDrag } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { MemeCard } from "../ui/MemeCard";
import { ComposePanel } from "./ComposePanel";
import {
  filterMemes,
  hidesOnBlur,
  pickerKey,
  pickerResults,
  sameFilter,
  type PickerFilter,
} from "./pickerLogic";

interface ComposeTarget {
  meme: Meme;
  words: string | null;
}

const PLACEHOLDER = "Find a meme…  name, #tag, gif, or /template words";

/** The picker window's page: find a meme from the keyboard and drop it where the user was typing. */
export function PickerWindow() {
  const { data, settings } = useLibrary();
  const [query, setQueryState] = useState("");
  const [selection, setSelection] = useState(0);
  const [filter, setFilterState] = useState<PickerFilter>({ kind: "all" });
  const [compose, setCompose] = useState<ComposeTarget | null>(null);
  const [sending, setSending] = useState(false);
  const search = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);

  const memes = useMemo(() => data?.memes ?? [], [data]);
  const binders = useMemo(() => data?.binders ?? [], [data]);
  const filtered = useMemo(() => filterMemes(memes, filter), [memes, filter]);
  const { results, shortcut } = useMemo(() => pickerResults(filtered, query), [filtered, query]);

  // Read by the focus-lost handler at the moment the window loses the focus.
  const busy = useRef({ sending, composing: compose !== null });
  busy.current = { sending, composing: compose !== null };

  const setQuery = (q: string) => {
    setQueryState(q);
    setSelection(0);
  };
  const setFilter = (f: PickerFilter) => {
    setFilterState(f);
    setSelection(0);
  };
  const focusSearchLater = useCallback((ms: number) => window.setTimeout(() => search.current?.focus(), ms), []);

  useSavedTheme(data !== null, settings.theme);
  // The search's lowered texts and tie order, made while the picker waits for
  // its first key rather than on it.
  useEffect(() => warmSearch(memes), [memes]);

  useEffect(() => {
    const offOpen = listen("picker-open", () => {
      setQueryState("");
      setSelection(0);
      setCompose(null);
      setSending(false);
      focusSearchLater(30);
    });
    const offFocus = listen(FOCUS_GAINED, () => search.current?.focus());
    const offBlur = listen(FOCUS_LOST, () => {
      if (hidesOnBlur(busy.current)) hideWindow().catch(() => {});
    });
    return () => {
      offOpen();
      offFocus();
      offBlur();
    };
  }, []);

  useEffect(() => {
    const cell = grid.current?.querySelector<HTMLElement>(`[data-index="${selection}"]`);
    cell?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [selection]);

  const chooseMeme = useCallback(
    (meme: Meme, withWords: boolean) => {
      if (meme.template && withWords) {
        setCompose({ meme, words: shortcut && shortcut.meme.id === meme.id ? shortcut.words : null });
        return;
      }
      setSending(true);
      backend
        .dropMeme(meme.id)
        .catch((e) => showToast(errorText(e), { tone: "error" }))
        .finally(() => setSending(false));
    },
    [shortcut],
  );

  const closeCompose = useCallback(() => {
    setCompose(null);
    focusSearchLater(20);
  }, []);

  // Escape leaves the compose view wherever the focus is: in a field, on the
  // page after a click on the preview, or nowhere (a template without blanks).
  const composing = compose !== null;
  useEffect(() => {
    if (!composing) return;
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      closeCompose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [composing, closeCompose]);

  if (compose) {
    return (
      <div className="picker">
        <div className="picker-head">
          <img src="/logo.svg" alt="" />
          <h1 className="picker-title">{compose.meme.title || "Add your words"}</h1>
          <span className="kbd">Esc</span>
          <span className="hint">back</span>
        </div>
        <ComposePanel
          key={compose.meme.id}
          meme={compose.meme}
          mode="picker"
          binderId={null}
          initialWords={compose.words}
          onDone={closeCompose}
        />
        <Toasts />
      </div>
    );
  }

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const fromSearch = e.target === search.current;
    const caret = fromSearch ? (search.current?.selectionStart ?? null) : null;
    const { action, preventDefault } = pickerKey({ key: e.key, shift: e.shiftKey, caret }, selection, results);
    if (preventDefault) e.preventDefault();
    if (action.kind === "dismiss") backend.dismissPicker().catch(() => {});
    else if (action.kind === "select") setSelection(action.index);
    else if (action.kind === "choose") chooseMeme(results[selection], action.withWords);
  };

  const onHeadPress = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0 || e.target === search.current) return;
    e.preventDefault();
    startWindowDrag().catch(() => {});
  };

  const chip = (f: PickerFilter, label: string, key: string) => (
    <button
      key={key}
      type="button"
      className="chip"
      aria-pressed={sameFilter(filter, f)}
      onClick={() => setFilter(f)}
    >
      {label}
    </button>
  );

  return (
    <div className="picker" onKeyDown={onKeyDown}>
      <div className="picker-head" data-drag-region="" onMouseDown={onHeadPress}>
        <img src="/logo.svg" alt="" draggable={false} />
        <input
          ref={search}
          autoFocus
          spellCheck={false}
          placeholder={PLACEHOLDER}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {sending && <span className="hint">Sending…</span>}
      </div>
      <div className="picker-filters">
        {chip({ kind: "all" }, "Everything", "all")}
        {chip({ kind: "favorites" }, "★ Favourites", "favorites")}
        {binders.map((b) => chip({ kind: "binder", id: b.id }, `${b.emoji || "📒"} ${b.name}`, b.id))}
      </div>
      <div className="picker-grid" ref={grid}>
        {results.length === 0 ? (
          <div className="picker-empty">
            {memes.length > 0 ? (
              <p>Nothing matches.</p>
            ) : (
              <>
                <p>Your binder is empty — save some memes first.</p>
                <button type="button" className="btn" onClick={() => void backend.openMain().catch(() => {})}>
                  Open Quiplocker
                </button>
              </>
            )}
          </div>
        ) : (
          results.map((m, i) => (
            <div key={m.id} className="picker-cell" data-index={i}>
              <MemeCard
                meme={m}
                compact
                selected={i === selection}
                autoplay={i === selection}
                onSelect={() => chooseMeme(m, true)}
              />
            </div>
          ))
        )}
      </div>
      <div className="picker-foot">
        <span>
          <span className="kbd">↵</span> drop it in
        </span>
        <span>
          <span className="kbd">Tab</span> add words
        </span>
        <span>
          <span className="kbd">⇧↵</span> without words
        </span>
        <span>
          <span className="kbd">Esc</span> close
        </span>
        <button type="button" className="btn ghost sm push" onClick={() => void backend.openMain().catch(() => {})}>
          Open binder
        </button>
      </div>
      <Toasts />
    </div>
  );
}
