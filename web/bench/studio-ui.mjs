// Studio editor figures in the real program (WebKitGTK), through its own screens:
// input to painted frame while moving a layer on a 10-layer 1080² page (reference:
// the same move on a 1-layer page), slider updates per second on a 1-megapixel
// picture, and the store of a 5 MB document (reference: the bare save_project call
// of the same text). Medians of 5 runs. Run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/studio-ui.mjs
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { webRequire } from "../../tests/e2e/studio/bundle.mjs";

const UPNG = webRequire("upng-js");
const { GIFEncoder, quantize, applyPalette } = webRequire("gifenc");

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
const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function png(size, noise = false) {
  const rgba = new Uint8Array(size * size * 4);
  for (let i = 0; i < size * size; i++) {
    const x = i % size;
    const y = Math.floor(i / size);
    rgba.set(noise ? [Math.random() * 256, Math.random() * 256, Math.random() * 256, 255] : [(x * 255) / size, (y * 255) / size, 128, 255], i * 4);
  }
  return Buffer.from(UPNG.encode([rgba.buffer], size, size, 0));
}

const base = (id, name, x, y, scale = 1) => ({
  id,
  name,
  visible: true,
  locked: false,
  opacity: 1,
  blend: "source-over",
  t: { x, y, scaleX: scale, scaleY: scale, rotation: 0 },
});
const adjust = { brightness: 100, contrast: 100, saturate: 100, hue: 0, blur: 0, grayscale: 0, sepia: 0, invert: 0, pixelate: 0 };
const picture = (id, meme, x, y, scale) => ({
  ...base(id, id, x, y, scale),
  kind: "image",
  memeId: meme.id,
  path: meme.path,
  mediaKind: "image",
  mime: "image/png",
  w: meme.width,
  h: meme.height,
  adjust,
  flipX: false,
  flipY: false,
  mask: null,
  frame: null,
});
const shape = (id, x, y) => ({
  ...base(id, id, x, y),
  kind: "shape",
  shape: "rect",
  w: 200,
  h: 120,
  fill: "#ff5a5f",
  stroke: "#363633",
  strokeWidth: 6,
  radius: 12,
});
const doc = (id, layers, extra = {}) => ({ version: 1, id, name: id, width: 1080, height: 1080, background: "#ffffff", layers, crunch: 0, ...extra });

const box = freshEnv();
const run = await startProgram(box.env);
try {
  const { browser } = run;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const ingest = async (name, bytes) =>
    JSON.parse((await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-name": name } })).text);
  const still = await ingest("still.png", png(1080));
  const mega = await ingest("mega.png", png(1000));
  const moving = await ingest("moving.gif", gif(30, 100, 400));
  const noise = png(1200, true);
  const noiseUrl = `data:image/png;base64,${noise.toString("base64")}`;

  const tenLayers = [
    picture("p0", still, 540, 540, 1),
    ...Array.from({ length: 4 }, (_, k) => picture(`p${k + 1}`, still, 300 + k * 120, 300 + k * 100, 0.4)),
    ...Array.from({ length: 5 }, (_, k) => shape(`s${k}`, 200 + k * 150, 800 - k * 60)),
  ];
  const projects = {
    ten: doc("ten", tenLayers),
    one: doc("one", [shape("s0", 540, 540)]),
    mega: doc("mega", [picture("m", mega, 540, 540, 1)]),
    gif: doc("gif", [{ ...picture("g", moving, 540, 540, 2), mediaKind: "gif", mime: "image/gif" }]),
    big: doc("big", [shape("s0", 540, 540), { ...base("d", "Drawing", 540, 540), kind: "paint", data: noiseUrl }]),
  };
  for (const p of Object.values(projects))
    await call(browser, "save_project", { id: p.id, name: p.name, doc: JSON.stringify(p), thumb: null });

  // Each paint of the view ends with the page copied onto the visible canvas.
  await browser.execute(() => {
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    window.__painted = 0;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      if (this.canvas.classList?.contains("studio-canvas")) window.__painted = performance.now();
      return draw.apply(this, args);
    };
  });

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
    await new Promise((r) => setTimeout(r, 1500));
  };
  const leave = () =>
    browser.execute(() => [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Projects")).click());

  // Input to painted frame for moves of the selected layer.
  const moveLatency = (layerName) =>
    browser.executeAsync(async (layerName, done) => {
      const row = [...document.querySelectorAll(".layer-row")].find((r) => r.textContent.includes(layerName));
      row.click();
      await new Promise((r) => setTimeout(r, 100));
      const canvas = document.querySelector(".studio-canvas");
      const rect = canvas.getBoundingClientRect();
      const cx = rect.left + rect.width / 2;
      const cy = rect.top + rect.height / 2;
      const ev = (type, x, y) =>
        canvas.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, pointerId: 1, button: 0, buttons: 1, isPrimary: true }));
      ev("pointerdown", cx, cy);
      const out = [];
      for (let i = 1; i <= 40; i++) {
        const t0 = performance.now();
        ev("pointermove", cx + i * 3, cy + i * 2);
        while (window.__painted < t0) await new Promise((r) => setTimeout(r, 0));
        out.push(window.__painted - t0);
        await new Promise((r) => requestAnimationFrame(() => r()));
      }
      ev("pointerup", cx + 120, cy + 80);
      out.sort((a, b) => a - b);
      done(out[Math.floor(out.length / 2)]);
    }, layerName);

  const moves = { ten: [], one: [] };
  for (const id of ["ten", "one"]) {
    await open(id);
    for (let r = 0; r < RUNS; r++) moves[id].push(await moveLatency(id === "ten" ? "p0" : "s0"));
    await leave();
  }

  // Slider drag on a 1-megapixel picture: updates painted per second.
  await open("mega");
  const sliderFps = [];
  for (let r = 0; r < RUNS; r++) {
    sliderFps.push(
      await browser.executeAsync(async (r, done) => {
        [...document.querySelectorAll(".layer-row")][0].click();
        await new Promise((res) => setTimeout(res, 100));
        const title = [...document.querySelectorAll(".prop-title")].find((b) => b.textContent === "Adjust");
        if (title.getAttribute("aria-expanded") !== "true") title.click();
        await new Promise((res) => setTimeout(res, 100));
        const row = [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Brightness"));
        const input = row.querySelector("input");
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const t0 = performance.now();
        const steps = 30;
        for (let i = 1; i <= steps; i++) {
          const before = performance.now();
          setter.call(input, String(100 + ((i + r * 7) % 100)));
          input.dispatchEvent(new Event("input", { bubbles: true }));
          while (window.__painted < before) await new Promise((res) => setTimeout(res, 0));
        }
        window.dispatchEvent(new PointerEvent("pointerup"));
        done((steps * 1000) / (performance.now() - t0));
      }, r),
    );
  }
  await leave();

  // Store of a 5 MB document (Ctrl+S), against the bare save_project call of its text.
  await open("big");
  const stores = [];
  const bare = [];
  for (let r = 0; r < RUNS; r++) {
    stores.push(
      await browser.executeAsync(async (done) => {
        const t0 = performance.now();
        const original = window.fetch;
        let t1 = 0;
        window.fetch = async (...args) => {
          const reply = await original(...args);
          if (String(args[0]).endsWith("save_project")) t1 = performance.now();
          return reply;
        };
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));
        while (!t1) await new Promise((res) => setTimeout(res, 1));
        window.fetch = original;
        done(t1 - t0);
      }),
    );
    const text = JSON.stringify(projects.big);
    bare.push(
      await browser.executeAsync(async (text, done) => {
        const t0 = performance.now();
        await fetch("ipc://localhost/save_project", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ id: "bare", name: "bare", doc: text, thumb: null }),
        });
        done(performance.now() - t0);
      }, text),
    );
  }
  await leave();

  // The longest wait of a queued task (what a key press would wait for) while a GIF export runs,
  // against the same sampling with nothing running.
  await open("gif");
  const lag = (exporting) =>
    browser.executeAsync(async (exporting, done) => {
      let worst = 0;
      let running = true;
      const sample = () =>
        new Promise((res) => {
          const t = performance.now();
          setTimeout(() => {
            worst = Math.max(worst, performance.now() - t);
            res();
          }, 0);
        });
      const copy = [...document.querySelectorAll(".studio-bar button")].find((b) => b.title.startsWith("Copy"));
      if (exporting) copy.click();
      const end = performance.now() + 3000;
      while (running && performance.now() < end) {
        await sample();
        await new Promise((res) => setTimeout(res, 20));
        if (exporting && !copy.disabled && performance.now() > end - 2900) running = false;
      }
      done(worst);
    }, exporting);
  const busyLag = [];
  const idleLag = [];
  for (let r = 0; r < RUNS; r++) {
    idleLag.push(await lag(false));
    busyLag.push(await lag(true));
    await until(() => browser.execute(() => ![...document.querySelectorAll(".studio-bar button")].some((b) => b.disabled && b.title.startsWith("Copy"))), 60000, "export done");
  }
  await leave();

  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`Studio editor, medians of ${RUNS} runs (document text ${(JSON.stringify(projects.big).length / 1e6).toFixed(1)} MB)`);
  console.log(`move gesture, input to painted frame, 10 layers 1080²: ${ms(median(moves.ten))} (reference 1 layer: ${ms(median(moves.one))})`);
  console.log(`slider drag on a 1-megapixel picture: ${median(sliderFps).toFixed(1)} updates/s`);
  console.log(`longest input wait during a GIF export: ${ms(median(busyLag))} (reference idle: ${ms(median(idleLag))})`);
  console.log(`store of a 5 MB document (thumbnail, text, save_project): ${ms(median(stores))} (reference bare save_project: ${ms(median(bare))})`);
} finally {
  await run.stop();
}
