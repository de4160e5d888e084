export type MediaKind = "image" | "gif" | "video" | "sticker";

/** What the painter reads of a meme: its kind, its type, and the address of its
 *  bytes (for a video, the address the media player plays). */
export interface MediaInput {
  kind: MediaKind;
  mime: string;
  address: string;
}

export interface Meme {
  id: string;
  sha256: string;
  kind: MediaKind;
  mime: string;
  ext: string;
  bytes: number;
  width: number | null;
  height: number | null;
  title: string;
  slug: string;
  sourceUrl: string | null;
  template: string | null;
  parentId?: string | null;
  favorite: boolean;
  useCount: number;
  lastUsedAt: number | null;
  ownerId: string | null;
  ownerName: string | null;
  thumb: string | null;
  dirty?: boolean;
  createdAt: number;
  updatedAt?: number;
  tags: string[];
  binders: string[];
  path: string;
}

export interface Member {
  id: string;
  name: string;
  role: string;
  memes: number;
}

export interface Binder {
  id: string;
  name: string;
  emoji: string;
  shared: boolean;
  ownerId: string | null;
  inviteCode: string | null;
  members: Member[];
  cursor: number;
  position?: number;
  createdAt?: number;
  count: number;
}

export type Settings = Record<string, unknown>;

export interface Bootstrap {
  memes: Meme[];
  binders: Binder[];
  settings: Settings;
  mediaDir?: string;
  thumbsDir?: string;
  platform?: string;
}

export interface MemePatch {
  title?: string;
  slug?: string;
  favorite?: boolean;
  template?: string | null;
  tags?: string[];
  width?: number;
  height?: number;
}

export interface BinderUpsert {
  id: string;
  name: string;
  emoji?: string;
  shared?: boolean;
  ownerId?: string | null;
  inviteCode?: string | null;
  members?: Member[];
}

export interface ProjectSummary {
  id: string;
  name: string;
  thumb: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface Outbox {
  additions: [string, string][];
  removals: [string, string][];
  dirty: string[];
}

export type RemoteMeme = Record<string, unknown>;

export interface SyncIdentity {
  id: string;
  name: string;
  token: string;
  server: string;
}
