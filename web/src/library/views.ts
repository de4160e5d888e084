import type { Binder, MediaKind, Meme, Settings, SyncIdentity } from "../bridge/types";

export type LibraryView =
  | { kind: "all" }
  | { kind: "favorites" }
  | { kind: "templates" }
  | { kind: "type"; type: MediaKind }
  | { kind: "binder"; id: string }
  | { kind: "tag"; tag: string }
  | { kind: "studio" };

export function sameView(a: LibraryView, b: LibraryView): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The binder a view shows, which what is saved there goes into. */
export function binderOf(view: LibraryView): string | null {
  return view.kind === "binder" ? view.id : null;
}

/** The user's own member id, once they have a sync identity. */
export function meOf(settings: Settings): string | null {
  const identity = settings.identity as SyncIdentity | undefined;
  return identity && typeof identity === "object" && identity.id ? identity.id : null;
}

function test(view: LibraryView): (m: Meme) => boolean {
  switch (view.kind) {
    case "favorites":
      return (m) => m.favorite;
    case "templates":
      return (m) => !!m.template;
    case "type":
      return (m) => m.kind === view.type;
    case "binder":
      return (m) => m.binders.includes(view.id);
    case "tag":
      return (m) => m.tags.includes(view.tag);
    default:
      return () => true;
  }
}

export function filterByView(memes: Meme[], view: LibraryView): Meme[] {
  if (view.kind === "all" || view.kind === "studio") return memes;
  return memes.filter(test(view));
}

export interface RailCounts {
  all: number;
  favorites: number;
  templates: number;
  kinds: Record<string, number>;
}

/** The counts of the rail's view items, in one pass over the library. */
export function railCounts(memes: Meme[]): RailCounts {
  const c: RailCounts = { all: memes.length, favorites: 0, templates: 0, kinds: { gif: 0, video: 0, sticker: 0, image: 0 } };
  for (const m of memes) {
    if (m.favorite) c.favorites++;
    if (m.template) c.templates++;
    c.kinds[m.kind] = (c.kinds[m.kind] ?? 0) + 1;
  }
  return c;
}

export function railCount(c: RailCounts, view: LibraryView): number {
  switch (view.kind) {
    case "favorites":
      return c.favorites;
    case "templates":
      return c.templates;
    case "type":
      return c.kinds[view.type] ?? 0;
    default:
      return c.all;
  }
}

export const typeViews: { type: MediaKind; label: string }[] = [
  { type: "gif", label: "GIFs" },
  { type: "video", label: "Videos" },
  { type: "sticker", label: "Stickers" },
  { type: "image", label: "Pictures" },
];

export function viewTitle(view: LibraryView, binders: Binder[]): string {
  switch (view.kind) {
    case "all":
      return "Everything";
    case "favorites":
      return "Favourites";
    case "templates":
      return "Templates";
    case "type":
      return typeViews.find((t) => t.type === view.type)!.label;
    case "binder": {
      const b = binders.find((x) => x.id === view.id);
      return b ? `${b.emoji || "📒"} ${b.name}` : "Binder";
    }
    case "tag":
      return "#" + view.tag;
    case "studio":
      return "";
  }
}

export function emptyText(view: LibraryView): string | null {
  switch (view.kind) {
    case "favorites":
      return "Star a meme to keep it at the top of the picker.";
    case "templates":
      return "Open a meme and choose Make template to give it a place for your own words.";
    case "type":
      return "None of these yet.";
    case "binder":
      return "Drag memes onto this binder in the sidebar, or tick it in a meme’s details.";
    case "tag":
      return "Nothing has this tag any more.";
    default:
      return null;
  }
}
