// A text layer: words in a caption style, maybe one of a template's places to fill.
import type { CaptionSlot } from "../../render/template";
import type { Fields, LayerBase } from "./layer";
import { finite } from "./layer";

export interface TextLayer extends LayerBase {
  kind: "text";
  text: string;
  style: CaptionSlot;
  slot: boolean;
}

export function textFieldsValid(l: Fields): boolean {
  const style = l.style as Fields | null | undefined;
  return (
    typeof l.text === "string" &&
    !!style &&
    typeof style === "object" &&
    finite(style.w) &&
    finite(style.size) &&
    Array.isArray(style.effects ?? [])
  );
}
