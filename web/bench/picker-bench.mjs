// Picker figures in the real program, measured from outside it: keys go in
// through the X server (xdotool), and "painted" is the moment the X server's
// copy of the picker window changes (x-capture watch). On a library of N
// memes written straight into the database. Medians of the runs, with a
// same-run reference: a key through the X server to another program's
// window. Needs the built program, quipctl, x-target and x-capture:
//   QL_BIN=build/src/shell/quiplocker QL_CTL=build/tools/quipctl/quipctl \
//   QL_X_TARGET=build/tests/e2e/x-target QL_X_CAPTURE=build/tests/e2e/x-capture \
//     ./scripts/with-desktop.sh node web/bench/picker-bench.mjs [memes=50000] [runs=7]
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { crc32, deflateSync } from "node:zlib";
import gifenc from "gifenc";
import { call, freshEnv, startProgram, switchTo, until, xOurWindow, xwininfo } from "../../tests/e2e/harness.mjs";

const { GIFEncoder, applyPalette, quantize } = gifenc;
const memes = Number(process.argv[2] ?? 50000);
const runs = Math.max(5, Number(process.argv[3] ?? 7));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: "utf8", timeout: 10000 });
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function png(width, height, pixel) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let i = 0; i < width; i++) row.set(pixel(i, y), 1 + i * 3);
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}

// Three seconds at 10 frames a second, 320 × 240, a moving gradient.
function gif3s() {
  const enc = GIFEncoder();
  for (let f = 0; f < 30; f++) {
    const rgba = new Uint8Array(320 * 240 * 4);
    for (let i = 0; i < 320 * 240; i++) {
      rgba.set([((i % 320) + f * 8) & 255, (Math.floor(i / 320) + f * 4) & 255, 128, 255], i * 4);
    }
    const palette = quantize(rgba, 256);
    enc.writeFrame(applyPalette(rgba, palette), 320, 240, { palette, delay: 100 });
  }
  enc.finish();
  return Buffer.from(enc.bytes());
}

const TEMPLATE = JSON.stringify({ version: 1, caption: null, layers: [
  { id: "top", style: "classic", hint: "Top text", y: 0.025, valign: "top" },
  { id: "bottom", style: "classic", hint: "Bottom text", y: 0.975, valign: "bottom" },
] });

const box = freshEnv();
const boot = JSON.parse(x(process.env.QL_CTL, "--data", box.dataDir, "call", "bootstrap")).ok;
const words = ["drake", "cat", "monday", "mood", "lgtm", "stamp", "big", "energy", "dog", "ship", "it", "friday",
  "reaction", "wow", "this", "is", "fine", "party", "coffee", "deal", "with", "nope"];
// One colour of thumbnail per first word, so that another set of results looks different.
words.forEach((_, k) =>
  writeFileSync(join(boot.thumbsDir, `c${k}.png`), png(32, 32, () => [(k * 97) % 256, (k * 53) % 256, (k * 151) % 256])));
const w = (e) => `(SELECT value FROM json_each('${JSON.stringify(words)}') WHERE key = (${e}) % ${words.length})`;
execFileSync("sqlite3", [join(box.dataDir, "quiplocker.db")], { input: `
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${memes - 1})
INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, slug, favorite, use_count, created_at, updated_at, thumb)
SELECT 'm' || i, printf('%064x', i), 'image', 'image/png', 'png', 1000, 100, 100,
  ${w("i * 7")} || ' ' || ${w("i * 13 + 5")}, ${w("i * 7")} || '-' || ${w("i * 13 + 5")},
  i % 9 = 0, i % 11, 1600000000000 - i, 1600000000000 - i,
  '${boot.thumbsDir}/c' || ((i * 7) % ${words.length}) || '.png' FROM n;
INSERT OR REPLACE INTO settings (key, value) VALUES ('onboarded', 'true');` });

const target = spawn(process.env.QL_X_TARGET, ["ql-bench-target"], { stdio: ["ignore", "pipe", "inherit"] });
const lines = [];
createInterface({ input: target.stdout }).on("line", (l) => lines.push(l));
const run = await startProgram(box.env);
const watchers = [];
try {
  const browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => document.querySelectorAll(".card").length > 0), 60000, "library");
  const template = async (bytes, title, slug) => {
    const r = await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-title": title } });
    await call(browser, "update_meme", { id: JSON.parse(r.text).id, patch: { slug, template: TEMPLATE } });
  };
  await template(png(900, 600, (i, y) => [i % 256, y % 256, 90]), "Bench still", "benchstill");
  await template(gif3s(), "Bench gif", "benchgif");
  const picker = xOurWindow("picker");
  const targetId = (await until(() => lines.find((l) => l.startsWith("ready ")), 5000, "target")).split(" ")[1];
  // xwininfo fails on the frame's geometry while the window manager remaps it; its map state is still read.
  const info = () => {
    try {
      return xwininfo(picker);
    } catch (e) {
      return String(e.stdout ?? "");
    }
  };
  const shown = () => /IsViewable/.test(info());
  const activeNow = () => /window id # (0x[0-9a-f]+)/.exec(x("xprop", "-root", "_NET_ACTIVE_WINDOW"))?.[1];
  const pickerFocused = () => until(() => Number(activeNow()) === Number(picker), 5000, "picker focused");
  const show = async () => {
    x("xdotool", "key", "ctrl+shift+space");
    await until(shown, 5000, "picker shown");
    await pickerFocused();
  };
  let missedEscapes = 0;
  const dismiss = async () => {
    await pickerFocused();
    await pause(150);
    for (let attempt = 0; ; attempt++) {
      x("xdotool", "key", "Escape");
      try {
        await until(() => !shown(), 1500, "picker hidden");
        return;
      } catch (e) {
        if (attempt === 3) throw e;
        missedEscapes++;
      }
    }
  };
  const focusTarget = async () => {
    if (shown()) await dismiss();
    x("xdotool", "windowactivate", "--sync", targetId);
    await until(() => Number(activeNow()) === Number(targetId), 5000, "target focused");
  };
  const watcher = (area) => {
    const child = spawn(process.env.QL_X_CAPTURE, [picker, "watch", ...area.map(String)], { stdio: ["ignore", "pipe", "ignore"] });
    const frames = [];
    createInterface({ input: child.stdout }).on("line", (l) => {
      const [, t, hash] = l.split(" ");
      frames.push({ t: Number(t), hash });
    });
    const handle = { frames, stop: () => child.kill() };
    watchers.push(handle);
    return handle;
  };
  // Waits until the area has not changed for `quiet` ms and returns its last state.
  const settled = async (frames, quiet = 600) => {
    const end = Date.now() + 20000;
    while (Date.now() < end) {
      const last = frames[frames.length - 1];
      if (last && last.hash !== "hidden" && Date.now() - last.t > quiet) return last;
      await pause(40);
    }
    throw new Error("never settled");
  };

  await show();
  const geometry = info();
  const width = Number(/Width: (\d+)/.exec(geometry)[1]);
  const height = Number(/Height: (\d+)/.exec(geometry)[1]);
  // Below the search field and its caret, above the footer.
  const gridArea = [0, 100, width, height - 150];
  await dismiss();

  const ref = [];
  for (let i = 0; i < runs; i++) {
    await focusTarget();
    const mark = lines.length;
    const t = Date.now();
    x("xdotool", "key", "q");
    const got = await until(() => lines.slice(mark).find((l) => l.startsWith("key q ")), 5000, "key in the target");
    ref.push(Number(got.split(" ")[2]) - t);
  }

  // The window is shown with the grid it had; the grid's settled state is the
  // painted result, timed from the key to its first appearance.
  const open = [];
  for (let i = 0; i <= runs; i++) {
    await focusTarget();
    const wt = watcher(gridArea);
    await pause(150);
    const t = Date.now();
    x("xdotool", "key", "ctrl+shift+space");
    const final = await settled(wt.frames);
    wt.stop();
    const first = wt.frames.find((f) => f.t >= t && f.hash === final.hash);
    if (i > 0) open.push(first.t - t); // the first showing also warms the page
    await dismiss();
  }

  await focusTarget();
  await show();
  const keystroke = [];
  {
    const wt = watcher(gridArea);
    await settled(wt.frames);
    for (let i = 0; i < runs; i++) {
      const t = Date.now();
      if (i % 2 === 0) x("xdotool", "type", "n");
      else x("xdotool", "key", "BackSpace");
      await settled(wt.frames);
      const changed = wt.frames.find((f) => f.t >= t);
      if (changed) keystroke.push(changed.t - t);
    }
    wt.stop();
  }
  await dismiss();

  await focusTarget();
  await show();
  x("xdotool", "type", "--delay", "10", "/benchstill a|b");
  await pause(500);
  x("xdotool", "key", "Return");
  await pause(1000);
  const preview = [];
  {
    const wt = watcher([10, 60, Math.floor(width * 0.55), height - 80]);
    await settled(wt.frames);
    for (let i = 0; i < runs; i++) {
      const t = Date.now();
      x("xdotool", "type", "w");
      await settled(wt.frames, 400);
      const changed = wt.frames.find((f) => f.t >= t);
      if (changed) preview.push(changed.t - t);
    }
    wt.stop();
  }
  x("xdotool", "key", "Escape");
  await pause(300);
  await dismiss();

  const drop = async (slug) => {
    await focusTarget();
    await show();
    x("xdotool", "type", "--delay", "10", `/${slug} when the bench|runs twice`);
    await pause(500);
    x("xdotool", "key", "Return");
    await pause(800);
    const mark = lines.length;
    const t = Date.now();
    x("xdotool", "key", "Return");
    const got = await until(() => lines.slice(mark).find((l) => l.startsWith("key ctrl+v ")), 30000, "paste");
    return Number(got.split(" ")[2]) - t;
  };
  const gif = [], still = [];
  for (let i = 0; i < runs; i++) {
    gif.push(await drop("benchgif"));
    still.push(await drop("benchstill"));
  }

  console.log(`library of ${memes} memes, ${runs} runs, medians; Escape pressed again ${missedEscapes} times`);
  console.log(`reference, a key through X to another program's window: ${median(ref)} ms`);
  console.log(`shortcut to the picker painted with its results: ${median(open)} ms`);
  const figure = (xs) => (xs.length ? `${median(xs)} ms (${xs.length} of ${runs} keys seen)` : `no change seen for any of ${runs} keys`);
  console.log(`keystroke in the picker to the grid painted: ${figure(keystroke)}`);
  console.log(`compose keystroke to the preview painted: ${figure(preview)}`);
  console.log(`3-second GIF template with words, Enter to the paste in the target: ${median(gif)} ms; a 900-pixel still: ${median(still)} ms`);
} finally {
  for (const wt of watchers) wt.stop();
  await run.stop();
  target.kill();
}
