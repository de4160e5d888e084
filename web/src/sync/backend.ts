import type { Backend } from "../bridge/backend";

/** The back end's commands the sync client uses. */
export type SyncBackend = Pick<
  Backend,
  | "listMemes"
  | "listBinders"
  | "upsertBinder"
  | "deleteBinder"
  | "setMembership"
  | "syncOutbox"
  | "syncMark"
  | "missingShas"
  | "storeBlob"
  | "syncApply"
  | "readMedia"
>;
