import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { createSurface, surfaceToBlob } from "../render/surface";
import type { Surface } from "../render/surface";
import { drawingLayer, hitTestLayer, layerCorners, newLayerId, pageToLayer, shapeLayer, textLayer } from "./doc";
import type { ImageLayer, PaintLayer, Point, ShapeLayer, StudioDoc, StudioLayer, TextLayer } from "./doc";
import {
  bakeTextScale,
  clickShapeSize,
  fitView,
  rotationKnob,
  shapeDrag,
  snapMove,
  snapRotation,
  wheelView,
  zoomCommand,
  type Brush,
  type ToolId,
  type View,
  type ZoomCommand,
} from "./editing";
import { insertLayer, updateLayer, type DocHistory } from "./history";
import { adoptRaster, dropRaster, onDecoded, preloadDoc, putRaster, rasterFor } from "./media";
import { renderStudioDoc, viewSurfaceSize } from "./render";
import { isFieldTarget, useGestureEnd } from "./gestures";
import { MEME_DRAG_TYPE } from "../bridge/ingest";

// The library panel's tiles carry it too.
export { MEME_DRAG_TYPE };

export interface CanvasProps {
  state: DocHistory;
  selected: string | null;
  onSelect: (id: string | null) => void;
  tool: ToolId;
  brush: Brush;
  time: number;
  onDropMeme: (memeId: string, point: Point, panelId: string | null) => void;
  onDropFiles: (files: File[], point: Point) => void;
  onEditText: (id: string) => void;
  onToolDone: () => void;
}

type Gesture =
  | { kind: "pan"; cx: number; cy: number; ox: number; oy: number }
  | { kind: "move"; id: string; start: Point; x: number; y: number }
  | { kind: "scale"; id: string; centre: Point; d0: number; sx: number; sy: number }
  | { kind: "rotate"; id: string; centre: Point; a0: number; rotation: number }
  | { kind: "paint"; id: string; surface: Surface; key: string; target: "paint" | "mask"; last: Point | null }
  | { kind: "shape"; id: string; start: Point };

const find = (doc: StudioDoc, id: string) => doc.layers.find((l) => l.id === id);

async function surfaceDataUrl(surface: Surface): Promise<string> {
  const blob = await surfaceToBlob(surface, "image/png");
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/png;base64,${btoa(text)}`;
}

let checkerTile: HTMLCanvasElement | null = null;

function checkerPattern(ctx: CanvasRenderingContext2D): CanvasPattern | null {
  if (!checkerTile) {
    const tile = document.createElement("canvas");
    tile.width = 20;
    tile.height = 20;
    const t = tile.getContext("2d");
    if (!t) return null;
    t.fillStyle = "#f8f7f1";
    t.fillRect(0, 0, 20, 20);
    t.fillStyle = "#e9e8e0";
    t.fillRect(10, 0, 10, 10);
    t.fillRect(0, 10, 10, 10);
    checkerTile = tile;
  }
  return ctx.createPattern(checkerTile, "repeat");
}

export function StudioCanvas(props: CanvasProps) {
  const { state, selected, tool, brush, time } = props;
  const doc = state.doc;
  const viewportRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const offscreen = useRef<Surface | null>(null);
  const rendered = useRef<{ doc: StudioDoc; surface: Surface; time: number; tick: number } | null>(null);
  const [view, setView] = useState<View>({ zoom: 0.5, ox: 40, oy: 40 });
  const [size, setSize] = useState({ w: 800, h: 600 });
  const [space, setSpace] = useState(false);
  const [pointer, setPointer] = useState<Point | null>(null);
  const [tick, setTick] = useState(0);
  const gesture = useRef<Gesture | null>(null);
  const [panning, setPanning] = useState(false);
  const live = useRef({ props, view, size, doc });
  live.current = { props, view, size, doc };

  // The view follows the viewport's size.
  useLayoutEffect(() => {
    const el = viewportRef.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) setSize({ w: r.width, h: r.height });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    setView(fitView(size.w, size.h, doc.width, doc.height));
  }, [doc.id, doc.width, doc.height, size.w, size.h]);

  // Pictures decode in the background; paint again once they are there.
  useEffect(() => {
    let alive = true;
    preloadDoc(doc)
      .catch(() => undefined)
      .then(() => alive && setTick((n) => n + 1));
    return () => {
      alive = false;
    };
  }, [doc.layers]);
  useEffect(() => onDecoded(() => setTick((n) => n + 1)), []);

  useEffect(() => {
    const onZoom = (e: Event) => {
      const detail = (e as CustomEvent<ZoomCommand>).detail;
      const { view: v, size: s, doc: d } = live.current;
      setView(zoomCommand(v, detail, s.w, s.h, d.width, d.height));
    };
    const down = (e: KeyboardEvent) => {
      if (e.key === " " && !isFieldTarget(e.target)) {
        e.preventDefault();
        setSpace(true);
      }
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === " ") setSpace(false);
    };
    window.addEventListener("studio-zoom", onZoom);
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    return () => {
      window.removeEventListener("studio-zoom", onZoom);
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
    };
  }, []);

  // React's wheel handler is passive, and a zoom must stop the page from scrolling.
  useEffect(() => {
    const el = canvasRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      setView((v) =>
        wheelView(
          v,
          { deltaX: e.deltaX, deltaY: e.deltaY, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey },
          e.clientX - r.left,
          e.clientY - r.top,
        ),
      );
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  // Painting the view.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const dpr = window.devicePixelRatio || 1;
    const bw = Math.round(size.w * dpr);
    const bh = Math.round(size.h * dpr);
    if (canvas.width !== bw) canvas.width = bw;
    if (canvas.height !== bh) canvas.height = bh;
    canvas.style.width = `${size.w}px`;
    canvas.style.height = `${size.h}px`;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, size.w, size.h);
    const pw = doc.width * view.zoom;
    const ph = doc.height * view.zoom;
    ctx.save();
    ctx.beginPath();
    ctx.rect(view.ox, view.oy, pw, ph);
    ctx.clip();
    // One tiled fill instead of a rectangle per square: every pointer move paints again.
    const checker = checkerPattern(ctx);
    if (checker) {
      ctx.translate(view.ox, view.oy);
      ctx.fillStyle = checker;
      ctx.fillRect(0, 0, pw, ph);
    }
    ctx.restore();
    const want = viewSurfaceSize(doc.width, doc.height, view.zoom, dpr);
    let surface = offscreen.current;
    if (!surface || surface.width !== want.width || surface.height !== want.height) {
      try {
        surface = createSurface(want.width, want.height);
        offscreen.current = surface;
      } catch {
        return;
      }
    }
    // Pointer moves over the page (the brush ring) repaint without rendering the document again.
    const last = rendered.current;
    if (!last || last.doc !== doc || last.surface !== surface || last.time !== time || last.tick !== tick) {
      renderStudioDoc(surface.ctx, doc, { scale: surface.width / doc.width, time, showPanels: true });
      rendered.current = { doc, surface, time, tick };
    }
    ctx.drawImage(surface.canvas, view.ox, view.oy, pw, ph);
    ctx.lineWidth = 1;
    ctx.strokeStyle = "rgba(54,54,51,.35)";
    ctx.strokeRect(view.ox - 0.5, view.oy - 0.5, pw + 1, ph + 1);
    const layer = selected ? find(doc, selected) : undefined;
    if (layer && layer.visible && layer.kind !== "paint") {
      const corners = layerCorners(layer, doc).map((p) => ({ x: view.ox + p.x * view.zoom, y: view.oy + p.y * view.zoom }));
      ctx.save();
      ctx.shadowColor = "rgba(0,0,0,.5)";
      ctx.shadowBlur = 3;
      ctx.strokeStyle = "#ffec4f";
      ctx.lineWidth = 2;
      ctx.beginPath();
      corners.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
      ctx.closePath();
      ctx.stroke();
      if (layer.kind === "image" && layer.frame) {
        const f = layer.frame;
        ctx.setLineDash([6, 4]);
        ctx.strokeStyle = "#4f9dff";
        ctx.strokeRect(view.ox + f.x * view.zoom, view.oy + f.y * view.zoom, f.w * view.zoom, f.h * view.zoom);
        ctx.setLineDash([]);
      }
      if (!layer.locked) {
        ctx.shadowColor = "transparent";
        ctx.shadowBlur = 0;
        const top = { x: (corners[0].x + corners[1].x) / 2, y: (corners[0].y + corners[1].y) / 2 };
        const knob = rotationKnob(corners);
        ctx.strokeStyle = "#ffec4f";
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(top.x, top.y);
        ctx.lineTo(knob.x, knob.y);
        ctx.stroke();
        for (const p of corners) {
          ctx.fillStyle = "#ffffff";
          ctx.strokeStyle = "#363633";
          ctx.fillRect(p.x - 4.5, p.y - 4.5, 9, 9);
          ctx.strokeRect(p.x - 4.5, p.y - 4.5, 9, 9);
        }
        ctx.beginPath();
        ctx.arc(knob.x, knob.y, 6, 0, Math.PI * 2);
        ctx.fillStyle = "#ffec4f";
        ctx.fill();
        ctx.strokeStyle = "#363633";
        ctx.stroke();
      }
      ctx.restore();
    }
    if ((tool === "brush" || tool === "eraser") && pointer) {
      const r = Math.max(2, (brush.size / 2) * view.zoom);
      ctx.save();
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.arc(pointer.x, pointer.y, r, 0, Math.PI * 2);
      ctx.strokeStyle = "rgba(0,0,0,.6)";
      ctx.stroke();
      ctx.setLineDash([3, 3]);
      ctx.strokeStyle = "rgba(255,255,255,.8)";
      ctx.stroke();
      ctx.restore();
    }
  }, [doc, view, size, time, selected, tick, pointer, tool, brush.size]);

  const viewportPoint = (e: { clientX: number; clientY: number }): Point => {
    const r = canvasRef.current?.getBoundingClientRect();
    return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
  };
  const toPage = (e: { clientX: number; clientY: number }): Point => {
    const v = viewportPoint(e);
    return { x: (v.x - view.ox) / view.zoom, y: (v.y - view.oy) / view.zoom };
  };

  // ---- Strokes ----
  const beginStroke = (layer: PaintLayer | ImageLayer, target: "paint" | "mask"): Gesture | null => {
    const d = state.docRef.current;
    const w = target === "paint" ? d.width : Math.round((layer as ImageLayer).w);
    const h = target === "paint" ? d.height : Math.round((layer as ImageLayer).h);
    let surface: Surface;
    try {
      surface = createSurface(w, h);
    } catch {
      return null;
    }
    const existing = rasterFor(target === "paint" ? (layer as PaintLayer).data : (layer as ImageLayer).mask);
    if (existing) surface.ctx.drawImage(existing, 0, 0, surface.width, surface.height);
    else if (target === "mask") {
      surface.ctx.fillStyle = "#ffffff";
      surface.ctx.fillRect(0, 0, surface.width, surface.height);
    }
    const key = "live:" + newLayerId();
    putRaster(key, surface.canvas);
    state.begin();
    return { kind: "paint", id: layer.id, surface, key, target, last: null };
  };

  const strokeTo = (g: Extract<Gesture, { kind: "paint" }>, page: Point) => {
    const d = state.docRef.current;
    const layer = find(d, g.id);
    if (!layer) return;
    const local = pageToLayer(layer.t, page.x, page.y);
    let p: Point;
    if (g.target === "paint") p = { x: local.x + d.width / 2, y: local.y + d.height / 2 };
    else {
      const pic = layer as ImageLayer;
      p = { x: (pic.flipX ? -local.x : local.x) + pic.w / 2, y: (pic.flipY ? -local.y : local.y) + pic.h / 2 };
    }
    const b = live.current.props.brush;
    const eraser = live.current.props.tool === "eraser";
    const ctx = g.surface.ctx;
    ctx.save();
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.lineWidth = b.size / Math.abs(layer.t.scaleX || 1);
    ctx.globalCompositeOperation = eraser ? "destination-out" : "source-over";
    ctx.globalAlpha = eraser ? 1 : b.opacity;
    ctx.strokeStyle = eraser ? "#000000" : b.color;
    const from = g.last ?? p;
    const to = g.last ? p : { x: p.x + 0.01, y: p.y };
    ctx.beginPath();
    ctx.moveTo(from.x, from.y);
    ctx.lineTo(to.x, to.y);
    ctx.stroke();
    ctx.restore();
    g.last = p;
    const field = g.target === "paint" ? "data" : "mask";
    state.live((doc0) => updateLayer(doc0, g.id, { [field]: g.key } as Partial<StudioLayer>));
  };

  const endStroke = (g: Extract<Gesture, { kind: "paint" }>) => {
    const field = g.target === "paint" ? "data" : "mask";
    // Until the PNG is ready the live key keeps the stroke on screen.
    void surfaceDataUrl(g.surface).then(
      (url) => {
        adoptRaster(url, g.surface.canvas);
        state.end((doc0) =>
          find(doc0, g.id) ? updateLayer(doc0, g.id, { [field]: url } as Partial<StudioLayer>) : doc0,
        );
        dropRaster(g.key);
      },
      () => state.end(),
    );
  };

  // ---- Gesture ends ----
  const finish = () => {
    const g = gesture.current;
    if (!g) return;
    gesture.current = null;
    setPanning(false);
    if (g.kind === "pan") return;
    if (g.kind === "paint") return endStroke(g);
    if (g.kind === "shape") {
      const d = state.docRef.current;
      const layer = find(d, g.id) as ShapeLayer | undefined;
      if (layer && Math.abs(layer.w) < 6 && Math.abs(layer.h) < 6) {
        const s = clickShapeSize(layer.shape, d.width, d.height);
        state.end((doc0) => updateLayer(doc0, g.id, { w: s.w, h: s.h, t: { ...layer.t, x: g.start.x, y: g.start.y } }));
      } else state.end();
      live.current.props.onToolDone();
      return;
    }
    if (g.kind === "scale") {
      const layer = find(state.docRef.current, g.id);
      if (layer?.kind === "text") {
        state.end((doc0) => updateLayer(doc0, g.id, bakeTextScale(layer as TextLayer)));
        return;
      }
    }
    state.end();
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;
  useGestureEnd(() => finishRef.current(), () => gesture.current !== null);

  const onPointerDown = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    // The press must not take the focus from a field the press itself asks to focus (the words).
    e.preventDefault();
    (document.activeElement as HTMLElement | null)?.blur?.();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      /* a synthetic pointer has nothing to capture */
    }
    if (gesture.current) finish();
    const d = state.docRef.current;
    if (e.button === 1 || tool === "hand" || space) {
      gesture.current = { kind: "pan", cx: e.clientX, cy: e.clientY, ox: view.ox, oy: view.oy };
      setPanning(true);
      return;
    }
    if (e.button !== 0) return;
    const page = toPage(e);
    const sel = selected ? find(d, selected) : undefined;
    if (tool === "brush" || tool === "eraser") {
      let g: Gesture | null = null;
      if (tool === "eraser" && sel?.kind === "image" && sel.path) g = beginStroke(sel, "mask");
      else if (sel?.kind === "paint") g = beginStroke(sel, "paint");
      else if (tool === "brush") {
        const layer = drawingLayer(d);
        state.change((doc0) => insertLayer(doc0, layer, sel ? sel.id : null));
        props.onSelect(layer.id);
        g = beginStroke(layer, "paint");
      }
      if (g && g.kind === "paint") {
        gesture.current = g;
        strokeTo(g, page);
      }
      return;
    }
    if (tool === "text") {
      const layer = textLayer(d, "classic", "Your text here", page, { size: 0.065, w: 0.5 });
      state.change((doc0) => insertLayer(doc0, layer));
      props.onSelect(layer.id);
      props.onEditText(layer.id);
      props.onToolDone();
      return;
    }
    if (tool === "shape") {
      const base = shapeLayer(d, brush.shape, { x: page.x, y: page.y, w: 1, h: 1 }, brush.color);
      const layer = { ...base, w: 1, h: 1, t: { ...base.t, x: page.x, y: page.y } };
      state.begin();
      state.live((doc0) => insertLayer(doc0, layer));
      props.onSelect(layer.id);
      gesture.current = { kind: "shape", id: layer.id, start: page };
      return;
    }
    if (tool === "move" && sel && !sel.locked && sel.kind !== "paint") {
      const v = viewportPoint(e);
      const corners = layerCorners(sel, d).map((p) => ({ x: view.ox + p.x * view.zoom, y: view.oy + p.y * view.zoom }));
      const knob = rotationKnob(corners);
      const centre = { x: sel.t.x, y: sel.t.y };
      if (Math.hypot(v.x - knob.x, v.y - knob.y) <= 11) {
        state.begin();
        gesture.current = {
          kind: "rotate",
          id: sel.id,
          centre,
          a0: Math.atan2(page.y - centre.y, page.x - centre.x),
          rotation: sel.t.rotation,
        };
        return;
      }
      if (corners.some((c) => Math.abs(c.x - v.x) <= 9 && Math.abs(c.y - v.y) <= 9)) {
        state.begin();
        gesture.current = {
          kind: "scale",
          id: sel.id,
          centre,
          d0: Math.max(1, Math.hypot(page.x - centre.x, page.y - centre.y)),
          sx: sel.t.scaleX,
          sy: sel.t.scaleY,
        };
        return;
      }
    }
    const hit = hitTestLayer(d, page.x, page.y);
    props.onSelect(hit ? hit.id : null);
    if (hit) {
      state.begin();
      gesture.current = { kind: "move", id: hit.id, start: page, x: hit.t.x, y: hit.t.y };
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    setPointer(viewportPoint(e));
    const g = gesture.current;
    if (!g) return;
    if (g.kind === "pan") {
      setView((v) => ({ ...v, ox: g.ox + (e.clientX - g.cx), oy: g.oy + (e.clientY - g.cy) }));
      return;
    }
    const page = toPage(e);
    const d = state.docRef.current;
    const layer = find(d, g.id);
    if (!layer) return;
    switch (g.kind) {
      case "move": {
        const p = snapMove(g.x + page.x - g.start.x, g.y + page.y - g.start.y, d.width, d.height, view.zoom, e.altKey);
        state.live((doc0) => updateLayer(doc0, g.id, { t: { ...layer.t, x: p.x, y: p.y } }));
        break;
      }
      case "scale": {
        const f = Math.max(0.02, Math.hypot(page.x - g.centre.x, page.y - g.centre.y) / g.d0);
        state.live((doc0) => updateLayer(doc0, g.id, { t: { ...layer.t, scaleX: g.sx * f, scaleY: g.sy * f } }));
        break;
      }
      case "rotate": {
        const a = Math.atan2(page.y - g.centre.y, page.x - g.centre.x);
        const angle = snapRotation(g.rotation + ((a - g.a0) * 180) / Math.PI, e.shiftKey);
        state.live((doc0) => updateLayer(doc0, g.id, { t: { ...layer.t, rotation: angle } }));
        break;
      }
      case "paint":
        strokeTo(g, page);
        break;
      case "shape": {
        const s = shapeDrag(g.start, page, (layer as ShapeLayer).shape, e.shiftKey);
        state.live((doc0) => updateLayer(doc0, g.id, { w: s.w, h: s.h, t: { ...layer.t, x: s.x, y: s.y } }));
        break;
      }
    }
  };

  const onDoubleClick = (e: { clientX: number; clientY: number }) => {
    const page = toPage(e);
    const hit = hitTestLayer(state.docRef.current, page.x, page.y);
    if (hit?.kind === "text") props.onEditText(hit.id);
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const page = toPage(e);
    const id = e.dataTransfer.getData(MEME_DRAG_TYPE);
    if (id) {
      const hit = hitTestLayer(state.docRef.current, page.x, page.y);
      props.onDropMeme(id, page, hit && hit.kind === "image" && hit.frame ? hit.id : null);
      return;
    }
    const files = Array.from(e.dataTransfer.files ?? []);
    if (files.length) props.onDropFiles(files, page);
  };

  const cursor =
    panning || space || tool === "hand"
      ? "grab"
      : tool === "text"
        ? "text"
        : tool === "brush" || tool === "eraser"
          ? "none"
          : tool === "shape"
            ? "crosshair"
            : "default";
  const zoomTo = (detail: ZoomCommand) => window.dispatchEvent(new CustomEvent("studio-zoom", { detail }));

  return (
    <div
      className="studio-viewport"
      ref={viewportRef}
      onDragOver={(e) => e.preventDefault()}
      onDragEnter={(e) => e.preventDefault()}
      onDrop={onDrop}
    >
      <canvas
        ref={canvasRef}
        className="studio-canvas"
        data-testid="studio-canvas"
        style={{ cursor, touchAction: "none" }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => finish()}
        onPointerCancel={() => finish()}
        onPointerLeave={() => setPointer(null)}
        onDoubleClick={onDoubleClick}
        onContextMenu={(e) => e.preventDefault()}
      />
      <div className="zoom-controls">
        <button type="button" title="Zoom out (Ctrl −)" onClick={() => zoomTo("out")}>
          −
        </button>
        <button type="button" title="Actual size (Ctrl 1)" onClick={() => zoomTo("100")}>
          {Math.round(view.zoom * 100)}%
        </button>
        <button type="button" title="Zoom in (Ctrl +)" onClick={() => zoomTo("in")}>
          +
        </button>
        <button type="button" title="Fit (Ctrl 0)" onClick={() => setView(fitView(size.w, size.h, doc.width, doc.height))}>
          Fit
        </button>
      </div>
    </div>
  );
}
