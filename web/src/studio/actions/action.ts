// What the Studio editor can be asked to do from the keyboard: each action with its name,
// the keys that run it, when it is enabled and what it does. The editor's key handler
// dispatches from the table; nothing here knows React or the DOM.
import type { StudioDoc } from "../model/document";
import type { ToolId, ZoomCommand } from "../editing";

/** A key press as the editor reads it: the key, Ctrl (or Cmd), Shift, and whether a text field has it. */
export interface KeyPress {
  key: string;
  ctrl: boolean;
  shift: boolean;
  inField: boolean;
}

/** A key that runs an action: a letter in lower case, Ctrl not held unless given, Shift either way unless given. */
export interface KeyBinding {
  key: string;
  ctrl?: boolean | "either";
  shift?: boolean;
}

/** What an action reads of the editor. */
export interface EditorState {
  readonly doc: StudioDoc;
  readonly selected: string | null;
  readonly brushSize: number;
}

/** What an action reads of the editor and may ask of it. */
export interface StudioEditorTarget extends EditorState {
  /** Records the document after an edit as one step and selects the layer given. */
  edit(doc: StudioDoc, selected: string | null): void;
  blurField(): void;
  undo(): void;
  redo(): void;
  save(): void;
  zoom(command: ZoomCommand): void;
  copy(): void;
  deselect(): void;
  setBrushSize(size: number): void;
  setTool(tool: ToolId): void;
}

export interface StudioAction {
  name: string;
  keys: readonly KeyBinding[];
  /** Whether the keys work while a text field has them: never (when left out), there too, or only there. */
  inField?: "also" | "only";
  /** Whether the browser's own action for the key is kept from running. */
  prevent: boolean;
  enabled?: (state: EditorState) => boolean;
  run: (editor: StudioEditorTarget, press: KeyPress) => void;
}

/** Whether a layer is selected, and still there. */
export const hasSelection = ({ doc, selected }: EditorState) => !!selected && doc.layers.some((l) => l.id === selected);

function binds(binding: KeyBinding, key: string, press: KeyPress): boolean {
  if (binding.key !== key) return false;
  if (binding.ctrl !== "either" && !!binding.ctrl !== press.ctrl) return false;
  return binding.shift === undefined || binding.shift === press.shift;
}

/**
 * The action a key press runs, or null; the first action bound to the key decides, and a
 * disabled one runs nothing (and leaves the key to the browser).
 */
export function actionForKey(actions: readonly StudioAction[], press: KeyPress, state: EditorState): StudioAction | null {
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  for (const action of actions) {
    if (press.inField ? !action.inField : action.inField === "only") continue;
    if (!action.keys.some((binding) => binds(binding, key, press))) continue;
    return !action.enabled || action.enabled(state) ? action : null;
  }
  return null;
}
