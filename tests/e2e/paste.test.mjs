// Ctrl+V of text on the library window, from a real clipboard owner (xclip)
// and real keys (xdotool): a sentence with a link in it saves nothing and says
// what can be saved, whatever targets the owner offers; a bare web address is
// fetched from a fake site on 127.0.0.1 and saved.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { call, clipboardOffers, freshEnv, library, startProgram, switchTo, until, xdotool, xOurWindow } from "./harness.mjs";

// A 3 × 3 red PNG, served by the fake site.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAMAAAADCAIAAADZSiLoAAAAEElEQVR4nGP4z8AAQQxYWACPjgj4kWPEuQAAAABJRU5ErkJggg==",
  "base64",
);
const NOTHING = "Drop a picture, GIF, video or a link to one.";

let run, browser, site, base;
const requests = [];

const cards = () => browser.execute(() => document.querySelectorAll(".card").length);
// Every notice shown so far, in order: a notice may be gone again before a
// slow machine looks.
const notices = (text) => browser.execute((t) => window.__notices.filter((n) => n === t).length, text);

before(async () => {
  site = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.url === "/x.png") {
      res.writeHead(200, { "content-type": "image/png", "content-length": PNG.length });
      res.end(PNG);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => site.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${site.address().port}`;
  const box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  assert.equal((await call(browser, "set_setting", { key: "onboarded", value: true })).status, 200);
  await browser.refresh();
  await until(() => browser.execute(() => document.body.textContent.includes("Your binder is empty")), 10000, "empty library");
  await browser.execute(() => {
    window.__notices = [];
    new MutationObserver((changes) => {
      for (const c of changes)
        for (const n of c.addedNodes) if (n.classList?.contains("toast")) window.__notices.push(n.textContent);
    }).observe(document.body, { childList: true, subtree: true });
  });
});

after(async () => {
  await run?.stop();
  site?.close();
});

// Puts `text` on the clipboard under the given targets (xclip's text targets
// when none are named), presses Ctrl+V on the library window and answers once
// `done` holds; the owner is ended afterwards.
async function pasteText(text, targets, done, what) {
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", ...(targets ? ["-t", targets] : []), "-i"], {
    stdio: ["pipe", "ignore", "ignore"],
  });
  owner.stdin.end(text);
  try {
    await until(() => clipboardOffers(targets ?? "UTF8_STRING"), 5000, "the text on the clipboard");
    xdotool("windowactivate", "--sync", xOurWindow("main"));
    await browser.execute(() => document.activeElement?.blur());
    xdotool("key", "--clearmodifiers", "ctrl+v");
    await until(done, 10000, what);
  } finally {
    owner.kill();
  }
}

for (const [name, targets] of [
  ["as any text program offers it", null],
  ["as text/plain alone", "text/plain"],
]) {
  test(`a pasted sentence with a link in it, ${name}, saves nothing and says what can be saved`, async () => {
    const before = await notices(NOTHING);
    const count = await cards();
    await pasteText(`look at this ${base}/x.png lol`, targets, async () => (await notices(NOTHING)) > before, "the notice");
    assert.equal(await cards(), count);
    assert.deepEqual(requests, [], "nothing was fetched");
    const shown = await browser.execute(() => window.__notices);
    assert.ok(!shown.some((n) => n.includes("The clipboard has text") || n.includes("look like a link")), shown.join(" | "));
  });
}

test("a pasted web address is fetched and saved", async () => {
  const count = await cards();
  await pasteText(`  ${base}/x.png\n`, null, async () => (await notices("Saved to your binder")) > 0, "notice");
  await until(async () => (await cards()) === count + 1, 10000, "card of the pasted link");
  assert.ok(requests.length > 0 && requests.every((r) => r === "GET /x.png"), requests.join());
  const { memes } = await library(browser);
  assert.equal(memes.length, 1);
  assert.equal(memes[0].bytes, PNG.length);
});
