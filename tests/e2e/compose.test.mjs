// Compose and the template editor in the real program, keys through the X
// server: with a caption bar both previews lie whole inside their boxes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { call, encodePng, freshEnv, library, startProgram, switchTo, until, xdotool, xOurWindow } from "./harness.mjs";

const effects = [{ kind: "outline", color: "#000000", width: 6 }, { kind: "shadow", color: "#000000", dx: 0, dy: 4, blur: 12 }];
const slot = (id, y, valign) => ({ id, x: 0.5, y, w: 0.9, hint: id, align: "center", valign, style: "classic", font: "Anton", weight: 400, effects });
const TEMPLATE = {
  version: 1,
  caption: { hint: "When the…", color: "#ffffff", textColor: "#000000", font: "Arial, Helvetica, sans-serif", weight: 600, size: 0.06 },
  layers: [slot("top", 0.03, "top"), slot("bottom", 0.97, "bottom")],
};
// In the order of the compose fields: the bar, then the slots.
const WORDS = [
  ["caption", "when the build is green on the first try and nobody asks why"],
  ["top", "it works"],
  ["bottom", "ship it"],
];

let run, browser, box, meme;

before(async () => {
  box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await browser.setTimeout({ script: 60000 });
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  assert.equal((await call(browser, "set_setting", { key: "onboarded", value: true })).status, 200);
  const png = encodePng(600, 600, (x, y) => [(x * 3) & 255, (y * 5) & 255, ((x ^ y) * 7) & 255, 255]);
  const r = await call(browser, "ingest_bytes", null, { bytes: [...png], headers: { "x-name": "square.png", "x-title": "Square" } });
  assert.equal(r.status, 200, r.text);
  const id = JSON.parse(r.text).id;
  assert.equal((await call(browser, "update_meme", { id, patch: { template: JSON.stringify(TEMPLATE) } })).status, 200);
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 1), 10000, "the card");
  meme = (await library(browser)).memes.find((m) => m.id === id);
  xdotool("windowactivate", "--sync", xOurWindow("main"));
});

after(async () => {
  await run?.stop();
  if (box) rmSync(box.root, { recursive: true, force: true });
});

// The rectangles of the preview and of its box, once the preview's size has held still.
async function previewIn(canvasSelector, boxSelector) {
  let last = null;
  return until(async () => {
    const now = await browser.execute(
      (c, b) => {
        const canvas = document.querySelector(c);
        if (!canvas || canvas.hidden || !canvas.width) return null;
        const rect = (el) => {
          const r = el.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        return JSON.stringify({ preview: rect(canvas), box: rect(document.querySelector(b)) });
      },
      canvasSelector,
      boxSelector,
    );
    const still = now !== null && now === last;
    last = now;
    return still ? JSON.parse(now) : (await new Promise((r) => setTimeout(r, 200)), null);
  }, 10000, `the preview ${canvasSelector}`);
}

function assertInside({ preview, box }, what) {
  const text = `${what}: preview ${JSON.stringify(preview)} in box ${JSON.stringify(box)}`;
  assert.ok(preview.left >= box.left - 0.5 && preview.right <= box.right + 0.5, text);
  assert.ok(preview.top >= box.top - 0.5 && preview.bottom <= box.bottom + 0.5, text);
}

async function selectCard() {
  const card = `.card[data-id="${meme.id}"]`;
  if ((await browser.execute((s) => document.querySelector(s)?.getAttribute("aria-selected"), card)) !== "true")
    await (await browser.$(card)).click();
}

async function openCompose() {
  await selectCard();
  await (await (await browser.$(".detail")).$("button*=Add your words")).click();
  await until(() => browser.execute(() => document.querySelector(".compose-side input") === document.activeElement), 10000, "compose's first field");
}

// Types each blank's words into its field, Tab to the next, and waits for them all.
async function typeWords() {
  for (const [i, [, words]] of WORDS.entries()) {
    if (i > 0) xdotool("key", "Tab");
    await until(
      () => browser.execute((n) => document.activeElement === document.querySelectorAll(".compose-side input")[n], i),
      5000,
      `field ${i + 1} focused`,
    );
    xdotool("type", "--delay", "20", words);
  }
  const want = WORDS.map(([, w]) => w);
  await until(
    async () => JSON.stringify(await browser.execute(() => [...document.querySelectorAll(".compose-side input")].map((f) => f.value))) === JSON.stringify(want),
    10000,
    "the words in the fields",
  );
}

async function closeCompose() {
  xdotool("key", "Escape");
  await until(() => browser.execute(() => !document.querySelector(".compose-preview")), 5000, "compose closed");
}

test("with a caption bar, the template editor's and compose's previews lie whole inside their boxes", async () => {
  await selectCard();
  await (await (await browser.$(".detail")).$("button*=Edit template")).click();
  assertInside(await previewIn(".template-editor canvas", ".template-editor .stage"), "template editor");
  await (await browser.$("button=Cancel")).click();
  await until(() => browser.execute(() => !document.querySelector(".template-editor")), 5000, "editor closed");

  await openCompose();
  await typeWords();
  assertInside(await previewIn(".compose-preview", ".compose-stage"), "compose");
  await closeCompose();
});
