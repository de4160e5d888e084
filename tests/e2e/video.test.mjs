// Videos in the real engine, where a video's first frame can be reported before
// its size: captioning one to a GIF, a Studio video layer and its export, and the
// compose preview, each run over and over for an H.264 MP4 and a VP8 WebM.
//
// QL_VIDEO_RUNS sets how many times each path runs per file (20 when measuring).
// fixtures/clip-3s.webm was made once with GStreamer: videotestsrc pattern=ball,
// 640 × 360 at 24 frames a second for 72 frames, vp8enc, webmmux; its DocType
// then had its trailing zero byte dropped ("webm", as most writers put it).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { call, freshEnv, startProgram, switchTo, until, xdotool, xOurWindow } from "./harness.mjs";
import { inPage, loadProbe, probeBundle } from "./studio/bundle.mjs";

const RUNS = Number(process.env.QL_VIDEO_RUNS || 3);
const fixture = (name) => readFileSync(fileURLToPath(new URL(`./fixtures/${name}`, import.meta.url)));
const CLIPS = [
  { name: "clip-3s.mp4", type: "MP4" },
  { name: "clip-3s.webm", type: "WebM" },
];
const TEMPLATE = JSON.stringify({
  version: 1,
  caption: null,
  layers: [{ id: "top", x: 0.05, y: 0.04, w: 0.9, h: 0.22, hint: "Top text", align: "center", valign: "top", style: "classic", size: 48, fit: "shrink", color: "#ffffff", font: "Anton", weight: 400, upper: true, effects: [] }],
});

let run, browser, bundle;
const memes = {};

// How many different colours (in steps of 32) a picture has: a frame read before the
// video's size was known paints one flat colour.
const COLOURS = `(source, w, h) => {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const ctx = c.getContext("2d");
  ctx.drawImage(source, 0, 0, w, h);
  const d = ctx.getImageData(0, 0, w, h).data;
  const seen = new Set();
  for (let i = 0; i < d.length; i += 4) seen.add((d[i] >> 5) * 64 + (d[i + 1] >> 5) * 8 + (d[i + 2] >> 5));
  return seen.size;
}`;

async function freshPage() {
  await browser.refresh();
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await loadProbe(browser, bundle);
}

// Runs `once` RUNS times for each clip and fails with every failure counted.
async function loop(what, once) {
  const failures = [];
  for (const clip of CLIPS) {
    let passed = 0;
    for (let i = 0; i < RUNS; i++) {
      try {
        await once(memes[clip.name]);
        passed++;
      } catch (e) {
        failures.push(`${clip.type} run ${i + 1}: ${String(e.message ?? e).split("\n")[0]}`);
      }
    }
    console.log(`# ${what}, ${clip.type}: ${passed} of ${RUNS} passed`);
  }
  assert.deepEqual(failures, []);
}

before(async () => {
  bundle = await probeBundle();
  run = await startProgram(freshEnv().env);
  browser = run.browser;
  await browser.setTimeout({ script: 60000 });
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  for (const clip of CLIPS) {
    const r = await call(browser, "ingest_bytes", null, { bytes: [...fixture(clip.name)], headers: { "x-name": clip.name, "x-title": clip.type } });
    assert.equal(r.status, 200, r.text);
    const meme = JSON.parse(r.text);
    assert.equal(meme.kind, "video");
    const u = await call(browser, "update_meme", { id: meme.id, patch: { template: TEMPLATE } });
    assert.equal(u.status, 200, u.text);
    memes[clip.name] = JSON.parse(u.text);
  }
  await freshPage();
});

after(async () => {
  await run?.stop();
});

test("a captioned video becomes a 520-wide GIF of 36 frames with its picture, every time", async () => {
  await loop("video to GIF", async (meme) => {
    const r = await inPage(
      browser,
      async (p, meme, colours) => {
        const out = await p.renderMeme(await p.mediaInput(meme), p.topBottomTemplate(), { top: "moving" });
        const url = URL.createObjectURL(out.blob);
        try {
          let frames = 0;
          let first = null;
          for await (const f of p.decodeFrames(url, "image/gif")) {
            if (frames === 0) first = { w: f.width, h: f.height, colours: eval(colours)(f.image, f.width, f.height) };
            frames++;
            f.release();
          }
          return { ext: out.ext, frames, ...first };
        } finally {
          URL.revokeObjectURL(url);
        }
      },
      meme,
      COLOURS,
    );
    assert.deepEqual([r.ext, r.w, r.h, r.frames], ["gif", 520, 293, 36]);
    assert.ok(r.colours > 2, `the first frame has ${r.colours} colour(s)`);
  });
});

test("a Studio video layer is read at the video's size and exports with its picture, every time", async () => {
  await loop("Studio video layer", async (meme) => {
    // A page of its own each time, so nothing decoded before is reused.
    await freshPage();
    const r = await inPage(
      browser,
      async (p, meme, colours) => {
        const d = p.doc.newStudioDoc(640, 360, null);
        const layer = p.doc.imageLayerFromMeme(meme, d);
        const doc = { ...d, layers: [{ ...layer, t: { ...layer.t, x: 320, y: 180, scaleX: 1, scaleY: 1 } }] };
        const m = await p.media.loadLayerMedia(doc.layers[0]);
        const read = { w: m.width, h: m.height, frames: m.frames.length, colours: eval(colours)(m.frames[0].image, m.width, m.height) };
        const out = await p.exporter.exportStudioDoc(doc);
        const url = URL.createObjectURL(out.blob);
        try {
          let frames = 0;
          let colours0 = 0;
          for await (const f of p.decodeFrames(url, "image/gif")) {
            if (frames === 0) colours0 = eval(colours)(f.image, f.width, f.height);
            frames++;
            f.release();
          }
          return { read, exported: { animated: out.animated, w: out.width, h: out.height, frames, colours: colours0 } };
        } finally {
          URL.revokeObjectURL(url);
        }
      },
      meme,
      COLOURS,
    );
    assert.deepEqual([r.read.w, r.read.h, r.read.frames], [640, 360, 36]);
    assert.ok(r.read.colours > 2, `the first frame has ${r.read.colours} colour(s)`);
    assert.equal(r.exported.animated, true);
    assert.ok(r.exported.frames > 1, `${r.exported.frames} frame(s) exported`);
    assert.ok(r.exported.colours > 2, `the exported first frame has ${r.exported.colours} colour(s)`);
  });
});

test("the compose preview of a video shows its picture, every time", async () => {
  await freshPage();
  xdotool("windowactivate", "--sync", xOurWindow("main"));
  await loop("compose preview", async (meme) => {
    const card = `.card[data-id="${meme.id}"]`;
    if ((await browser.execute((s) => document.querySelector(s)?.getAttribute("aria-selected"), card)) !== "true")
      await (await browser.$(card)).click();
    // The detail panel slides in: click its button once it shows this meme and has come to rest.
    let before = null;
    await until(async () => {
      const now = await browser.execute((title) => {
        if (document.querySelector(".detail .title-input")?.value !== title) return null;
        const b = [...document.querySelectorAll(".detail button")].find((e) => e.textContent.includes("Add your words"));
        const r = b?.getBoundingClientRect();
        return r ? `${r.left},${r.top}` : null;
      }, meme.title);
      const still = now !== null && now === before;
      before = now;
      return still || (await new Promise((r) => setTimeout(r, 100)), false);
    }, 5000, "the detail panel's button");
    await (await (await browser.$(".detail")).$("button*=Add your words")).click();
    let last = null;
    const shown = await until(
      async () => {
        last = await browser.execute((colours) => {
          const error = document.querySelector(".compose-error");
          if (error) return { error: error.textContent };
          const c = document.querySelector(".compose-preview");
          if (!c) return { none: true };
          const n = c.width && c.height ? eval(colours)(c, c.width, c.height) : 0;
          return { hidden: c.hidden, width: c.width, height: c.height, css: c.style.width, colours: n };
        }, COLOURS);
        return last.error || (!last.hidden && last.colours > 2) ? last : null;
      },
      10000,
      "the preview's picture",
    ).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}`);
    });
    assert.equal(shown.error, undefined, shown.error);
    assert.match(shown.css, /^\d+(\.\d+)?px$/);
    xdotool("key", "--clearmodifiers", "Escape");
    await until(() => browser.execute(() => !document.querySelector(".compose-preview")), 5000, "compose closed");
  });
});

test("a video layer added in the Studio shows its first frame at once and a loading sign until every frame is read", async () => {
  const colours = () => browser.execute((c) => {
    const canvas = document.querySelector(".studio-canvas");
    return eval(c)(canvas, canvas.width, canvas.height);
  }, COLOURS);
  const times = [];
  await loop("Studio layer shown", async (meme) => {
    await freshPage();
    await (await browser.$("button.studio-nav")).click();
    await (await browser.$("button.start-card*=Square")).click();
    const tile = `.library-item[title^="${meme.title}"]`;
    await until(() => browser.execute((s) => !!document.querySelector(s), tile), 8000, "the video's tile");
    const empty = await colours();
    // When the sign comes and goes, seen from inside the page.
    await browser.execute(() => {
      window.__sign = { shown: null, gone: null };
      new MutationObserver(() => {
        const on = !!document.querySelector(".studio-loading");
        if (on) window.__sign.shown ??= Date.now();
        else if (window.__sign.shown) window.__sign.gone ??= Date.now();
      }).observe(document.body, { subtree: true, childList: true });
    });
    const started = Date.now();
    await (await browser.$(tile)).click();
    const picture = await until(async () => ((await colours()) > empty + 2 ? { at: Date.now(), sign: await browser.execute(() => window.__sign) } : null), 8000, "the video's picture on the canvas");
    const sign = await until(() => browser.execute(() => window.__sign.gone && window.__sign), 15000, "the loading sign gone");
    times.push({ picture: picture.at - started, ready: sign.gone - started });
    assert.ok(sign.shown, "the loading sign showed");
    assert.ok(picture.sign.gone === null, `the picture showed ${picture.at - started} ms after the click, while the rest was still being read (all read by ${sign.gone - started} ms)`);
    assert.ok((await colours()) > empty + 2, "the picture stays once every frame is read");
  });
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`# first picture after ${median(times.map((t) => t.picture))} ms, every frame after ${median(times.map((t) => t.ready))} ms (medians)`);
});
