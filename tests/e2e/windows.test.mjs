// The shell's own windows in the real program under the window manager:
// the page's confirmations as our dialogs, answered with real keys.
import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import {
  answerScriptDialog, call, encodePng, freshEnv, library, sameWindow, startProgram, switchTo, until, xOurWindow,
} from "./harness.mjs";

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
  await switchTo(program.browser, "main");
  return { ...program, stop };
}

function fresh() {
  const box = freshEnv();
  cleanup.push(() => rmSync(box.root, { recursive: true, force: true }));
  return box;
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
