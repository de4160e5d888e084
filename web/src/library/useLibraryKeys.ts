import { useEffect, useRef, type RefObject } from "react";
import type { Meme } from "../bridge/types";
import { libraryKeyAction } from "./keys";
import { isFieldTarget } from "../ui/fieldTarget";

export interface LibraryKeysState {
  studio: boolean;
  dialogOpen: boolean;
  query: string;
  selected: Meme | null;
}

export interface LibraryKeysActions {
  copy: (meme: Meme) => void;
  clearQuery: () => void;
  deselect: () => void;
}

/** The window's shortcuts: one listener, attached once, reading the state of the last render. */
export function useLibraryKeys(
  state: LibraryKeysState,
  searchRef: RefObject<HTMLInputElement | null>,
  actions: LibraryKeysActions,
): void {
  const live = useRef({ state, actions });
  live.current = { state, actions };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { state: s, actions: a } = live.current;
      const result = libraryKeyAction(
        { key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, inField: isFieldTarget(e.target) },
        { studio: s.studio, dialogOpen: s.dialogOpen, hasSelection: s.selected !== null, hasQuery: s.query !== "" },
      );
      if (!result) return;
      if (result.prevent) e.preventDefault();
      const { action } = result;
      if (action.kind === "search") {
        searchRef.current?.focus();
        if (action.selectText) searchRef.current?.select();
      } else if (action.kind === "copy") {
        if (s.selected) a.copy(s.selected);
      } else if (action.kind === "clearQuery") a.clearQuery();
      else a.deselect();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchRef]);
}
