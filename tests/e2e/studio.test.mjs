// The Studio's renderer and export in the real program's engine: the Studio modules
// are bundled and put into the running page, pictures come from the library, and
// every output is checked by decoding its bytes. Pixel pictures are compared with
// goldens made on this engine (QL_UPDATE_GOLDEN=1 writes missing ones).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, statSync, truncateSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { call, decodePng, encodePng, freshEnv, library, startProgram, switchTo, until } from "./harness.mjs";
import { inPage, loadProbe, probeBundle, webRequire } from "./studio/bundle.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const goldens = join(here, "fixtures", "studio");
const { GIFEncoder, quantize, applyPalette } = webRequire("gifenc");
const { parseGIF, decompressFrames } = webRequire("gifuct-js");

let run, browser;
const memes = {};

const inPageOf = (fn, ...args) => inPage(browser, fn, ...args);

function gif(frames, delay, size = 64) {
  const enc = GIFEncoder();
  for (let k = 0; k < frames; k++) {
    const rgba = new Uint8Array(size * size * 4);
    for (let i = 0; i < size * size; i++) rgba.set([(k * 37) % 256, (k * 91) % 256, 200, 255], i * 4);
    const palette = quantize(rgba, 16);
    enc.writeFrame(applyPalette(rgba, palette), size, size, { palette, delay });
  }
  enc.finish();
  return Buffer.from(enc.bytes());
}

async function ingest(name, bytes) {
  const r = await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-name": name, "x-title": name } });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text);
}

const at = (img, x, y) => Array.from(img.data.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 4));
const near = (actual, expected, tolerance, what) =>
  assert.ok(
    actual.every((v, i) => Math.abs(v - expected[i]) <= tolerance),
    `${what}: ${actual} is not within ${tolerance} of ${expected}`,
  );

function webpSize(bytes) {
  assert.equal(bytes.subarray(0, 4).toString("latin1"), "RIFF");
  assert.equal(bytes.subarray(8, 12).toString("latin1"), "WEBP");
  const chunk = bytes.subarray(12, 16).toString("latin1");
  if (chunk === "VP8X") return { width: 1 + bytes.readUIntLE(24, 3), height: 1 + bytes.readUIntLE(27, 3) };
  if (chunk === "VP8L") {
    const bits = bytes.readUInt32LE(21);
    return { width: 1 + (bits & 0x3fff), height: 1 + ((bits >> 14) & 0x3fff) };
  }
  return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
}

function compareGolden(name, bytes) {
  const file = join(goldens, `${name}.png`);
  if (!existsSync(file)) {
    if (process.env.QL_UPDATE_GOLDEN !== "1") assert.fail(`no golden ${file} (run with QL_UPDATE_GOLDEN=1)`);
    mkdirSync(goldens, { recursive: true });
    writeFileSync(file, bytes);
    return;
  }
  const want = decodePng(readFileSync(file));
  const got = decodePng(bytes);
  assert.deepEqual([got.width, got.height], [want.width, want.height], `${name}: size`);
  let off = 0;
  for (let i = 0; i < got.data.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(got.data[i + c] - want.data[i + c]));
    if (d > 24) off++;
  }
  assert.ok(off <= (got.data.length / 4) * 0.01, `${name}: ${off} pixels differ from the golden`);
}

before(async () => {
  const bundle = await probeBundle();
  const box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await loadProbe(browser, bundle);
  assert.equal(await browser.execute(() => typeof window.studioProbe), "object");
  memes.white = await ingest("white", encodePng(40, 40, () => [255, 255, 255, 255]));
  memes.red = await ingest("red square", encodePng(40, 40, () => [255, 0, 0, 255]));
  memes.halves = await ingest("halves", encodePng(40, 40, (x) => (x < 20 ? [0, 0, 0, 255] : [255, 255, 255, 255])));
  memes.disc = await ingest(
    "disc",
    encodePng(512, 512, (x, y) => ((x - 256) ** 2 + (y - 256) ** 2 < 180 ** 2 ? [40, 120, 220, 255] : [0, 0, 0, 0])),
  );
  memes.gif70 = await ingest("thirty", gif(30, 70));
  memes.gif20 = await ingest("fast", gif(10, 20));
});

after(async () => {
  await run?.stop();
});

// A page of the picture's size with the picture filling it.
const fullPage = (p, meme, over = {}) => {
  const d = p.doc.newStudioDoc(meme.width, meme.height, null);
  const layer = p.doc.imageLayerFromMeme(meme, d);
  return { ...d, layers: [{ ...layer, t: { ...layer.t, scaleX: 1, scaleY: 1 }, ...over }] };
};

test("adjustments change pixels as the canvas filters define them", async () => {
  const scene = async (meme, adjust) =>
    decodePng(
      Buffer.from(
        await inPageOf(
          (p, meme, adjust, page) => {
            const d = eval(`(${page})`)(p, meme);
            d.layers[0].adjust = { ...d.layers[0].adjust, ...adjust };
            return p.paint(d);
          },
          meme,
          adjust,
          fullPage.toString(),
        ),
        "base64",
      ),
    );
  near(at(await scene(memes.white, { brightness: 50 }), 20, 20), [128, 128, 128, 255], 2, "white at brightness 50");
  near(at(await scene(memes.red, { invert: 100 }), 20, 20), [0, 255, 255, 255], 2, "inverted red");
  const blurred = await scene(memes.halves, { blur: 10 });
  const edge = at(blurred, 19, 20)[0];
  assert.ok(edge > 40 && edge < 215, `the edge is softened: ${edge}`);
  assert.ok(at(blurred, 21, 20)[0] > edge, "brighter on the white side");
  compareGolden("blur-10", await inPageOf((p, meme, page) => {
    const d = eval(`(${page})`)(p, meme);
    d.layers[0].adjust = { ...d.layers[0].adjust, blur: 10 };
    return p.paint(d);
  }, memes.halves, fullPage.toString()).then((b) => Buffer.from(b, "base64")));
});

test("blend modes, a masked and an edged picture, shapes and text match their goldens", async () => {
  const scenes = await inPageOf(async (p, memes) => {
    const { doc } = p;
    const out = {};
    // Blend modes over a red and white page.
    let d = doc.newStudioDoc(120, 40, "#ffffff");
    const bar = { ...doc.shapeLayer(d, "rect", { x: 0, y: 0, w: 120, h: 20 }, "#ff0000") };
    const modes = ["multiply", "screen", "difference"].map((blend, i) => ({
      ...doc.shapeLayer(d, "rect", { x: 40 * i + 5, y: 5, w: 30, h: 30 }, "#2080c0"),
      blend,
    }));
    out.blend = await p.paint({ ...d, layers: [bar, ...modes] });
    // The disc masked to its left half, and the disc with an ink edge.
    d = doc.newStudioDoc(300, 150, null);
    const quarter = (layer) => ({ ...layer, t: { ...layer.t, scaleX: 0.25, scaleY: 0.25 } });
    const disc = quarter(doc.imageLayerFromMeme(memes.disc, d, { x: 75, y: 75 }));
    const mask = p.dataUrl(40, 40, (ctx) => {
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, 20, 40);
    });
    const edged = quarter({ ...doc.imageLayerFromMeme(memes.disc, d, { x: 225, y: 75 }), edge: "yellow pop" });
    out.maskEdge = await p.paint({ ...d, layers: [{ ...disc, mask }, edged] });
    // Shapes and a classic caption.
    d = doc.newStudioDoc(200, 120, "#ffffff");
    const round = { ...doc.shapeLayer(d, "rect", { x: 10, y: 10, w: 60, h: 40 }, "#36c"), radius: 10 };
    const ring = doc.shapeLayer(d, "ellipse", { x: 80, y: 10, w: 50, h: 40 }, "#c33");
    const arrow = doc.shapeLayer(d, "arrow", { x: 140, y: 10, w: 50, h: 40 }, "#363633");
    const words = doc.textLayer(d, "classic", "Hello", { x: 100, y: 90 }, { size: 0.15 });
    out.shapesText = await p.paint({ ...d, layers: [round, ring, arrow, words] });
    return out;
  }, memes);
  const maskEdge = decodePng(Buffer.from(scenes.maskEdge, "base64"));
  assert.ok(at(maskEdge, 60, 75)[3] > 250, "the kept half of the masked disc");
  assert.equal(at(maskEdge, 90, 75)[3], 0, "the erased half of the masked disc");
  near(at(maskEdge, 225, 75), [40, 120, 220, 255], 1, "the edged disc itself");
  assert.ok(at(maskEdge, 225, 29)[2] < 80 && at(maskEdge, 225, 29)[3] === 255, "ink or yellow next to the disc");
  near(at(maskEdge, 225, 28), [255, 236, 79, 255], 30, "the yellow band outside it");
  assert.equal(at(maskEdge, 225, 20)[3], 0, "clear beyond the edge");
  const blend = decodePng(Buffer.from(scenes.blend, "base64"));
  near(at(blend, 20, 10), [32, 0, 0, 255], 3, "multiply over red");
  near(at(blend, 100, 30), [223, 127, 63, 255], 3, "difference over white");
  for (const [name, bytes] of Object.entries(scenes)) compareGolden(name, Buffer.from(bytes, "base64"));
});

test("a 30-frame GIF at 70 ms exports 30 frames of 7 cs, looping, at most 640 wide", async () => {
  const result = async (background) =>
    inPageOf(
      (p, meme, background) => {
        const d = p.doc.newStudioDoc(1280, 720, background);
        const layer = p.doc.imageLayerFromMeme(meme, d);
        return p.exportDoc({ ...d, layers: [layer] });
      },
      memes.gif70,
      background,
    );
  const clear = await result(null);
  assert.equal(clear.ext, "gif");
  assert.equal(clear.animated, true);
  assert.deepEqual([clear.width, clear.height], [640, 360]);
  assert.equal(clear.progress.length, 30);
  assert.equal(clear.progress.at(-1), 1);
  const bytes = Buffer.from(clear.bytes, "base64");
  assert.ok(bytes.includes(Buffer.from("NETSCAPE2.0")), "loops");
  const parsed = parseGIF(bytes);
  assert.equal(parsed.lsd.width, 640);
  const frames = parsed.frames.filter((f) => f.image);
  assert.equal(frames.length, 30);
  for (const f of frames) {
    assert.equal(f.gce.delay, 7);
    assert.equal(f.gce.extras.disposal, 2);
    assert.equal(f.gce.extras.transparentColorGiven, true);
  }
  const white = parseGIF(Buffer.from((await result("#ffffff")).bytes, "base64"));
  for (const f of white.frames.filter((f) => f.image)) {
    assert.equal(f.gce.extras.transparentColorGiven, false);
    assert.notEqual(f.gce.extras.disposal, 2);
  }
});

test("a GIF of 20 ms frames exports at 40 ms steps", async () => {
  const out = await inPageOf((p, meme) => {
    const d = p.doc.newStudioDoc(300, 300, "#ffffff");
    return p.exportDoc({ ...d, layers: [p.doc.imageLayerFromMeme(meme, d)] });
  }, memes.gif20);
  const frames = decompressFrames(parseGIF(Buffer.from(out.bytes, "base64")), false);
  assert.equal(frames.length, 5);
  assert.deepEqual(
    frames.map((f) => f.delay),
    Array(5).fill(40),
  );
});

test("still exports: a 4096 × 1024 page gives a 2048 × 512 PNG; crunch gives JPEG on white, opaque PNG when clear", async () => {
  const out = await inPageOf(async (p, meme) => {
    const d = p.doc.newStudioDoc(4096, 1024, "#ffffff");
    const hidden = { ...p.doc.imageLayerFromMeme(meme, d), visible: false };
    const box = p.doc.shapeLayer(d, "rect");
    const small = p.doc.newStudioDoc(64, 64, "#ffffff");
    const circle = p.doc.shapeLayer(small, "ellipse", { x: 8, y: 8, w: 48, h: 48 }, "#000");
    return {
      big: await p.exportDoc({ ...d, layers: [hidden, box] }),
      jpeg: await p.exportDoc({ ...small, crunch: 0.5, layers: [circle] }),
      clear: await p.exportDoc({ ...small, background: null, crunch: 0.5, layers: [circle] }),
    };
  }, memes.gif70);
  assert.equal(out.big.ext, "png");
  assert.equal(out.big.animated, false);
  const big = decodePng(Buffer.from(out.big.bytes, "base64"));
  assert.deepEqual([big.width, big.height], [2048, 512]);
  assert.equal(out.jpeg.ext, "jpg");
  assert.equal(out.jpeg.type, "image/jpeg");
  assert.deepEqual([...Buffer.from(out.jpeg.bytes, "base64").subarray(0, 3)], [0xff, 0xd8, 0xff]);
  assert.equal(out.clear.ext, "png");
  const clear = decodePng(Buffer.from(out.clear.bytes, "base64"));
  let transparent = 0;
  for (let i = 3; i < clear.data.length; i += 4) if (clear.data[i] < 255) transparent++;
  assert.equal(transparent, 0, "the crunched clear page is opaque");
});

test("a 1080 × 1920 page's thumbnail is a 180 × 320 WebP", async () => {
  const url = await inPageOf((p) => {
    const d = p.doc.pagePresets.find((preset) => preset.id === "tall").make();
    return p.exporter.projectThumbnail({ ...d, layers: [p.doc.shapeLayer(d, "ellipse")] });
  });
  assert.ok(url.startsWith("data:image/webp;base64,"), url.slice(0, 40));
  assert.deepEqual(webpSize(Buffer.from(url.split(",")[1], "base64")), { width: 180, height: 320 });
});

test("a stroke in progress is stored as PNG data, and broken layers are skipped in export", async () => {
  const out = await inPageOf(async (p) => {
    const d = p.doc.newStudioDoc(50, 50, "#ffffff");
    const drawing = p.doc.drawingLayer(d);
    const key = `live:${drawing.id}`;
    const canvas = p.createSurface(50, 50);
    canvas.ctx.fillStyle = "#00ff00";
    canvas.ctx.fillRect(0, 0, 25, 50);
    p.media.putRaster(key, canvas.canvas);
    const stored = await p.media.storableDoc({ ...d, layers: [{ ...drawing, data: key }] });
    const broken = [{ id: "x", kind: "shape" }, { ...drawing, t: "nowhere" }, { ...drawing, data: "https://example.com/x.png" }];
    const result = await p.exportDoc({ ...stored, layers: [...broken, ...stored.layers] });
    return { data: stored.layers[0].data, result };
  });
  assert.ok(out.data.startsWith("data:image/png;base64,"), out.data.slice(0, 30));
  const img = decodePng(Buffer.from(out.result.bytes, "base64"));
  near(at(img, 10, 25), [0, 255, 0, 255], 1, "the drawing");
  near(at(img, 40, 25), [255, 255, 255, 255], 1, "the page");
});

// The four quarters of the cut pictures below, and where each lies as a share of the picture.
const QUARTERS = [
  [0.25, 0.25, [230, 30, 30]],
  [0.75, 0.25, [30, 200, 40]],
  [0.25, 0.75, [40, 60, 230]],
  [0.75, 0.75, [230, 200, 20]],
];
const quarterOf = (x, y) => QUARTERS[(x < 400 ? 0 : 1) + (y < 300 ? 0 : 2)][2];

// A photo's JPEG, made by the engine.
const quartersJpeg = async () =>
  Buffer.from(
    await browser.executeAsync((quarters, done) => {
      const c = document.createElement("canvas");
      c.width = 800;
      c.height = 600;
      const ctx = c.getContext("2d");
      for (const [fx, fy, [r, g, b]] of quarters) {
        ctx.fillStyle = `rgb(${r}, ${g}, ${b})`;
        ctx.fillRect((fx - 0.25) * 800, (fy - 0.25) * 600, 400, 300);
      }
      c.toBlob(async (blob) => done([...new Uint8Array(await blob.arrayBuffer())]), "image/jpeg", 0.95);
    }, QUARTERS),
  );

// Each saved whole and then cut: the JPEG by its end marker, the PNG by most of its end chunk.
const CUTS = [
  ["a JPEG without its end marker", "cut photo", quartersJpeg, "ffd9", 2],
  ["a PNG whose end chunk is cut", "cut drawing", async () => encodePng(800, 600, quarterOf), "ae426082", 6],
];

for (const [what, title, make, ending, missing] of CUTS) {
  test(`the remix of ${what} shows the picture, and Save meme saves its colours`, async () => {
    const bytes = await make();
    assert.equal(bytes.subarray(-4).toString("hex").endsWith(ending), true, "the file's end");
    const cut = await ingest(title, bytes);
    truncateSync(cut.path, statSync(cut.path).size - missing);
    const known = new Set((await library(browser)).memes.map((m) => m.id));

    if (await browser.execute(() => !!document.querySelector(".studio-editor"))) {
      await browser.execute(() => [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Projects")).click());
      await until(() => browser.execute(() => !document.querySelector(".studio-editor")), 60000, "the Studio home");
    } else await browser.execute(() => document.querySelector("button.studio-nav").click());
    await until(() => browser.execute(() => !!document.querySelector(".mini-search input")), 10000, "the Studio home");
    const card = `.remix-item[title="Open “${title}” in the Studio"]`;
    await until(() => browser.execute((s) => !!document.querySelector(s), card), 10000, "the remix card");
    await browser.execute((s) => document.querySelector(s).click(), card);
    await until(() => browser.execute(() => !!document.querySelector(".studio-editor .studio-canvas")), 10000, "the remix's editor");

    // The editor's canvas shows each quarter's colour over a good share of it (a blank layer leaves a white page).
    const shares = () =>
      browser.execute((quarters) => {
        const canvas = document.querySelector(".studio-canvas");
        const d = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        const counts = quarters.map(() => 0);
        for (let i = 0; i < d.length; i += 4)
          quarters.forEach(([, , rgb], k) => {
            if (rgb.every((v, c) => Math.abs(d[i + c] - v) <= 40)) counts[k]++;
          });
        return counts.map((n) => n / (canvas.width * canvas.height));
      }, QUARTERS);
    let shown = [];
    await until(async () => (shown = await shares()).every((share) => share > 0.03), 10000, "the picture on the editor's canvas").catch(() => {});

    // Save meme → Save to my binder: the new meme is the picture, not a white page.
    await browser.execute(() => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Save meme")).click());
    await until(() => browser.execute(() => [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Save to my binder"))), 5000, "the export menu");
    await browser.execute(() => [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Save to my binder")).click());
    const saved = await until(async () => (await library(browser)).memes.find((m) => !known.has(m.id)), 15000, "the saved remix");
    const img = decodePng(readFileSync(saved.path));
    const exported = QUARTERS.map(([fx, fy]) => at(img, fx * 800, fy * 600).slice(0, 3));
    const seen = `the editor's canvas, the quarters' shares: ${shown}; the saved remix, ${img.width} × ${img.height}: ${JSON.stringify(exported)}`;
    assert.ok(shown.every((share) => share > 0.03), seen);
    assert.deepEqual([img.width, img.height], [800, 600], seen);
    exported.forEach((rgb, i) => near(rgb, QUARTERS[i][2], 40, `the saved remix's quarter ${i + 1}`));
  });
}

test("a picture that can't be drawn is named before anything is exported", async () => {
  const failure = await inPageOf((p, red) => {
    // Beside a picture that draws, which alone would export: one whose file is gone.
    const d = p.doc.newStudioDoc(40, 40, "#ffffff");
    const gone = { ...p.doc.imageLayerFromMeme(red, d), name: "unreadable", path: `${red.path}.gone` };
    return p.exportDoc({ ...d, layers: [p.doc.imageLayerFromMeme(red, d), gone] }).then(() => "exported", (e) => e.message);
  }, memes.red);
  assert.match(failure, /Couldn’t draw “unreadable”, so nothing was exported/);
});
