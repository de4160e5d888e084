// The picker and its compose view in the real program, used the way people
// use it: typed into from another program's window, keys through the X
// server, results read back from the clipboard and from the screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import {
  activeNow, call, decodePng, decodePpm, encodePng, eventsSeen, freshEnv, library, recorder, sameWindow, spyEvents, startProgram, switchTo,
  targetKeysSince, until, x,
  xOurWindow, xwininfo,
} from "./harness.mjs";

const FROG = encodePng(64, 64, () => [40, 200, 60]);
const CAT = encodePng(64, 64, () => [220, 40, 40]);
// A gradient, so a caption drawn over it is told apart from the picture.
const DRAKE = encodePng(160, 120, (x, y) => [x, y * 2, 128]);
const TEMPLATE = JSON.stringify({
  version: 1,
  caption: null,
  layers: [
    { id: "top", style: "classic", hint: "Top text", y: 0.025, valign: "top" },
    { id: "bottom", style: "classic", hint: "Bottom text", y: 0.975, valign: "bottom" },
  ],
});

// ---- the program, the target window and the X tools ---------------------------

let run, browser, box, target, picker;
const files = {};
const ids = {};

const pickerShown = () => /IsViewable/.test(xwininfo(picker));
const keysSince = (n) => targetKeysSince(target, n).map((k) => k[1]);

async function ingest(bytes, title) {
  const r = await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers: { "x-title": title } });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text).id;
}

// Types the trigger into the target window and waits for the picker to have the focus.
async function openPickerFromTarget() {
  x("xdotool", "windowactivate", "--sync", target.id);
  await until(() => sameWindow(activeNow(), target.id), 5000, "target focused");
  x("xdotool", "type", "--delay", "20", " /meme");
  await until(pickerShown, 5000, "picker shown");
  await until(() => sameWindow(activeNow(), picker), 5000, "picker focused");
  await switchTo(browser, "picker");
  await until(
    () => browser.execute(() => document.activeElement === document.querySelector(".picker-head input")),
    5000,
    "search field focused",
  );
}

// Where the picker is on the screen, and a point of one of its elements there
// (the picker has no decorations: its page starts at the window's corner).
function pickerAt() {
  const info = xwininfo(picker);
  return {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
  };
}
async function onScreen(selector) {
  const at = pickerAt();
  const r = await browser.execute((s) => {
    const b = document.querySelector(s).getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
  }, selector);
  return { x: Math.round(at.x + r.x), y: Math.round(at.y + r.y) };
}
const query = () => browser.execute(() => document.querySelector(".picker-head input")?.value ?? null);
const searchFocused = () =>
  browser.execute(() => !!document.activeElement && document.activeElement === document.querySelector(".picker-head input"));

const cardIds = () => browser.execute(() => [...document.querySelectorAll(".picker-grid .card")].map((c) => c.dataset.id));

async function pastedFile(mark) {
  await until(() => keysSince(mark).includes("ctrl+v"), 8000, "paste in the target");
  await until(() => !pickerShown(), 5000, "picker hidden");
  const uri = x("xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list").trim();
  assert.match(uri, /^file:\/\//);
  return readFileSync(fileURLToPath(uri));
}

before(async () => {
  box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  ids.frog = await ingest(FROG, "Frog");
  ids.cat = await ingest(CAT, "Grumpy cat");
  ids.drake = await ingest(DRAKE, "Drake");
  const r = await call(browser, "update_meme", { id: ids.drake, patch: { slug: "drake", template: TEMPLATE } });
  assert.equal(r.status, 200, r.text);
  const listed = await library(browser);
  for (const m of listed.memes) files[m.id] = m.path;
  picker = xOurWindow("picker");
  assert.ok(picker, "the picker window");

  target = { rec: recorder(process.env.QL_X_TARGET, ["ql-target"], process.env) };
  const ready = await until(() => target.rec.lines.find((l) => l.startsWith("ready ")), 5000, "target window");
  target.id = ready.split(" ")[1];
});

after(async () => {
  await run?.stop();
  target?.rec.stop();
});

test("the trigger opens the picker, a title narrows the grid, Enter pastes the meme into the target", async () => {
  await openPickerFromTarget();
  await until(async () => (await cardIds()).length === 3, 5000, "the whole library");
  x("xdotool", "type", "--delay", "20", "grumpy");
  await until(async () => (await cardIds()).join() === ids.cat, 5000, "only the cat");
  const mark = target.rec.lines.length;
  x("xdotool", "key", "Return");
  assert.deepEqual(await pastedFile(mark), readFileSync(files[ids.cat]));
  assert.ok(sameWindow(activeNow(), target.id));
});

test("Escape hides the picker and gives the focus back to the target", async () => {
  await openPickerFromTarget();
  x("xdotool", "key", "Escape");
  await until(() => !pickerShown(), 5000, "picker hidden");
  await until(() => sameWindow(activeNow(), target.id), 5000, "target focused again");
});

test("the picker is painted with its frame and results (X capture)", async () => {
  await openPickerFromTarget();
  await until(async () => (await cardIds()).length === 3, 5000, "results");
  // The server's copy of the window: the cards' pictures and the frame's edge.
  const shot = await until(() => {
    const img = decodePpm(execFileSync(process.env.QL_X_CAPTURE, [picker], { maxBuffer: 64 << 20 }));
    let green = 0, red = 0;
    for (let i = 0; i < img.data.length; i += 3) {
      const [r, g, b] = img.data.subarray(i, i + 3);
      if (Math.abs(r - 40) < 12 && Math.abs(g - 200) < 12 && Math.abs(b - 60) < 12) green++;
      if (Math.abs(r - 220) < 12 && Math.abs(g - 40) < 12 && Math.abs(b - 40) < 12) red++;
    }
    return green > 400 && red > 400 ? img : null;
  }, 5000, "cards painted");
  const at = (px, py) => [...shot.data.subarray((py * shot.width + px) * 3, (py * shot.width + px) * 3 + 3)];
  const mid = Math.floor(shot.height / 2);
  const edge = at(0, mid);
  const inside = at(6, mid);
  const distance = edge.reduce((s, v, i) => s + Math.abs(v - inside[i]), 0);
  assert.ok(distance > 120, `the frame's edge ${edge} stands out from the inside ${inside}`);
  x("xdotool", "key", "Escape");
  await until(() => !pickerShown(), 5000, "picker hidden");
});

test("\"/drake top|bottom\" opens compose with both blanks filled; it stays while the focus is elsewhere; Enter drops a render", async () => {
  await openPickerFromTarget();
  x("xdotool", "type", "--delay", "20", "/drake top|bottom");
  await until(async () => (await cardIds()).join() === ids.drake, 5000, "only the template");
  x("xdotool", "key", "Return");
  const values = await until(async () => {
    const v = await browser.execute(() => [...document.querySelectorAll(".compose-side input")].map((i) => i.value));
    return v.length === 2 ? v : null;
  }, 5000, "compose fields");
  assert.deepEqual(values, ["top", "bottom"]);
  await until(() => browser.execute(() => {
    const c = document.querySelector(".compose-preview");
    return !!c && !c.hidden && c.width > 0 && c.getBoundingClientRect().width > 0;
  }), 5000, "preview drawn");

  await spyEvents(browser);
  x("xdotool", "windowactivate", "--sync", target.id);
  await until(() => sameWindow(activeNow(), target.id), 5000, "target focused");
  // The page hides itself when it hears of the focus loss, through the shell:
  // once it has heard, one more round trip through the shell comes after
  // any hide it asked for.
  await until(async () => (await eventsSeen(browser, "quiplocker://blur")).length, 5000, "the focus loss heard");
  assert.equal((await call(browser, "list_binders", {})).status, 200);
  assert.ok(pickerShown(), "the picker stays while compose is shown");

  x("xdotool", "windowactivate", "--sync", picker);
  await until(() => sameWindow(activeNow(), picker), 5000, "picker focused");
  await switchTo(browser, "picker");
  await browser.execute(() => document.querySelector(".compose-side input").focus());
  // The paste still goes to the window the picker was opened over.
  const mark = target.rec.lines.length;
  x("xdotool", "key", "Return");
  const rendered = decodePng(await pastedFile(mark));
  const original = decodePng(DRAKE);
  assert.equal(rendered.width, original.width);
  assert.equal(rendered.height, original.height);
  let changed = 0;
  for (let i = 0; i < original.data.length; i += 4) {
    if (Math.abs(rendered.data[i] - original.data[i]) + Math.abs(rendered.data[i + 1] - original.data[i + 1]) > 60) changed++;
  }
  assert.ok(changed > 200, `the words changed ${changed} pixels`);
});

test("Shift+Enter drops the template unchanged", async () => {
  await openPickerFromTarget();
  x("xdotool", "type", "--delay", "20", "/drake top|bottom");
  await until(async () => (await cardIds()).join() === ids.drake, 5000, "only the template");
  const mark = target.rec.lines.length;
  x("xdotool", "key", "shift+Return");
  assert.deepEqual(await pastedFile(mark), readFileSync(files[ids.drake]));
});

test("the template editor turns a meme into a template that reads back as placed", async () => {
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  if (await browser.execute(() => document.body.textContent.includes("Welcome to Quiplocker")))
    await (await browser.$("button=Let’s go")).click();
  await until(() => browser.execute(() => !document.querySelector(".scrim")), 5000, "no welcome");
  await (await browser.$(`.card[data-id="${ids.frog}"]`)).click();
  await (await browser.$("button*=Make template")).click();
  await until(() => browser.execute(() => {
    const c = document.querySelector(".template-editor canvas");
    return !!c && !c.hidden && c.getBoundingClientRect().width > 0;
  }), 8000, "preview drawn");
  await (await browser.$("button=+ Bubble")).click();
  const rect = await browser.execute(() => {
    const r = document.querySelector(".template-editor canvas").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  // The new bubble sits at (0.32, 0.2) of the picture; drag it right and down.
  const from = { x: Math.round(rect.left + 0.32 * rect.width), y: Math.round(rect.top + 0.2 * rect.height) };
  const by = { x: 60, y: 40 };
  await browser
    .action("pointer")
    .move({ x: from.x, y: from.y, origin: "viewport" })
    .down()
    .move({ x: from.x + by.x / 2, y: from.y + by.y / 2, origin: "viewport" })
    .move({ x: from.x + by.x, y: from.y + by.y, origin: "viewport" })
    .up()
    .perform();
  await (await browser.$("button=Save template")).click();
  const stored = await until(async () => {
    const m = (await library(browser)).memes.find((x) => x.id === ids.frog);
    return m.template ? JSON.parse(m.template) : null;
  }, 5000, "template stored");
  assert.equal(stored.version, 1);
  assert.equal(stored.caption, null);
  assert.deepEqual(stored.layers.map((s) => [s.style, s.hint]), [
    ["classic", "Top text"],
    ["classic", "Bottom text"],
    ["bubble", "Says…"],
  ]);
  const bubble = stored.layers[2];
  assert.ok(Math.abs(bubble.x - (0.32 + by.x / rect.width)) < 0.02, `bubble x ${bubble.x}`);
  assert.ok(Math.abs(bubble.y - (0.2 + by.y / rect.height)) < 0.02, `bubble y ${bubble.y}`);
  // The tip moved with the bubble.
  assert.ok(Math.abs(bubble.anchor.x - bubble.x - (0.45 - 0.32)) < 1e-9);
  await until(() => browser.execute(() => document.body.textContent.includes("Saved as a template — add words any time")), 5000, "notice");
});

test("pressing on the header and dragging moves the picker and keeps it shown; a real focus loss still hides it", async () => {
  await openPickerFromTarget();
  const start = pickerAt();
  const logo = await onScreen(".picker-head img");
  const pointer = { ...logo };
  const moveTo = () => x("xdotool", "mousemove", String(pointer.x), String(pointer.y));
  moveTo();
  x("xdotool", "mousedown", "1");
  try {
    // The window manager takes over once the shell has asked it to: nudge
    // until the window follows.
    await until(() => {
      pointer.x += 4;
      pointer.y += 3;
      moveTo();
      const at = pickerAt();
      return at.x !== start.x || at.y !== start.y;
    }, 5000, "the move under way");
    for (let i = 0; i < 10; i++) {
      pointer.x += 14;
      pointer.y += 10;
      moveTo();
    }
    await until(() => {
      const at = pickerAt();
      return at.x - start.x >= 130 && at.y - start.y >= 90;
    }, 5000, "the picker following the pointer");
    assert.ok(pickerShown(), "shown while it moves");
  } finally {
    x("xdotool", "mouseup", "1");
  }
  const moved = pickerAt();
  assert.ok(moved.x - start.x >= 130 && moved.y - start.y >= 90, `moved from ${JSON.stringify(start)} to ${JSON.stringify(moved)}`);
  // After the move the picker still has the keyboard: a query narrows the grid.
  await until(() => sameWindow(activeNow(), picker), 5000, "picker focused after the move");
  await until(searchFocused, 5000, "search field focused");
  x("xdotool", "type", "--delay", "20", "frog");
  await until(async () => (await cardIds()).join() === ids.frog, 5000, "only the frog");
  assert.ok(pickerShown(), "still shown after the move");
  assert.deepEqual(pickerAt(), moved);
  // Another window taking the focus still hides it.
  x("xdotool", "windowactivate", "--sync", target.id);
  await until(() => !pickerShown(), 5000, "picker hidden on a real focus loss");
});

test("typing the trigger word in the picker's own search keeps the picker, the query and the paste target", async () => {
  await openPickerFromTarget();
  x("xdotool", "type", "--delay", "20", " /meme");
  await until(async () => (await query()) === " /meme", 5000, "the word in the search field");
  // A reopen would clear the query: one more round trip through the shell, then look again.
  assert.equal((await call(browser, "list_binders", {})).status, 200);
  assert.equal(await query(), " /meme");
  assert.ok(pickerShown());
  x("xdotool", "key", "--delay", "20", ...Array(6).fill("BackSpace"));
  x("xdotool", "type", "--delay", "20", "grumpy");
  await until(async () => (await cardIds()).join() === ids.cat, 5000, "only the cat");
  const mark = target.rec.lines.length;
  x("xdotool", "key", "Return");
  // Pasted where the picker was opened, the typed word there erased first.
  assert.deepEqual(await pastedFile(mark), readFileSync(files[ids.cat]));
  const keys = keysSince(mark);
  assert.deepEqual(keys.filter((k) => k === "BackSpace").length, 5, keys.join(" "));
  assert.ok(sameWindow(activeNow(), target.id));
});

test("Escape leaves compose after a click on the preview", async () => {
  await openPickerFromTarget();
  x("xdotool", "type", "--delay", "20", "/drake top|bottom");
  await until(async () => (await cardIds()).join() === ids.drake, 5000, "only the template");
  x("xdotool", "key", "Return");
  await until(() => browser.execute(() => {
    const c = document.querySelector(".compose-preview");
    return !!c && !c.hidden && c.width > 0 && c.getBoundingClientRect().width > 0;
  }), 5000, "preview drawn");
  const preview = await onScreen(".compose-preview");
  x("xdotool", "mousemove", String(preview.x), String(preview.y));
  x("xdotool", "click", "1");
  await until(() => browser.execute(() => document.activeElement === document.body), 5000, "no field focused after the click");
  x("xdotool", "key", "Escape");
  await until(searchFocused, 5000, "back to the search");
  assert.equal(await query(), "/drake top|bottom");
  assert.ok(pickerShown());
  x("xdotool", "key", "Escape");
  await until(() => !pickerShown(), 5000, "picker hidden");
});

test("Escape leaves compose for a template without blanks", async () => {
  const blankless = JSON.stringify({ version: 1, caption: null, layers: [] });
  let r = await call(browser, "update_meme", { id: ids.cat, patch: { template: blankless } });
  assert.equal(r.status, 200, r.text);
  try {
    await openPickerFromTarget();
    x("xdotool", "type", "--delay", "20", "grumpy");
    await until(async () => (await cardIds()).join() === ids.cat, 5000, "only the cat");
    // Tab opens compose only for a template: wait until the picker's library knows it is one.
    await until(async () => {
      x("xdotool", "key", "Tab");
      return browser.execute(() => !!document.querySelector(".picker-compose"));
    }, 5000, "compose view");
    assert.equal(await browser.execute(() => document.querySelectorAll(".compose-side input").length), 0);
    assert.ok(await browser.execute(() => document.activeElement === document.body), "nothing has the focus");
    x("xdotool", "key", "Escape");
    await until(searchFocused, 5000, "back to the search");
    assert.equal(await query(), "grumpy");
    assert.ok(pickerShown());
    x("xdotool", "key", "Escape");
    await until(() => !pickerShown(), 5000, "picker hidden");
  } finally {
    r = await call(browser, "update_meme", { id: ids.cat, patch: { template: null } });
    assert.equal(r.status, 200, r.text);
  }
});
