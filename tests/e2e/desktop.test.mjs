// The desktop integration in the real program: the picker's placement and
// flags, the shortcuts, the typed trigger and the drop into another
// program's window, links given to a second launch, notifications, the file
// manager and the clipboard. The notification server and file manager are
// stand-ins on the session bus that print what they were asked.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import {
  BIN, activeNow, call, clipboardOffers, eventsSeen, forgetEvents, freshEnv, library, recorder, sameWindow, sleep, spyEvents, startProgram,
  switchTo, targetKeysSince, until, x, xOurWindow, xprop, xwininfo,
} from "./harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
// Another picture, so that a save is not answered by an existing row.
const PNG2 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mNk+M9QzwAEjDAGNzYAAA0SAf8uDtvYAAAAAElFTkSuQmCC",
  "base64",
);

let run, browser, box, services, target, site, memeId, mediaFile;
const children = [];

// Records the events each of our pages receives.
async function recordEvents(which) {
  await switchTo(browser, which);
  await spyEvents(browser);
}

async function seen(which, name) {
  await switchTo(browser, which);
  return eventsSeen(browser, name);
}

async function clearSeen(which) {
  await switchTo(browser, which);
  await forgetEvents(browser);
}

const notifications = () => services.lines.filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)).filter((c) => c.call === "Notify");

// Gives the focus to the target window and waits until the window manager says so.
async function focusTarget() {
  x("xdotool", "windowactivate", "--sync", target.id);
  await until(() => sameWindow(activeNow(), target.id), 5000, "target focused");
}

const keysSince = (n) => targetKeysSince(target, n);

function assertClipboardHoldsTheMeme() {
  const uri = x("xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list").trim();
  assert.match(uri, /^file:\/\/\/.*\/frog\.png$/);
  assert.deepEqual(readFileSync(fileURLToPath(uri)), readFileSync(mediaFile));
}

// The fake services answer calls in the order they come, and the program's
// calls share one bus connection: once a later reveal has been printed,
// every notification sent before it has been too.
async function servicesCaughtUp() {
  const mark = services.lines.length;
  await switchTo(browser, "main");
  assert.equal((await call(browser, "reveal_meme", { id: memeId })).status, 200);
  await until(() => services.lines.slice(mark).some((l) => l.includes('"ShowItems"')), 5000, "the later reveal");
}

// Events reach a page in the order they are sent: once the library-changed of
// a later edit that changes nothing has arrived, every event sent before it
// has too.
async function eventsCaughtUp(...pages) {
  const before = {};
  for (const page of pages) before[page] = (await seen(page, "library-changed")).length;
  assert.equal((await call(browser, "set_membership", { binderId: "none", memeId: "none", member: false })).status, 200);
  for (const page of pages)
    await until(async () => (await seen(page, "library-changed")).length > before[page], 5000, `a later event on ${page}`);
}

async function pickerHidden() {
  const picker = xOurWindow("picker", undefined);
  await until(() => /IsUnMapped/.test(xwininfo(picker)), 5000, "picker hidden");
}

before(async () => {
  services = recorder(process.env.QL_SERVICES, [], process.env);
  children.push(services);
  await until(() => services.lines.includes("ready"), 5000, "fake desktop services");

  site = createServer((req, res) => {
    if (req.url === "/meme.png") {
      res.writeHead(200, { "content-type": "image/png" });
      res.end(PNG2);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => site.listen(0, "127.0.0.1", r));

  // Two monitors side by side, so that "the pointer's monitor" means something.
  x("xrandr", "--setmonitor", "ql-left", "960/254x1080/286+0+0", "none");
  x("xrandr", "--setmonitor", "ql-right", "960/254x1080/286+960+0", "none");

  box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await recordEvents("picker");
  await recordEvents("main");
  const r = await call(browser, "ingest_bytes", null, { bytes: [...PNG], headers: { "x-title": "frog" } });
  assert.equal(r.status, 200, r.text);
  memeId = JSON.parse(r.text).id;
  const listed = await library(browser);
  const sha = createHash("sha256").update(PNG).digest("hex");
  const found = readdirSync(listed.mediaDir, { recursive: true }).find((f) => f.includes(sha));
  assert.ok(found, "the meme's media file");
  mediaFile = join(listed.mediaDir, found);

  const rec = recorder(process.env.QL_X_TARGET, ["ql-target"], process.env);
  children.push(rec);
  const ready = await until(() => rec.lines.find((l) => l.startsWith("ready ")), 5000, "target window");
  target = { rec, id: ready.split(" ")[1] };
});

after(async () => {
  await run?.stop();
  for (const c of children) c.stop();
  site?.close();
  for (const m of ["ql-left", "ql-right"]) {
    try {
      x("xrandr", "--delmonitor", m);
    } catch {}
  }
});

test("the picker shortcut opens the picker centred on the pointer's monitor, on top, focused", async () => {
  const picker = xOurWindow("picker");
  for (const [px, left] of [
    [1500, 960 + (960 - 680) / 2],
    [300, (960 - 680) / 2],
  ]) {
    // Switching WebDriver's window raises ours: done before the target gets the focus.
    await clearSeen("main");
    await focusTarget();
    x("xdotool", "mousemove", String(px), "500");
    const mark = target.rec.lines.length;
    const t0 = Date.now();
    x("xdotool", "key", "ctrl+shift+space");
    const line = await until(
      () => target.rec.lines.slice(mark).find((l) => l.startsWith("active ") && sameWindow(l.split(" ")[1], picker)),
      5000,
      "picker focused",
    );
    assert.match(xwininfo(picker), /IsViewable/);
    console.log(`# picker shortcut to picker visible and focused: ${Number(line.split(" ")[2]) - t0} ms`);
    const info = xwininfo(picker);
    assert.equal(Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), left);
    assert.equal(Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]), (1080 - 520) / 2);
    const props = xprop(picker);
    assert.match(props, /_NET_WM_STATE_ABOVE/);
    assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
    const opened = await until(async () => (await seen("main", "picker-open")).length && seen("main", "picker-open"), 5000, "picker-open");
    assert.deepEqual(opened, [["picker-open", 0]]);

    // Dismissed, the focus goes back to the window that had it.
    await switchTo(browser, "picker");
    assert.equal((await call(browser, "dismiss_picker", {})).status, 200);
    await pickerHidden();
    await until(() => sameWindow(activeNow(), target.id), 5000, "focus back on the target");
  }
});

// Runs after the shortcut test on purpose: the trigger must still hear the
// keys typed after a shortcut's grab.
test("\"a/meme\" opens nothing; \" /meme\" opens the picker with 5 and the drop erases them and pastes", async () => {
  const picker = xOurWindow("picker");
  await clearSeen("main");
  await clearSeen("picker");
  await focusTarget();
  // Nothing of ours is asked (a WebDriver switch would move the focus) until
  // the picker is up.
  const typed = target.rec.lines.length;
  x("xdotool", "type", "--delay", "20", "a/meme");
  await until(() => keysSince(typed).length >= 6, 5000, "the word in the target");
  assert.match(xwininfo(picker), /IsUnMapped/);
  assert.ok(sameWindow(activeNow(), target.id));

  // The hook takes the keys in order: once the second word has opened the
  // picker, the first has had its chance to.
  x("xdotool", "type", "--delay", "20", " /meme");
  await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker shown");
  assert.deepEqual(await seen("main", "picker-open"), [["picker-open", 5]]);
  assert.deepEqual(await seen("picker", "picker-open"), [["picker-open", 5]]);
  await until(() => sameWindow(activeNow(), picker), 5000, "picker focused");

  // What the target got while typing, then what the drop sends.
  const mark = target.rec.lines.length;
  await switchTo(browser, "picker");
  const answer = await browser.executeAsync(async (id, done) => {
    const t = Date.now();
    const r = await fetch("ipc://localhost/drop_meme", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ id }),
    });
    done({ t, status: r.status, text: await r.text() });
  }, memeId);
  assert.equal(answer.status, 200, answer.text);
  assert.equal(answer.text, '"pasted"');
  await until(() => keysSince(mark).some((k) => k[1] === "ctrl+v"), 5000, "paste in the target");
  const keys = keysSince(mark);
  const pasted = keys.find((k) => k[1] === "ctrl+v");
  console.log(`# drop_meme to the paste reaching the target: ${Number(pasted[2]) - answer.t} ms`);
  assert.deepEqual(
    keys.map((k) => k[1]).filter((k) => k !== "Control_L"),
    ["BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "ctrl+v"],
  );
  await pickerHidden();
  assert.ok(sameWindow(activeNow(), target.id));
  // What was pasted is a copy of the meme's file named by its title.
  assertClipboardHoldsTheMeme();
});

test("a drop with no window to go back to only copies; a window gone by then gets no keys sent elsewhere", async () => {
  const picker = xOurWindow("picker");
  // Opened from our own page: there is no other program to paste into.
  await switchTo(browser, "main");
  const main = xOurWindow("main");
  x("xdotool", "windowactivate", "--sync", main);
  await until(() => sameWindow(activeNow(), main), 5000, "main focused");
  assert.equal((await call(browser, "open_picker_cmd", {})).status, 200);
  await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker shown");
  await switchTo(browser, "picker");
  assert.equal((await call(browser, "drop_meme", { id: memeId })).text, '"copied"');
  await pickerHidden();

  // Opened over a window that closes before the drop: another window of
  // another program must not receive the erasing and the paste instead.
  const other = recorder(process.env.QL_X_TARGET, ["ql-other"], process.env);
  const gone = recorder(process.env.QL_X_TARGET, ["ql-gone"], process.env);
  children.push(other, gone);
  const otherId = (await until(() => other.lines.find((l) => l.startsWith("ready ")), 5000, "other window")).split(" ")[1];
  const goneId = (await until(() => gone.lines.find((l) => l.startsWith("ready ")), 5000, "closing window")).split(" ")[1];
  try {
    x("xdotool", "windowactivate", "--sync", goneId);
    await until(() => sameWindow(activeNow(), goneId), 5000, "closing window focused");
    x("xdotool", "key", "ctrl+shift+space");
    await until(() => sameWindow(activeNow(), picker), 5000, "picker focused");
    gone.stop();
    x("xdotool", "windowactivate", "--sync", otherId);
    await until(() => sameWindow(activeNow(), otherId), 5000, "other window focused");
    // Asked in the current WebDriver window: no switch moves the focus.
    const answer = await call(browser, "drop_meme", { id: memeId });
    assert.equal(answer.status, 200, answer.text);
    await pickerHidden();
    assert.ok(sameWindow(activeNow(), otherId));
    // A second drop, opened over the other window, pastes there: keys go out
    // in the order the drops decide on them, so once its paste has arrived
    // any keys of the first drop would have too.
    x("xdotool", "key", "ctrl+shift+space");
    await until(() => sameWindow(activeNow(), picker), 5000, "picker focused over the other window");
    assert.equal((await call(browser, "drop_meme", { id: memeId })).text, '"pasted"');
    await until(() => other.lines.some((l) => l.startsWith("key ctrl+v ")), 5000, "the second drop's paste");
    await pickerHidden();
    assert.ok(sameWindow(activeNow(), otherId));
    const keys = other.lines.filter((l) => l.startsWith("key ")).map((l) => l.split(" ")[1]);
    assert.deepEqual(keys.filter((k) => k === "BackSpace" || k === "ctrl+v"), ["ctrl+v"], keys.join(" "));
  } finally {
    other.stop();
  }
});

test("copy_meme puts the file on the clipboard as a file list", async () => {
  await switchTo(browser, "main");
  // Something else first, so the check sees our write.
  const other = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  other.stdin.end("other");
  let r;
  try {
    await until(
      () => {
        try {
          return x("xclip", "-selection", "clipboard", "-o") === "other";
        } catch {
          return false;
        }
      },
      5000,
      "other text on the clipboard",
    );
    r = await call(browser, "copy_meme", { id: memeId });
  } finally {
    other.kill();
  }
  assert.equal(r.status, 200, r.text);
  const targets = x("xclip", "-selection", "clipboard", "-o", "-t", "TARGETS");
  for (const t of ["text/uri-list", "x-special/gnome-copied-files", "image/png"]) assert.match(targets, new RegExp(`^${t}$`, "m"));
  assertClipboardHoldsTheMeme();
  assert.deepEqual(
    execFileSync("xclip", ["-selection", "clipboard", "-o", "-t", "image/png"], { timeout: 5000 }).subarray(0, 8),
    PNG.subarray(0, 8),
  );
});

test("reveal_meme asks the file manager to show the file", async () => {
  await switchTo(browser, "main");
  const mark = services.lines.length;
  const r = await call(browser, "reveal_meme", { id: memeId });
  assert.equal(r.status, 200, r.text);
  const line = await until(() => services.lines.slice(mark).find((l) => l.includes('"ShowItems"')), 5000, "ShowItems");
  assert.deepEqual(JSON.parse(line).uris, [pathToFileURL(mediaFile).href]);
});

test("the save shortcut saves what's on the clipboard and says so", async () => {
  const file = join(box.root, "clip.png");
  writeFileSync(file, PNG2);
  await clearSeen("main");
  const before = notifications().length;
  const xclip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file], { stdio: "ignore" });
  try {
    await until(() => clipboardOffers("image/png"), 5000, "the picture on the clipboard");
    await focusTarget();
    x("xdotool", "key", "ctrl+shift+alt+s");
    await until(async () => (await seen("main", "collected")).length, 10000, "collected");
    await servicesCaughtUp();
    await eventsCaughtUp("main");
    const saved = notifications().slice(before);
    assert.equal(saved.length, 1, JSON.stringify(saved));
    assert.deepEqual(saved[0], { call: "Notify", app: "Quiplocker", summary: "Quiplocker", body: "Saved a picture" });
    const collected = await seen("main", "collected");
    assert.equal(collected.length, 1);
    assert.equal(collected[0][1].length, 1);
    assert.equal(collected[0][1][0].kind, "image");
  } finally {
    xclip.kill();
  }
});

test("a save link given to a second launch saves once, with one notification and one \"collected\"", async () => {
  await clearSeen("main");
  await clearSeen("picker");
  const before = notifications().length;
  const url = `http://127.0.0.1:${site.address().port}/meme.png`;
  const second = spawn(BIN, [`quiplocker://save?url=${encodeURIComponent(url)}`], { env: box.env, stdio: "ignore" });
  const code = await Promise.race([new Promise((r) => second.on("exit", r)), sleep(10000).then(() => "still running")]);
  assert.equal(code, 0);
  await until(async () => (await seen("main", "collected")).length, 10000, "collected");
  await servicesCaughtUp();
  await eventsCaughtUp("main");
  const saved = notifications().slice(before);
  assert.deepEqual(saved, [{ call: "Notify", app: "Quiplocker", summary: "Quiplocker", body: "Saved a meme from the web" }]);
  const collected = await seen("main", "collected");
  assert.equal(collected.length, 1);
  assert.equal(collected[0][1].length, 1);
  assert.equal(collected[0][1][0].mime, "image/png");
  // Saved, not found again: the picture is new to the library.
  assert.equal(collected[0][1][0].width, 2);
});

test("a save link that fails says so once and collects nothing", async () => {
  await clearSeen("main");
  const before = notifications().length;
  const url = `http://127.0.0.1:${site.address().port}/missing.png`;
  const second = spawn(BIN, [`quiplocker://save?url=${encodeURIComponent(url)}`], { env: box.env, stdio: "ignore" });
  const code = await Promise.race([new Promise((r) => second.on("exit", r)), sleep(10000).then(() => "still running")]);
  assert.equal(code, 0);
  await until(() => notifications().length > before, 10000, "notification");
  await servicesCaughtUp();
  await eventsCaughtUp("main");
  const said = notifications().slice(before);
  assert.equal(said.length, 1, JSON.stringify(said));
  assert.equal(said[0].summary, "Quiplocker couldn't save that");
  assert.notEqual(said[0].body, "");
  assert.deepEqual(await seen("main", "collected"), []);
});

test("a join link given to a second launch reaches main only", async () => {
  await clearSeen("main");
  await clearSeen("picker");
  const second = spawn(BIN, ["quiplocker://join/ABC123"], { env: box.env, stdio: "ignore" });
  const code = await Promise.race([new Promise((r) => second.on("exit", r)), sleep(10000).then(() => "still running")]);
  assert.equal(code, 0);
  await until(async () => (await seen("main", "join-binder")).length, 5000, "join-binder");
  await eventsCaughtUp("main", "picker");
  assert.deepEqual(await seen("main", "join-binder"), [["join-binder", "ABC123"]]);
  assert.deepEqual(await seen("picker", "join-binder"), []);
  assert.match(xwininfo(xOurWindow("main")), /IsViewable/);
});

test("set_setting re-registers the shortcuts and applies the trigger; a key held elsewhere gives the failure text", async () => {
  const picker = xOurWindow("picker");
  const set = async (key, value) => {
    await switchTo(browser, "main");
    return call(browser, "set_setting", { key, value });
  };
  try {
    assert.equal((await set("shortcutPicker", "CommandOrControl+Alt+P")).status, 200);
    await focusTarget();
    // A key still grabbed would go to us, not to the window with the focus.
    let mark = target.rec.lines.length;
    x("xdotool", "key", "ctrl+shift+space");
    await until(() => keysSince(mark).some((k) => k[1] === "ctrl+space"), 5000, "the old shortcut in the target");
    assert.match(xwininfo(picker), /IsUnMapped/, "the old shortcut is let go");
    x("xdotool", "key", "ctrl+alt+p");
    await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker on the new shortcut");
    await switchTo(browser, "picker");
    assert.equal((await call(browser, "dismiss_picker", {})).status, 200);
    await pickerHidden();

    await clearSeen("main");
    assert.equal((await set("triggerEnabled", false)).status, 200);
    await focusTarget();
    mark = target.rec.lines.length;
    x("xdotool", "type", "--delay", "20", " /meme");
    await until(() => keysSince(mark).length >= 6, 5000, "the word in the target");
    assert.match(xwininfo(picker), /IsUnMapped/, "the trigger is off");
    assert.equal((await set("triggerEnabled", true)).status, 200);
    // The hook takes the keys in order: once the word typed again opens the
    // picker, the one typed while the trigger was off has had its chance to.
    await focusTarget();
    x("xdotool", "type", "--delay", "20", " /meme");
    await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker on the trigger turned on again");
    assert.deepEqual(await seen("main", "picker-open"), [["picker-open", 5]], "the trigger was off");
    await switchTo(browser, "picker");
    assert.equal((await call(browser, "dismiss_picker", {})).status, 200);
    await pickerHidden();

    const holder = recorder(process.env.QL_X_TARGET, ["ql-holder", "grab"], process.env);
    children.push(holder);
    await until(() => holder.lines.some((l) => l.startsWith("ready ")), 5000, "key holder");
    const taken = await set("shortcutSave", "CommandOrControl+Alt+F7");
    assert.notEqual(taken.status, 200);
    assert.equal(
      taken.text,
      "Couldn't register CommandOrControl+Alt+F7: the key combination is already taken by another program",
    );
    holder.stop();
  } finally {
    await set("shortcutPicker", "CommandOrControl+Shift+Space");
    await set("shortcutSave", "CommandOrControl+Shift+Alt+S");
    await set("triggerEnabled", true);
  }
});
