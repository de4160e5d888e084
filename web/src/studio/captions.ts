// The caption kit the Studio's text layers are made of.
export type { CaptionSlot, CaptionTemplate, RenderedSlot } from "../render/template";
export { newSlot, parseTemplate, renderSlot } from "../render/template";
