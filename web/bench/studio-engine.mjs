// Studio figures in the real program (WebKitGTK): painting a page of 10 layers at
// fit zoom, playback of an edged 500² GIF, a 2048² still export, a 3-second GIF
// export, a still decoded for a layer and as a poster (beside the same decodings
// without the check whether the engine shows it) and the memory the caches hold.
// Medians of 5 runs, beside a same-run reference (one flat fill of the same surface).
// Run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/studio-engine.mjs
import { readdirSync, readFileSync } from "node:fs";
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { inPage, loadProbe, probeBundle, webRequire } from "../../tests/e2e/studio/bundle.mjs";

const UPNG = webRequire("upng-js");
const { GIFEncoder, quantize, applyPalette } = webRequire("gifenc");

function png(size) {
  const rgba = new Uint8Array(size * size * 4);
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) rgba.set([(x * 255) / size, (y * 255) / size, 128, 255], (y * size + x) * 4);
  return Buffer.from(UPNG.encode([rgba.buffer], size, size, 0));
}

function gif(frames, delay, size) {
  const enc = GIFEncoder();
  for (let k = 0; k < frames; k++) {
    const rgba = new Uint8Array(size * size * 4);
    for (let y = 0; y < size; y++)
      for (let x = 0; x < size; x++) {
        const inside = (x - size / 2) ** 2 + (y - size / 2) ** 2 < (size * (0.3 + 0.1 * Math.sin(k / 3))) ** 2;
        rgba.set(inside ? [(k * 20) % 256, 120, 200, 255] : [0, 0, 0, 0], (y * size + x) * 4);
      }
    const palette = quantize(rgba, 64, { format: "rgba4444", oneBitAlpha: true });
    const clear = palette.findIndex((c) => c[3] === 0);
    enc.writeFrame(applyPalette(rgba, palette, "rgba4444"), size, size, {
      palette,
      delay,
      transparent: clear >= 0,
      transparentIndex: Math.max(0, clear),
      dispose: 2,
    });
  }
  enc.finish();
  return Buffer.from(enc.bytes());
}

const box = freshEnv();
const run = await startProgram(box.env);

// Resident memory of this run's web process, found by the home folder in its environment.
function webProcessMB() {
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").includes(box.root)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      return rss ? Number(rss[1]) / 1024 : NaN;
    } catch {}
  }
  return NaN;
}
try {
  const { browser } = run;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await loadProbe(browser, await probeBundle());
  const ingest = async (name, bytes) =>
    JSON.parse((await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-name": name } })).text);
  const still = await ingest("still.png", png(1080));
  const moving = await ingest("edged.gif", gif(24, 42, 500));
  const threeSeconds = await ingest("three.gif", gif(30, 100, 400));

  const startMB = webProcessMB();
  const figures = await inPage(
    browser,
    async (p, still, moving, threeSeconds) => {
      const { doc, render, media, exporter } = p;
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const runs = async (times, body) => {
        const out = [];
        for (let r = 0; r < times; r++) {
          const t = performance.now();
          await body(r);
          out.push(performance.now() - t);
        }
        return out;
      };
      // Ten layers on a 1080² page: pictures (one adjusted, one edged), shapes and texts.
      const page = doc.newStudioDoc(1080, 1080, "#ffffff");
      const picture = doc.imageLayerFromMeme(still, page);
      const layers = [
        picture,
        { ...doc.imageLayerFromMeme(still, page, { x: 300, y: 300 }), adjust: { ...picture.adjust, brightness: 130 } },
        { ...doc.imageLayerFromMeme(moving, page, { x: 700, y: 700 }), edge: "die-cut" },
        doc.shapeLayer(page, "rect"),
        doc.shapeLayer(page, "ellipse", { x: 100, y: 100, w: 300, h: 200 }),
        doc.shapeLayer(page, "arrow", { x: 600, y: 100, w: 300, h: 200 }),
        doc.textLayer(page, "classic", "Top text", { x: 540, y: 80 }),
        doc.textLayer(page, "bubble", "Says hello", { x: 300, y: 700 }),
        doc.textLayer(page, "plain", "Plain words", { x: 800, y: 900 }),
        doc.drawingLayer(page),
      ];
      const tenLayers = { ...page, layers };
      await media.preloadDoc(tenLayers);
      const view = render.viewSurfaceSize(1080, 1080, 700 / 1080, 1);
      const surface = p.createSurface(view.width, view.height);
      const frame = (time) => {
        render.renderStudioDoc(surface.ctx, tenLayers, { text: p.renderSlot, scale: view.scale, time, showPanels: true });
        surface.ctx.getImageData(0, 0, 1, 1);
      };
      const reference = () => {
        surface.ctx.fillStyle = "#fff";
        surface.ctx.fillRect(0, 0, view.width, view.height);
        surface.ctx.getImageData(0, 0, 1, 1);
      };
      frame(0);
      const perFrame = async (body) =>
        median(await runs(5, async (r) => { for (let i = 0; i < 30; i++) body(r * 1000 + i * 42); })) / 30;
      const tenLayerMs = await perFrame(frame);
      const referenceMs = await perFrame(reference);

      // Playback of an edged 500² GIF, frame by frame at 24 a second for 60 s of clock.
      const gifPage = doc.newStudioDoc(800, 800, "#ffffff");
      const edged = { ...gifPage, layers: [{ ...doc.imageLayerFromMeme(moving, gifPage), edge: "thick white" }] };
      await media.preloadDoc(edged);
      const play = p.createSurface(800, 800);
      const playback = [];
      for (let r = 0; r < 5; r++) {
        const t = performance.now();
        for (let i = 0; i < 288; i++) render.renderStudioDoc(play.ctx, edged, { text: p.renderSlot, scale: 1, time: (r * 288 + i) * (1000 / 24) });
        play.ctx.getImageData(0, 0, 1, 1);
        playback.push((performance.now() - t) / 288);
      }

      const bigPage = { ...doc.newStudioDoc(2048, 2048, "#ffffff"), layers: layers.filter((l) => l.path !== moving.path) };
      const stillExport = await runs(5, () => exporter.exportStudioDoc(bigPage));
      const gifDoc = doc.newStudioDoc(640, 640, null);
      const animated = { ...gifDoc, layers: [doc.imageLayerFromMeme(threeSeconds, gifDoc)] };
      const gifExport = await runs(5, () => exporter.exportStudioDoc(animated));
      return {
        tenLayerMs,
        referenceMs,
        playbackMs: median(playback),
        stillExportMs: median(stillExport),
        gifExportMs: median(gifExport),
        cacheMB: {
          media: media.mediaCacheBytes() / 2 ** 20,
          rasters: media.rasterCacheBytes() / 2 ** 20,
          ...Object.fromEntries(Object.entries(render.cacheBytes()).map(([k, v]) => [k, v / 2 ** 20])),
        },
      };
    },
    still,
    moving,
    threeSeconds,
  );
  const afterMB = webProcessMB();
  // A still decoded for a layer and as a compose poster, beside the same decodings without
  // the check whether the engine shows the picture (the old code, in the same run).
  const photo = await ingest(
    "photo.jpg",
    Buffer.from(
      await browser.executeAsync((done) => {
        const c = document.createElement("canvas");
        c.width = 1600;
        c.height = 1200;
        const ctx = c.getContext("2d");
        for (let i = 0; i < 3000; i++) {
          ctx.fillStyle = `hsl(${(i * 37) % 360}, 90%, 50%)`;
          ctx.fillRect((((i * 7919) % 97) / 97) * 1600, (((i * 104729) % 89) / 89) * 1200, 130, 100);
        }
        c.toBlob(async (b) => done([...new Uint8Array(await b.arrayBuffer())]), "image/jpeg", 0.92);
      }),
    ),
  );
  const checks = await inPage(
    browser,
    async (p, pictures) => {
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const load = (address) =>
        new Promise((resolve, reject) => {
          const img = new Image();
          img.crossOrigin = "anonymous";
          img.decoding = "async";
          img.onload = () => resolve(img);
          img.onerror = reject;
          img.src = address;
        });
      const preview = p.createSurface(600, 450);
      const firstDrawing = (source) => {
        preview.ctx.drawImage(source, 0, 0, 600, 450);
        preview.ctx.getImageData(0, 0, 1, 1);
      };
      const ways = {
        layer: async (a) => (await p.media.loadStill(a)).frames[0].image.close?.(),
        layerUnchecked: async (a) => {
          const img = await load(a);
          const bitmap = await createImageBitmap(img, { resizeWidth: img.naturalWidth, resizeHeight: img.naturalHeight, resizeQuality: "high" });
          bitmap.close();
        },
        // A poster is loaded to be drawn: with its first drawing, at a preview's size.
        poster: async (a, input) => firstDrawing((await p.posterSource(input)).source),
        posterUnchecked: async (a) => firstDrawing(await load(a)),
      };
      const out = {};
      for (const [label, m] of pictures) {
        const input = await p.mediaInput(m);
        const times = Object.fromEntries(Object.keys(ways).map((k) => [k, []]));
        for (let r = 0; r < 11; r++) {
          for (const [name, way] of Object.entries(ways)) {
            const t = performance.now();
            await way(input.address, input);
            times[name].push(performance.now() - t);
          }
        }
        out[label] = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, median(v)]));
      }
      return out;
    },
    [["a 1080² PNG", still], ["a 1600 × 1200 JPEG", photo]],
  );
  // 151 brush strokes on a 1080² drawing, each one undo step holding its PNG.
  const strokes = await inPage(browser, (p) => {
    const { doc, history, operations, media } = p;
    const page = doc.newStudioDoc(1080, 1080, "#ffffff");
    const drawing = doc.drawingLayer(page);
    const h = new history.DocHistoryState({ ...page, layers: [drawing] });
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1080;
    const ctx = canvas.getContext("2d");
    let bytes = 0;
    for (let i = 0; i < 160; i++) {
      ctx.strokeStyle = `hsl(${i * 17}, 80%, 50%)`;
      ctx.lineWidth = 12;
      ctx.beginPath();
      ctx.moveTo(Math.random() * 1080, Math.random() * 1080);
      for (let k = 0; k < 3; k++) ctx.lineTo(Math.random() * 1080, Math.random() * 1080);
      ctx.stroke();
      const data = canvas.toDataURL("image/png");
      bytes += data.length;
      media.adoptRaster(data, canvas);
      h.begin();
      h.end((d) => operations.updateLayer(d, drawing.id, { data }));
    }
    return { undo: h.undoCount, dataMB: bytes / 2 ** 20, rasterMB: media.rasterCacheBytes() / 2 ** 20 };
  });
  // Give the collector a moment: what stays is what the history really holds.
  await new Promise((r) => setTimeout(r, 5000));
  const strokesMB = webProcessMB();
  const f = (n) => n.toFixed(1);
  console.log(`10 layers at 1080² fit zoom: ${f(figures.tenLayerMs)} ms a frame (reference fill ${f(figures.referenceMs)} ms)`);
  console.log(`edged 500² GIF playback: ${f(figures.playbackMs)} ms a frame (${f(1000 / figures.playbackMs)} frames a second)`);
  console.log(`2048² still export: ${f(figures.stillExportMs)} ms`);
  console.log(`3-second GIF export: ${f(figures.gifExportMs)} ms`);
  for (const [name, t] of Object.entries(checks))
    console.log(
      `${name} decoded for a layer: ${f(t.layer)} ms (without the check ${f(t.layerUnchecked)} ms); as a poster with its first drawing: ${f(t.poster)} ms (without ${f(t.posterUnchecked)} ms)`,
    );
  console.log(`cache MB: ${JSON.stringify(figures.cacheMB)}`);
  console.log(`web process: ${f(startMB)} MB before, ${f(afterMB)} MB after the figures above`);
  console.log(
    `${strokes.undo} undo steps of strokes: PNG data ${f(strokes.dataMB)} MB, raster cache ${f(strokes.rasterMB)} MB, web process ${f(strokesMB)} MB (+${f(strokesMB - afterMB)})`,
  );
} finally {
  await run.stop();
}
