// Memory of the main window's web process (RSS and PSS from smaps_rollup, every QL_EVERY=10 steps) across QL_STEPS=60 Ctrl+Z then as many Ctrl+Shift+Z sent through the X server, in a Studio project built with real input (two videos, a GIF, text with emoji and Hebrew, a box, brush strokes, nudges; the GIF QL_GIF=framesxside, 30x320); medians of QL_RUNS=3 fresh runs. Run: QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/studio-undo-memory.mjs
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { call, drag, freshEnv, pageOffset, screenPoint, sleep, startProgram, switchTo, until, xdotool, xOurWindow } from "../../tests/e2e/harness.mjs";
import { webRequire } from "../../tests/e2e/studio/bundle.mjs";
import { median, webkitProcesses } from "./memory.mjs";

const { GIFEncoder } = webRequire("gifenc");
const fixtures = join(dirname(fileURLToPath(import.meta.url)), "../../tests/e2e/fixtures");

const RUNS = Number(process.env.QL_RUNS || 3);
const STEPS = Number(process.env.QL_STEPS || 60);
const EVERY = Number(process.env.QL_EVERY || 10);
const KEY_DELAY = Number(process.env.QL_KEY_DELAY || 120);
const ROUNDS = Number(process.env.QL_ROUNDS || 4);
// e.g. QL_GIF=120x1000: with the videos, more than the picture cache holds.
const [GIF_FRAMES, GIF_SIDE] = (process.env.QL_GIF || "30x320").split("x").map(Number);
const WORDS = "שלום עולם 😂🎉 מה נשמע 🙃";

// Bands of a fixed palette that move down a band a frame: quick to make and small, even large.
function gif(frames, size) {
  const palette = Array.from({ length: 16 }, (_, i) => [(i * 53) % 256, (i * 97) % 256, 200]);
  const enc = GIFEncoder();
  for (let k = 0; k < frames; k++) {
    const index = new Uint8Array(size * size);
    for (let y = 0; y < size; y++) index.fill((Math.floor(y / 40) + k) % 16, y * size, (y + 1) * size);
    enc.writeFrame(index, size, size, { palette, delay: 60 });
  }
  enc.finish();
  return Buffer.from(enc.bytes());
}

// Resident and proportional memory of one process, in MiB.
function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? NaN);
    // Mappings too: an engine that cannot map more memory dies as surely as one out of it.
    const maps = readFileSync(`/proc/${pid}/maps`, "utf8").split("\n").length - 1;
    const vm = Number(/VmSize:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? NaN) / 1024;
    return { rss: kb("Rss") / 1024, pss: kb("Pss") / 1024, maps, vm };
  } catch {
    return null;
  }
}

// The page counts what it makes: off-screen surfaces and their pixels, bitmaps, video and image elements.
function countMaking() {
  const made = (window.__made = { surfaces: 0, mpx: 0, bitmaps: 0, videos: 0, images: 0 });
  const Native = window.OffscreenCanvas;
  window.OffscreenCanvas = function (w, h) {
    made.surfaces++;
    made.mpx += (w * h) / 1e6;
    return new Native(w, h);
  };
  window.OffscreenCanvas.prototype = Native.prototype;
  const bitmap = window.createImageBitmap;
  window.createImageBitmap = function (...args) {
    made.bitmaps++;
    return bitmap.apply(this, args);
  };
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    if (String(name).toLowerCase() === "video") made.videos++;
    return create.call(this, name, ...rest);
  };
  const NativeImage = window.Image;
  window.Image = function (...args) {
    made.images++;
    return new NativeImage(...args);
  };
  window.Image.prototype = NativeImage.prototype;
}

async function oneRun(index) {
  const box = freshEnv();
  const run = await startProgram(box.env);
  const { browser } = run;
  const out = { samples: [], crashed: null };
  try {
    // Handing a large GIF over takes a while on a busy machine.
    await browser.setTimeout({ script: 300000 });
    await switchTo(browser, "main");
    await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
    await call(browser, "set_setting", { key: "onboarded", value: true });
    const ingest = async (name, title, bytes) => {
      const r = await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-name": name, "x-title": title } });
      if (r.status !== 200) throw new Error(`ingest ${name}: ${r.text}`);
    };
    await ingest("a.mp4", "Video A", readFileSync(join(fixtures, "clip-3s.mp4")));
    await ingest("b.webm", "Video B", readFileSync(join(fixtures, "clip-3s.webm")));
    await ingest("c.gif", "Moving C", gif(GIF_FRAMES, GIF_SIDE));
    await browser.refresh();
    await until(() => browser.execute(() => document.querySelectorAll(".card").length === 3), 10000, "the cards");

    // Which web process is the main window's: the one that grows when its page takes 256 MiB.
    const pids = webkitProcesses(box.root).web;
    const before = Object.fromEntries(pids.map((p) => [p, memoryOf(p)?.rss ?? 0]));
    await browser.execute(() => {
      window.__probe = new Uint8Array(256 * 1024 * 1024);
      for (let i = 0; i < window.__probe.length; i += 4096) window.__probe[i] = 1;
    });
    const main = pids.map((p) => [p, (memoryOf(p)?.rss ?? 0) - before[p]]).sort((a, b) => b[1] - a[1])[0][0];
    await browser.execute(() => (window.__probe = null));

    const win = xOurWindow("main");
    const offset = await pageOffset(browser, win);
    const screen = (selector, fx, fy) => screenPoint(browser, offset, selector, fx, fy);
    const key = async (k) => {
      xdotool("key", "--clearmodifiers", k);
      await sleep(80);
    };
    const clickAt = async (p) => {
      xdotool("mousemove", p[0], p[1]);
      await sleep(30);
      xdotool("click", 1);
      await sleep(80);
    };
    const layers = () => browser.execute(() => document.querySelectorAll(".layer-row").length);

    await browser.execute(() => document.querySelector("button.studio-nav").click());
    await until(() => browser.execute(() => !!document.querySelector(".studio-home")), 8000, "studio home");
    await (await browser.$("button.start-card*=Square")).click();
    await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 8000, "the editor");
    await browser.execute(countMaking);

    // A box, then words.
    await clickAt(await screen(".studio-viewport", 0.05, 0.05));
    await key("u");
    await drag(await screen(".studio-viewport", 0.3, 0.6), await screen(".studio-viewport", 0.45, 0.75));
    await until(async () => (await layers()) === 1, 5000, "the box");
    await key("t");
    await clickAt(await screen(".studio-viewport", 0.5, 0.3));
    await until(() => browser.execute(() => document.activeElement?.tagName === "TEXTAREA"), 5000, "the words field");
    // Typed through the X server, a character outside the keyboard's map goes through a keycode
    // remapped on the fly, and a busy server may drop it or give another: one character at a
    // time, each typed again until it is there.
    const typed = () => browser.execute(() => document.querySelector("textarea")?.value ?? "");
    let want = "";
    for (const c of WORDS) {
      for (let attempt = 1; ; attempt++) {
        xdotool("type", "--delay", "60", c);
        if (await until(async () => (await typed()) === want + c, 1500, c).catch(() => false)) break;
        for (let n = 0; n < 4 && (await typed()) !== want; n++) await key("BackSpace");
        if (attempt === 6) throw new Error(`“${c}” never came: “${await typed()}”`);
      }
      want += c;
    }
    await key("Escape");

    let strokes = 0;
    const stroke = async () => {
      const k = strokes++;
      const fx = 0.15 + ((k * 0.137) % 0.7);
      const fy = 0.15 + ((k * 0.291) % 0.7);
      await drag(await screen(".studio-viewport", fx, fy), await screen(".studio-viewport", fx + 0.1, fy + 0.08), { steps: 6 });
      // The stroke's picture is written out after the button goes up.
      await sleep(250);
    };
    const rounds = async () => {
      await key("b");
      for (let r = 0; r < ROUNDS; r++) {
        await stroke();
        await stroke();
        await key("Right");
        await key("Down");
      }
      await key("Escape");
    };
    const add = async (title) => {
      const before = await layers();
      await browser.execute((t) => [...document.querySelectorAll(".library-item")].find((e) => e.title.startsWith(t)).click(), title);
      await until(async () => (await layers()) === before + 1, 8000, title);
      await until(() => browser.execute(() => !document.querySelector(".studio-loading")), 30000, `${title} read`);
    };
    await rounds();
    await add("Video A");
    await rounds();
    await add("Video B");
    await rounds();
    await add("Moving C");
    await rounds();
    await sleep(2000);
    const built = await layers();

    const made = () => browser.execute(() => ({ ...window.__made }));
    const sample = async (phase, step) => {
      const m = memoryOf(main);
      if (!m) throw new Error("the main window's web process is gone");
      const page = await browser.execute(() => ({
        heap: performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null,
        layers: document.querySelectorAll(".layer-row").length,
      }));
      const all = webkitProcesses(box.root).web.reduce((s, p) => s + (memoryOf(p)?.pss ?? 0), 0);
      out.samples.push({ phase, step, ...m, allPss: all, ...page, made: await made() });
    };
    xdotool("windowactivate", "--sync", win);
    await clickAt(await screen(".studio-bar", 0.6, 0.5));
    await sample("start", 0);
    for (const [phase, k] of [
      ["undo", "ctrl+z"],
      ["redo", "ctrl+shift+z"],
    ]) {
      for (let i = 1; i <= STEPS; i++) {
        try {
          xdotool("key", "--clearmodifiers", k);
        } catch {}
        await sleep(KEY_DELAY);
        if (i % EVERY === 0 || i === STEPS) {
          try {
            await sample(phase, i);
          } catch (failure) {
            out.crashed = `${phase} step ${i}: ${failure.message}`;
            return out;
          }
        }
      }
    }
    await sleep(5000);
    await sample("settled", 0);
    out.built = built;
    out.strokes = strokes;
    return out;
  } catch (failure) {
    out.crashed ??= `run ${index}: ${failure.message}`;
    return out;
  } finally {
    await run.stop();
  }
}

const f = (n) => (n === null || n === undefined || Number.isNaN(n) ? "–" : n.toFixed(0));
const runs = [];
for (let i = 0; i < RUNS; i++) {
  const r = await oneRun(i);
  runs.push(r);
  console.log(
    `run ${i + 1}: ${r.built ?? "?"} layers, ${r.strokes ?? "?"} strokes${r.crashed ? `, STOPPED: ${r.crashed}` : ""}\n` +
      r.samples
        .map(
          (s) =>
            `  ${s.phase} ${String(s.step).padStart(2)}: RSS ${f(s.rss)} MiB, PSS ${f(s.pss)} MiB (all web ${f(s.allPss)}), ${s.maps} maps, VM ${f(s.vm)} MiB, JS heap ${f(s.heap)}, ${s.layers} layers; made so far ${s.made.surfaces} surfaces ${s.made.mpx.toFixed(0)} Mpx, ${s.made.bitmaps} bitmaps, ${s.made.videos} videos, ${s.made.images} images`,
        )
        .join("\n"),
  );
}
const whole = runs.filter((r) => !r.crashed);
if (whole.length) {
  console.log(`medians of ${whole.length} whole runs (main window's web process):`);
  for (const [i, s] of whole[0].samples.entries()) {
    const at = (key) => median(whole.map((r) => r.samples[i][key]));
    const madeAt = (key) => median(whole.map((r) => r.samples[i].made[key] - r.samples[0].made[key]));
    console.log(
      `  ${s.phase} ${String(s.step).padStart(2)}: RSS ${f(at("rss"))} MiB, PSS ${f(at("pss"))} MiB, ${f(at("maps"))} maps; since start ${f(madeAt("surfaces"))} surfaces (${f(madeAt("mpx"))} Mpx), ${f(madeAt("bitmaps"))} bitmaps, ${f(madeAt("videos"))} videos, ${f(madeAt("images"))} images`,
    );
  }
}
console.log(`runs stopped by a dead web process or a failure: ${runs.length - whole.length} of ${runs.length}`);
