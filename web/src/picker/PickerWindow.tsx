import { useEffect, useMemo, useRef, useState } from "react";
import { backend, errorText } from "../app/backend";
import { showToast, Toasts } from "../app/kit";
import { applyTheme, useLibrary } from "../app/library";
import { defaultOrder, searchMemes } from "../app/search";
import { listen } from "../app/shell";
import { MemeCard } from "../library/MemeCard";

const SHOWN = 60;

/** The picker window's page: its full frame with the library's memes. */
export function PickerWindow() {
  const { data, settings } = useLibrary();
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const memes = useMemo(() => data?.memes ?? [], [data]);
  const ordered = useMemo(() => defaultOrder(memes), [memes]);
  const shown = useMemo(() => searchMemes(ordered, query).slice(0, SHOWN), [ordered, query]);

  useEffect(() => applyTheme(settings.theme), [settings.theme]);
  useEffect(
    () =>
      listen("picker-open", () => {
        setQuery("");
        setIndex(0);
        input.current?.focus();
      }),
    [],
  );

  const drop = (id: string) => backend.dropMeme(id).catch((e) => showToast(errorText(e), { tone: "error" }));

  return (
    <div className="picker">
      <div className="picker-head">
        <img src="/logo.svg" alt="" />
        <input
          ref={input}
          autoFocus
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setIndex(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape") backend.dismissPicker().catch(() => {});
            else if (e.key === "Enter" && shown[index]) void drop(shown[index].id);
            else if (e.key === "ArrowRight") setIndex((i) => Math.min(shown.length - 1, i + 1));
            else if (e.key === "ArrowLeft") setIndex((i) => Math.max(0, i - 1));
          }}
        />
      </div>
      <div className="picker-grid">
        {shown.map((m, i) => (
          <MemeCard
            key={m.id}
            meme={m}
            compact
            selected={i === index}
            autoplay={i === index}
            onSelect={() => setIndex(i)}
            onOpen={() => void drop(m.id)}
          />
        ))}
      </div>
      <Toasts />
    </div>
  );
}
