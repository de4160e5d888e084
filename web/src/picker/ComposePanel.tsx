import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { backend, errorText, mediaInput } from "../bridge/backend";
import { IconCopy, IconDownload, IconGrip, IconSend } from "../ui/icons";
import { showToast } from "../ui/kit";
import { startDrag } from "../bridge/shell";
import type { Meme } from "../bridge/types";
import { templateBlanks } from "../render/template";
import {
  allBlanksEmpty,
  composeOutputName,
  fieldEnter,
  initialWords,
  keptTitle,
  RenderCache,
  renderKey,
  setWord,
  wordOf,
  wordsRecord,
  type WordEntries,
} from "./composeLogic";
import { drawTemplatePreview, templateOf } from "../render/kit";
import { usePosterSource } from "../ui/controls";
import { latestPerFrame, type FrameDraw, type Pacing } from "../ui/frameDraw";
import { canDrawInWorker, workerPreview, type PreviewRequest } from "../ui/workerPreview";
import { renderMeme, type RenderResult } from "../render/meme";

type Action = "copy" | "drop" | "drag" | "keep";

// Keys at 24 a second come 42 ms apart: the preview waits for a pause a little longer than that.
const previewPacing: Pacing = { now: () => performance.now(), burstGap: 150, settle: 60, maxHold: 250 };

export interface ComposePanelProps {
  meme: Meme;
  mode: "picker" | "main";
  binderId: string | null;
  initialWords: string | null;
  onDone: () => void;
}

/** Fills a template's blanks and hands the finished picture on. */
export function ComposePanel({ meme, mode, binderId, initialWords: initial, onDone }: ComposePanelProps) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const template = useMemo(() => templateOf(meme), [meme.id, meme.template]);
  const blanks = useMemo(() => (template ? templateBlanks(template) : []), [template]);
  const [words, setWords] = useState<WordEntries>(() => initialWords(blanks, initial));
  const [busy, setBusy] = useState<Action | null>(null);
  const [progress, setProgress] = useState(0);
  const poster = usePosterSource(meme);
  const cache = useRef(new RenderCache<RenderResult>());
  // A file ready for the next press on Drag, so the drag starts from the live press.
  const dragFile = useRef<{ key: string; path: Promise<string> } | null>(null);
  const running = useRef(false);
  const pointerHeld = useRef(false);
  const stage = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const fields = useRef<(HTMLInputElement | null)[]>([]);
  const live = useRef({ words, busy });
  live.current = { words, busy };

  const animatedSource = meme.kind === "gif" || meme.kind === "video";
  const disabled = busy !== null || allBlanksEmpty(blanks, words);

  useEffect(() => {
    fields.current[0]?.focus();
  }, []);

  useEffect(() => {
    const up = () => (pointerHeld.current = false);
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, []);

  // Fast typing asks for a preview on every key; only the newest is drawn, and while the
  // keys keep coming only a few times a second. A worker draws it where the engine has one,
  // so the fields never wait for a drawing; the page's thread only shows it.
  const preview = useRef<FrameDraw<PreviewRequest> | null>(null);
  useEffect(() => {
    const onPage = (p: PreviewRequest) => {
      const box = stage.current;
      if (!canvas.current || !box) return;
      drawTemplatePreview(canvas.current, p.poster, p.template, p.words, box.clientWidth - 28, box.clientHeight - 28);
    };
    const worker = canDrawInWorker()
      ? workerPreview(
          () => canvas.current,
          () => (stage.current ? { width: stage.current.clientWidth - 28, height: stage.current.clientHeight - 28 } : null),
          onPage,
        )
      : null;
    const drawer = latestPerFrame<PreviewRequest>((p) => (worker ? worker.want(p) : onPage(p)), undefined, undefined, previewPacing);
    preview.current = drawer;
    return () => {
      drawer.stop();
      worker?.stop();
    };
  }, []);
  useEffect(() => {
    if (poster.src && template) preview.current?.want({ poster: poster.src, template, words: wordsRecord(words) });
  }, [poster.src, template, words]);

  const render = (entries: WordEntries): Promise<RenderResult> =>
    cache.current.get(renderKey(entries), () => {
      setProgress(0);
      if (!template) return Promise.reject("This meme has no template.");
      return mediaInput(meme).then((media) => renderMeme(media, template, wordsRecord(entries), (f) => setProgress(f)));
    });

  const pathFor = (entries: WordEntries): Promise<string> => {
    const key = renderKey(entries);
    if (dragFile.current?.key === key) return dragFile.current.path;
    const entry = {
      key,
      path: render(entries).then((r) => backend.renderPath(r.blob, composeOutputName(meme, entries))),
    };
    dragFile.current = entry;
    entry.path.catch(() => {
      if (dragFile.current === entry) dragFile.current = null;
    });
    return entry.path;
  };

  const run = async (action: Action) => {
    if (running.current || allBlanksEmpty(blanks, live.current.words)) return;
    running.current = true;
    setBusy(action);
    const entries = live.current.words;
    try {
      const name = composeOutputName(meme, entries);
      if (action === "drag") {
        const path = await pathFor(entries);
        // Starting a drag after the button is up would leave one hanging on the pointer.
        if (pointerHeld.current) await startDrag(path, path);
        return;
      }
      const result = await render(entries);
      if (action === "copy") {
        await backend.copyRender(result.blob, name, meme.id);
        showToast(result.animated ? "Copied — paste it anywhere (animation intact)" : "Copied — paste it anywhere");
        onDone();
      } else if (action === "drop") {
        await backend.dropRender(result.blob, name, meme.id);
        onDone();
      } else {
        await backend.ingestBytes(result.blob, {
          title: keptTitle(entries),
          parentId: meme.id,
          binderId,
          tags: meme.tags,
        });
        showToast("Kept in your binder");
        onDone();
      }
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    } finally {
      running.current = false;
      setBusy(null);
    }
  };

  const main: Action = mode === "picker" ? "drop" : "copy";
  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (!disabled) void run(main);
  };

  const onFieldKey = (e: KeyboardEvent<HTMLInputElement>, index: number) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    const next = fieldEnter(blanks, words, index, e.shiftKey);
    if (next.kind === "focus") fields.current[next.index]?.focus();
    else submit();
  };

  const prepareDrag = () => {
    if (live.current.busy === null && !allBlanksEmpty(blanks, live.current.words))
      pathFor(live.current.words).catch(() => {});
  };

  const numbered = blanks.length > 1;
  return (
    <div className={mode === "picker" ? "picker-compose" : "compose"}>
      <div className="compose-stage" ref={stage}>
        {poster.error ? (
          <p className="compose-error">{poster.error}</p>
        ) : (
          <canvas ref={canvas} className="compose-preview" hidden={!poster.src} />
        )}
      </div>
      <form className="compose-side" onSubmit={submit}>
        {blanks.map((b, i) => (
          <label key={b.key} className="field">
            <span>{numbered ? `${i + 1}. ${b.hint}` : b.hint}</span>
            <input
              ref={(el) => {
                fields.current[i] = el;
              }}
              className="input"
              placeholder={b.hint}
              value={wordOf(words, b.key)}
              onChange={(e) => setWords((w) => setWord(w, b.key, e.target.value))}
              onKeyDown={(e) => onFieldKey(e, i)}
            />
          </label>
        ))}
        {busy !== null && animatedSource && (
          <div
            className="progress"
            role="progressbar"
            aria-label="Rendering"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(progress * 100)}
          >
            <div style={{ width: `${Math.round(progress * 100)}%` }} />
          </div>
        )}
        <button type="submit" className="btn block" disabled={disabled}>
          {mode === "picker" ? <IconSend /> : <IconCopy />}
          {busy === main ? "Rendering…" : mode === "picker" ? "Drop it in" : "Copy"}
        </button>
        <div className="compose-actions">
          {mode === "picker" && (
            <button type="button" className="btn secondary sm" disabled={disabled} onClick={() => void run("copy")}>
              Just copy
            </button>
          )}
          <button
            type="button"
            className="btn secondary sm"
            disabled={disabled}
            title="Hold and drag into any app"
            onPointerEnter={prepareDrag}
            onPointerDown={(e) => {
              if (e.button !== 0) return;
              pointerHeld.current = true;
              void run("drag");
            }}
          >
            <IconGrip /> Drag
          </button>
          <button
            type="button"
            className="btn secondary sm"
            disabled={disabled}
            title="Save this one, words and all, as a meme of its own"
            onClick={() => void run("keep")}
          >
            <IconDownload /> Keep
          </button>
        </div>
        <p className="hint">
          {mode === "picker" ? "Enter drops it where you were typing. " : ""}Words aren’t saved unless you Keep the
          result.
        </p>
      </form>
    </div>
  );
}
