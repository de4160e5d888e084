import { useEffect, useRef, useState } from "react";
import { backend, errorText, mediaUrl } from "../bridge/backend";
import { IconBrush, IconEraser, IconScissors, IconUndo } from "../ui/icons";
import { Modal, showToast } from "../ui/kit";
import type { Meme } from "../bridge/types";
import { applyMask, cutOutBackground, fullMask, type KeepMask, type Pixels } from "../render/effects";
import { createSurface } from "../render/surface";
import { Slider } from "../ui/controls";
import { loadPicture } from "../render/media";
import {
  PREVIEW_FLOOR,
  dab,
  firstMask,
  pushUndo,
  stickerEdges,
  stickerIngestOptions,
  stickerPng,
  workingSize,
  type StickerEdge,
} from "./stickerMaker";
import "../styles/caption.css";

export function StickerMaker({ meme, onClose }: { meme: Meme; onClose: () => void }) {
  const [picture, setPicture] = useState<Pixels | null>(null);
  const [mask, setMask] = useState<KeepMask | null>(null);
  const [tolerance, setTolerance] = useState(32);
  const [mode, setMode] = useState<"erase" | "keep">("erase");
  const [brush, setBrush] = useState(18);
  const [edge, setEdge] = useState<StickerEdge>("die-cut");
  const [saving, setSaving] = useState(false);
  const [undo, setUndo] = useState<KeepMask[]>([]);
  const [error, setError] = useState<string | null>(null);
  const painting = useRef(false);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // The mask as of the last dab, so a fast stroke never paints over an older copy.
  const liveMask = useRef<KeepMask | null>(null);
  liveMask.current = mask;

  useEffect(() => {
    let live = true;
    setPicture(null);
    setMask(null);
    setUndo([]);
    setError(null);
    loadPicture(mediaUrl(meme))
      .then((img) => {
        if (!live) return;
        if (!img.naturalWidth || !img.naturalHeight) throw new Error("Couldn't load that picture.");
        const size = workingSize(img.naturalWidth, img.naturalHeight);
        const surface = createSurface(size.w, size.h);
        surface.ctx.drawImage(img, 0, 0, surface.width, surface.height);
        const data = surface.ctx.getImageData(0, 0, surface.width, surface.height).data;
        const pixels: Pixels = { data, width: surface.width, height: surface.height };
        setPicture(pixels);
        setMask(firstMask(pixels));
      })
      .catch((e: unknown) => {
        if (live) setError(errorText(e));
      });
    return () => {
      live = false;
    };
    // Once per meme: a later copy of the same meme keeps the work.
  }, [meme.id]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !picture || !mask) return;
    if (canvas.width !== picture.width) canvas.width = picture.width;
    if (canvas.height !== picture.height) canvas.height = picture.height;
    const shown = applyMask(picture, mask, 0, PREVIEW_FLOOR);
    canvas.getContext("2d")?.putImageData(new ImageData(shown.data, shown.width, shown.height), 0, 0);
  }, [picture, mask]);

  const remember = (m: KeepMask) => setUndo((list) => pushUndo(list, m));

  const paintAt = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const current = liveMask.current;
    if (!picture || !current) return;
    const r = e.currentTarget.getBoundingClientRect();
    const next = dab(
      current,
      picture.width,
      picture.height,
      { clientX: e.clientX, clientY: e.clientY },
      { left: r.left, top: r.top, width: r.width, height: r.height },
      brush,
      mode === "keep",
    );
    liveMask.current = next;
    setMask(next);
  };

  const changeTolerance = (value: number) => {
    setTolerance(value);
    if (!picture || !mask) return;
    remember(mask);
    setMask(cutOutBackground(picture, value));
  };

  const save = async () => {
    if (!picture || !mask) return;
    setSaving(true);
    try {
      const png = await stickerPng(picture, mask, edge);
      await backend.ingestBytes(png, stickerIngestOptions(meme));
      showToast("Sticker saved");
      onClose();
    } catch (e) {
      showToast(errorText(e), { tone: "error" });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      title="Make a sticker"
      size="wide"
      icon={<IconScissors />}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={saving || !mask} onClick={() => void save()}>
            Save sticker
          </button>
        </>
      }
    >
      <div className="studio">
        <div className="stage cut-stage">
          {error && <div className="error-text">{error}</div>}
          <canvas
            ref={canvasRef}
            aria-label="Sticker cut-out"
            onPointerDown={(e) => {
              if (!liveMask.current) return;
              painting.current = true;
              remember(liveMask.current);
              try {
                e.currentTarget.setPointerCapture(e.pointerId);
              } catch {
                /* capture is a nicety */
              }
              paintAt(e);
            }}
            onPointerMove={(e) => {
              if (painting.current) paintAt(e);
            }}
            onPointerUp={() => {
              painting.current = false;
            }}
            onPointerCancel={() => {
              painting.current = false;
            }}
          />
        </div>
        <div className="inspector">
          <p className="hint">
            The background was removed automatically. Faint parts are gone; paint to fix anything it got wrong.
          </p>
          <Slider label="Tolerance" value={tolerance} min={4} max={90} step={1} onChange={changeTolerance} format={String} />
          <div className="segmented">
            <button type="button" aria-pressed={mode === "erase"} onClick={() => setMode("erase")}>
              <IconEraser size={13} /> Erase
            </button>
            <button type="button" aria-pressed={mode === "keep"} onClick={() => setMode("keep")}>
              <IconBrush size={13} /> Keep
            </button>
          </div>
          <Slider label="Brush" value={brush} min={4} max={60} step={1} onChange={setBrush} format={String} />
          <div className="row">
            <button
              type="button"
              className="btn secondary sm"
              disabled={undo.length === 0}
              onClick={() => {
                const last = undo[undo.length - 1];
                if (!last) return;
                setMask(last);
                setUndo(undo.slice(0, -1));
              }}
            >
              <IconUndo size={14} /> Undo
            </button>
            <button
              type="button"
              className="btn ghost sm"
              onClick={() => {
                if (picture) setMask(fullMask(picture.width, picture.height));
              }}
            >
              Keep everything
            </button>
          </div>
          <div className="section-label">Edge</div>
          <div className="row wrap">
            {stickerEdges.map((name) => (
              <button key={name} type="button" className="chip" aria-pressed={edge === name} onClick={() => setEdge(name)}>
                {name}
              </button>
            ))}
          </div>
        </div>
      </div>
    </Modal>
  );
}
