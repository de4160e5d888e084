import { useCallback, useEffect, useMemo, useState } from "react";
import { backend } from "./backend";
import { BootstrapReader } from "./bootstrapReader";
import { invokeText, listen } from "./shell";
import type { Bootstrap, Meme, Settings } from "./types";

const ATTEMPTS = 41;
const RETRY_MS = 100;
const RELOAD_DEBOUNCE_MS = 60;
const EMPTY: Settings = Object.freeze({}) as Settings;

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** One `bootstrap` call, its reply parsed while it arrives; `onNewest` gets
 *  the first memes of the list before the rest has come. */
export async function readLibrary(onNewest?: (memes: Meme[]) => void): Promise<Bootstrap> {
  const reader = new BootstrapReader(onNewest);
  await invokeText("bootstrap", (piece) => reader.push(piece));
  return reader.finish();
}

/** One library load: `bootstrap`, retried up to 40 times 100 ms apart. */
export async function loadLibrary(
  alive: () => boolean = () => true,
  onNewest?: (memes: Meme[]) => void,
): Promise<Bootstrap> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await readLibrary(onNewest);
    } catch (e) {
      if (attempt >= ATTEMPTS || !alive()) throw e;
      await sleep(RETRY_MS);
    }
  }
}

/** The state shown while a reload is still arriving: the newest memes of the
 *  new reply in place of the same stretch of the old list, the rest as it
 *  was. The list is newest first, so the old memes up to the last of the new
 *  ones are either among them or gone. */
export function withNewest(prev: Bootstrap, newest: Meme[]): Bootstrap {
  if (newest.length === 0) return prev;
  const ids = new Set<string>();
  for (const m of newest) ids.add(m.id);
  const lastId = newest[newest.length - 1].id;
  const old = prev.memes;
  let from = 0;
  for (let i = 0; i < old.length; i++) {
    if (old[i].id === lastId) {
      from = i + 1;
      break;
    }
  }
  const memes = newest.slice();
  for (let i = from; i < old.length; i++) if (!ids.has(old[i].id)) memes.push(old[i]);
  return { ...prev, memes };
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
    let started = 0;
    let shown = 0; // the latest load whose memes are on screen, in part or whole
    // What each early state stood in for, to go back to if its load fails.
    const before = new WeakMap<Bootstrap, Bootstrap>();
    const reload = () => {
      const load = ++started;
      let showedEarly = false;
      const early = (newest: Meme[]) => {
        // Only a reload shows memes early: the first load waits for the
        // settings and binders at the end of the reply.
        if (!alive || load <= shown) return;
        shown = load;
        showedEarly = true;
        setData((d) => {
          if (!d) return d;
          const next = withNewest(d, newest);
          before.set(next, d);
          return next;
        });
      };
      loadLibrary(() => alive, early).then(
        (reply) => {
          if (!alive) return;
          shown = Math.max(shown, load);
          setData(reply);
        },
        (e) => {
          if (alive && showedEarly) setData((d) => (d && before.get(d)) ?? d);
          console.error("library load failed", e);
        },
      );
    };
    reload();
    const unlisten = listen("library-changed", () => {
      clearTimeout(timer);
      timer = setTimeout(reload, RELOAD_DEBOUNCE_MS);
    });
    return () => {
      alive = false;
      clearTimeout(timer);
      unlisten();
    };
  }, []);

  const settings = useMemo(() => data?.settings ?? EMPTY, [data]);

  const setSetting = useCallback(async (key: string, value: unknown) => {
    setData((d) => (d ? { ...d, settings: { ...d.settings, [key]: value } } : d));
    await backend.setSetting(key, value);
  }, []);

  return { data, settings, setSetting };
}

export function applyTheme(theme: unknown): void {
  let dark = theme === "dark";
  if (theme === undefined || theme === null || theme === "" || theme === "system") {
    dark = typeof window !== "undefined" && !!window.matchMedia?.("(prefers-color-scheme: dark)").matches;
  }
  document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
}
