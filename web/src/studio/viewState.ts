// The editor's view of the page: its zoom and offset on the canvas's viewport, and the
// viewport's size, which the zoom steps and the fit are taken about. Held by the editor,
// changed by the canvas (wheel, pan, resizes) and by the editor's keys alike.
import { wheelView, zoomCommand, type View, type ZoomCommand } from "./editing";

export interface ViewState {
  view: View;
  size: { w: number; h: number };
}

export interface PageSize {
  width: number;
  height: number;
}

/** Until the viewport is measured it counts as 800 × 600. */
export const initialViewState: ViewState = { view: { zoom: 0.5, ox: 40, oy: 40 }, size: { w: 800, h: 600 } };

export type ViewAction =
  | { kind: "resize"; w: number; h: number }
  | { kind: "zoom"; command: ZoomCommand; page: PageSize }
  | { kind: "wheel"; deltaX: number; deltaY: number; ctrl: boolean; shift: boolean; x: number; y: number }
  | { kind: "pan"; ox: number; oy: number };

export function viewReducer(state: ViewState, action: ViewAction): ViewState {
  switch (action.kind) {
    case "resize":
      return { ...state, size: { w: action.w, h: action.h } };
    case "zoom": {
      const { w, h } = state.size;
      return { ...state, view: zoomCommand(state.view, action.command, w, h, action.page.width, action.page.height) };
    }
    case "wheel":
      return { ...state, view: wheelView(state.view, action, action.x, action.y) };
    case "pan":
      return { ...state, view: { ...state.view, ox: action.ox, oy: action.oy } };
  }
}
