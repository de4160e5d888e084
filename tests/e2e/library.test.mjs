// The library window in the real program: it loads, the welcome stores the
// name, added and pasted files become cards, search narrows the grid, the
// detail panel renames, tags and files a meme, the dark theme applies, and a
// thumbnail is stored as real WebP bytes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { call, freshEnv, startProgram, switchTo, until } from "./harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
// A 2 × 2 GIF: GIFs always get a thumbnail.
const GIF = Buffer.from("R0lGODlhAgACAIAAAP8AAAAA/yH5BAAAAAAALAAAAAACAAIAAAIChFEAOw==", "base64");

let run, browser, box;

const cards = () => browser.execute(() => Array.from(document.querySelectorAll(".card")).map((c) => c.dataset.id));
const library = async () => JSON.parse((await call(browser, "bootstrap", {})).text);

before(async () => {
  box = freshEnv();
  mkdirSync(join(box.root, "files"));
  writeFileSync(join(box.root, "files", "first meme.png"), PNG);
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
});

after(async () => {
  await run?.stop();
});

test("the library loads and the welcome dialog stores the display name", async () => {
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  assert.equal(await browser.execute(() => document.body.dataset.window), "main");
  await until(() => browser.execute(() => document.body.textContent.includes("Your binder is empty")), 5000, "empty state");
  const name = await browser.$('input[placeholder="Your name"]');
  await name.setValue("Ada Lovelace");
  await (await browser.$("button=Let’s go")).click();
  await until(() => browser.execute(() => !document.body.textContent.includes("Welcome to Quiplocker")), 5000, "welcome gone");
  const { settings } = await library();
  assert.equal(settings.displayName, "Ada Lovelace");
  assert.equal(settings.onboarded, true);
});

test("a file added by path becomes a card", async () => {
  const r = await call(browser, "ingest_paths", { paths: [join(box.root, "files", "first meme.png")], binderId: null });
  assert.equal(r.status, 200, r.text);
  const [saved] = JSON.parse(r.text);
  await until(async () => (await cards()).includes(saved.id), 5000, "card of the added file");
});

test("a pasted picture is saved", async () => {
  const before = (await cards()).length;
  await browser.execute((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], "pasted.gif", { type: "image/gif" }));
    const e = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(e, "clipboardData", { value: dt });
    document.body.dispatchEvent(e);
  }, Array.from(GIF));
  await until(() => browser.execute(() => document.body.textContent.includes("Saved to your binder")), 5000, "notice");
  await until(async () => (await cards()).length === before + 1, 5000, "card of the pasted picture");
});

test("search narrows the grid", async () => {
  const search = await browser.$(".search input");
  await search.setValue("pasted");
  await until(async () => (await cards()).length === 1, 3000, "one card");
  await search.setValue("nothing-like-this");
  await until(() => browser.execute(() => document.body.textContent.includes("Nothing called")), 3000, "no match");
  await browser.execute(() => document.querySelector(".search input").blur());
  await browser.keys("Escape");
  await until(async () => (await cards()).length === 2, 3000, "all cards again");
});

test("the detail panel renames, tags and files a meme into a binder", async () => {
  assert.equal((await call(browser, "upsert_binder", { binder: { id: "b-react", name: "Reactions" } })).status, 200);
  await until(() => browser.execute(() => document.body.textContent.includes("Reactions")), 5000, "binder in the rail");
  const { memes } = await library();
  const target = memes.find((m) => m.kind === "image");
  await (await browser.$(`.card[data-id="${target.id}"]`)).click();
  const title = await browser.$('input[placeholder="Give it a name"]');
  await title.setValue("Bright idea");
  await browser.keys("Enter");
  const tags = await browser.$(".tags-editor input");
  await tags.setValue("Monday Mood, #Cat");
  await browser.keys("Enter");
  await (await browser.$("label.binder-check*=Reactions")).click();
  const saved = await until(async () => {
    const m = (await library()).memes.find((x) => x.id === target.id);
    return m.title === "Bright idea" && m.tags.length === 2 && m.binders.includes("b-react") ? m : null;
  }, 5000, "meme record changed");
  assert.deepEqual([...saved.tags].sort(), ["cat", "monday-mood"]);
});

test("a thumbnail is made and stored as real WebP bytes", async () => {
  const gif = await until(async () => (await library()).memes.find((m) => m.kind === "gif" && m.thumb), 15000, "thumb");
  const bytes = readFileSync(gif.thumb);
  assert.equal(bytes.subarray(0, 4).toString("latin1"), "RIFF");
  assert.equal(bytes.subarray(8, 12).toString("latin1"), "WEBP");
  assert.ok(readdirSync(join(box.dataDir, "thumbs")).some((f) => f === `${gif.sha256}.webp`));
});

test("the dark theme applies", async () => {
  assert.equal((await call(browser, "set_setting", { key: "theme", value: "dark" })).status, 200);
  await browser.refresh();
  await until(() => browser.execute(() => document.documentElement.dataset.theme === "dark"), 10000, "dark theme");
  const bg = await browser.execute(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, "rgb(31, 31, 29)");
});
