// The Studio editor's actions, in the order their keys are matched.
import { actionForKey, type EditorState, type KeyPress, type StudioAction } from "./action";
import { arrangeActions } from "./arrange";
import { editorActions } from "./editor";
import { layerActions } from "./layer";

export type { EditorState, KeyPress, StudioAction, StudioEditorTarget } from "./action";

export const studioActions: readonly StudioAction[] = [...editorActions, ...layerActions, ...arrangeActions];

/** The action a key press runs in the editor, or null. */
export const studioKeyAction = (press: KeyPress, state: EditorState) => actionForKey(studioActions, press, state);
