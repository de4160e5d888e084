import { useCallback, useEffect, useMemo, useState } from "react";
import { backend } from "./backend";
import { BootstrapReader } from "./bootstrapReader";
import { invokeText, listen } from "./shell";
import type { Bootstrap, Settings } from "./types";

const ATTEMPTS = 41;
const RETRY_MS = 100;
const RELOAD_DEBOUNCE_MS = 60;
// A hidden window (the picker between uses, the library window in the tray)
// reloads later, so that at tens of thousands of memes its copy of the
// library does not arrive at the same time as the visible window's and halve
// the speed of both; it reloads at once when it is shown.
const HIDDEN_RELOAD_MS = 1000;
const EMPTY: Settings = Object.freeze({}) as Settings;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** One `bootstrap` call, its reply parsed while it arrives. */
export async function readLibrary(): Promise<Bootstrap> {
  const reader = new BootstrapReader();
  await invokeText("bootstrap", (piece) => reader.push(piece));
  return reader.finish();
}

/** One library load: `bootstrap`, retried up to 40 times 100 ms apart. */
export async function loadLibrary(alive: () => boolean = () => true): Promise<Bootstrap> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await readLibrary();
    } catch (e) {
      if (attempt >= ATTEMPTS || !alive()) throw e;
      await sleep(RETRY_MS);
    }
  }
}

export interface LibraryState {
  data: Bootstrap | null;
  settings: Settings;
  setSetting: (key: string, value: unknown) => Promise<void>;
}

export function useLibrary(): LibraryState {
  const [data, setData] = useState<Bootstrap | null>(null);

  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const reload = () => {
      loadLibrary(() => alive).then(
        (reply) => {
          if (alive) setData(reply);
        },
        (e) => console.error("library load failed", e),
      );
    };
    const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
    let pending = false;
    const due = () => {
      pending = false;
      reload();
    };
    reload();
    const unlisten = listen("library-changed", () => {
      clearTimeout(timer);
      pending = true;
      timer = setTimeout(due, hidden() ? HIDDEN_RELOAD_MS : RELOAD_DEBOUNCE_MS);
    });
    const onShown = () => {
      if (!pending || hidden()) return;
      clearTimeout(timer);
      due();
    };
    document.addEventListener("visibilitychange", onShown);
    return () => {
      alive = false;
      clearTimeout(timer);
      unlisten();
      document.removeEventListener("visibilitychange", onShown);
    };
  }, []);

  const settings = useMemo(() => data?.settings ?? EMPTY, [data]);

  const setSetting = useCallback(async (key: string, value: unknown) => {
    const show = () => setData((d) => (d ? { ...d, settings: { ...d.settings, [key]: value } } : d));
    // The sync identity is shown only once it is stored: one the back end
    // could not keep (no keyring) must not be used by the next share, or shown
    // as the user's, and then be gone after a restart.
    if (key === "identity") {
      await backend.setSetting(key, value);
      show();
      return;
    }
    show();
    await backend.setSetting(key, value);
  }, []);

  return { data, settings, setSetting };
}

// The saved theme, applied once the settings are in. Until then the page
// keeps the theme the shell gave it before its first frame: the default
// would be the system's, which may not be the one saved.
export function useSavedTheme(loaded: boolean, theme: unknown): void {
  useEffect(() => {
    if (loaded) applyTheme(theme);
  }, [loaded, theme]);
}

export function applyTheme(theme: unknown): void {
  let dark = theme === "dark";
  if (theme === undefined || theme === null || theme === "" || theme === "system") {
    dark = typeof window !== "undefined" && !!window.matchMedia?.("(prefers-color-scheme: dark)").matches;
  }
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
}
