// Compose and the template editor in the real program, keys through the X
// server: with a caption bar both previews lie whole inside their boxes, the
// compose preview, drawn in a worker, is the page's own drawing pixel for
// pixel, and the fields' column is laid out on its own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { statSync, truncateSync } from "node:fs";
import { call, encodePng, freshEnv, library, startProgram, switchTo, until, xdotool, xOurWindow } from "./harness.mjs";
import { pageCall, renderPageBundle } from "./page-bundle.mjs";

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

let run, browser, box, meme, code;
const page = (fn, ...args) => pageCall(browser, fn, ...args);

before(async () => {
  code = await renderPageBundle(process.env.QL_SOURCE_DIR);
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
  meme = (await library(browser)).memes.find((m) => m.id === id);
  xdotool("windowactivate", "--sync", xOurWindow("main"));
});

// Each test starts on the bare library window with the page's renderers at hand, also when the one before failed half-way.
async function bareWindow() {
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 1 && !document.querySelector(".scrim")), 10000, "the card");
  await browser.execute(code);
}

after(async () => {
  await run?.stop();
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

// Types each blank's words into its field through the X server, one field after another.
async function typeWords() {
  for (const [i, [, words]] of WORDS.entries()) {
    await browser.execute((n) => document.querySelectorAll(".compose-side input")[n].focus(), i);
    xdotool("type", "--delay", "20", words);
    await until(
      () => browser.execute((n, w) => document.querySelectorAll(".compose-side input")[n].value === w, i, words),
      60000,
      `the words in field ${i + 1}`,
    );
  }
}

// The compose preview as shown: its pixels, the box it was fitted to, and the rectangles of both.
const composePreview = () =>
  browser.execute(() => {
    const c = document.querySelector(".compose-preview");
    const stage = document.querySelector(".compose-stage");
    if (!c || c.hidden || !c.width) return null;
    const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode(...data.subarray(i, i + 0x8000));
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    return {
      width: c.width,
      height: c.height,
      pixels: s,
      box: [stage.clientWidth - 28, stage.clientHeight - 28],
      rects: { preview: rect(c), box: rect(stage) },
    };
  });

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a.charCodeAt(i) !== b.charCodeAt(i)) n++;
  return n;
}

// Waits until compose shows the page's own drawing of WORDS (drawTemplatePreview on the
// page's thread): the sign that the last words were drawn.
async function untilOwnDrawing() {
  let own = null;
  let last = "nothing shown";
  const shown = await until(async () => {
    const now = await composePreview();
    if (!now) return null;
    if (!own || own.box !== now.box.join()) {
      const drawn = await page("templatePreview", meme, Object.fromEntries(WORDS), ...now.box);
      own = { ...drawn, pixels: Buffer.from(drawn.pixels, "base64").toString("latin1"), box: now.box.join() };
    }
    if (now.width !== own.width || now.height !== own.height) {
      last = `${now.width} × ${now.height} shown, ${own.width} × ${own.height} drawn by the page`;
      return null;
    }
    const n = differing(now.pixels, own.pixels);
    last = `${n} of ${now.pixels.length} bytes differ`;
    return n === 0 ? now : null;
  }, 30000, "the page's own drawing").catch((e) => {
    throw new Error(`${e.message}: ${last}`);
  });
  return shown;
}

async function closeCompose() {
  xdotool("key", "Escape");
  await until(() => browser.execute(() => !document.querySelector(".compose-preview")), 15000, "compose closed");
}

test("with a caption bar, the template editor's and compose's previews lie whole inside their boxes", async () => {
  await bareWindow();
  await selectCard();
  await (await (await browser.$(".detail")).$("button*=Edit template")).click();
  assertInside(await previewIn(".template-editor canvas", ".template-editor .stage"), "template editor");
  await (await browser.$("button=Cancel")).click();
  await until(() => browser.execute(() => !document.querySelector(".template-editor")), 15000, "editor closed");

  await openCompose();
  await typeWords();
  assertInside((await untilOwnDrawing()).rects, "compose");
  await closeCompose();
});

// What the page's thread draws onto the preview from now on: a worker's finished
// pixels, or the picture itself.
const recordDrawing = () =>
  browser.execute(() => {
    window.__drawn = new Set();
    const ctx = document.querySelector(".compose-preview").getContext("2d");
    const draw = ctx.drawImage;
    ctx.drawImage = function (...args) {
      window.__drawn.add(args[0].constructor.name);
      return draw.apply(this, args);
    };
  });

test("the compose preview is drawn off the page's thread and is the page's own drawing, pixel for pixel", async () => {
  await bareWindow();
  await openCompose();
  await until(() => browser.execute(() => document.querySelector(".compose-preview")?.width > 0), 10000, "the first preview");
  await recordDrawing();
  await typeWords();
  await untilOwnDrawing();
  assert.deepEqual(await browser.execute(() => [...window.__drawn]), ["ImageBitmap"], "only a worker's pixels were drawn on the page's thread");
  await closeCompose();
});

test("compose's fields are a layout boundary: a key lays out their column alone, and the column's size is the grid's", async () => {
  await bareWindow();
  await openCompose();
  // Drawn: a canvas keeps its 300 × 150 until the first drawing gives it the preview's size.
  await until(
    () =>
      browser.execute(() => {
        const c = document.querySelector(".compose-preview");
        return !c.hidden && (c.width !== 300 || c.height !== 150) && document.getAnimations().length === 0;
      }),
    10000,
    "the first preview, the dialog still",
  );
  // Without the boundary, every key in a field laid out the whole page and repainted the
  // whole dialog and what lies under it: the engine takes the declaration as it is written.
  assert.equal(await browser.execute(() => getComputedStyle(document.querySelector(".compose-side")).contain), "strict");
  const boxes = () =>
    browser.execute(() =>
      [".dialog", ".compose-stage", ".compose-preview", ".compose-side"].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return `${s} ${r.left},${r.top} ${r.width} × ${r.height}`;
      }),
    );
  const before = await boxes();
  // The column fills its row beside the stage, whatever it holds: far more than it has room for scrolls in it.
  await browser.execute(() => {
    const tall = document.createElement("div");
    tall.style.height = "3000px";
    document.querySelector(".compose-side").append(tall);
  });
  assert.deepEqual(await boxes(), before);
  const [stage, side] = await browser.execute(() =>
    [".compose-stage", ".compose-side"].map((s) => document.querySelector(s).getBoundingClientRect().height),
  );
  assert.equal(side, stage);
  await closeCompose();
});

test("the compose preview of a template whose JPEG has lost its end marker shows the picture, drawn in the worker", async () => {
  // Quarters of strong colours, a JPEG made by the engine, saved whole and then cut by its end marker.
  const quarters = [[230, 30, 30], [30, 200, 40], [40, 60, 230], [230, 200, 20]];
  const bytes = await browser.executeAsync((quarters, done) => {
    const c = document.createElement("canvas");
    c.width = 800;
    c.height = 600;
    const ctx = c.getContext("2d");
    quarters.forEach(([r, g, b], i) => {
      ctx.fillStyle = `rgb(${r}, ${g}, ${b})`;
      ctx.fillRect((i % 2) * 400, Math.floor(i / 2) * 300, 400, 300);
    });
    c.toBlob(async (blob) => done([...new Uint8Array(await blob.arrayBuffer())]), "image/jpeg", 0.95);
  }, quarters);
  const r = await call(browser, "ingest_bytes", null, { bytes, headers: { "x-name": "cut.jpg", "x-title": "Cut" } });
  assert.equal(r.status, 200, r.text);
  const cut = JSON.parse(r.text);
  truncateSync(cut.path, statSync(cut.path).size - 2);
  assert.equal((await call(browser, "update_meme", { id: cut.id, patch: { template: JSON.stringify(TEMPLATE) } })).status, 200);
  await browser.refresh();
  const card = `.card[data-id="${cut.id}"]`;
  await until(() => browser.execute((s) => !!document.querySelector(s) && !document.querySelector(".scrim"), card), 10000, "the cut picture's card");
  // The saving's news may reload the library under the first click: clicked again until compose opens.
  await until(async () => {
    await browser.execute((s) => {
      const detail = document.querySelector(".detail");
      if (document.querySelector(s)?.getAttribute("aria-selected") !== "true" || !detail) document.querySelector(s)?.click();
      else [...detail.querySelectorAll("button")].find((b) => b.textContent.includes("Add your words"))?.click();
    }, card);
    await new Promise((r) => setTimeout(r, 500));
    return browser.execute(() => !!document.querySelector(".compose-side input"));
  }, 15000, "compose");
  await until(() => browser.execute(() => document.querySelector(".compose-preview")?.width > 0), 10000, "the first preview");
  await recordDrawing();
  await typeWords();
  // Each quarter's colour over a good share of the preview; with only the words drawn, none.
  const shares = () =>
    browser.execute((quarters) => {
      const c = document.querySelector(".compose-preview");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      const counts = quarters.map(() => 0);
      for (let i = 0; i < d.length; i += 4)
        quarters.forEach((rgb, k) => {
          if (rgb.every((v, n) => Math.abs(d[i + n] - v) <= 40)) counts[k]++;
        });
      return counts.map((n) => n / (c.width * c.height));
    }, quarters);
  let shown = [];
  await until(async () => (shown = await shares()).every((share) => share > 0.05), 10000, "the picture in the preview").catch(() => {});
  assert.ok(shown.every((share) => share > 0.05), `the quarters' shares of the preview: ${shown}`);
  assert.deepEqual(await browser.execute(() => [...window.__drawn]), ["ImageBitmap"], "only a worker's pixels were drawn on the page's thread");
  await closeCompose();
});
