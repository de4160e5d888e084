// Memory of the web processes while the Studio editor plays a GIF layer, in the real
// program (WebKitGTK), against the same editor showing a still layer in the same run.
// The GIF has 100 frames of 600² with the "die-cut" edge: more edged frames than the
// edge cache holds. The still reference is sampled first (QL_REFERENCE_SECONDS, default
// 60), then the GIF plays for QL_PLAY_SECONDS (default 600); resident memory is read
// every 10 s. QL_GIF_FRAMES, QL_GIF_SIZE and QL_GIF_LAYER (JSON merged into the layer)
// change the GIF.
// Run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/studio-memory.mjs
import { readdirSync, readFileSync } from "node:fs";
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { webRequire } from "../../tests/e2e/studio/bundle.mjs";

const UPNG = webRequire("upng-js");
const { GIFEncoder, quantize, applyPalette } = webRequire("gifenc");

const PLAY_SECONDS = Number(process.env.QL_PLAY_SECONDS || 600);
const REFERENCE_SECONDS = Number(process.env.QL_REFERENCE_SECONDS || 60);
const EVERY = 10;
const FRAMES = Number(process.env.QL_GIF_FRAMES || 100);
const SIZE = Number(process.env.QL_GIF_SIZE || 600);
const LAYER = JSON.parse(process.env.QL_GIF_LAYER || '{"edge":"die-cut"}');

function gif(frames, delay, size) {
  const enc = GIFEncoder();
  for (let k = 0; k < frames; k++) {
    const rgba = new Uint8Array(size * size * 4);
    for (let i = 0; i < size * size; i++) rgba.set([(k * 37 + (i % size)) % 256, (k * 91) % 256, 200, 255], i * 4);
    const palette = quantize(rgba, 64);
    enc.writeFrame(applyPalette(rgba, palette), size, size, { palette, delay });
  }
  enc.finish();
  return Buffer.from(enc.bytes());
}

function png(size) {
  const rgba = new Uint8Array(size * size * 4);
  for (let i = 0; i < size * size; i++) rgba.set([((i % size) * 255) / size, (Math.floor(i / size) * 255) / size, 128, 255], i * 4);
  return Buffer.from(UPNG.encode([rgba.buffer], size, size, 0));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Least-squares slope of memory over time, MB a minute.
function slope(series) {
  const n = series.length;
  if (n < 2) return 0;
  const mt = series.reduce((s, p) => s + p.t, 0) / n;
  const mm = series.reduce((s, p) => s + p.mb, 0) / n;
  const num = series.reduce((s, p) => s + (p.t - mt) * (p.mb - mm), 0);
  const den = series.reduce((s, p) => s + (p.t - mt) ** 2, 0);
  return den ? (num / den) * 60 : 0;
}

const box = freshEnv();
const run = await startProgram(box.env);

// Resident memory of this run's web processes (each window may have its own), found by
// the home folder in their environment.
function webProcessMB() {
  let total = 0;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").includes(box.root)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) total += Number(rss[1]) / 1024;
    } catch {}
  }
  return total || NaN;
}

const base = (id, x, y, scale) => ({
  id,
  name: id,
  visible: true,
  locked: false,
  opacity: 1,
  blend: "source-over",
  t: { x, y, scaleX: scale, scaleY: scale, rotation: 0 },
});
const adjust = { brightness: 100, contrast: 100, saturate: 100, hue: 0, blur: 0, grayscale: 0, sepia: 0, invert: 0, pixelate: 0 };
const picture = (id, meme, mediaKind, mime) => ({
  ...base(id, 540, 540, 2),
  kind: "image",
  memeId: meme.id,
  path: meme.path,
  mediaKind,
  mime,
  w: meme.width,
  h: meme.height,
  adjust,
  flipX: false,
  flipY: false,
  mask: null,
  frame: null,
});
const doc = (id, layers) => ({ version: 1, id, name: id, width: 1080, height: 1080, background: "#ffffff", layers, crunch: 0 });

try {
  const { browser } = run;
  // Handing the large GIF over takes a while on a busy machine.
  await browser.setTimeout({ script: 300000 });
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const ingest = async (name, bytes) =>
    JSON.parse((await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-name": name } })).text);
  const still = await ingest("still.png", png(400));
  const moving = await ingest("moving.gif", gif(FRAMES, 40, SIZE));
  const projects = {
    still: doc("still", [picture("s", still, "image", "image/png")]),
    gif: doc("gif", [{ ...picture("g", moving, "gif", "image/gif"), ...LAYER }]),
  };
  for (const p of Object.values(projects))
    await call(browser, "save_project", { id: p.id, name: p.name, doc: JSON.stringify(p), thumb: null });

  // Each paint of the view ends with the page copied onto the visible canvas: counted, to show
  // that the GIF really is painted frame after frame while memory is read.
  await browser.execute(() => {
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    window.__paints = 0;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      if (this.canvas.classList?.contains("studio-canvas")) window.__paints++;
      return draw.apply(this, args);
    };
  });
  // Off-screen surfaces made, and their pixels: what a steady playback should not keep making.
  await browser.execute(() => {
    const Native = window.OffscreenCanvas;
    window.__made = { count: 0, pixels: 0 };
    window.OffscreenCanvas = function (w, h) {
      window.__made.count++;
      window.__made.pixels += w * h;
      return new Native(w, h);
    };
    window.OffscreenCanvas.prototype = Native.prototype;
  });
  const paints = () => browser.execute(() => window.__paints);
  const made = () => browser.execute(() => ({ ...window.__made }));

  const open = async (id) => {
    await browser.execute(() => document.querySelector("button.studio-nav").click());
    await until(() => browser.execute(() => !!document.querySelector(".studio-home")), 8000, "home");
    await until(
      () =>
        browser.execute((id) => {
          const card = [...document.querySelectorAll(".project-card")].find((c) => c.querySelector("b").textContent === id);
          card?.click();
          return !!card;
        }, id),
      8000,
      `project ${id}`,
    );
    await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 8000, "editor");
  };
  const leave = () =>
    browser.execute(() => [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Projects")).click());
  // The playhead's text moves only while the animation plays.
  const playhead = () => browser.execute(() => document.querySelector(".playhead")?.textContent ?? null);

  const sample = async (seconds) => {
    const series = [];
    const t0 = Date.now();
    const p0 = await paints();
    const m0 = await made();
    for (;;) {
      const t = (Date.now() - t0) / 1000;
      series.push({ t, mb: webProcessMB() });
      if (t >= seconds) {
        series.fps = ((await paints()) - p0) / t;
        const m1 = await made();
        series.made = { perSecond: (m1.count - m0.count) / t, mpxPerSecond: (m1.pixels - m0.pixels) / t / 1e6 };
        return series;
      }
      await new Promise((r) => setTimeout(r, Math.min(EVERY * 1000, Math.max(0, (seconds - t) * 1000))));
    }
  };

  await open("still");
  await new Promise((r) => setTimeout(r, 3000));
  const reference = await sample(REFERENCE_SECONDS);
  await leave();

  await open("gif");
  // The playhead shows once the GIF is decoded, which takes a while for 100 large frames.
  const first = await until(playhead, 180000, "playhead");
  await until(async () => (await playhead()) !== first, 8000, "the GIF playing");
  const playing = await sample(PLAY_SECONDS);
  const stillPlaying = (await playhead()) !== null;
  await leave();

  const f = (n) => n.toFixed(1);
  const line = (series) => series.map((p) => `${Math.round(p.t)}s ${f(p.mb)}`).join(", ");
  const stats = (series) => {
    const mbs = series.map((p) => p.mb);
    return `${f(series.fps)} paints/s, ${f(series.made.perSecond)} surfaces (${f(series.made.mpxPerSecond)} Mpx) made/s, median ${f(median(mbs))} MB, first ${f(mbs[0])}, last ${f(mbs.at(-1))}, max ${f(Math.max(...mbs))}, slope ${f(slope(series))} MB/min`;
  };
  console.log(`web process while the Studio shows a still 400² layer (reference, ${REFERENCE_SECONDS} s): ${stats(reference)}`);
  console.log(`web process while a ${FRAMES}-frame ${SIZE}² GIF layer ${JSON.stringify(LAYER)} plays (${PLAY_SECONDS} s${stillPlaying ? "" : ", editor gone"}): ${stats(playing)}`);
  console.log(`reference series: ${line(reference)}`);
  console.log(`playing series: ${line(playing)}`);
} finally {
  await run.stop();
}
