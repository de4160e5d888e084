import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type PointerEvent as ReactPointerEvent } from "react";
import { createSurface } from "../render/surface";
import { renderSlot } from "../render/captionPaint";
import type { Surface } from "../render/surface";
import { canvasCursor, canvasPress } from "./canvasPress";
import { hitTestLayer } from "./model/geometry";
import { newLayerId } from "./model/make";
import type { StudioDoc, StudioLayer } from "./model/document";
import type { ImageLayer } from "./model/image";
import type { Point } from "./model/layer";
import type { PaintLayer } from "./model/paint";
import type { Brush, ToolId, ZoomCommand } from "./editing";
import { gestureEnd, gestureStep, type Gesture } from "./gestureStep";
import type { DocHistory } from "./history";
import { videoLoading, dropRaster, onDecoded, preloadDoc, putRaster, rasterFor } from "./media";
import { mediaReady } from "./mediaReady";
import { insertLayer, updateLayer } from "./operations";
import { checkerPattern, paintBackdrop, paintOverlay } from "./overlay";
import { renderStudioDoc, viewSurfaceSize } from "./render";
import {
  paintStrokeStep,
  prepareStrokeSurface,
  strokeField,
  strokePoint,
  strokeSource,
  strokeSurfaceSize,
  surfaceDataUrl,
  type StrokeTarget,
} from "./stroke";
import type { ViewAction, ViewState } from "./viewState";
import { useGestureEnd, useSpaceHeld } from "./gestures";
import { heldDropOf, MEME_DRAG_TYPE, transferOf, type HeldDrop } from "../bridge/ingest";

export interface CanvasProps {
  state: DocHistory;
  selected: string | null;
  onSelect: (id: string | null) => void;
  tool: ToolId;
  brush: Brush;
  time: number;
  onDropMeme: (memeId: string, point: Point, panelId: string | null) => void;
  onDropFiles: (files: File[], point: Point) => void;
  /** Files another program dropped, which the shell holds. */
  onDropHeld: (drop: HeldDrop, point: Point) => void;
  onEditText: (id: string) => void;
  onToolDone: () => void;
  /** The editor's view of the page and the viewport's size; the canvas asks it to change. */
  viewState: ViewState;
  onView: (action: ViewAction) => void;
}

const find = (doc: StudioDoc, id: string) => doc.layers.find((l) => l.id === id);

export function StudioCanvas(props: CanvasProps) {
  const { state, selected, tool, brush, time, onView } = props;
  const { view, size } = props.viewState;
  const doc = state.doc;
  const viewportRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const offscreen = useRef<Surface | null>(null);
  const rendered = useRef<{ doc: StudioDoc; surface: Surface; time: number; tick: number } | null>(null);
  const space = useSpaceHeld();
  const [pointer, setPointer] = useState<Point | null>(null);
  const [tick, setTick] = useState(0);
  const [loading, setLoading] = useState(false);
  const gesture = useRef<Gesture | null>(null);
  const [panning, setPanning] = useState(false);
  const live = useRef({ props });
  live.current = { props };

  // The view follows the viewport's size.
  useLayoutEffect(() => {
    const el = viewportRef.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) onView({ kind: "resize", w: r.width, h: r.height });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    onView({ kind: "zoom", command: "fit", page: doc });
  }, [doc.id, doc.width, doc.height, size.w, size.h]);

  // Pictures decode in the background; paint again once they are there.
  useEffect(() => {
    let alive = true;
    // With everything decoded already (typing, a nudge) there is nothing new to paint.
    const ready = mediaReady(doc);
    preloadDoc(doc)
      .catch(() => undefined)
      .then(() => {
        if (!alive) return;
        if (!ready) setTick((n) => n + 1);
        setLoading(videoLoading(live.current.props.state.doc));
      });
    // A video shows its first frame before the rest of it is read; say so meanwhile.
    setLoading(videoLoading(doc));
    return () => {
      alive = false;
    };
  }, [doc.layers]);
  useEffect(
    () =>
      onDecoded(() => {
        setTick((n) => n + 1);
        setLoading(videoLoading(live.current.props.state.doc));
      }),
    [],
  );

  // React's wheel handler is passive, and a zoom must stop the page from scrolling.
  useEffect(() => {
    const el = canvasRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      onView({
        kind: "wheel",
        deltaX: e.deltaX,
        deltaY: e.deltaY,
        ctrl: e.ctrlKey || e.metaKey,
        shift: e.shiftKey,
        x: e.clientX - r.left,
        y: e.clientY - r.top,
      });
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
    paintBackdrop(ctx, view, doc, checkerPattern(ctx));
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
      renderStudioDoc(surface.ctx, doc, { text: renderSlot, scale: surface.width / doc.width, time, showPanels: true });
      rendered.current = { doc, surface, time, tick };
    }
    ctx.drawImage(surface.canvas, view.ox, view.oy, doc.width * view.zoom, doc.height * view.zoom);
    paintOverlay(ctx, { doc, view, selected, tool, brushSize: brush.size, pointer });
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
  const beginStroke = (layer: PaintLayer | ImageLayer, target: StrokeTarget): Extract<Gesture, { kind: "paint" }> | null => {
    const size = strokeSurfaceSize(layer, target, state.docRef.current);
    let surface: Surface;
    try {
      surface = createSurface(size.width, size.height);
    } catch {
      return null;
    }
    prepareStrokeSurface(surface, rasterFor(strokeSource(layer, target)), target);
    const key = "live:" + newLayerId();
    putRaster(key, surface.canvas);
    state.begin();
    return { kind: "paint", id: layer.id, surface, key, target, last: null };
  };

  const strokeTo = (g: Extract<Gesture, { kind: "paint" }>, page: Point) => {
    const d = state.docRef.current;
    const layer = find(d, g.id) as PaintLayer | ImageLayer | undefined;
    if (!layer) return;
    const p = strokePoint(layer, g.target, d, page);
    const { brush: b, tool: t } = live.current.props;
    paintStrokeStep(g.surface.ctx, b, t === "eraser", layer.t.scaleX, g.last, p);
    g.last = p;
    const field = strokeField(g.target);
    state.live((doc0) => updateLayer(doc0, g.id, { [field]: g.key } as Partial<StudioLayer>));
  };

  const endStroke = (g: Extract<Gesture, { kind: "paint" }>) => {
    const field = strokeField(g.target);
    // Until the PNG is ready the live key keeps the stroke on screen.
    void surfaceDataUrl(g.surface).then(
      (url) => {
        // Nothing draws on the stroke's surface any more: it becomes the drawing itself, uncopied.
        putRaster(url, g.surface.canvas);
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
    const last = gestureEnd(g, state.docRef.current);
    state.end(last ? () => last : undefined);
    if (g.kind === "shape") live.current.props.onToolDone();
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
    const page = toPage(e);
    const press = canvasPress({
      doc: state.docRef.current,
      selected,
      tool,
      brush,
      space,
      button: e.button,
      client: { x: e.clientX, y: e.clientY },
      viewport: viewportPoint(e),
      page,
      view,
    });
    switch (press.kind) {
      case "pan":
        gesture.current = press.gesture;
        setPanning(true);
        return;
      case "stroke": {
        const { layer, add } = press;
        if (add) {
          state.change((doc0) => insertLayer(doc0, layer, add.above));
          props.onSelect(layer.id);
        }
        const g = beginStroke(layer, press.target);
        if (g) {
          gesture.current = g;
          strokeTo(g, page);
        }
        return;
      }
      case "text":
        state.change((doc0) => insertLayer(doc0, press.layer));
        props.onSelect(press.layer.id);
        props.onEditText(press.layer.id);
        props.onToolDone();
        return;
      case "shape":
        state.begin();
        state.live((doc0) => insertLayer(doc0, press.layer));
        props.onSelect(press.layer.id);
        gesture.current = { kind: "shape", id: press.layer.id, start: press.start };
        return;
      case "handle":
        state.begin();
        gesture.current = press.gesture;
        return;
      case "select":
        props.onSelect(press.id);
        if (press.gesture) {
          state.begin();
          gesture.current = press.gesture;
        }
        return;
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLCanvasElement>) => {
    setPointer(viewportPoint(e));
    const g = gesture.current;
    if (!g) return;
    const page = toPage(e);
    if (g.kind === "paint") return strokeTo(g, page);
    const step = gestureStep(g, state.docRef.current, {
      client: { x: e.clientX, y: e.clientY },
      page,
      zoom: view.zoom,
      alt: e.altKey,
      shift: e.shiftKey,
    });
    if (!step) return;
    if ("pan" in step) onView({ kind: "pan", ...step.pan });
    else state.live(() => step.doc);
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
    const held = heldDropOf(transferOf(e.dataTransfer));
    if (held) {
      props.onDropHeld(held, page);
      return;
    }
    const files = Array.from(e.dataTransfer.files ?? []);
    if (files.length) props.onDropFiles(files, page);
  };

  const cursor = canvasCursor(tool, panning || space);
  const zoomTo = (command: ZoomCommand) => onView({ kind: "zoom", command, page: doc });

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
      {loading && (
        <div className="studio-loading" role="status">
          Loading video…
        </div>
      )}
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
        <button type="button" title="Fit (Ctrl 0)" onClick={() => zoomTo("fit")}>
          Fit
        </button>
      </div>
    </div>
  );
}
