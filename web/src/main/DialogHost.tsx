import type { Dispatch, SetStateAction } from "react";
import type { LibraryState } from "../bridge/library";
import type { UpdaterView } from "../bridge/updater";
import { TemplateEditor } from "../captions/TemplateEditor";
import { AddMemesDialog } from "../library/AddMemesDialog";
import type { DialogRequest } from "../library/dialogs";
import { SettingsDialog } from "../library/SettingsDialog";
import { meOf, type LibraryView } from "../library/views";
import { WelcomeDialog } from "../library/WelcomeDialog";
import { ComposeDialog } from "../picker/ComposeDialog";
import { BinderDialog } from "../sharing/BinderDialog";
import { JoinDialog } from "../sharing/JoinDialog";
import { ShareDialog } from "../sharing/ShareDialog";
import { PinrollImportDialog } from "../stickers/PinrollImportDialog";
import { StickerMaker } from "../stickers/StickerMaker";
import type { SyncClient } from "../sync/client";

export interface DialogHostProps {
  dialog: DialogRequest | null;
  setDialog: Dispatch<SetStateAction<DialogRequest | null>>;
  library: LibraryState;
  sync: SyncClient;
  updater: UpdaterView;
  /** The binder the library shows, which what a dialog saves goes into. */
  targetBinder: string | null;
  onView: (view: LibraryView) => void;
  /** Shows memes a dialog saved in the grid. */
  onAdded: (ids: string[]) => void;
}

/** The main window's open dialog, and the welcome until the user has been through it. */
export function DialogHost({ dialog, setDialog, library, sync, updater, targetBinder, onView, onAdded }: DialogHostProps) {
  const { settings, setSetting } = library;
  const binders = library.data?.binders ?? [];
  const close = () => setDialog(null);
  // For dialogs that may open the next one before they close.
  const closeThis = () => setDialog((d) => (d === dialog ? null : d));

  return (
    <>
      {dialog?.kind === "add" && <AddMemesDialog binderId={targetBinder} onClose={close} onAdded={onAdded} />}
      {dialog?.kind === "compose" && <ComposeDialog meme={dialog.meme} binderId={targetBinder} onClose={close} />}
      {dialog?.kind === "template" && <TemplateEditor meme={dialog.meme} onClose={close} />}
      {dialog?.kind === "sticker" && <StickerMaker meme={dialog.meme} onClose={close} />}
      {dialog?.kind === "binder" && (
        <BinderDialog
          binder={dialog.binder}
          forSharing={dialog.forSharing}
          sync={sync}
          onClose={closeThis}
          onCreated={(id, shared) => {
            const wasShared = binders.some((b) => b.id === id && b.shared);
            onView({ kind: "binder", id });
            // A binder just shared goes on to its invite.
            if (dialog.forSharing && !wasShared && shared?.shared) setDialog({ kind: "share", binder: shared });
          }}
        />
      )}
      {dialog?.kind === "share" && (
        <ShareDialog
          binder={binders.find((b) => b.id === dialog.binder.id) ?? dialog.binder}
          sync={sync}
          me={meOf(settings)}
          onClose={closeThis}
        />
      )}
      {dialog?.kind === "join" && (
        <JoinDialog
          key={dialog.code ?? ""}
          sync={sync}
          code={dialog.code}
          onClose={closeThis}
          onJoined={(id) => onView({ kind: "binder", id })}
        />
      )}
      {dialog?.kind === "settings" && (
        <SettingsDialog
          settings={settings}
          setSetting={setSetting}
          sync={sync}
          updater={updater}
          onClose={close}
          onImport={() => setDialog({ kind: "import" })}
        />
      )}
      {dialog?.kind === "import" && (
        <PinrollImportDialog
          sync={sync}
          onClose={closeThis}
          onDone={(id) => {
            if (id) onView({ kind: "binder", id });
          }}
        />
      )}

      {settings.onboarded !== true && (
        <WelcomeDialog
          settings={settings}
          onDone={async (name) => {
            try {
              if (name !== "") await setSetting("displayName", name);
              await setSetting("onboarded", true);
            } catch {
              /* the dialog stays; the local value is what the window shows */
            }
          }}
        />
      )}
    </>
  );
}
