// The Studio's screens in the real program, one scripted session: a preset page,
// a library picture, text, a shape and a stroke made with real pointer and key
// input, undo and redo, a slider let go outside its panel, every export, reopening
// the project, a stroke held across an autosave, and deleting the project; and
// videos the library has no size for, which keep their shape on the page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  activeNow, answerScriptDialog, call, drag, encodePng, freshEnv, library, pageOffset, sameWindow, screenPoint, sleep, startWithOnePicture, until,
  xdotool, xOurWindow, xWindows, xwininfo,
} from "./harness.mjs";

const PNG = (w, h) => encodePng(w, h, () => [40, 120, 220]);

const pngSize = (bytes) => {
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
};

let run, browser, box, offset;
const text = () => browser.execute(() => document.body.innerText);
const hasText = (t) => until(async () => (await text()).includes(t), 8000, `“${t}”`);
const layerCount = () => browser.execute(() => document.querySelectorAll(".layer-row").length);
const projects = async () => JSON.parse((await call(browser, "list_projects", {})).text);

async function rectOf(selector) {
  return browser.execute((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }, selector);
}
const screen = (selector, fx, fy) => screenPoint(browser, offset, selector, fx, fy);
async function clickAt(p) {
  xdotool("mousemove", p[0], p[1]);
  await sleep(30);
  xdotool("click", 1);
  await sleep(80);
}
const key = async (k) => {
  xdotool("key", "--clearmodifiers", k);
  await sleep(80);
};
const click = async (selector) => (await browser.$(selector)).click();

before(async () => {
  box = freshEnv();
  run = await startWithOnePicture(box.env, PNG(400, 300), { "x-name": "blue.png", "x-title": "Blue", "x-tags": "sky" });
  browser = run.browser;
  offset = await pageOffset(browser, xOurWindow("main"));
});

after(async () => {
  await run?.stop();
});

test("a scripted Studio session", async () => {
  // Home → a preset page.
  await click("button.studio-nav");
  await hasText("Start fresh");
  await click("button.start-card*=Square");
  await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
  assert.equal(await browser.execute(() => getComputedStyle(document.querySelector(".rail")).display), "none");

  // A picture from the library panel.
  await click(".library-item");
  await until(async () => (await layerCount()) === 1, 5000, "the picture layer");

  // Text: the T key, a click on the page, then typing goes to the words.
  await clickAt(await screen(".studio-viewport", 0.05, 0.05));
  await key("t");
  await clickAt(await screen(".studio-viewport", 0.5, 0.3));
  await until(async () => (await layerCount()) === 2, 5000, "the text layer");
  await until(() => browser.execute(() => document.activeElement?.tagName === "TEXTAREA"), 3000, "the words field focused");
  xdotool("type", "--delay", "30", "Hello there");
  await until(() => browser.execute(() => document.querySelector(".layer-row .layer-label").textContent === "Hello there"), 5000, "typed words");
  await key("Escape");

  // A shape dragged out, then a brush stroke on a new drawing layer.
  await key("u");
  await drag(await screen(".studio-viewport", 0.3, 0.6), await screen(".studio-viewport", 0.45, 0.75));
  await until(async () => (await layerCount()) === 3, 5000, "the shape layer");
  await key("b");
  await drag(await screen(".studio-viewport", 0.55, 0.55), await screen(".studio-viewport", 0.7, 0.65));
  await until(async () => (await layerCount()) === 4, 5000, "the drawing layer");
  await until(() => browser.execute(() => document.querySelector(".layer-row").textContent.includes("Drawing")), 3000, "drawing on top");

  // Undo and redo with the keys.
  await key("Escape");
  await key("ctrl+z");
  await key("ctrl+z");
  await until(async () => (await layerCount()) === 3, 5000, "the drawing undone");
  await key("ctrl+shift+z");
  await key("ctrl+shift+z");
  await until(async () => (await layerCount()) === 4, 5000, "the drawing redone");

  // Opacity of the shape: the slider is let go over the canvas, outside the panel.
  await browser.execute(() => {
    const rows = [...document.querySelectorAll(".layer-row")];
    rows.find((r) => r.textContent.includes("Box")).click();
  });
  await hasText("Opacity");
  const slider = 'label.slider:has(input[type=range]) input[type="range"]';
  const opacity = async () =>
    browser.execute(() => {
      const row = [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Opacity"));
      return row.querySelector(".value").textContent;
    });
  assert.equal(await opacity(), "100");
  const r = await browser.execute(() => {
    const row = [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Opacity"));
    row.scrollIntoView({ block: "center" });
    const b = row.querySelector("input").getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  });
  void slider;
  const thumb = [Math.round(offset.x + r.left + r.width - 4), Math.round(offset.y + r.top + r.height / 2)];
  const outside = [Math.round(offset.x + r.left - 500), thumb[1]];
  await drag(thumb, outside);
  await until(async () => (await opacity()) !== "100", 3000, "opacity changed");
  await clickAt(await screen(".studio-bar", 0.6, 0.5));
  await key("ctrl+z");
  await until(async () => (await opacity()) === "100", 3000, "the slider's step undone");
  // The step before was the stroke: the shape keeps its full opacity while
  // it is undone and redone. The slider's step, redone after them, is the
  // sign that both keys have been handled; every state shown on the way is
  // kept.
  await browser.execute(() => {
    const shown = () => [
      [...document.querySelectorAll("label.slider")].find((l) => l.textContent.startsWith("Opacity"))?.querySelector(".value").textContent,
      document.querySelectorAll(".layer-row").length,
    ];
    window.__shown = [shown()];
    const note = () => {
      const now = shown();
      const last = window.__shown.at(-1);
      if (now[0] !== last[0] || now[1] !== last[1]) window.__shown.push(now);
    };
    window.__shownWatch = new MutationObserver(note);
    window.__shownWatch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await key("ctrl+z");
  await key("ctrl+shift+z");
  await key("ctrl+shift+z");
  await until(async () => (await opacity()) !== "100", 3000, "the slider's step redone");
  const shown = await browser.execute(() => (window.__shownWatch.disconnect(), window.__shown));
  assert.deepEqual(shown.slice(0, -1), [["100", 4]], JSON.stringify(shown));
  assert.equal(shown.at(-1)[1], 4);
  await key("ctrl+z");
  await until(async () => (await opacity()) === "100", 3000, "the slider's step undone again");

  // Mark the words as a blank for the template later.
  await browser.execute(() => {
    [...document.querySelectorAll(".layer-row")].find((r) => r.textContent.includes("Hello")).click();
  });
  await click("label.check-row input[type=checkbox]");

  // Name the document.
  const name = await browser.$("input.doc-name");
  await name.click();
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "20", "Night out!");
  await key("Escape");
  await until(() => browser.execute(() => document.querySelector("input.doc-name").value === "Night out!"), 3000, "the name");

  // Into the binder: a new meme with the rendered picture.
  const known = new Set((await library(browser)).memes.map((m) => m.id));
  await click("button*=Save meme");
  await click("button=Save to my binder");
  await hasText("Saved to your binder");
  const saved = await until(async () => {
    const { memes } = await library(browser);
    return memes.find((m) => !known.has(m.id));
  }, 10000, "the exported meme");
  assert.equal(saved.title, "Night out!");
  assert.deepEqual(pngSize(readFileSync(saved.path)), { width: 1080, height: 1080 });
  assert.deepEqual(saved.tags, ["sky"]);

  // The clipboard holds the rendered file.
  await key("ctrl+shift+c");
  await hasText("Copied — paste it anywhere");
  const clip = execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"]);
  assert.deepEqual(pngSize(clip), { width: 1080, height: 1080 });

  // A file through the native save dialog.
  const target = join(box.root, "saved meme.png");
  await click("button*=Save meme");
  await click("button*=Save a file");
  const dialog = await until(() => xWindows("Save")[0], 8000, "the save dialog");
  xdotool("windowactivate", "--sync", dialog);
  await until(() => sameWindow(activeNow(), dialog), 5000, "the save dialog focused");
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "10", target);
  xdotool("key", "Return");
  await until(() => existsSync(target), 8000, "the saved file");
  assert.deepEqual(pngSize(await until(() => { const b = readFileSync(target); return b.length > 24 && b; }, 5000, "bytes")), { width: 1080, height: 1080 });

  // A template: the blank becomes a slot of the new meme.
  const win = xOurWindow("main");
  xdotool("windowactivate", "--sync", win);
  await click("button*=Save meme");
  await click("button*=Save as a template");
  await hasText("Saved as a template — find it in Templates");
  const template = await until(async () => (await library(browser)).memes.find((m) => m.template), 8000, "the template");
  assert.equal(JSON.parse(template.template).layers.length, 1);

  // Close and reopen: the document and its thumbnail are there.
  await click("button*=Projects");
  await until(() => browser.execute(() => !!document.querySelector(".project-card img")), 8000, "the project's thumbnail");
  const [project] = await projects();
  assert.equal(project.name, "Night out!");
  assert.ok(project.thumb.startsWith("data:image/webp"));
  await click(".project-card");
  await until(async () => (await layerCount()) === 4, 8000, "the reopened layers");

  // A stroke held across an autosave, then the editor closed at once.
  await key("b");
  await drag(await screen(".studio-viewport", 0.3, 0.3), await screen(".studio-viewport", 0.4, 0.5), { hold: 1500 });
  await click("button*=Projects");
  await until(() => browser.execute(() => !!document.querySelector(".project-card")), 8000, "home again");
  // Closing stores the document: wait for the stroke's layer to be in it.
  const stored = await until(async () => {
    const text = JSON.parse((await call(browser, "get_project", { id: project.id })).text);
    return JSON.parse(text).layers.length === 5 && text;
  }, 8000, "the stroke stored");
  assert.ok(!stored.includes("live:"), "a stored document names a live stroke");
  await click(".project-card");
  await until(async () => (await layerCount()) === 5, 8000, "the reopened layers");
  await clickAt(await screen(".studio-bar", 0.6, 0.5));
  await key("ctrl+shift+c");
  await until(async () => (await text()).match(/Copied — paste it anywhere/g)?.length >= 1, 8000, "exported again");
  await click("button*=Projects");

  // Deleting asks first; Cancel keeps the project.
  await until(() => browser.execute(() => !!document.querySelector(".project-card")), 8000, "home again");
  await browser.execute(() => {
    window.__deleteCalls = [];
    const send = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).includes("delete_project")) window.__deleteCalls.push(String(url));
      return send(url, init);
    };
  });
  await click('.project-card button[title="Delete project"]');
  await until(() => browser.getAlertText().catch(() => null), 5000, "the question");
  assert.equal(
    await browser.getAlertText(),
    "Delete the project “Night out!”? Memes you saved from it stay in your binder.",
  );
  await answerScriptDialog("Escape");
  // Once the question is answered the page runs a script of ours only after
  // the click's handler, which would have sent the delete by then.
  await until(() => browser.getAlertText().then(() => false, () => true), 5000, "the question answered");
  assert.deepEqual(await browser.execute(() => window.__deleteCalls), []);
  assert.equal((await projects()).length, 1);
  await click('.project-card button[title="Delete project"]');
  await until(() => browser.getAlertText().catch(() => null), 5000, "the question");
  await answerScriptDialog("Return");
  await until(async () => (await projects()).length === 0, 5000, "the project deleted");
  await hasText("Projects save themselves as you work.");
});

test("with a full library panel every tile stands apart, and a click on a late tile adds that meme", async () => {
  // Twenty more memes, each a picture of its own size so none is found again by its content.
  for (let i = 1; i <= 20; i++) {
    const title = `Tile ${String(i).padStart(2, "0")}`;
    const r = await call(browser, "ingest_bytes", null, { bytes: [...PNG(40 + i, 30)], headers: { "x-name": `${title}.png`, "x-title": title } });
    assert.equal(r.status, 200, r.text);
  }
  // From the library view, whatever screen the session above ended on.
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length >= 21), 10000, "the cards");
  xdotool("windowactivate", "--sync", xOurWindow("main"));
  await click("button.studio-nav");
  await click("button.start-card*=Square");
  await until(() => browser.execute(() => document.querySelectorAll(".library-item").length >= 21), 8000, "the panel's tiles");
  const tiles = () =>
    browser.execute(() =>
      [...document.querySelectorAll(".library-item")].map((t) => {
        const r = t.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height, title: t.title };
      }),
    );
  const all = await tiles();
  for (const t of all) assert.ok(Math.abs(t.width - t.height) <= 1, `a square tile: ${JSON.stringify(t)}`);
  for (let i = 2; i < all.length; i++) {
    assert.ok(all[i].top >= all[i - 2].top + all[i - 2].height, `tile ${i} below the one above it: ${JSON.stringify([all[i - 2], all[i]])}`);
  }

  // The eighteenth tile, scrolled to with the wheel, takes a real click.
  const n = 17;
  const grid = await rectOf(".library-grid");
  const inView = async () => {
    const t = (await tiles())[n];
    return t.top >= grid.top && t.top + t.height <= grid.top + grid.height && t;
  };
  xdotool("mousemove", Math.round(offset.x + grid.left + grid.width / 2), Math.round(offset.y + grid.top + grid.height / 2));
  let tile = await inView();
  for (let i = 0; i < 40 && !tile; i++) {
    xdotool("click", 5);
    tile = await until(async () => (await inView()) || (await sleep(50), false), 300, "scrolled").catch(() => null);
  }
  assert.ok(tile, "the tile scrolled into view");
  const title = tile.title.split(" — ")[0];
  await clickAt([Math.round(offset.x + tile.left + tile.width / 2), Math.round(offset.y + tile.top + tile.height / 2)]);
  await until(async () => (await layerCount()) === 1, 5000, "the picture layer");
  assert.equal(await browser.execute(() => document.querySelector(".layer-row .layer-label").textContent), title);
  await click("button*=Projects");
});

test("at 800 × 600 a search that finds few memes shows every tile of the library panel whole", async () => {
  const win = xOurWindow("main");
  xdotool("windowsize", "--sync", win, 800, 600);
  await until(() => browser.execute(() => innerWidth === 800 && innerHeight === 600), 5000, "the window at 800 × 600");
  await click("button.start-card*=Square");
  // All 21 tiles overflow the panel, so it starts with a scroll bar.
  await until(() => browser.execute(() => document.querySelectorAll(".library-item").length >= 21), 8000, "the panel's tiles");
  const search = await browser.$(".library-search input");
  await search.click();
  xdotool("type", "--delay", "20", "Blue");
  await until(() => browser.execute(() => document.querySelectorAll(".library-item").length === 1), 5000, "one tile found");
  await sleep(300);
  const fit = await browser.execute(() => {
    const grid = document.querySelector(".library-grid");
    const g = grid.getBoundingClientRect();
    const last = [...grid.querySelectorAll(".library-item")].at(-1).getBoundingClientRect();
    return { gridBottom: g.bottom, lastBottom: last.bottom, scroll: grid.scrollHeight, client: grid.clientHeight };
  });
  assert.ok(fit.lastBottom <= fit.gridBottom, `the last tile ends at ${fit.lastBottom}, inside the panel's ${fit.gridBottom}`);
  assert.ok(fit.scroll <= fit.client, `nothing left to scroll to: ${fit.scroll} > ${fit.client}`);
  await click("button*=Projects");
});

test("a video the library stored no size for keeps its shape: added from the library panel, and remixed", async () => {
  const fixtures = join(dirname(fileURLToPath(import.meta.url)), "fixtures");
  // Both clips are 640 × 360; right after saving, the library has no size for them.
  const clips = [
    ["clip-3s.webm", "Ball WebM"],
    ["clip-3s.mp4", "Ball MP4"],
  ];
  for (const [file, title] of clips) {
    const r = await call(browser, "ingest_bytes", null, { bytes: [...readFileSync(join(fixtures, file))], headers: { "x-name": file, "x-title": title } });
    assert.equal(r.status, 200, r.text);
  }
  // The latest project as stored: its page, and each picture's size and scale.
  const latest = async () => {
    const [p] = await projects();
    const doc = JSON.parse(JSON.parse((await call(browser, "get_project", { id: p.id })).text));
    return JSON.stringify([doc.width, doc.height, doc.layers.map((l) => [l.name, l.w, l.h, l.t.scaleX])]);
  };
  const stored = (want, what) =>
    until(async () => (await latest()) === JSON.stringify(want), 15000, what).catch(async (e) => {
      throw new Error(`${e.message}: ${await latest()}`);
    });
  const home = async () => {
    await click("button*=Projects");
    await until(() => browser.execute(() => !!document.querySelector(".studio-home")), 8000, "the Studio's home");
  };
  // A real click on the element, scrolled into view first.
  const clickOn = async (selector) => {
    await browser.execute((s) => document.querySelector(s).scrollIntoView({ block: "center" }), selector);
    await clickAt(await screen(selector));
  };
  const typeInto = async (selector, words) => {
    await clickOn(selector);
    xdotool("type", "--delay", "20", words);
    await until(() => browser.execute((s, w) => document.querySelector(s).value === w, selector, words), 5000, `“${words}” typed`);
  };
  const undo = () => browser.execute(() => document.querySelector('button[title="Undo (Ctrl Z)"]').disabled);

  for (const [, title] of clips) {
    // From the library panel onto a square page: fitted as a 640 × 360 picture is.
    await click("button.start-card*=Square");
    await until(() => browser.execute(() => !!document.querySelector(".library-search input")), 5000, "the library panel");
    await typeInto(".library-search input", title);
    await until(() => browser.execute(() => document.querySelectorAll(".library-item").length === 1), 5000, `the ${title} tile`);
    await clickOn(".library-item");
    await stored([1080, 1080, [[title, 640, 360, 1]]], `${title} stored at its own size`);
    // Its own size came as no step: one undo takes the picture away.
    await clickAt(await screen('button[title="Undo (Ctrl Z)"]'));
    await until(async () => (await layerCount()) === 0, 5000, "the picture undone");
    assert.equal(await undo(), true);
    await home();

    // Remixed from the home: the page takes the video's shape too.
    await typeInto(".mini-search input", title);
    const card = `.remix-item[title="Open “${title}” in the Studio"]`;
    await until(() => browser.execute((s) => !!document.querySelector(s), card), 5000, `the ${title} remix card`);
    await clickOn(card);
    await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the remix's editor");
    await stored([640, 360, [[title, 640, 360, 1]]], `the ${title} remix at the video's shape`);
    await home();
  }
});
