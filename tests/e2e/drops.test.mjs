// Drops from other programs in the real program, with real X input: files
// dragged from a GTK program of the tests' own (x_drag_source.cpp, a file
// manager's drag) onto the grid, a rail binder, the Studio canvas and the
// layers panel, and a card dragged out through the shell and back onto a
// rail binder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { closeSync, constants, mkdirSync, openSync, readFileSync, symlinkSync, writeFileSync, writeSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { fileURLToPath, pathToFileURL } from "node:url";
import { join } from "node:path";
import {
  call, drag, encodePng, freshEnv, library, pageOffset, recorder, screenPoint, sleep, startProgram, switchTo, until, xdotool, xOurWindow,
  xWindows, xwininfo,
} from "./harness.mjs";

const PNG = (w, h, rgb) => encodePng(w, h, () => rgb);

// Generous: the machines that run this are often busy.
const WAIT = 20000;
let run, browser, box, offset, files;
// The FIFO through which the test build holds copies (held_copies.cpp).
let GATE;
// When the button went up at the end of the last drag (this machine's clock).
let releasedAt = 0;
const KEEP = "b-keep";
const memeCount = async () => (await library(browser)).memes.length;
// Notices shown since the last `oldToasts()` (an earlier one may still show).
const oldToasts = () => browser.execute(() => document.querySelectorAll(".toast").forEach((t) => (t.dataset.old = "1")));
const newToasts = () =>
  browser.execute(() => [...document.querySelectorAll(".toast:not([data-old])")].map((t) => t.textContent));
const toast = (t) => until(async () => (await newToasts()).includes(t), WAIT, `the notice “${t}”`);
const layerCount = () => browser.execute(() => document.querySelectorAll(".layer-row").length);

// A file named with Latin-1 bytes in `dir`: "caf" + `byte` + ".png".
function latin1File(dir, byte, png) {
  const path = Buffer.concat([Buffer.from(`${dir}/caf`), Buffer.from([byte]), Buffer.from(".png")]);
  writeFileSync(path, png);
  return path;
}

function absolute(id) {
  const info = xwininfo(id);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), w: num("Width"), h: num("Height") };
}

// Another program offering `paths` for a drag, with the pointer over it; its
// lines ("ready", "enter", "begin", "end <action>", "failed …") are
// collected as they come.
async function dragSource(paths) {
  const { lines, stop } = recorder(process.env.QL_DRAG_SOURCE, paths, box.env);
  const ready = await until(() => lines.find((l) => l.startsWith("ready ")), WAIT, "the drag source's window");
  const id = ready.split(" ")[1];
  // The window manager may still be placing it: point at it until it says
  // the pointer is there.
  const at = await until(
    async () => {
      const win = absolute(id);
      const p = [win.x + Math.round(win.w / 2), win.y + Math.round(win.h / 2)];
      xdotool("mousemove", p[0], p[1]);
      await sleep(100);
      xdotool("mousemove", p[0] + 1, p[1] + 1);
      await sleep(200);
      return lines.includes("enter") && [p[0] + 1, p[1] + 1];
    },
    WAIT,
    "the pointer over the drag source",
  );
  return { lines, at, stop };
}

const screen = (selector, fx, fy) => screenPoint(browser, offset, selector, fx, fy);

// A drag and drop from `from` to `to` (harness.mjs), noting when it let go.
async function dragTo(from, to, { started, over } = {}) {
  releasedAt = await drag(from, to, { dnd: true, steps: 12, pause: 40, hold: 150, settle: 0, started, over });
}

// Drags the files from another program to `to`; resolves when that program's
// drag has ended, with its lines.
async function dropFiles(paths, to, over) {
  await oldToasts();
  const source = await dragSource(paths);
  try {
    await dragTo(source.at, to, {
      started: () => until(() => source.lines.includes("begin"), WAIT, "the drag to begin"),
      over,
    });
    await until(() => source.lines.some((l) => l.startsWith("end ")), WAIT, "the end of the drag");
    return source.lines;
  } finally {
    source.stop();
  }
}

before(async () => {
  box = freshEnv();
  const dir = join(box.root, "files");
  mkdirSync(dir);
  GATE = join(box.root, "held-copies");
  execFileSync("mkfifo", [GATE]);
  box.env.QL_TEST_HELD_COPIES = GATE;
  files = {};
  for (const [name, rgb] of [
    ["red one.png", [220, 40, 40]],
    ["blue.png", [40, 40, 220]],
    ["green.png", [40, 200, 40]],
    ["yellow.png", [230, 220, 40]],
    ["grey.png", [128, 128, 128]],
  ]) {
    files[name] = join(dir, name);
    writeFileSync(files[name], PNG(64, 48, rgb));
  }
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), WAIT, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  assert.equal((await call(browser, "upsert_binder", { binder: { id: KEEP, name: "Keep" } })).status, 200);
  await browser.refresh();
  await until(() => browser.execute(() => document.body.innerText.includes("Keep")), WAIT, "the binder in the rail");
  // Where the page's origin lies on the screen: one real pointer move tells.
  // Its title comes back once the page has loaded again.
  const win = await until(() => xOurWindow("main"), WAIT, "our main window");
  offset = await pageOffset(browser, win, WAIT);
  await browser.execute(() => {
    // `taken`: files of a drop the page had the shell read or save.
    window.__shellCalls = { drag: 0, taken: 0, lastTaken: null, read: 0 };
    const real = window.fetch;
    window.fetch = (...a) => {
      const url = String(a[0]);
      const calls = window.__shellCalls;
      if (url.endsWith(encodeURIComponent("plugin:drag|start_drag"))) calls.drag++;
      if (url.endsWith(encodeURIComponent("plugin:drop|read"))) calls.read++;
      if (url.endsWith(encodeURIComponent("plugin:drop|read")) || url.endsWith(encodeURIComponent("plugin:drop|ingest"))) {
        calls.taken++;
        calls.lastTaken = JSON.parse(a[1].body);
      }
      return real(...a);
    };
  });
});

after(async () => {
  await run?.stop();
});

// How often the page has called the shell's drag-out and taken a dropped file.
const shellCalls = () => browser.execute(() => window.__shellCalls);

// The middle of the rail item of the binder `name`.
async function railBinder(name) {
  const r = await browser.execute((name) => {
    const item = [...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes(name));
    const b = item?.getBoundingClientRect();
    return b && { left: b.left, top: b.top, width: b.width, height: b.height };
  }, name);
  assert.ok(r, `no rail item ${name}`);
  return [Math.round(offset.x + r.left + r.width / 2), Math.round(offset.y + r.top + r.height / 2)];
}

// What the page shows of a drag in progress: the overlay and the marked binder.
const dragShown = () =>
  browser.execute(() => ({
    overlay: document.querySelector(".dropzone-overlay")?.textContent ?? null,
    marked: document.querySelector(".nav-item.drop-target")?.textContent ?? null,
  }));
const noDragShown = () =>
  until(async () => {
    const d = await dragShown();
    return d.overlay === null && d.marked === null;
  }, WAIT, "the drag's marks gone");

test("two pictures dropped on the grid become two memes", async () => {
  await dropFiles([files["red one.png"], files["blue.png"]], await screen("main.main", 0.5, 0.6), () =>
    until(async () => (await dragShown()).overlay === "Drop to save", WAIT, "the drop overlay"),
  );
  await toast("Saved 2 memes");
  await noDragShown();
  const memes = (await library(browser)).memes;
  assert.deepEqual(memes.map((m) => m.title).sort(), ["blue", "red one"]);
  assert.deepEqual(memes.map((m) => m.binders), [[], []]);
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 2), WAIT, "two cards");
});

test("the page can save the files of a drop only, and each once, and never reads them", async () => {
  const { lastTaken, read: reads } = await shellCalls();
  assert.equal(reads, 0, "the page read a dropped file's bytes");
  assert.equal(lastTaken.index, 1);
  const again = await call(browser, "plugin:drop|ingest", lastTaken);
  assert.deepEqual([again.status, again.text], [400, "no such dropped file"]);
  for (const args of [{ id: "0".repeat(32), index: 0 }, { id: lastTaken.id, index: 2 }, { path: "/etc/passwd" }]) {
    const r = await call(browser, "plugin:drop|ingest", args);
    assert.equal(r.status, 400, JSON.stringify(args));
  }
  // The page's old way to the bytes is gone.
  const read = await call(browser, "plugin:drop|read", { id: lastTaken.id, index: 0 });
  assert.deepEqual([read.status, read.text], [400, "plugin:drop|read not allowed"]);
  assert.equal((await library(browser)).memes.length, 2);
});

test("a picture dropped on a rail binder is saved into it", async () => {
  await dropFiles([files["green.png"]], await railBinder("Keep"), () =>
    until(async () => (await dragShown()).marked?.includes("Keep"), WAIT, "the binder marked"),
  );
  await toast("Saved to Keep");
  await noDragShown();
  const memes = (await library(browser)).memes;
  assert.equal(memes.length, 3);
  assert.equal(memes.filter((m) => m.binders.includes(KEEP)).length, 1);
});

test("a card dragged onto a rail binder is filed there, not saved again", async () => {
  const before = await library(browser);
  const red = before.memes.find((m) => m.title === "red one");
  assert.deepEqual(red.binders, []);
  const calls = await shellCalls();
  await oldToasts();
  // The last drop selected its meme: the detail panel opens and the grid
  // scrolls to the card; the card is pressed where it then stays.
  const card = `.card[data-id="${red.id}"]`;
  let last = null;
  const from = await until(
    async () => {
      const p = await screen(card);
      const still = last !== null && p[0] === last[0] && p[1] === last[1];
      last = p;
      if (!still) await sleep(150);
      return still && p;
    },
    WAIT,
    "the card in its place",
  );
  await dragTo(from, await railBinder("Keep"), {
    started: () => until(async () => (await shellCalls()).drag === calls.drag + 1, WAIT, "the drag-out"),
    over: () => until(async () => (await dragShown()).marked?.includes("Keep"), WAIT, "the binder marked"),
  });
  await toast("Saved to Keep");
  await noDragShown();
  const after = await library(browser);
  assert.equal(after.memes.length, before.memes.length);
  assert.equal((await shellCalls()).taken, calls.taken, "no file of the drop was taken");
  assert.ok(after.memes.find((m) => m.id === red.id).binders.includes(KEEP));
});

test("a picture whose name is not UTF-8 is saved from its real path, its name shown repaired", async () => {
  // Latin-1 "café.png", as an old archive or a USB stick names it.
  const dir = join(box.root, "latin1");
  mkdirSync(dir);
  latin1File(dir, 0xe9, PNG(40, 30, [10, 120, 160]));
  await (await browser.$("button.nav-item*=Everything")).click();
  const before = await memeCount();
  await dropFiles([`${pathToFileURL(dir).href}/caf%E9.png`], await screen("main.main", 0.5, 0.6));
  await toast("Saved");
  await noDragShown();
  const memes = (await library(browser)).memes;
  assert.equal(memes.length, before + 1);
  assert.equal(memes[0].title, "caf\uFFFD");
});

// Opens the shell's open dialog from the page with `options`, picks with real
// keys (`keys`, then Return) and answers the dialog's reply.
async function pickInOpenDialog(options, keys = []) {
  await browser.execute((options) => {
    window.__opened = null;
    fetch("ipc://localhost/" + encodeURIComponent("plugin:dialog|open"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ options }),
    }).then(
      async (r) => (window.__opened = { status: r.status, text: await r.text() }),
      (e) => (window.__opened = { status: 0, text: String(e) }),
    );
  }, options);
  const dialog = await until(() => xWindows("Open")[0], WAIT, "the open dialog");
  xdotool("windowactivate", "--sync", dialog);
  // The dialog starts on its file list and selects the first file once the
  // folder is read; Return then opens it (until then it does nothing).
  const opened = await until(
    async () => {
      for (const key of keys) xdotool("key", "--clearmodifiers", key);
      xdotool("key", "--clearmodifiers", "Return");
      await sleep(300);
      return browser.execute(() => window.__opened);
    },
    WAIT,
    "the dialog's answer",
  ).catch(async (e) => {
    // A dialog left open would hold the window for the tests after this one.
    xdotool("windowactivate", "--sync", dialog);
    xdotool("key", "--clearmodifiers", "Escape");
    await until(() => xWindows("Open").length === 0, WAIT, "the open dialog closed");
    throw e;
  });
  assert.equal(opened.status, 200, opened.text);
  return JSON.parse(opened.text);
}

test("a file whose name is not UTF-8, chosen in the open dialog, comes back repaired and is saved", async () => {
  const dir = join(box.root, "latin1 open");
  mkdirSync(dir);
  latin1File(dir, 0xe9, PNG(4, 4, [9, 9, 9]));
  const paths = await pickInOpenDialog({ multiple: true, defaultPath: dir });
  assert.deepEqual(paths, [`${dir}/caf\uFFFD.png`]);
  assert.equal((await call(browser, "plugin:app|name")).status, 200, "the program lives on");
  // Saving the path as told reads the file chosen.
  const saved = await call(browser, "ingest_paths", { paths });
  assert.equal(saved.status, 200, saved.text);
  assert.equal(JSON.parse(saved.text)[0].title, "caf\uFFFD");
});

test("two files whose names differ only in bytes that aren't UTF-8 show in the Memes filter and are each saved once", async () => {
  const dir = join(box.root, "latin1 pair");
  mkdirSync(dir);
  // Latin-1 "café.png" and "cafè.png", two different pictures.
  const pictures = [PNG(6, 5, [200, 10, 90]), PNG(5, 6, [10, 200, 90])];
  latin1File(dir, 0xe9, pictures[0]);
  latin1File(dir, 0xe8, pictures[1]);
  const before = await memeCount();
  // As the Add memes dialog asks; both files picked with real keys.
  const memes = { name: "Memes", extensions: ["png", "jpg", "jpeg", "gif", "webp", "mp4", "webm", "mov", "avif", "bmp"] };
  const paths = await pickInOpenDialog({ multiple: true, filters: [memes], defaultPath: dir }, ["ctrl+a"]);
  assert.equal(paths.length, 2, JSON.stringify(paths));
  assert.equal(new Set(paths).size, 2, `one shown path for two files: ${JSON.stringify(paths)}`);
  const saved = await call(browser, "ingest_paths", { paths });
  assert.equal(saved.status, 200, saved.text);
  const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
  assert.deepEqual(JSON.parse(saved.text).map((m) => m.sha256).sort(), pictures.map(sha).sort());
  assert.equal(await memeCount(), before + 2);
});

// Folders are not saved: the drop ends (no overlay left behind) and says so,
// whether the pointer is let go at once or after a slower drag; the files
// that come with a folder are saved.
for (const [name, fast] of [
  ["let go the moment it reaches the window", true],
  ["after a slower drag", false],
]) {
  test(`a folder dropped on the grid, ${name}, says it can't be dropped`, async () => {
    const folder = join(box.root, "files", fast ? "fast folder" : "slow folder");
    mkdirSync(folder);
    writeFileSync(join(folder, "inside.png"), PNG(8, 8, [1, 2, 3]));
    const before = await memeCount();
    await oldToasts();
    const source = await dragSource([folder]);
    try {
      const to = await screen("main.main", 0.5, 0.6);
      const options = fast
        ? { steps: 1, pause: 10, hold: 0, settle: 0 }
        : { steps: 12, pause: 40, hold: 150, settle: 0, over: () => until(async () => (await dragShown()).overlay === "Drop to save", WAIT, "the drop overlay") };
      await drag(source.at, to, {
        dnd: true,
        started: () => until(() => source.lines.includes("begin"), WAIT, "the drag to begin"),
        ...options,
      });
      await until(() => source.lines.some((l) => l.startsWith("end ")), WAIT, "the end of the drag");
    } finally {
      source.stop();
    }
    await toast("Folders can't be dropped — drop the files inside.");
    await noDragShown();
    assert.equal(await memeCount(), before);
  });
}

test("files dropped with a folder are saved and the folder is said to be skipped", async () => {
  const folder = join(box.root, "files", "mixed folder");
  mkdirSync(folder);
  const file = join(box.root, "files", "teal.png");
  writeFileSync(file, PNG(20, 20, [20, 160, 160]));
  const before = await memeCount();
  await dropFiles([folder, file], await screen("main.main", 0.5, 0.6));
  await toast("Saved — the folder was skipped.");
  await noDragShown();
  const memes = (await library(browser)).memes;
  assert.equal(memes.length, before + 1);
  assert.equal(memes[0].title, "teal");
});

test("a drop whose copy hangs holds up no other drop", async () => {
  // The test build holds the copy of a file named "held…" until the gate is
  // opened to write (the copy waits to read it) and closed again.
  const held = join(box.root, "files", "held stick.png");
  writeFileSync(held, PNG(30, 20, [90, 30, 150]));
  const other = join(box.root, "files", "meanwhile.png");
  writeFileSync(other, PNG(20, 30, [150, 90, 30]));
  const before = await memeCount();
  await dropFiles([held], await screen("main.main", 0.5, 0.6));
  const gate = await until(
    () => {
      try {
        return { fd: openSync(GATE, constants.O_WRONLY | constants.O_NONBLOCK) };
      } catch {
        return null;
      }
    },
    WAIT,
    "the held copy",
  );
  try {
    await dropFiles([other], await railBinder("Keep"));
    await toast("Saved to Keep");
    const titles = (await library(browser)).memes.map((m) => m.title);
    assert.ok(titles.includes("meanwhile") && !titles.includes("held stick"), JSON.stringify(titles));
    await oldToasts();
  } finally {
    closeSync(gate.fd);
  }
  await toast("Saved");
  await noDragShown();
  assert.equal(await memeCount(), before + 2);
});

test("files dropped on the grid with one that can't be read are all saved but that one, and the notice says so", async () => {
  const dir = join(box.root, "files", "mixed");
  mkdirSync(dir);
  const [first, notes, last] = [join(dir, "plum.png"), join(dir, "notes.png"), join(dir, "lime.png")];
  writeFileSync(first, PNG(16, 16, [120, 40, 160]));
  // Named as a picture, but words inside.
  writeFileSync(notes, "not a picture at all\n");
  writeFileSync(last, PNG(16, 16, [160, 220, 40]));
  const before = await memeCount();
  await dropFiles([first, notes, last], await screen("main.main", 0.5, 0.6));
  await toast("Saved 2 memes — 1 couldn't be read.");
  await noDragShown();
  const memes = (await library(browser)).memes;
  assert.equal(memes.length, before + 2);
  assert.deepEqual(memes.slice(0, 2).map((m) => m.title).sort(), ["lime", "plum"]);
});

test("the Studio canvas takes a dropped file as a library meme and a layer; the layers panel refuses", async () => {
  await (await browser.$("button.studio-nav")).click();
  await (await browser.$("button.start-card*=Square")).click();
  await until(() => browser.execute(() => !!document.querySelector(".studio-viewport")), WAIT, "the editor");
  const n = await memeCount();
  const calls = await shellCalls();

  await dropFiles([files["grey.png"]], await screen(".panel.layers", 0.5, 0.6));
  // Drops are handed to the page in order: once the next one has landed, the
  // layers panel's has been refused.
  const lines = await dropFiles([files["yellow.png"]], await screen(".studio-viewport", 0.3, 0.4));
  // The engine's own answer there is a move; the file manager is told a copy.
  assert.equal(lines.at(-1), "end copy");
  await until(async () => (await layerCount()) === 1, WAIT, "the picture layer");
  // Placed at the drop point: the canvas shows the picture's yellow there.
  await until(
    () =>
      browser.execute(() => {
        const c = document.querySelector(".studio-canvas");
        const b = c.getBoundingClientRect();
        const r = devicePixelRatio;
        const [red, green, blue] = c
          .getContext("2d")
          .getImageData(Math.round(b.width * 0.3 * r), Math.round(b.height * 0.4 * r), 1, 1).data;
        return Math.abs(red - 230) < 8 && Math.abs(green - 220) < 8 && Math.abs(blue - 40) < 8;
      }),
    WAIT,
    "the picture under the drop point",
  );
  const memes = (await library(browser)).memes;
  assert.equal(memes.length, n + 1, "one meme: the canvas drop's, none from the layers panel");
  assert.equal(memes[0].title, "yellow");
  assert.deepEqual(memes[0].binders, []);
  assert.equal((await shellCalls()).taken, calls.taken + 1, "the refused drop's file was not taken");

  // A folder on the canvas is said, not silently ignored.
  const folder = join(box.root, "files", "studio folder");
  mkdirSync(folder);
  await oldToasts();
  await dropFiles([folder], await screen(".studio-viewport", 0.5, 0.5));
  await toast("Folders can't be dropped — drop the files inside.");
  assert.equal(await layerCount(), 1);
});

test("drags inside the page still reach the engine: a library tile onto the canvas, a layer row onto another", async () => {
  const labels = () => browser.execute(() => [...document.querySelectorAll(".layer-row")].map((r) => r.textContent));
  await dragTo(await screen(".library-item"), await screen(".studio-viewport", 0.7, 0.6));
  await until(async () => (await layerCount()) === 2, WAIT, "the tile's layer");
  const [top, bottom] = await labels();
  await dragTo(await screen(".layer-row:last-child"), await screen(".layer-row:first-child", 0.5, 0.3));
  await until(async () => JSON.stringify(await labels()) === JSON.stringify([bottom, top]), WAIT, "the rows swapped");
});

test("the Studio canvas says what the grid says of a drop: a file it can't read, a folder beside files, nothing to save", async () => {
  const dir = join(box.root, "files", "studio drops");
  mkdirSync(dir);
  const [rose, notes, sky, folder, gone] = ["rose.png", "notes.png", "sky.png", "a folder", "gone.png"].map((n) => join(dir, n));
  writeFileSync(rose, PNG(24, 24, [230, 90, 120]));
  writeFileSync(notes, "not a picture at all\n");
  writeFileSync(sky, PNG(24, 24, [90, 160, 230]));
  mkdirSync(folder);
  // A link whose file is gone: the file manager still offers it.
  symlinkSync(join(dir, "deleted since.png"), gone);
  const canvas = () => screen(".studio-viewport", 0.5, 0.5);
  const layers = await layerCount();
  const memes = await memeCount();

  await dropFiles([rose, notes], await canvas());
  await toast("Saved — 1 couldn't be read.");
  await until(async () => (await layerCount()) === layers + 1, WAIT, "the one layer");
  assert.equal(await memeCount(), memes + 1);

  await dropFiles([folder, sky], await canvas());
  await toast("Saved — the folder was skipped.");
  await until(async () => (await layerCount()) === layers + 2, WAIT, "the file's layer");

  await dropFiles([gone], await canvas());
  await toast("Drop a picture, GIF, video or a link to one.");
  assert.equal(await layerCount(), layers + 2);
  assert.equal(await memeCount(), memes + 2);
});

// A real video (the two-second clip) grown to about the largest a user drops:
// its media box, last in the file, carries the rest after the frames, as a
// long video's would; players read only the frames that its index names.
function writeBigVideo(path, bytes) {
  const clip = Buffer.from(readFileSync(fileURLToPath(new URL("./fixtures/clip.mp4", import.meta.url))));
  let at = 0;
  while (clip.toString("latin1", at + 4, at + 8) !== "mdat") at += clip.readUInt32BE(at);
  assert.equal(at + clip.readUInt32BE(at), clip.length, "the media box comes last");
  clip.writeUInt32BE(bytes - at, at);
  const fd = openSync(path, "w");
  try {
    writeSync(fd, clip);
    const chunk = randomBytes(1 << 20);
    for (let left = bytes - clip.length; left > 0; left -= chunk.length) {
      writeSync(fd, chunk, 0, Math.min(left, chunk.length));
    }
  } finally {
    closeSync(fd);
  }
}

test("a big video dropped on the grid shows it is saving at once while the window keeps drawing and typing", async () => {
  // Last, as what it leaves (a large video playing in the detail panel) would
  // slow the tests after it; back to the library from the Studio first.
  await (await browser.$('button[title="Back to projects"]')).click();
  await (await browser.$("button.nav-item*=Everything")).waitForClickable({ timeout: WAIT });
  await (await browser.$("button.nav-item*=Everything")).click();
  await until(() => browser.execute(() => !!document.querySelector(".search input")), WAIT, "the library");
  const big = join(box.root, "files", "big clip.mp4");
  writeBigVideo(big, 190 << 20);
  await oldToasts();
  // Watched in the page from frame to frame: when each frame came, the first
  // notice, the "Saved" notice, the new card, and each letter typed.
  await browser.execute(() => {
    const watch = { frames: [], saved: null, card: null, typed: [], seen: [], stop: false };
    window.__bigDrop = watch;
    const wall = () => performance.timeOrigin + performance.now();
    const tick = (t) => {
      if (watch.stop) return;
      watch.frames.push(performance.timeOrigin + t);
      const texts = [...document.querySelectorAll(".toast:not([data-old])")].map((n) => n.textContent);
      for (const text of texts) if (!watch.seen.some(([, t]) => t === text)) watch.seen.push([Math.round(wall()), text]);
      if (watch.saved === null && texts.includes("Saved")) watch.saved = wall();
      if (watch.card === null && [...document.querySelectorAll(".card .title")].some((n) => n.textContent === "big clip"))
        watch.card = wall();
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    document.querySelector(".search input").addEventListener("input", (e) => watch.typed.push([wall(), e.target.value]));
  });
  const before = await memeCount();
  // The same page's frames while nothing happens: how busy the machine is.
  const idleFrom = Date.now();
  await sleep(1500);
  const idleTo = Date.now();
  await dropFiles([big], await screen("main.main", 0.5, 0.6));
  const dropped = releasedAt;
  // Straight away, type into the search, a letter at a time, as a user would.
  // Near its left end: the detail panel may open as the file is saved and
  // narrow the box under the pointer.
  const search = await screen(".search input", 0.15);
  xdotool("windowactivate", "--sync", await until(() => xOurWindow("main"), WAIT, "our main window"));
  xdotool("mousemove", search[0], search[1]);
  xdotool("click", 1);
  const sent = [];
  for (const key of ["b", "i", "g"]) {
    xdotool("key", key);
    sent.push(Date.now());
    await sleep(120);
  }
  // Its figures are written out before anything is checked.
  const ended = await until(
    () => browser.execute(() => (window.__bigDrop.saved !== null && window.__bigDrop.card !== null) || !!document.querySelector(".toast.error:not([data-old])")),
    3 * WAIT,
    "the notice “Saved” and the new card, or an error",
  ).catch((e) => e);
  const watch = await browser.execute(() => {
    const w = window.__bigDrop;
    w.stop = true;
    return w;
  });
  // Until the drop is saved and shown and the letters are in, and a moment more.
  const end = Math.max(watch.saved ?? 0, watch.card ?? 0, ...watch.typed.map(([t]) => t)) + 500;
  const frames = watch.frames.filter((t) => t >= dropped && t <= end);
  let maxGap = 0;
  const gaps = [];
  for (let i = 1; i < frames.length; i++) {
    const gap = frames[i] - frames[i - 1];
    maxGap = Math.max(maxGap, gap);
    if (gap > 100) gaps.push([Math.round(frames[i - 1] - dropped), Math.round(gap)]);
  }
  // Frames stop being asked for while nothing changes; the first after the
  // drop counts from the drop.
  if (frames.length > 0) maxGap = Math.max(maxGap, frames[0] - dropped);
  const idle = watch.frames.filter((t) => t >= idleFrom && t <= idleTo);
  let idleGap = 0;
  for (let i = 1; i < idle.length; i++) idleGap = Math.max(idleGap, idle[i] - idle[i - 1]);
  const keyLag = sent.map((t, i) => {
    const seen = watch.typed.find(([, value]) => value === "big".slice(0, i + 1));
    return seen ? Math.round(seen[0] - t) : Infinity;
  });
  const [noticeAt, noticeText] = watch.seen.find(([t]) => t >= dropped) ?? [NaN, null];
  const figures = {
    noticeMs: Math.round(noticeAt - dropped),
    notice: noticeText,
    memeMs: Math.round(watch.card - dropped),
    savedMs: Math.round(watch.saved - dropped),
    maxFrameGapMs: Math.round(maxGap),
    idleFrameGapMs: Math.round(idleGap),
    keyLagMs: keyLag,
    notices: watch.seen.map(([t, text]) => [t - Math.round(dropped), text]),
    frames: frames.length,
    gapsOver100: gaps,
    keysAt: sent.map((t) => t - dropped),
  };
  console.log(`big drop: ${JSON.stringify(figures)}`);
  if (ended instanceof Error) throw ended;
  assert.ok(watch.saved && watch.card, "saved and shown");
  assert.equal(await memeCount(), before + 1);
  // Work done within a second needs no working notice: on a quick machine
  // "Saved" comes first.
  assert.match(noticeText ?? "", figures.savedMs < 1000 ? /^(Saving|Saved)/ : /^Saving/);
  assert.ok(figures.noticeMs < 1000, `the notice came ${figures.noticeMs} ms after the drop`);
  assert.ok(figures.maxFrameGapMs < 250, `a frame came ${figures.maxFrameGapMs} ms after the one before`);
  assert.ok(Math.max(...keyLag) < 250, `typed letters showed ${keyLag} ms after their keys`);
});
