import { useRef, useState } from "react";
import { backend, errorText } from "../bridge/backend";
import {
  IconClose,
  IconCopy,
  IconDownload,
  IconFolder,
  IconGrip,
  IconScissors,
  IconSparkles,
  IconStar,
  IconText,
  IconTrash,
} from "../ui/icons";
import { showToast } from "../ui/kit";
import { saveDialog } from "../bridge/shell";
import type { Binder, Meme, MemePatch } from "../bridge/types";
import { dragMemeOut } from "../ui/media";
import { sameList, sameSet, useLatest } from "../bridge/latest";
import { MemeFacts, shownSize } from "./MemeFacts";
import { MemePreview } from "./MemePreview";
import { TagsEditor } from "./TagsEditor";

export function isSomeoneElses(meme: Meme, me: string | null): boolean {
  return !!meme.ownerId && meme.ownerId !== me;
}

export function cleanSlugTyping(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9-]+/g, "-");
}

export function mayDelete(meme: Meme, binders: Binder[], me: string | null): boolean {
  if (!isSomeoneElses(meme, me)) return true;
  return binders.filter((b) => b.shared && meme.binders.includes(b.id)).every((b) => b.ownerId === me);
}

export function deleteQuestion(meme: Meme, binders: Binder[]): string {
  const shared = binders.filter((b) => b.shared && meme.binders.includes(b.id));
  let text = `Delete this ${meme.kind === "gif" ? "GIF" : meme.kind}?`;
  if (shared.length > 0) text += ` It will also be removed from ${shared.map((b) => b.name).join(", ")} for everyone.`;
  return text;
}

export interface MemeDetailProps {
  meme: Meme;
  binders: Binder[];
  me: string | null;
  allTags: string[];
  onClose: () => void;
  onCopy: (meme: Meme) => void;
  onCompose: (meme: Meme) => void;
  onStudio: (meme: Meme) => void;
  onSticker: (meme: Meme) => void;
  onRemix: (meme: Meme) => void;
}

/** Sends a change of the meme; resolves with whether it was saved. `onSaved`
 *  gets the meme as the back end keeps it. */
function update(id: string, patch: MemePatch, onSaved?: (saved: Meme) => void): Promise<boolean> {
  return backend.updateMeme(id, patch).then(
    (saved) => {
      if (saved) onSaved?.(saved);
      return true;
    },
    (e) => {
      showToast(errorText(e), { tone: "error" });
      return false;
    },
  );
}

export function MemeDetail(props: MemeDetailProps) {
  const { meme, binders, me, allTags, onClose } = props;
  const readOnly = isSomeoneElses(meme, me);
  // The user's latest edits, shown at once and the base of the next change,
  // until the library has caught up with them.
  const latestTitle = useLatest(meme.title);
  const latestSlug = useLatest(meme.slug);
  const latestFavorite = useLatest(meme.favorite);
  const latestTags = useLatest<readonly string[]>(meme.tags, sameList);
  const latestBinders = useLatest<readonly string[]>(meme.binders, sameSet);
  const shownTitle = latestTitle.value;
  const shownSlug = latestSlug.value;
  const favorite = latestFavorite.value;
  const [title, setTitle] = useState(shownTitle);
  const [slug, setSlug] = useState(shownSlug);
  const editing = useRef({ title: false, slug: false });
  const [seen, setSeen] = useState({ title: shownTitle, slug: shownSlug });
  // The media's own size, for a meme stored without one (a video, an AVIF):
  // shown only, since the library learns sizes with its thumbnails.
  const [loadedSize, setLoadedSize] = useState<{ path: string; width: number; height: number } | null>(null);
  const size = shownSize(meme, loadedSize);
  if (seen.title !== shownTitle || seen.slug !== shownSlug) {
    // A field being typed in keeps its text; it is sent when left.
    setSeen({ title: shownTitle, slug: shownSlug });
    if (!editing.current.title) setTitle(shownTitle);
    if (!editing.current.slug) setSlug(shownSlug);
  }
  const isTemplate = !!meme.template;
  // The binders as the user has just set them decide who may delete it.
  const filed: Meme = { ...meme, binders: latestBinders.value as string[] };

  const commitTitle = () => {
    editing.current.title = false;
    if (title === latestTitle.value) return;
    const patch: MemePatch = { title };
    const titleSaved = latestTitle.begin(title);
    // A meme without a slug gets one made from the title by the back end,
    // whose rule (any script's letters) the page does not repeat: its answer
    // is shown until the library has it, unless the slug was typed meanwhile.
    const slugless = !latestSlug.value;
    if (slugless) patch.slug = title;
    const showSlug = (saved: Meme) => {
      if (!slugless || latestSlug.value || typeof saved.slug !== "string" || saved.slug === "") return;
      latestSlug.begin(saved.slug)(true);
    };
    void update(meme.id, patch, showSlug).then(titleSaved);
  };
  const commitSlug = () => {
    editing.current.slug = false;
    if (slug === latestSlug.value) return;
    const saved = latestSlug.begin(slug);
    void update(meme.id, { slug }).then(saved);
  };
  const toggleFavorite = () => {
    const next = !latestFavorite.value;
    const saved = latestFavorite.begin(next);
    void update(meme.id, { favorite: next }).then(saved);
  };
  const changeTags = (tags: string[]) => {
    const saved = latestTags.begin(tags);
    void update(meme.id, { tags }).then(saved);
  };
  const changeMembership = (binderId: string, member: boolean) => {
    const present = latestBinders.value.filter((id) => id !== binderId);
    const saved = latestBinders.begin(member ? [...present, binderId] : present);
    backend.setMembership(binderId, meme.id, member).then(
      () => saved(true),
      (err) => {
        console.warn("membership failed", errorText(err));
        saved(false);
      },
    );
  };
  const saveAs = async () => {
    try {
      const dest = await saveDialog({ defaultPath: `${latestSlug.value || "meme"}.${meme.ext}` });
      if (!dest) return;
      await backend.saveMemeAs(meme.id, dest);
      showToast("Saved");
    } catch (e) {
      console.warn("save as failed", errorText(e));
    }
  };
  const remove = async () => {
    if (!window.confirm(deleteQuestion(filed, binders))) return;
    try {
      await backend.deleteMeme(meme.id);
      onClose();
    } catch (e) {
      console.warn("delete failed", errorText(e));
    }
  };

  return (
    <aside className="detail">
      <div className="detail-head">
        <button
          type="button"
          className={favorite ? "btn ghost icon on" : "btn ghost icon"}
          title={favorite ? "Unfavourite" : "Favourite"}
          onClick={toggleFavorite}
        >
          <IconStar filled={favorite} />
        </button>
        <button type="button" className="btn ghost icon" aria-label="Close" onClick={onClose}>
          <IconClose />
        </button>
      </div>
      <div className="detail-scroll">
        <MemePreview meme={meme} onSize={(width, height) => setLoadedSize({ path: meme.path, width, height })} />
        <input
          className="title-input"
          value={title}
          placeholder="Give it a name"
          disabled={readOnly}
          onChange={(e) => {
            editing.current.title = true;
            setTitle(e.target.value);
          }}
          onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
          onBlur={commitTitle}
        />
        <label className="slug-field" title="Type this after the /meme trigger, or in the picker, to find it instantly">
          <span>/</span>
          <input
            value={slug}
            placeholder="name-to-type"
            disabled={readOnly}
            onChange={(e) => {
              editing.current.slug = true;
              setSlug(cleanSlugTyping(e.target.value));
            }}
            onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
            onBlur={commitSlug}
          />
        </label>
        <div className="stack tight">
          {isTemplate ? (
            <button type="button" className="btn block" onClick={() => props.onCompose(meme)}>
              <IconText size={16} /> Add your words
            </button>
          ) : (
            <button type="button" className="btn block" onClick={() => props.onCopy(meme)}>
              <IconCopy size={16} /> Copy
            </button>
          )}
          <div
            className="drag-handle"
            draggable
            title="Drag into Discord, Slack, Teams, an email…"
            onDragStart={(e) => {
              e.preventDefault();
              void dragMemeOut(meme);
            }}
          >
            <IconGrip size={16} /> Drag me into any app
          </div>
          {isTemplate && (
            <button type="button" className="btn secondary sm" onClick={() => props.onCopy(meme)}>
              <IconCopy size={14} /> Copy without words
            </button>
          )}
        </div>
        <div className="stack tight">
          <div className="section-label">Tags</div>
          <TagsEditor tags={latestTags.value as string[]} suggestions={allTags} onChange={changeTags} />
        </div>
        {binders.length > 0 && (
          <div className="stack tight">
            <div className="section-label">In binders</div>
            <div className="binder-checks">
              {binders.map((b) => {
                const ticked = latestBinders.value.includes(b.id);
                const locked = ticked && b.shared && readOnly && b.ownerId !== me;
                return (
                  <label
                    key={b.id}
                    className="binder-check"
                    title={locked ? "Only whoever added it, or the binder's owner, can take it out" : undefined}
                  >
                    <input
                      type="checkbox"
                      checked={ticked}
                      disabled={locked}
                      onChange={(e) => changeMembership(b.id, e.target.checked)}
                    />
                    <span>{b.emoji || "📒"}</span>
                    <span className="grow">{b.name}</span>
                    {b.shared && <span className="shared">shared</span>}
                  </label>
                );
              })}
            </div>
          </div>
        )}
        <div className="stack tight">
          <div className="section-label">Make something</div>
          <button type="button" className="btn secondary block sm" onClick={() => props.onRemix(meme)}>
            <IconSparkles size={14} /> Remix in Studio
          </button>
          <div className="action-grid">
            {!readOnly && (
              <button type="button" className="btn secondary sm" onClick={() => props.onStudio(meme)}>
                <IconText size={14} /> {isTemplate ? "Edit template" : "Make template"}
              </button>
            )}
            {(meme.kind === "image" || meme.kind === "sticker") && (
              <button type="button" className="btn secondary sm" onClick={() => props.onSticker(meme)}>
                <IconScissors size={14} /> Make sticker
              </button>
            )}
          </div>
        </div>
        <MemeFacts meme={meme} size={size} />
        <div className="row wrap">
          <button type="button" className="btn ghost sm" onClick={saveAs}>
            <IconDownload size={14} /> Save as…
          </button>
          <button
            type="button"
            className="btn ghost sm"
            onClick={() => backend.revealMeme(meme.id).catch((e) => console.warn("reveal failed", errorText(e)))}
          >
            <IconFolder size={14} /> Show file
          </button>
          {mayDelete(filed, binders, me) && (
            <button type="button" className="btn ghost sm" style={{ color: "var(--danger)" }} onClick={remove}>
              <IconTrash size={14} /> Delete
            </button>
          )}
        </div>
      </div>
    </aside>
  );
}
