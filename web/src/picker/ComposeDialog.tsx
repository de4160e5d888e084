import { IconText } from "../ui/icons";
import { Modal } from "../ui/kit";
import type { Meme } from "../bridge/types";
import { ComposePanel } from "./ComposePanel";

export function ComposeDialog({ meme, binderId, onClose }: { meme: Meme; binderId: string | null; onClose: () => void }) {
  return (
    <Modal title={meme.title || "Add your words"} icon={<IconText />} size="wide" onClose={onClose}>
      <ComposePanel meme={meme} mode="main" binderId={binderId} initialWords={null} onDone={onClose} />
    </Modal>
  );
}
