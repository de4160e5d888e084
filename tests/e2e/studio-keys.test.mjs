// The Studio's keys in the real program, pressed quickly with real X input: every press
// is one step however fast they come (zoom, a slider, nudges and undo), and a project
// holding a layer and a field this version cannot read keeps both when it is stored again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { call, encodePng, freshEnv, pageOffset, screenPoint, sleep, startWithOnePicture, until, xdotool, xOurWindow } from "./harness.mjs";

let run, browser, offset;

// Real key presses, `delay` ms apart, in runs short enough for the X tool's time limit.
function press(k, times, delay) {
  for (let done = 0; done < times; done += 40) xdotool("key", "--delay", String(delay), ...Array(Math.min(40, times - done)).fill(k));
}
// Waits for a shown value; a value that never comes is reported with the one shown instead.
// Presses queue up and are handled in order, slowly on a busy machine (a repaint at 800 %
// may take a second or two), so a value read early is an earlier step, not a lost one.
async function shows(read, expected, what) {
  let last;
  await until(async () => (last = await read()) === expected, 120000, what).catch(() => assert.equal(last, expected, what));
}
const zoomShown = () => browser.execute(() => document.querySelector('.zoom-controls button[title^="Actual size"]').textContent);
const zoomIs = (label) => shows(zoomShown, label, "the zoom");
const layerCount = () => browser.execute(() => document.querySelectorAll(".layer-row").length);
const storedProject = async (id) => {
  const r = await call(browser, "get_project", { id });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(JSON.parse(r.text));
};
async function clickAt(p) {
  xdotool("mousemove", p[0], p[1]);
  await sleep(30);
  xdotool("click", 1);
  await sleep(80);
}

async function openSquarePage() {
  if (await browser.execute(() => !!document.querySelector(".studio-editor"))) await leaveEditor();
  await browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(() => browser.execute(() => !!document.querySelector(".start-card")), 8000, "the Studio home");
  await browser.execute(() => [...document.querySelectorAll("button.start-card")].find((b) => b.textContent.includes("Square")).click());
  await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
  // The keys go to the page, not to a field.
  await clickAt(await screenPoint(browser, offset, ".studio-bar", 0.6, 0.5));
}

async function leaveEditor() {
  await browser.execute(() => [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Projects")).click());
  // Leaving stores the project first, thumbnail and all.
  await until(() => browser.execute(() => !document.querySelector(".studio-editor")), 60000, "the Studio home");
}

before(async () => {
  const box = freshEnv();
  run = await startWithOnePicture(box.env, encodePng(400, 300, () => [40, 120, 220]), { "x-name": "blue.png", "x-title": "Blue" });
  browser = run.browser;
  xdotool("windowactivate", "--sync", xOurWindow("main"));
  offset = await pageOffset(browser, xOurWindow("main"));
});

after(async () => {
  await run?.stop();
});

test("quick arrow keys on a slider each take one step", async () => {
  await openSquarePage();
  await browser.execute(() => document.querySelector(".library-item").click());
  await until(async () => (await layerCount()) === 1, 5000, "the picture layer");
  await browser.execute(() => [...document.querySelectorAll("button.prop-title")].find((b) => b.textContent === "Adjust").click());
  const brightness = () =>
    browser.execute(() => [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Brightness")).querySelector(".value").textContent);
  assert.equal(await brightness(), "100");
  await browser.execute(() => [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Brightness")).querySelector("input").focus());
  press("Right", 50, 60);
  await shows(brightness, "150", "the brightness");
  await leaveEditor();
});

test("quick zoom keys each take one step, up to the 800 % stop and down to the 5 % stop", async () => {
  await openSquarePage();
  await browser.execute(() => document.querySelector(".library-item").click());
  await until(async () => (await layerCount()) === 1, 5000, "the picture layer");
  await clickAt(await screenPoint(browser, offset, ".studio-bar", 0.6, 0.5));
  // From the fit, 30 steps in reach the stop and 40 out the other one.
  press("ctrl+equal", 30, 20);
  await zoomIs("800%");
  press("ctrl+minus", 40, 20);
  await zoomIs("5%");
  // 1.25 a step: nine steps from 100 % show 745 %, the tenth stops at 800 %.
  press("ctrl+1", 1, 20);
  press("ctrl+equal", 9, 20);
  await zoomIs("745%");
  press("ctrl+equal", 21, 20);
  await zoomIs("800%");
  // 0.8 a step: 22 steps from 800 % show 6 %, the 23rd stops at 5 %.
  press("ctrl+minus", 22, 20);
  await zoomIs("6%");
  press("ctrl+minus", 18, 20);
  await zoomIs("5%");
  await leaveEditor();
});

test("after a picture and 200 nudges, Undo is there for exactly 151 steps", async () => {
  const known = new Set(JSON.parse((await call(browser, "list_projects", {})).text).map((p) => p.id));
  await openSquarePage();
  await browser.execute(() => document.querySelector(".library-item").click());
  await until(async () => (await layerCount()) === 1, 5000, "the picture layer");
  const disabled = (title) => browser.execute((t) => document.querySelector(`.studio-bar button[title^="${t}"]`).disabled, title);
  await clickAt(await screenPoint(browser, offset, ".studio-bar", 0.6, 0.5));
  await browser.execute(() => {
    window.__presses = 0;
    window.addEventListener("keydown", (e) => e.key !== "Control" && e.key !== "Shift" && (window.__presses += 1), true);
  });
  const handled = () => browser.execute(() => window.__presses);
  // The keys are handled in the order they are pressed: the undos come after every nudge.
  press("Right", 200, 10);
  press("ctrl+z", 151, 10);
  // Every press reaches the page, however long a busy machine takes to handle them all.
  await until(async () => (await handled()) === 351, 180000, "351 presses handled");
  await until(() => disabled("Undo"), 5000, "Undo disabled");
  // One more undo changes nothing, so the redo after it is the 50th nudge again.
  press("ctrl+z", 1, 10);
  press("ctrl+shift+z", 1, 10);
  await until(async () => !(await disabled("Undo")), 30000, "Undo enabled by the redo");
  // The stored project, which the autosave keeps up (slowly on a busy machine), has the picture there.
  await until(async () => {
    const p = JSON.parse((await call(browser, "list_projects", {})).text).find((p) => !known.has(p.id));
    return p && (await storedProject(p.id)).layers[0].t.x === 540 + 50;
  }, 90000, "the 50th nudge stored");
  await leaveEditor();
});

test("a stored layer and a field this version cannot read are written back as they were", async () => {
  const box = (id, x) => ({
    id, kind: "shape", name: id, visible: true, locked: false, opacity: 1, blend: "source-over",
    t: { x, y: 300, scaleX: 1, scaleY: 1, rotation: 0 },
    shape: "rect", w: 200, h: 200, fill: "#ff5a5f", stroke: null, strokeWidth: 9, radius: 0,
  });
  const future = { id: "future", kind: "hologram", depth: 3, t: { x: 1, y: 2, scaleX: 1, scaleY: 1, rotation: 0 } };
  const nullNumber = { ...box("broken", 500), w: null };
  const stored = {
    version: 1, id: "p-future", name: "From a newer version", width: 1080, height: 1080, background: "#ffffff", crunch: 0,
    layers: [box("bottom", 300), future, nullNumber, box("top", 700)],
    glitter: { amount: 7, colours: ["gold"] },
  };
  if (await browser.execute(() => !!document.querySelector(".studio-editor"))) await leaveEditor();
  const r = await call(browser, "save_project", { id: stored.id, name: stored.name, doc: JSON.stringify(stored), thumb: null });
  assert.equal(r.status, 200, r.text);
  // The Studio home lists the projects as it opens.
  await browser.refresh();
  await until(() => browser.execute(() => !!document.querySelector("button.studio-nav")), 10000, "library window");
  await browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(() => browser.execute(() => [...document.querySelectorAll(".project-card")].some((c) => c.textContent.includes("From a newer version"))), 8000, "the project card");
  await browser.execute(() => [...document.querySelectorAll(".project-card")].find((c) => c.textContent.includes("From a newer version")).click());
  await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
  await until(async () => (await layerCount()) === 2, 5000, "the readable layers listed");
  await browser.execute(() => [...document.querySelectorAll(".layer-row")].find((r) => r.textContent.includes("top")).click());
  await clickAt(await screenPoint(browser, offset, ".studio-bar", 0.6, 0.5));
  press("Right", 1, 20);
  const after = await until(async () => {
    const doc = await storedProject(stored.id);
    return doc.layers.find((l) => l.id === "top")?.t.x === 701 && doc;
  }, 90000, "the nudge stored");
  assert.deepEqual(after.layers, [box("bottom", 300), future, nullNumber, box("top", 701)]);
  assert.deepEqual(after.glitter, stored.glitter);
  await leaveEditor();
});
