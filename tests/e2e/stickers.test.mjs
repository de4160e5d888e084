// Stickers and a collection come across from the fake sticker service into
// the real program: sign-in by an e-mailed code, the import with its
// templates and binder, a second import that adds no meme twice, and broken
// or foreign pictures that fail one by one while the rest comes in.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { call, clickText as clickHarness, freshEnv, library, startProgram, switchTo, until } from "./harness.mjs";
import { startFakeStickerService } from "./fake-sticker-service.mjs";

const EMAIL = "ann@example.com";
let service;
let box;
let run;
let browser;

const ok = (r) => {
  assert.equal(r.status, 200, r.text ?? r.error);
  return r.text ? JSON.parse(r.text) : null;
};
const dialogText = () => browser.execute(() => document.querySelector(".pinroll-import")?.textContent ?? "");

const clickText = (selector, text) => clickHarness(browser, selector, text);

const isDisabled = (text) =>
  browser.execute((text) => [...document.querySelectorAll(".pinroll-import button")].find((b) => b.textContent.trim() === text)?.disabled, text);

// From the e-mail stage to the choice of collections, with a wrong code first.
async function signIn() {
  await until(() => browser.execute(() => !!document.querySelector("#pinroll-email")), 10000, "e-mail stage");
  await browser.execute(() => document.querySelector(".pinroll-import details").setAttribute("open", ""));
  const address = await browser.$('input[aria-label="Pinroll server"]');
  await address.clearValue();
  await address.setValue(service.url);
  const email = await browser.$("#pinroll-email");
  await email.setValue("ann.example.com");
  assert.equal(await isDisabled("Email me a code"), true);
  await email.setValue(EMAIL);
  await clickText(".pinroll-import button", "Email me a code");
  await until(() => dialogText().then((t) => t.includes(`email a six-digit code to ${EMAIL}.`)), 10000, "code stage");
  const code = await browser.$('input[aria-label="Code"]');
  await code.setValue("12a34");
  assert.equal(await code.getValue(), "1234");
  assert.equal(await isDisabled("Sign in"), true);
  const right = service.codes.get(EMAIL);
  const wrong = right === "000000" ? "111111" : "000000";
  await code.clearValue();
  await code.setValue(wrong);
  await clickText(".pinroll-import button", "Sign in");
  await until(() => dialogText().then((t) => t.includes("That code didn't work.")), 10000, "the service's refusal");
  await code.clearValue();
  await code.setValue(right);
  await clickText(".pinroll-import button", "Sign in");
  await until(() => dialogText().then((t) => t.includes("stickers and templates found.")), 10000, "choose stage");
}

async function importAll() {
  await clickText(".pinroll-import button", "Import");
  await until(() => dialogText().then((t) => / imported/.test(t) && t.includes("Done")), 60000, "done stage");
  return browser.execute(() => ({
    summary: document.querySelector(".pinroll-done")?.textContent ?? "",
    failures: document.querySelector(".pinroll-failures")?.textContent ?? "",
  }));
}

async function finish() {
  await clickText(".pinroll-import button", "Done");
  await until(() => browser.execute(() => !document.querySelector(".pinroll-import")), 5000, "dialog closed");
}

before(async () => {
  service = await startFakeStickerService();
  box = freshEnv();
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 15000, "library window");
  ok(await call(browser, "set_setting", { key: "onboarded", value: true }));
  await browser.refresh();
  await until(() => browser.execute(() => !!document.querySelector(".app")), 15000, "library window again");
});

after(async () => {
  await run?.stop().catch(() => {});
  await service?.close();
});

test("the settings' import button opens the dialog; a refused code request stays at the e-mail stage", async () => {
  await until(() => browser.execute(() => !!document.querySelector('button[title="Settings"]')), 5000, "settings button");
  await browser.execute(() => document.querySelector('button[title="Settings"]').click());
  await clickText("button", "Import…");
  await until(() => browser.execute(() => !!document.querySelector("#pinroll-email")), 10000, "import dialog");
  service.switches.refuseCodes = true;
  await browser.execute(() => document.querySelector(".pinroll-import details").setAttribute("open", ""));
  const address = await browser.$('input[aria-label="Pinroll server"]');
  await address.clearValue();
  await address.setValue(service.url);
  await (await browser.$("#pinroll-email")).setValue(EMAIL);
  await clickText(".pinroll-import button", "Email me a code");
  await until(() => dialogText().then((t) => t.includes("Too many codes asked for. Try again later.")), 10000, "refusal shown");
  assert.ok(await browser.execute(() => !!document.querySelector("#pinroll-email")));
  service.switches.refuseCodes = false;
  await browser.keys("Escape");
  await until(() => browser.execute(() => !document.querySelector(".pinroll-import")), 5000, "dialog closed");
});

let binderId;
let memeIds;

test("two stickers and their collection come in as sticker memes in a binder", async () => {
  ok(await call(browser, "open_main", { view: "import" }));
  await signIn();
  const text = await dialogText();
  assert.ok(text.includes("2 stickers and templates found."), text);
  assert.ok(text.includes("Team faves") && text.includes("2 stickers · private collection"), text);
  const { summary, failures } = await importAll();
  assert.equal(summary, "2 imported.");
  assert.equal(failures, "");
  await finish();

  const { memes, binders } = await library(browser);
  assert.equal(memes.length, 2);
  const binder = binders.find((b) => b.name === "Team faves");
  assert.ok(binder, JSON.stringify(binders));
  assert.equal(binder.emoji, "📒");
  assert.equal(binder.shared, false);
  binderId = binder.id;
  const cat = memes.find((m) => m.title === "Cat");
  const dog = memes.find((m) => m.title === "hello there");
  assert.ok(cat && dog, JSON.stringify(memes.map((m) => m.title)));
  for (const m of [cat, dog]) {
    assert.equal(m.kind, "sticker");
    assert.deepEqual(m.binders, [binderId]);
  }
  memeIds = [cat.id, dog.id].sort();
  // The folder's name comes in as a tag (the library keeps tags in lower case).
  assert.deepEqual([...cat.tags].sort(), ["animals", "cat"]);
  const template = typeof cat.template === "string" ? JSON.parse(cat.template) : cat.template;
  assert.equal(template.version, 1);
  assert.equal(template.layers.length, 1);
  assert.equal(template.layers[0].id, "top");
  assert.equal(template.layers[0].style, "sticker");
  assert.equal(template.layers[0].font, "Anton, 'DM Sans', sans-serif");
  // The template's picture carries its 6 px outline's room: 120 × 90 plus 8 a side.
  assert.equal(cat.width, 136);
  assert.equal(cat.height, 106);
  assert.equal(dog.template ?? null, null);

  // The window shows the new binder; the import signed out of the service.
  await until(() => browser.execute(() => document.querySelector("h1")?.textContent === "📒 Team faves"), 5000, "the binder shown");
  const r = await call(browser, "pinroll_get", { path: "/api/collections" });
  assert.equal(r.text, "Sign in to Pinroll first.");
});

test("importing again, from the add dialog's link, adds no meme twice and files them into a new binder", async () => {
  await clickText("button", "Add");
  await clickText("button", "Coming from Pinroll? Import your stickers…");
  await signIn();
  const { summary } = await importAll();
  assert.equal(summary, "2 imported.");
  await finish();
  const { memes, binders } = await library(browser);
  assert.deepEqual(memes.map((m) => m.id).sort(), memeIds);
  const made = binders.filter((b) => b.name === "Team faves");
  assert.equal(made.length, 2);
  for (const m of memes) assert.equal(m.binders.length, 2);
});

test("a broken picture and pictures on other hosts fail one by one; the rest comes in", async () => {
  service.switches.extraStickers = true;
  const before = service.requests.length;
  ok(await call(browser, "open_main", { view: "import" }));
  await signIn();
  const { summary, failures } = await importAll();
  assert.equal(summary, "2 imported, 7 couldn’t be.");
  const lines = failures.split("\n");
  assert.equal(lines.length, 7, failures);
  assert.match(lines[0], /^Broken: ./);
  assert.deepEqual(
    lines.slice(1),
    ["Far one", "Far two", "Far three", "Near one", "Near two", "Near three"].map((n) => `${n}: bad path`),
  );
  assert.deepEqual(service.decoyRequests, []);
  await finish();
  const { memes } = await library(browser);
  assert.deepEqual(memes.map((m) => m.id).sort(), memeIds);
  // Every request of the run came to this service, for its own paths.
  const seen = service.requests.slice(before);
  for (const r of seen) {
    assert.equal(r.host, new URL(service.url).host);
    assert.ok(!r.path.includes("other.host"), r.path);
  }
  assert.ok(seen.some((r) => r.path === "/media/broken.png"));
});
