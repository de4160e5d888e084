// The library window's screens in the real program, with real X input: the
// Welcome dialog takes every letter typed before a quick click on its button, it
// and the other dialogs keep Tab to themselves and give the
// focus back to what opened them, every control of the toolbar, the view
// title and the detail panel can be reached unobstructed from the smallest
// window up (a real click on the favourite star stars the meme), select boxes
// show their whole text and are dark in the dark theme (the X server's copy of
// the window), and a build without an update source says so, before any check
// and on "Check for updates".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  activeNow,
  call,
  decodePpm,
  encodePng,
  freshEnv,
  library,
  startProgram,
  switchTo,
  until,
  x,
  xdotool,
  xOurWindow,
  xwininfo,
} from "./harness.mjs";

let run, browser, box, main, memeId, binderId;

const ok = (r) => {
  assert.equal(r.status, 200, r.text ?? r.error);
  return r.text ? JSON.parse(r.text) : null;
};

// What has the focus: its accessible label, its text or its tag, and whether
// it is inside the open dialog.
const focused = () =>
  browser.execute(() => {
    const el = document.activeElement;
    const name = el?.getAttribute("aria-label") || el?.getAttribute("placeholder") || el?.textContent?.trim() || el?.tagName;
    return { name, inDialog: !!el?.closest('[role="dialog"]') };
  });

async function focusMain() {
  xdotool("windowactivate", "--sync", main);
  await until(() => Number(activeNow()) === Number(main), 5000, "main window focused");
}

// The window's top left corner on the screen, for clicks at page points.
function origin() {
  const info = xwininfo(main);
  return [Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1])];
}

async function clickAt([px, py]) {
  const [ox, oy] = origin();
  // No --sync: it waits for a motion that never comes when the pointer is already there.
  xdotool("mousemove", Math.round(ox + px), Math.round(oy + py), "click", "1");
}

// The centre of the first element matching `selector`, in page points.
const centreOf = (selector) =>
  browser.execute((q) => {
    const r = document.querySelector(q)?.getBoundingClientRect();
    return r ? [r.left + r.width / 2, r.top + r.height / 2] : null;
  }, selector);

async function resize(width, height) {
  xdotool("windowsize", "--sync", main, width, height);
  await until(
    () => browser.execute((w, h) => innerWidth === w && innerHeight === h, width, height),
    5000,
    `a ${width} × ${height} page`,
  );
}

// Each test starts on the bare library window (the Welcome dialog done, no
// dialog open), also when the one before it failed half-way.
async function bareWindow() {
  if ((await library(browser)).settings.onboarded !== true) {
    ok(await call(browser, "set_setting", { key: "onboarded", value: true }));
  }
  await browser.refresh();
  await until(() => browser.execute(() => !!document.querySelector(".app") && !document.querySelector(".scrim")), 10000, "library window");
}

// Every focus change of the page from now on: what got it, and whether it is
// inside the open dialog.
const logFocus = () =>
  browser.execute(() => {
    window.__focusLog = [];
    document.addEventListener("focusin", (e) => {
      const el = e.target;
      const name = el.getAttribute?.("aria-label") || el.getAttribute?.("placeholder") || el.textContent?.trim() || el.tagName;
      window.__focusLog.push([name, !!el.closest?.('[role="dialog"]')]);
    });
  });
const focusLog = () => browser.execute(() => window.__focusLog);

// Presses each key and waits until each has moved the focus once.
async function pressAll(keys) {
  const before = (await focusLog()).length;
  for (const k of keys) x("xdotool", "key", k);
  return until(async () => {
    const log = await focusLog();
    return log.length >= before + keys.length ? log.slice(before) : null;
  }, 5000, `the focus moved ${keys.length} times`);
}

before(async () => {
  box = freshEnv();
  mkdirSync(join(box.root, "files"));
  const file = join(box.root, "files", "checks.png");
  writeFileSync(file, encodePng(96, 64, (px, py) => [(px * 8) & 255, (py * 4) & 255, 90]));
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  main = await until(() => xOurWindow("main"), 10000, "main X window");
  [{ id: memeId }] = ok(await call(browser, "ingest_paths", { paths: [file], binderId: null }));
  binderId = "b-screens";
  ok(await call(browser, "upsert_binder", { binder: { id: binderId, name: "Reaction faces for every occasion", emoji: "", shared: false } }));
});

after(async () => {
  await run?.stop();
});

test("Tab and Shift+Tab from the keyboard stay inside the Welcome dialog", async () => {
  await until(() => browser.execute(() => document.body.textContent.includes("Welcome to Quiplocker")), 10000, "welcome");
  await focusMain();
  await until(async () => (await focused()).name === "Your name", 5000, "the name field focused");
  await logFocus();
  const moves = await pressAll(["Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "shift+Tab"]);
  assert.deepEqual(moves, [
    ["Let’s go", true],
    ["Your name", true],
    ["Let’s go", true],
    ["Your name", true],
    ["Let’s go", true],
    ["Your name", true],
  ]);
  x("xdotool", "type", "--delay", "20", "Ada");
  x("xdotool", "key", "Tab", "Return");
  await until(async () => (await library(browser)).settings.onboarded === true, 5000, "onboarded");
  assert.equal((await library(browser)).settings.displayName, "Ada");
});

test("a click on Let’s go right after the last key, on a busy page, stores every letter typed", async () => {
  for (const name of ["Gil", "Ada", "Bo"]) {
    ok(await call(browser, "set_setting", { key: "onboarded", value: false }));
    ok(await call(browser, "set_setting", { key: "displayName", value: "" }));
    await browser.refresh();
    await until(() => browser.execute(() => document.body.textContent.includes("Welcome to Quiplocker")), 10000, "welcome");
    await focusMain();
    await until(async () => (await focused()).name === "Your name", 5000, "the name field focused");
    const button = await centreOf(".dialog-foot .btn");
    // The page is busy for a moment as the keys come, as it is while a fresh start loads:
    // the engine then hands it the click before the last keys.
    await browser.execute(() =>
      setTimeout(() => {
        const t = performance.now();
        while (performance.now() - t < 150);
      }, 30),
    );
    x("xdotool", "type", "--delay", "20", name);
    await clickAt(button);
    await until(async () => (await library(browser)).settings.onboarded === true, 5000, "onboarded");
    assert.equal((await library(browser)).settings.displayName, name);
  }
});

test("a dialog starts on its field, keeps Tab, and gives the focus back to the button that opened it", async () => {
  await bareWindow();
  await focusMain();
  await logFocus();
  await clickAt(await centreOf(".toolbar .btn"));
  await until(() => browser.execute(() => document.querySelector(".dialog h2")?.textContent === "Add memes"), 5000, "Add memes open");
  await until(async () => (await focused()).name.startsWith("reddit.com/r/"), 5000, "the link field focused");
  // Twice round the whole dialog each way: every stop is inside it.
  const names = await browser.execute(() =>
    [...document.querySelector(".dialog").querySelectorAll("button, input, a[href], select, textarea")]
      .filter((e) => !e.disabled && e.getClientRects().length > 0)
      .map((el) => el.getAttribute("aria-label") || el.getAttribute("placeholder") || el.textContent.trim() || el.tagName),
  );
  assert.ok(names.length >= 3, names.join(", "));
  const moves = await pressAll([...Array(2 * names.length).fill("Tab"), ...Array(2 * names.length).fill("shift+Tab")]);
  assert.deepEqual(moves.filter(([, inDialog]) => !inDialog), []);
  assert.deepEqual([...new Set(moves.map(([name]) => name))].sort(), [...new Set(names)].sort(), "every control visited");
  x("xdotool", "key", "Escape");
  await until(() => browser.execute(() => !document.querySelector(".dialog")), 5000, "dialog closed");
  await until(async () => (await focused()).name === "Add", 5000, "the focus back on Add");
});

test("from the smallest window up every control is reachable and unobstructed, and the star takes a real click", async () => {
  await bareWindow();
  await resize(1240, 820);
  await clickAt(await centreOf(`.card[data-id="${memeId}"]`));
  await until(() => browser.execute(() => !!document.querySelector(".detail")), 5000, "detail panel");
  // A binder view, so its title row shows its buttons too.
  await browser.execute(() => [...document.querySelectorAll(".nav-item")].find((b) => b.textContent.includes("Reaction faces"))?.click());
  await until(() => browser.execute(() => document.querySelector(".members") !== null), 5000, "binder view");
  const unreachable = [];
  for (const [w, h] of [
    [760, 520],
    [800, 600],
    [1024, 700],
  ]) {
    await resize(w, h);
    await until(() => browser.execute(() => document.querySelectorAll(".toast").length === 0), 10000, "no notice over the page");
    const bad = await browser.execute(() => {
      const out = [];
      const controls = document.querySelectorAll(
        ".toolbar input, .toolbar button, .view-title button, .detail button, .detail input, .detail select, .detail textarea",
      );
      for (const el of controls) {
        if (el.getClientRects().length === 0) continue;
        el.scrollIntoView({ block: "nearest", inline: "nearest" });
        const r = el.getBoundingClientRect();
        const [cx, cy] = [r.left + r.width / 2, r.top + r.height / 2];
        const hit = document.elementFromPoint(cx, cy);
        const name = el.getAttribute("aria-label") || el.title || el.placeholder || el.textContent.trim() || el.type;
        if (r.width === 0 || cx < 0 || cy < 0 || cx > innerWidth || cy > innerHeight || !(hit === el || el.contains(hit))) {
          out.push(`${name} (${hit ? hit.className || hit.tagName : "nothing"} at its centre)`);
        }
      }
      return out;
    });
    for (const b of bad) unreachable.push(`${w}×${h}: ${b}`);
  }
  assert.deepEqual(unreachable, []);

  await resize(800, 600);
  const star = await browser.execute(() => {
    const b = document.querySelector(".detail-head button");
    const r = b.getBoundingClientRect();
    return { title: b.title, at: [r.left + r.width / 2, r.top + r.height / 2] };
  });
  assert.equal(star.title, "Favourite");
  await clickAt(star.at);
  await until(async () => (await library(browser)).memes.find((m) => m.id === memeId)?.favorite === true, 5000, "starred");
  assert.match(xwininfo(xOurWindow("picker")), /IsUnMapped/, "the picker stayed closed");
  await resize(1240, 820);
});

test("select boxes show their whole text and are dark in the dark theme", async () => {
  ok(await call(browser, "set_setting", { key: "theme", value: "dark" }));
  await bareWindow();
  await until(() => browser.execute(() => document.documentElement.dataset.theme === "dark"), 10000, "dark theme");
  await clickAt(await centreOf(`.card[data-id="${memeId}"]`));
  await until(() => browser.execute(() => !!document.querySelector(".detail")), 5000, "detail panel");
  await browser.execute(() => [...document.querySelectorAll(".detail button")].find((b) => b.textContent.includes("Make template")).click());
  await until(() => browser.execute(() => document.querySelectorAll(".dialog select").length >= 3), 10000, "template editor");
  await browser.execute(() => document.activeElement?.blur());
  const boxes = await browser.execute(() => {
    const ctx = document.createElement("canvas").getContext("2d");
    return [...document.querySelectorAll(".dialog select")].map((s) => {
      const cs = getComputedStyle(s);
      ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      const text = s.selectedOptions[0].textContent;
      const r = s.getBoundingClientRect();
      return {
        text,
        // Drawn by the page: a toolkit combo's arrow is not in the padding,
        // so its box leaves less room than this says.
        appearance: cs.appearance || cs.webkitAppearance,
        room: s.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight),
        needs: ctx.measureText(text).width,
        // A strip of the box's own background: left of its text, above it.
        sample: [Math.round(r.left + 4), Math.round(r.top + 3), Math.round(r.width - 8)],
      };
    });
  });
  assert.ok(boxes.some((b) => b.text === "Regular"), JSON.stringify(boxes));
  for (const b of boxes) {
    assert.equal(b.appearance, "none", `the box of “${b.text}”`);
    assert.ok(b.needs <= b.room, `“${b.text}” needs ${b.needs.toFixed(1)} px, has ${b.room} px`);
  }
  // Painted by the X server: the boxes' backgrounds are dark.
  const shot = decodePpm(execFileSync(process.env.QL_X_CAPTURE, [main], { maxBuffer: 64 << 20 }));
  if (process.env.QL_SCREENSHOT) writeFileSync(process.env.QL_SCREENSHOT, encodePng(shot.width, shot.height, (px, py) => [...shot.data.subarray((py * shot.width + px) * 3, (py * shot.width + px) * 3 + 3)]));
  for (const { text, sample: [left, top, width] } of boxes) {
    let light = 0;
    for (let px = left; px < left + width; px++) {
      const [r, g, b] = shot.data.subarray((top * shot.width + px) * 3, (top * shot.width + px) * 3 + 3);
      if (0.2126 * r + 0.7152 * g + 0.0722 * b > 110) light++;
    }
    assert.ok(light <= width / 10, `the box of “${text}” has ${light} light pixels of ${width}`);
  }
  ok(await call(browser, "set_setting", { key: "theme", value: "light" }));
});

// The hint of the settings' version row.
const versionHint = () =>
  browser.execute(() => {
    const row = [...document.querySelectorAll(".setting")].find((r) => r.querySelector("b")?.textContent.startsWith("Quiplocker "));
    return row?.querySelector(".hint")?.textContent ?? null;
  });

test("a build without an update source says so before any check is asked for", async () => {
  await bareWindow();
  await clickAt(await centreOf('button[title="Settings"]'));
  await until(() => browser.execute(() => document.querySelector(".dialog h2")?.textContent === "Settings"), 5000, "settings open");
  // The first quiet check comes 8 s after the start and is told at once.
  const hint = await until(async () => {
    const text = await versionHint();
    return text && !text.startsWith("Quiplocker checks") ? text : null;
  }, 15000, "the quiet check's answer");
  assert.equal(hint, "This build has no update source, so it doesn't update itself.");
  x("xdotool", "key", "Escape");
  await until(() => browser.execute(() => !document.querySelector(".dialog")), 5000, "settings closed");
});

test("Check for updates in a build without an update source says so", async () => {
  await bareWindow();
  await clickAt(await centreOf('button[title="Settings"]'));
  await until(() => browser.execute(() => document.querySelector(".dialog h2")?.textContent === "Settings"), 5000, "settings open");
  await browser.execute(() => [...document.querySelectorAll(".dialog button")].find((b) => b.textContent === "Check for updates").click());
  const hint = await until(async () => {
    const text = await versionHint();
    return text && text !== "Checking…" && !text.startsWith("Quiplocker checks") ? text : null;
  }, 10000, "the check's answer");
  assert.equal(hint, "This build has no update source, so it doesn't update itself.");
  x("xdotool", "key", "Escape");
});
