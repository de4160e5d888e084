// The shell's own windows in the real program under the window manager:
// the page's confirmations as our dialogs, answered with real keys; the
// picker centred again after it was moved; the dark theme from the first
// frame.
import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import {
  answerScriptDialog, call, encodePng, freshEnv, library, sameWindow, sleep, startProgram, switchTo, until, x, xOurWindow,
  xwininfo,
} from "./harness.mjs";

const run = promisify(execFile);
// What a test started, stopped when it ends: each test has the display to itself.
let cleanup = [];
afterEach(async () => {
  for (const c of cleanup.reverse()) await c();
  cleanup = [];
  await until(() => !xOurWindow("main"), 5000, "the program gone");
});

async function launch(box) {
  const program = await startProgram(box.env);
  let stopped = false;
  const stop = async () => {
    if (!stopped) await program.stop();
    stopped = true;
  };
  cleanup.push(stop);
  // A busy machine can take a moment to put the page in the window.
  await until(() => switchTo(program.browser, "main").then(() => true, () => false), 10000, "the main page");
  return { ...program, stop };
}

function fresh() {
  return freshEnv();
}

function geometry(id) {
  const info = xwininfo(id);
  const n = (re) => Number(re.exec(info)[1]);
  return {
    x: n(/Absolute upper-left X:\s+(-?\d+)/),
    y: n(/Absolute upper-left Y:\s+(-?\d+)/),
    width: n(/Width:\s+(\d+)/),
    height: n(/Height:\s+(\d+)/),
    shown: /IsViewable/.test(info),
  };
}

test("a confirmation is our own modal dialog: titled with the program's name, Escape keeps the meme, Enter deletes it", async () => {
  const { browser } = await launch(fresh());
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const png = encodePng(48, 48, () => [200, 60, 40]);
  const added = await call(browser, "ingest_bytes", null, { bytes: [...png], headers: { "x-title": "Doomed" } });
  assert.equal(added.status, 200, added.text);
  const id = JSON.parse(added.text).id;
  const main = xOurWindow("main");
  await (await browser.$(`.card[data-id="${id}"]`)).click();
  const askDelete = async () => {
    await until(() => browser.execute(() => [...document.querySelectorAll(".detail button")].some((b) => b.textContent.trim() === "Delete")), 5000, "the Delete button");
    // Clicked after the script returns: the question then holds the page.
    await browser.execute(() =>
      setTimeout(() => [...document.querySelectorAll(".detail button")].find((b) => b.textContent.trim() === "Delete").click(), 0),
    );
  };

  await askDelete();
  const cancelled = await answerScriptDialog("Escape");
  assert.equal(cancelled.title, "Quiplocker");
  assert.ok(sameWindow(cancelled.transientFor, main), `transient for the main window (${cancelled.transientFor} vs ${main})`);
  assert.ok(cancelled.modal, "modal");
  assert.ok((await library(browser)).memes.some((m) => m.id === id), "Escape keeps the meme");

  await askDelete();
  const confirmed = await answerScriptDialog("Return");
  assert.equal(confirmed.title, "Quiplocker");
  await until(async () => !(await library(browser)).memes.some((m) => m.id === id), 5000, "the meme deleted");
});

test("the picker opens centred again after it was moved and hidden", async () => {
  const { browser } = await launch(fresh());
  const picker = xOurWindow("picker");
  const area = x("xprop", "-root", "_NET_WORKAREA").match(/\d+/g).slice(0, 4).map(Number);
  const open = async () => {
    assert.equal((await call(browser, "open_picker_cmd", {})).status, 200);
    await until(() => geometry(picker).shown, 5000, "picker shown");
  };
  const hide = async () => {
    await switchTo(browser, "main");
    assert.equal((await call(browser, "dismiss_picker", {})).status, 200);
    await until(() => !geometry(picker).shown, 5000, "picker hidden");
  };
  const centred = () => {
    const g = geometry(picker);
    const want = { x: area[0] + Math.floor((area[2] - g.width) / 2), y: area[1] + Math.floor((area[3] - g.height) / 2) };
    return Math.abs(g.x - want.x) <= 2 && Math.abs(g.y - want.y) <= 2 ? g : null;
  };

  await open();
  await until(centred, 3000, "the picker centred");
  await hide();
  for (const [mx, my] of [[15, 25], [area[2] - 700, area[3] - 540]]) {
    await open();
    x("xdotool", "windowmove", "--sync", picker, mx, my);
    await until(() => Math.abs(geometry(picker).x - mx) <= 2 && Math.abs(geometry(picker).y - my) <= 2, 3000, "the picker moved");
    await hide();
    await open();
    await until(centred, 3000, `the picker centred again after a move to ${mx},${my}`);
  }
  await hide();
});

// Near white: the light theme's paper or the engine's empty view.
function lightShare(ppm) {
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString("latin1", 0, 40));
  const data = ppm.subarray(head[0].length);
  let light = 0;
  for (let i = 0; i < data.length; i += 3) if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200) light++;
  return light / (data.length / 3);
}

test("with the dark theme saved, the main window is dark from its first frame", async (t) => {
  const box = fresh();
  const first = await launch(box);
  assert.equal((await call(first.browser, "set_setting", { key: "theme", value: "dark" })).status, 200);
  await first.stop();
  await until(() => !xOurWindow("main"), 5000, "the first run gone");

  // Frames from the moment the window is on screen until the page has put on
  // its theme, and a few more.
  const frames = [];
  let after = Infinity;
  const watch = (async () => {
    let main;
    while (!main) {
      main = xOurWindow("main");
      await sleep(5);
    }
    while (frames.length < after) {
      try {
        const { stdout } = await run(process.env.QL_X_CAPTURE, [main], { encoding: "buffer", maxBuffer: 64 << 20 });
        frames.push(lightShare(stdout));
      } catch {}
    }
  })();
  const second = await launch(box);
  await until(() => second.browser.execute(() => document.documentElement.dataset.theme === "dark"), 5000, "the page dark");
  after = frames.length + 3;
  await watch;
  assert.ok(frames.length >= 3, `${frames.length} frames`);
  const worst = Math.max(...frames);
  t.diagnostic(`light share of ${frames.length} frames: ${frames.map((f) => f.toFixed(2)).join(" ")}`);
  assert.ok(worst < 0.05, `a frame ${Math.round(worst * 100)}% light among ${frames.map((f) => f.toFixed(2)).join(" ")}`);
});
