import { useEffect, useMemo, useRef, useState } from "react";
import { backend, errorText } from "../bridge/backend";
import { IconLayers, IconPlus, IconSearch, IconSparkles, IconTrash } from "../ui/icons";
import { showToast } from "../ui/kit";
import { CardMedia } from "../ui/media";
import type { Binder, Meme, ProjectSummary } from "../bridge/types";
import type { StudioDoc } from "./model/document";
import { classicLayouts, pagePresets } from "./model/presets";
import type { DocMaker } from "./model/presets";
import { remixToDoc } from "./model/remix";
import { collageDoc, relativeTime, remixList } from "./editing";
import { isThumbnailData } from "./export";
import { renderSlot } from "../render/captionPaint";
import { renderStudioDoc } from "./render";
import { rememberStudio, storedProject } from "./session";
import { deleteProject as deleteWithStores, keptProject, keptProjects, onKeptChange } from "./autosave";
import { deleteFailureText } from "./storeFailure";
import { StudioEditor } from "./StudioEditor";
import "../styles/studio.css";

export interface StudioViewProps {
  memes: Meme[];
  binders: Binder[];
  open?: StudioDoc | null;
  onOpened?: () => void;
}

export function StudioView({ memes, binders, open, onOpened }: StudioViewProps) {
  const [doc, setDoc] = useState<StudioDoc | null>(null);
  useEffect(() => {
    if (open) {
      setDoc(open);
      onOpened?.();
    }
  }, [open, onOpened]);
  // Kept for the page that comes after this one, should this page's process die.
  useEffect(() => {
    rememberStudio({ project: doc?.id ?? null });
    return () => rememberStudio(null);
  }, [doc]);
  if (doc) return <StudioEditor key={doc.id} initial={doc} memes={memes} binders={binders} onExit={() => setDoc(null)} />;
  return <StudioHome memes={memes} onOpen={setDoc} />;
}

export function LayoutPreview({ layout }: { layout: DocMaker }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const doc = useMemo(() => layout.make(), [layout]);
  const k = 150 / Math.max(doc.width, doc.height);
  const w = Math.round(doc.width * k * 2);
  const h = Math.round(doc.height * k * 2);
  useEffect(() => {
    const paint = () => {
      const ctx = ref.current?.getContext("2d");
      if (ctx) renderStudioDoc(ctx, doc, { text: renderSlot, scale: 2 * k, time: 0, showPanels: true });
    };
    paint();
    let alive = true;
    void document.fonts?.ready.then(() => alive && paint());
    return () => {
      alive = false;
    };
  }, [doc, k]);
  return <canvas ref={ref} width={w} height={h} style={{ width: w / 2, height: h / 2 }} />;
}

export function StudioHome({ memes, onOpen }: { memes: Meme[]; onOpen: (doc: StudioDoc) => void }) {
  const [stored, setStored] = useState<ProjectSummary[]>([]);
  const [kept, setKept] = useState(keptProjects);
  const [query, setQuery] = useState("");
  useEffect(() => {
    let alive = true;
    const load = () =>
      backend.listProjects().then(
        (list) => alive && Array.isArray(list) && setStored(list),
        () => undefined,
      );
    void load();
    // Work kept after leaving the editor shows until it is stored, then as stored.
    const off = onKeptChange(() => {
      setKept(keptProjects());
      void load();
    });
    return () => {
      alive = false;
      off();
    };
  }, []);
  const projects = useMemo(() => withKept(stored, kept), [stored, kept]);
  const strip = useMemo(() => remixList(memes, query), [memes, query]);

  const openProject = async (p: ProjectSummary) => {
    try {
      // Work not stored yet is newer than what the back end has.
      onOpen(keptProject(p.id) ?? (await storedProject(p.id)));
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    }
  };
  const deleteProject = async (p: ProjectSummary) => {
    if (!window.confirm(`Delete the project “${p.name}”? Memes you saved from it stay in your binder.`)) return;
    try {
      await deleteWithStores(p.id, () => backend.deleteProject(p.id));
      setStored((list) => list.filter((x) => x.id !== p.id));
    } catch (e) {
      // The card stays, and so does work of it not stored yet.
      showToast(deleteFailureText(e, p.name), { tone: "error" });
    }
  };

  return (
    <div className="studio-home">
      <div className="studio-hero">
        <h1>
          <IconSparkles size={26} /> Studio
        </h1>
        <p>
          Where old memes go for new life, and new memes are born. Layers, pictures, GIFs, text, drawing, looks — and
          everything you make can go straight back into your binder, or become a template your whole team fills in.
        </p>
      </div>
      <section>
        <h2>Start fresh</h2>
        <div className="start-grid">
          {pagePresets.map((preset) => {
            const d = preset.make();
            const k = Math.min(130 / d.width, 86 / d.height);
            return (
              <button key={preset.id} type="button" className="start-card" onClick={() => onOpen(preset.make())}>
                <span
                  className={d.background ? "start-shape" : "start-shape checker"}
                  style={{ width: d.width * k, height: d.height * k }}
                />
                <b>{preset.name}</b>
                <small>{preset.hint}</small>
              </button>
            );
          })}
        </div>
      </section>
      <section>
        <h2>Classic layouts</h2>
        <div className="start-grid">
          {classicLayouts.map((layout) => (
            <button key={layout.id} type="button" className="start-card layout" onClick={() => onOpen(layout.make())}>
              <LayoutPreview layout={layout} />
              <b>{layout.name}</b>
              <small>{layout.hint}</small>
            </button>
          ))}
        </div>
      </section>
      <section>
        <div className="section-head">
          <h2>Remix something from your binder</h2>
          <label className="mini-search">
            <IconSearch size={14} />
            <input className="input" placeholder="Find a meme" value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
        </div>
        <div className="remix-strip">
          {strip.map((m) => (
            <button
              key={m.id}
              type="button"
              className="remix-item"
              title={`Open “${m.title || "Untitled"}” in the Studio`}
              onClick={() => onOpen(remixToDoc(m))}
            >
              <span className="remix-thumb">
                <CardMedia meme={m} playing={false} />
              </span>
              <span className="remix-title">{m.title || m.slug || "Untitled"}</span>
              {m.template && <span className="badge brand">T</span>}
            </button>
          ))}
          {strip.length === 0 && (
            <div className="hint">
              {memes.length > 0 ? "Nothing matches." : "Save some memes to your binder and they’ll show up here."}
            </div>
          )}
          {memes.length > 0 && (
            <button type="button" className="remix-item new" onClick={() => onOpen(collageDoc(strip))}>
              <IconLayers size={22} />
              <span>Collage these</span>
            </button>
          )}
        </div>
      </section>
      <section>
        <h2>Your projects</h2>
        {projects.length === 0 ? (
          <div className="hint">Projects save themselves as you work. They’ll be here to come back to.</div>
        ) : (
          <div className="project-grid">
            {projects.map((p) => (
              <div
                key={p.id}
                className="project-card"
                role="button"
                tabIndex={0}
                onClick={() => void openProject(p)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void openProject(p);
                }}
              >
                <div className="project-thumb">
                  {isThumbnailData(p.thumb) ? <img src={p.thumb} alt="" /> : <IconPlus />}
                </div>
                <div className="project-meta">
                  <b>{p.name}</b>
                  <small>{relativeTime(p.updatedAt)}</small>
                </div>
                <button
                  type="button"
                  className="btn ghost icon"
                  title="Delete project"
                  onClick={(e) => {
                    e.stopPropagation();
                    void deleteProject(p);
                  }}
                >
                  <IconTrash size={14} />
                </button>
              </div>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}

/** The stored projects with the kept work first, in the place of their stored copies. */
function withKept(stored: ProjectSummary[], kept: StudioDoc[]): ProjectSummary[] {
  const now = Date.now();
  const byId = new Map(stored.map((p) => [p.id, p]));
  const first = kept.map((d): ProjectSummary => {
    const known = byId.get(d.id);
    return { id: d.id, name: d.name, thumb: known?.thumb ?? null, createdAt: known?.createdAt ?? now, updatedAt: now };
  });
  const keptIds = new Set(kept.map((d) => d.id));
  return [...first, ...stored.filter((p) => !keptIds.has(p.id))];
}
