// Caption slots that measuring and painting must agree on: every bubble shape, tails
// turned and curved, fitted and fixed sizes, wrapping, long words, paragraphs, letter
// spacing, faces that fall back, outline, shadow and glow, a font the engine refuses, a
// one-pixel page.
import { newSlot, type CaptionSlot } from "../render/template";

const slot = (style: string, over: Partial<CaptionSlot> = {}) => newSlot(style, { id: style, ...over })!;

/** [what, slot, words, page width, page height] */
export function slotCases(): [string, CaptionSlot, string, number, number][] {
  return [
    ["classic, fitted to its box", slot("classic"), "when the tests pass on the first try", 480, 320],
    ["classic, bottom, one long word", slot("classic", { y: 0.975, valign: "bottom" }), "supercalifragilisticexpialidocious", 480, 320],
    ["subtitle at a fixed size, wrapping", slot("subtitle"), "what they said was long enough to wrap twice at least", 1080, 1080],
    ["bubble with its tail", slot("bubble"), "Did you see that?", 480, 320],
    ["bubble turned, tail curved", slot("bubble", { rotation: -20, tail: { width: 0.08, curve: 0.1 } }), "Turned words", 640, 480],
    ["oval with a tail", slot("bubble", { shape: "ellipse", anchor: { x: 0.9, y: 0.9 } }), "An oval", 480, 320],
    ["thought dots", slot("bubble", { shape: "thought" }), "hmm", 480, 320],
    ["shout, far past its box", slot("bubble", { shape: "burst", anchor: null, padding: 0.08 }), "BOOM", 200, 900],
    ["box without a tail", slot("bubble", { shape: "rect", anchor: null, tail: null }), "in a box", 480, 320],
    ["sticker caption: outline and shadow", slot("sticker"), "so true", 512, 512],
    ["glow, letter-spaced", slot("plain", { effects: [{ kind: "glow", radius: 9, color: "#ffec4f" }], letterSpacing: 0.2 }), "wide", 800, 600],
    ["plain, right, paragraphs", slot("plain", { align: "right", w: 0.3 }), "one\n\ntwo three four five", 480, 320],
    ["Comic Sans", slot("plain", { font: "'Comic Sans MS', 'Comic Neue', cursive" }), "Comic words wrap too", 480, 320],
    ["Courier", slot("classic", { font: "'Courier New', monospace", uppercase: false }), "fixed width", 480, 320],
    ["a font the engine refuses", slot("plain", { font: "Bad; {font}" }), "still measured", 480, 320],
    ["tiny page", slot("classic"), "x", 1, 1],
  ];
}
