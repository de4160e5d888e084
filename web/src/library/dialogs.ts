import type { Binder, Meme } from "../bridge/types";

/** A dialog the library window asks for. The main window shows it, one at a
 *  time: a new request takes the place of the open dialog. */
export type DialogRequest =
  | { kind: "add" }
  | { kind: "settings" }
  | { kind: "import" }
  | { kind: "compose"; meme: Meme }
  | { kind: "template"; meme: Meme }
  | { kind: "sticker"; meme: Meme }
  | { kind: "binder"; binder?: Binder; forSharing?: boolean }
  | { kind: "share"; binder: Binder }
  | { kind: "join"; code?: string };
