// Rendering in the real engine: the caption, bubble, edge and cut-out
// pictures match goldens made on this engine; finished memes decode to the
// sizes, frames, delays and transparency they should have; the sticker maker
// saves a sticker with a transparent background.
//
// Goldens are remade with QL_UPDATE_GOLDEN=1 (look at them before committing).
// fixtures/clip-3s.mp4 was made once with GStreamer: videotestsrc pattern=ball,
// 640 × 360 at 24 frames a second for 72 frames, openh264enc, mp4mux. The
// tests never need an encoder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { call, freshEnv, startProgram, switchTo, until } from "./harness.mjs";
import { pageCall, renderPageBundle } from "./page-bundle.mjs";

const SRC = process.env.QL_SOURCE_DIR;
const GOLDEN = join(SRC, "tests/e2e/golden");
const UPDATE = process.env.QL_UPDATE_GOLDEN === "1";

let run, browser;

const page = (fn, ...args) => pageCall(browser, fn, ...args);

before(async () => {
  const code = await renderPageBundle(SRC);
  const box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await browser.setTimeout({ script: 60000 });
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  const r = await call(browser, "set_setting", { key: "onboarded", value: true });
  assert.equal(r.status, 200, r.text);
  await browser.execute(code);
  assert.equal(await page("fonts"), true);
});

after(async () => {
  await run?.stop();
});

for (const name of ["caption-classic", "caption-bubble", "edge-die-cut", "cut-out"]) {
  test(`${name} matches its golden`, async () => {
    const actual = await page("scene", name);
    const file = join(GOLDEN, `${name}.png`);
    if (UPDATE || !existsSync(file)) {
      if (!UPDATE) assert.fail(`no golden ${file}; run with QL_UPDATE_GOLDEN=1 to make it`);
      writeFileSync(file, Buffer.from(actual, "base64"));
      return;
    }
    if (name === "edge-die-cut") {
      // The disc's left edge is at x 19: a white band out to 6 pixels, nothing past the shadow's reach.
      const [r, g, , a] = await page("pixel", actual, 15, 59);
      assert.ok(a === 255 && r >= 200 && g >= 200, `band pixel ${[r, g, a]}`);
      assert.deepEqual(await page("pixel", actual, 1, 59), [0, 0, 0, 0]);
    }
    const diff = await page("compare", actual, readFileSync(file).toString("base64"));
    assert.equal(diff.size, null, `size differs: ${diff.size}`);
    assert.ok(diff.off <= 0.01, `${(diff.off * 100).toFixed(2)} % of pixels differ`);
    assert.ok(diff.mean <= 2, `mean difference ${diff.mean}`);
  });
}

test("measuring a caption slot gives renderSlot's answer, in the engine's own fonts", async () => {
  const rows = await page("slotMeasures");
  assert.ok(rows.length >= 10, `${rows.length} slots`);
  for (const { name, measured, rendered, side } of rows) {
    assert.ok(rendered, `${name}: painted`);
    assert.deepEqual(measured, rendered, name);
    assert.equal(measured.half, side / 2, `${name}: surface side`);
  }
});

test("a 2000 × 1000 JPEG renders as a 1280 × 640 JPEG", async () => {
  const r = await page("stillJpeg");
  assert.deepEqual(r, { ext: "jpg", type: "image/jpeg", animated: false, width: 1280, height: 640, kind: "image" });
});

test("a long screenshot captions whole: only its width is limited, nothing is cut off", async () => {
  const red = [255, 0, 0, 255];
  const narrow = await page("tallStill", 600, 6000);
  assert.deepEqual([narrow.ext, narrow.width, narrow.height], ["png", 600, 6000]);
  assert.deepEqual(narrow.lastRow, red);
  const wide = await page("tallStill", 1600, 8000);
  assert.deepEqual([wide.width, wide.height], [1280, 6400]);
  assert.deepEqual(wide.lastRow, red);
  assert.notDeepEqual(wide.aboveRed, red);
});

test("an animated WebP says it can't be decoded instead of becoming a one-frame GIF; a still WebP captions", async () => {
  const read = (name) => readFileSync(join(SRC, "web/src/render/fixtures", name)).toString("base64");
  assert.deepEqual(await page("webpCaption", read("animated.webp"), "moving.webp"), {
    kind: "gif",
    ext: null,
    animated: null,
    error: "This system can't decode animations.",
  });
  assert.deepEqual(await page("webpCaption", read("still.webp"), "still.webp"), { kind: "image", ext: "png", animated: false, error: null });
});

test("a GIF caption keeps its frames, delays with the 20 ms floor, and loops", async () => {
  const r = await page("gifCaption", [10, 0, 70], false, false);
  assert.equal(r.kind, "gif");
  assert.equal(r.ext, "gif");
  assert.equal(r.type, "image/gif");
  assert.equal(r.frames, 3);
  assert.deepEqual(r.delays, [20, 100, 70]);
  assert.equal(r.loops, 0);
  assert.deepEqual([r.width, r.height], [60, 40]);
  assert.deepEqual(r.progress, [1 / 3, 2 / 3, 1]);
  assert.deepEqual(r.transparent, [false, false, false]);
});

test("a transparent GIF renders transparent with disposal 2, and on white under a caption bar", async () => {
  const clear = await page("gifCaption", [50, 50], true, false);
  assert.deepEqual(clear.transparent, [true, true]);
  assert.deepEqual(clear.disposals, [2, 2]);
  assert.deepEqual(clear.cornerAlpha, [0, 0]);
  const barred = await page("gifCaption", [50, 50], true, true);
  assert.deepEqual(barred.transparent, [false, false]);
  assert.ok(barred.height > 40, "the bar adds its height");
  assert.deepEqual(barred.cornerAlpha, [255, 255]);
});

test("a 3-second H.264 video becomes a GIF at most 520 wide at 12 frames a second", async () => {
  const clip = readFileSync(join(SRC, "tests/e2e/fixtures/clip-3s.mp4")).toString("base64");
  const r = await page("videoGif", clip);
  assert.equal(r.kind, "video");
  assert.equal(r.ext, "gif");
  assert.deepEqual([r.width, r.height], [520, 293]);
  assert.equal(r.frames, 36);
  // 83 ms a frame, stored in hundredths of a second.
  assert.deepEqual(r.delays, [80]);
  assert.equal(r.loops, 0);
});

test("a render that fails says why", async () => {
  assert.deepEqual(await page("failures"), ["Couldn't load that picture.", "Couldn't load that picture.", "Couldn't load that video."]);
});

test("service stickers trim, take a backdrop and draw their words", async () => {
  const r = await page("stickerSizes");
  assert.deepEqual(r.backdrop, [360, 260]);
  assert.deepEqual(r.untrimmed, [512, 512]);
  // The artwork alone trims to its effected square's content; words below it make the sticker taller.
  assert.ok(r.bare[0] < 512 && r.bare[1] < 512, `bare ${r.bare}`);
  assert.ok(r.worded[1] > r.bare[1], `worded ${r.worded} vs ${r.bare}`);
});

test("the sticker maker saves a sticker with a transparent background", async () => {
  const source = await page("stickerSource", "Round thing");
  const card = await browser.$(`.card[data-id="${source.id}"]`);
  try {
    await card.waitForExist({ timeout: 15000 });
  } catch (e) {
    const seen = await browser.execute(() => [Array.from(document.querySelectorAll(".card")).map((c) => c.dataset.id), document.body.innerText.slice(0, 600)]);
    throw new Error(`${e.message}; ${JSON.stringify(seen)}`);
  }
  await card.click();
  await (await browser.$("button*=Make sticker")).click();
  await until(() => browser.execute(() => document.body.textContent.includes("Make a sticker")), 5000, "sticker maker");
  const save = await browser.$("button=Save sticker");
  await until(() => save.isEnabled(), 10000, "the cut-out");
  await save.click();
  const sticker = await until(async () => {
    const memes = JSON.parse((await call(browser, "list_memes", {})).text);
    return memes.find((m) => m.kind === "sticker");
  }, 10000, "the saved sticker");
  assert.equal(sticker.title, "Round thing (sticker)");
  assert.deepEqual(sticker.tags, ["cats"]);
  await until(() => browser.execute(() => !document.body.textContent.includes("Make a sticker")), 5000, "dialog closed");
  const px = await page("corners", sticker);
  assert.deepEqual(px.corners, [0, 0, 0, 0]);
  assert.equal(px.centre, 255);
  // The disc of 120 pixels, its 2-pixel crop border and the die-cut margin of 14.
  assert.ok(Math.abs(px.width - (120 + 4 + 28)) <= 2, `width ${px.width}`);
});
