// Two copies of the real program share a binder through the fake sync server:
// A shares, B joins with the invite code, memes, files, tags and removals
// travel both ways, and a server that stops answering shows as offline until
// it answers again.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { call, clickText as clickHarness, freshEnv, library, startProgram, switchTo, until, xprop, xWindows } from "./harness.mjs";
import { startFakeSyncServer } from "./fake-sync-server.mjs";

// A 1 × 1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
const SHA = createHash("sha256").update(PNG).digest("hex");
// The client gives up on a request after 30 s.
const REQUEST_LIMIT_MS = 30_000;

let server;
const side = {};
let memeId;

const mainWindows = () =>
  xWindows("Quiplocker").filter((id) => {
    try {
      return xprop(id).includes('WM_WINDOW_ROLE(STRING) = "main"');
    } catch {
      return false;
    }
  });

async function open(name, displayName) {
  const box = freshEnv();
  const run = await startProgram(box.env);
  const browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, `${name}: library window`);
  const taken = new Set(Object.values(side).map((s) => s.window));
  const window = await until(() => mainWindows().find((id) => !taken.has(id)), 10000, `${name}: X window`);
  for (const [key, value] of [
    ["syncUrl", server.url],
    ["onboarded", true],
    ["displayName", displayName],
  ]) {
    const r = await call(browser, "set_setting", { key, value });
    assert.equal(r.status, 200, r.text);
  }
  await browser.refresh();
  await until(() => browser.execute(() => !!document.querySelector(".rail-footer")), 10000, `${name}: reloaded`);
  side[name] = { box, run, browser, window };
  return side[name];
}

const ok = (r) => {
  assert.equal(r.status, 200, r.text ?? r.error);
  return r.text ? JSON.parse(r.text) : null;
};
const railText = (b) => b.execute(() => document.querySelector(".rail-footer")?.textContent ?? "");
// Any change of the library makes the window sync 1.5 s later; this one changes nothing.
const nudge = async (b) => ok(await call(b, "set_membership", { binderId: "nudge", memeId: "nudge", member: false }));
const clickText = (b, selector, text) => clickHarness(b, selector, text, 5000);

before(async () => {
  // The identity is kept in the Secret Service: one unlocked keyring on this
  // session bus, so storing it asks no one for a password.
  execSync("gnome-keyring-daemon --unlock --components=secrets", { input: "test", stdio: ["pipe", "ignore", "ignore"] });
  server = await startFakeSyncServer();
  await open("A", "Ann");
  await open("B", "Bo");
});

after(async () => {
  for (const s of Object.values(side)) {
    await s.run.stop().catch(() => {});
  }
  await server?.close();
});

let binderId;
let code;

test("A shares a binder and gets an invite code", async () => {
  const { browser } = side.A;
  await clickText(browser, "button.nav-item", "Share a binder");
  const name = await browser.$("#binder-name");
  await name.setValue("Office");
  await clickText(browser, ".dialog-foot button", "Create and share");
  await until(
    () => browser.execute(() => (document.querySelector(".code-display")?.textContent ?? "").length >= 10),
    10000,
    "share dialog with a code",
  );
  code = await browser.execute(() => document.querySelector(".code-display").textContent);
  const { binders } = await library(browser);
  const shared = binders.find((b) => b.shared);
  binderId = shared.id;
  assert.equal(shared.name, "Office");
  assert.equal(shared.inviteCode, code);
  assert.equal(server.binders.get(binderId).name, "Office");
  await browser.keys("Escape");
});

test("B joins with A's invite code", async () => {
  const { browser } = side.B;
  await clickText(browser, "button.nav-item", "Join with a code");
  const field = await browser.$("#join-code");
  await field.setValue(code);
  await clickText(browser, ".dialog-foot button", "Join");
  await until(
    () => browser.execute(() => [...document.querySelectorAll(".nav-item .name")].some((e) => e.textContent === "Office")),
    10000,
    "B's rail shows the binder",
  );
  const { binders } = await library(browser);
  assert.equal(binders.find((b) => b.id === binderId)?.shared, true);
});

test("a meme added in A reaches B with its file and tags", async () => {
  const a = side.A.browser;
  const b = side.B.browser;
  const saved = ok(
    await call(a, "ingest_bytes", null, {
      bytes: Array.from(PNG),
      headers: { "x-name": "office cat.png", "x-binder": binderId, "x-tags": "cat" },
    }),
  );
  await until(() => server.blobs.has(SHA), 15000, "the file uploaded");
  assert.equal(server.checksums.get(SHA), SHA);
  await until(() => [...server.binders.get(binderId).memes.values()].some((m) => m.id === saved.id), 15000, "meme on the server");
  await nudge(b);
  let theirs;
  await until(
    async () => {
      theirs = (await library(b)).memes.find((m) => m.id === saved.id);
      return !!theirs;
    },
    15000,
    "meme in B",
  );
  assert.deepEqual(theirs.tags, ["cat"]);
  assert.equal(theirs.sha256, SHA);
  assert.ok(theirs.binders.includes(binderId));
  assert.ok(existsSync(theirs.path), theirs.path);
  assert.deepEqual(readFileSync(theirs.path), PNG);
  assert.notEqual(theirs.ownerId, null);
  memeId = saved.id;
});

test("a tag B adds reaches A", async () => {
  const a = side.A.browser;
  const b = side.B.browser;
  ok(await call(b, "update_meme", { id: memeId, patch: { tags: ["cat", "monday"] } }));
  await until(
    () => [...server.binders.get(binderId).memes.values()].some((m) => m.tags.includes("monday")),
    15000,
    "tag on the server",
  );
  await nudge(a);
  await until(
    async () => (await library(a)).memes.find((m) => m.id === memeId)?.tags.includes("monday"),
    15000,
    "tag in A",
  );
});

test("A removes the meme and B sees it go", async () => {
  const a = side.A.browser;
  const b = side.B.browser;
  ok(await call(a, "delete_meme", { id: memeId }));
  await until(() => server.binders.get(binderId).memes.get(memeId)?.deleted === true, 15000, "removal on the server");
  await nudge(b);
  await until(async () => !(await library(b)).memes.some((m) => m.id === memeId), 15000, "meme gone from B");
});

const dotTitle = (b) => b.execute(() => document.querySelector(".sync-dot")?.title ?? "");

test("a refused upload ends the round with its text; later rounds upload, and pages of one meme all arrive", async () => {
  const a = side.A.browser;
  const b = side.B.browser;
  server.switches.refuseUpload = true;
  server.switches.pageSize = 1;
  const ids = [];
  for (let i = 1; i <= 3; i++) {
    // Bytes after the end of the picture make three different files.
    const bytes = Buffer.concat([PNG, Buffer.from([i])]);
    const saved = ok(
      await call(a, "ingest_bytes", null, {
        bytes: Array.from(bytes),
        headers: { "x-name": `page ${i}.png`, "x-binder": binderId, "x-tags": "paged" },
      }),
    );
    ids.push(saved.id);
  }
  await until(async () => (await dotTitle(a)) === "No room for that file", 15000, "refused upload shown");
  assert.ok((await railText(a)).includes("Sync problem"));
  server.switches.refuseUpload = false;
  await nudge(a);
  await until(() => ids.every((id) => server.binders.get(binderId).memes.get(id)?.deleted === false), 15000, "uploaded");
  await nudge(b);
  await until(async () => {
    const { memes } = await library(b);
    return ids.every((id) => memes.some((m) => m.id === id && m.tags.includes("paged")));
  }, 15000, "all pages in B");
  server.switches.pageSize = 500;
});

test("a meme whose file changed or went missing is passed over: every other change goes both ways, and it goes once its file is whole", async () => {
  const a = side.A.browser;
  const b = side.B.browser;
  // Saved outside the binder first, so no round sends them before their files are spoiled.
  const files = { changed: Buffer.concat([PNG, Buffer.from("share18")]), gone: Buffer.concat([PNG, Buffer.from("lost cat")]) };
  const changed = ok(await call(a, "ingest_bytes", null, { bytes: Array.from(files.changed), headers: { "x-name": "share18.png" } }));
  const gone = ok(await call(a, "ingest_bytes", null, { bytes: Array.from(files.gone), headers: { "x-name": "lost cat.png" } }));
  writeFileSync(changed.path, "opened and saved in another program");
  unlinkSync(gone.path);
  for (const m of [changed, gone]) ok(await call(a, "set_membership", { binderId, memeId: m.id, member: true }));
  // Meanwhile A renames a meme both have, and B adds one.
  const both = (await library(a)).memes.find((m) => m.binders.includes(binderId) && m.tags.includes("paged"));
  ok(await call(a, "update_meme", { id: both.id, patch: { title: "Renamed in A" } }));
  const fromB = ok(
    await call(b, "ingest_bytes", null, {
      bytes: Array.from(Buffer.concat([PNG, Buffer.from("from B")])),
      headers: { "x-name": "from b.png", "x-binder": binderId },
    }),
  );
  const onServer = () => server.binders.get(binderId).memes;
  // Whole again at the end, or on a failure here, so the tests after this one aren't held up by it.
  const restore = () => {
    writeFileSync(changed.path, files.changed);
    writeFileSync(gone.path, files.gone);
  };
  try {
    // Named in the outbox's order, which is the database's.
    const why = [`“${changed.title}” couldn't be shared: its file has changed since it was saved.`, `“${gone.title}” couldn't be shared: its file is missing or can't be read.`];
    const problems = [why.join(" "), [...why].reverse().join(" ")];
    // Read together: while the next round runs the rail says "Syncing…" and the dot keeps the last reason.
    await syncing(
      a,
      async () => problems.includes(await dotTitle(a)) && (await railText(a)).includes("Sync problem"),
      20000,
      "A names both memes",
    ).catch(async (e) => {
      console.error("title", await dotTitle(a), "rail", await railText(a));
      throw e;
    });
    await syncing(a, async () => (await library(a)).memes.some((m) => m.id === fromB.id), 20000, "B's meme in A");
    await syncing(b, async () => (await library(b)).memes.find((m) => m.id === both.id)?.title === "Renamed in A", 20000, "A's rename in B");
    assert.ok(!onServer().has(changed.id) && !onServer().has(gone.id), "neither went without its file");
    assert.ok(!server.blobs.has(changed.sha256) && !server.blobs.has(gone.sha256));
  } catch (e) {
    restore();
    throw e;
  }

  // Whole again, both go up and reach B.
  restore();
  await syncing(a, () => onServer().get(changed.id)?.deleted === false && onServer().get(gone.id)?.deleted === false, 20000, "both on the server");
  assert.equal(server.checksums.get(changed.sha256), changed.sha256);
  await syncing(b, async () => {
    const { memes } = await library(b);
    return [changed, gone].every((x) => memes.some((m) => m.id === x.id));
  }, 20000, "both in B");
  await syncing(a, async () => (await railText(a)).includes("Shared binders in sync"), 20000, "A in sync again");
});

test("a server fault with an HTML body shows its status", async () => {
  const a = side.A.browser;
  server.switches.htmlError = true;
  await nudge(a);
  await until(async () => (await dotTitle(a)) === "Server said 502", 15000, "fault shown");
  server.switches.htmlError = false;
  await nudge(a);
  await until(async () => (await railText(a)).includes("Shared binders in sync"), 15000, "idle after the fault");
});

test("a server that hangs shows offline in time, and idle after it answers again", async () => {
  const a = side.A.browser;
  // A page whose window is covered runs its timers throttled; A's is the one watched here.
  execSync(`xdotool windowactivate --sync ${side.A.window}`);
  await until(async () => (await railText(a)).includes("Shared binders in sync"), 25000, "idle first");
  server.switches.hang = true;
  const start = Date.now();
  await nudge(a);
  await until(async () => (await railText(a)).includes("Offline"), REQUEST_LIMIT_MS + 15000, "offline").catch(async (e) => {
    console.error("rail", await railText(a), Date.now() % 100000, await a.execute(() => document.visibilityState));
    throw e;
  });
  assert.ok(Date.now() - start < REQUEST_LIMIT_MS + 15000);
  const title = await a.execute(() => document.querySelector(".sync-dot").title);
  assert.equal(title, "Can't reach the Quiplocker sync server.");
  server.switches.hang = false;
  server.release();
  await nudge(a);
  await until(async () => (await railText(a)).includes("Shared binders in sync"), 15000, "idle again");
});

test("a list of binders that never ends shows Sync problem; a change made meanwhile gets its round, and nothing more is asked before the next trigger", async () => {
  const a = side.A.browser;
  execSync(`xdotool windowactivate --sync ${side.A.window}`);
  await until(async () => (await railText(a)).includes("Shared binders in sync"), 25000, "idle first");
  const lists = () => server.requests.filter((r) => r.method === "GET" && r.path === "/v1/binders");
  // 32 MiB, where the client stops, in about 5 s.
  server.switches.endlessPauseMs = 150;
  try {
    server.switches.endless = true;
    // B's own timer may ask for the list meanwhile: only A's replies count here.
    const ofA = () => server.endless.by.filter((name) => name === "Ann").length;
    const begun = ofA();
    await nudge(a);
    await until(() => ofA() > begun, 10000, "the endless reply begun");
    // A change while it is read gets its round once this one has failed.
    await nudge(a);
    await until(() => ofA() - begun >= 2, 30000, "the round of the change made during the failing one");
    // Once A's endless replies are all cut off, the last round's failure
    // shows: a round asked for meanwhile would have begun at once and hidden it.
    await until(
      async () =>
        server.endless.open.get("Ann") === 0 &&
        (await dotTitle(a)) === "The sync server's reply was too large." &&
        (await railText(a)).includes("Sync problem"),
      60000,
      "the problem shown",
    ).catch(async (e) => {
      console.error("rail", await railText(a), "title", await dotTitle(a), "endless replies", ofA() - begun);
      throw e;
    });
    const failed = lists().length;
    server.switches.endless = false;
    const nudgedAt = Date.now();
    await nudge(a);
    // Until the round of this change starts, 1.5 s later, the rail keeps the problem.
    await until(async () => {
      if (lists().length > failed) return true;
      const rail = await railText(a);
      if (Date.now() < nudgedAt + 1400) assert.ok(rail.includes("Sync problem"), rail);
      return false;
    }, 10000, "the round of the change");
    assert.ok(lists()[failed].at >= nudgedAt + 1000, "no round between the failure and the change");
    await until(async () => (await railText(a)).includes("Shared binders in sync"), 15000, "idle again");
  } finally {
    // The later tests need the list back.
    server.switches.endless = false;
  }
  assert.equal(server.endless.closed, server.endless.started, "every endless reply was cut off");
});

// A JPEG the page makes on a canvas: our own import would name it ".jpg".
const jpegBytes = (b) =>
  b.executeAsync((done) => {
    const c = document.createElement("canvas");
    c.width = 24;
    c.height = 16;
    const g = c.getContext("2d");
    g.fillStyle = "#d2452b";
    g.fillRect(0, 0, 24, 16);
    c.toBlob(async (blob) => done(Array.from(new Uint8Array(await blob.arrayBuffer()))), "image/jpeg", 0.9);
  });

// Rounds come 1.5 s after a change; this keeps them coming while waiting.
async function syncing(b, fn, ms, what) {
  let last = 0;
  return until(
    async () => {
      if (Date.now() - last > 2000) {
        last = Date.now();
        await nudge(b);
      }
      return fn();
    },
    ms,
    what,
  );
}

// The card of a meme in the grid shows its picture, decoded from the media address.
const cardPicture = (b, path) =>
  b.execute((path) => {
    const img = [...document.images].find((i) => decodeURIComponent(i.src).endsWith(path));
    return img && img.complete ? [img.naturalWidth, img.naturalHeight] : null;
  }, path);

test('a meme another program names ".jpeg" arrives with its file and shows, and so does the next one', async () => {
  const b = side.B.browser;
  server.switches.pageSize = 1;
  const jpeg = Buffer.from(await jpegBytes(side.A.browser));
  assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  const odd = server.addMeme(binderId, { ext: "jpeg", mime: "image/jpeg", title: "From elsewhere" }, jpeg);
  const next = server.addMeme(binderId, { title: "After it" }, Buffer.concat([PNG, Buffer.from("after jpeg")]));
  const arrived = await syncing(
    b,
    async () => {
      const { memes } = await library(b);
      const got = [odd, next].map((r) => memes.find((m) => m.id === r.id));
      return got.every(Boolean) && got;
    },
    40000,
    "both memes in B",
  );
  const [mine, after] = arrived;
  assert.equal(mine.ext, "jpeg");
  assert.ok(mine.path.endsWith(`${odd.sha256}.jpeg`), mine.path);
  assert.deepEqual(readFileSync(mine.path), jpeg);
  assert.equal(after.title, "After it");
  assert.deepEqual(await until(() => cardPicture(b, mine.path), 10000, "the card's picture"), [24, 16]);
  const cursor = (await library(b)).binders.find((x) => x.id === binderId).cursor;
  assert.ok(cursor >= next.seq, `cursor ${cursor}`);
  server.switches.pageSize = 500;
});

test("a page whose file the server lost holds its binder back, shown, and is passed over after a few rounds", async () => {
  const b = side.B.browser;
  server.switches.pageSize = 1;
  const lost = server.addMeme(binderId, { sha256: "1".repeat(64), title: "Lost" }, null);
  const next = server.addMeme(binderId, { title: "After the lost one" }, Buffer.concat([PNG, Buffer.from("after lost")]));
  const held = "Some memes of “Office” haven't arrived: their files couldn't be downloaded.";
  await syncing(b, async () => (await dotTitle(b)) === held, 20000, "held back shown");
  assert.ok((await railText(b)).includes("Sync problem"));
  assert.ok(!(await library(b)).memes.some((m) => m.id === next.id), "nothing after the lost file yet");
  await syncing(b, async () => (await library(b)).memes.some((m) => m.id === next.id), 60000, "the meme after it");
  assert.ok(!(await library(b)).memes.some((m) => m.id === lost.id));
  await syncing(b, async () => (await railText(b)).includes("Shared binders in sync"), 20000, "in sync again");
  server.switches.pageSize = 500;
});

// From now on the page notes in window.qlWarnedAt when it first warns that it
// couldn't fetch `sha` for `reason`; `unwatchWarnings` gives the console back.
const watchWarning = (b, sha, reason) =>
  b.execute(
    (sha, reason) => {
      window.qlWarnedAt = null;
      window.qlWarn ??= console.warn;
      console.warn = (...args) => {
        if (window.qlWarnedAt === null && args[0] === "couldn't fetch" && args[1] === sha && args[2] === reason) window.qlWarnedAt = Date.now();
        window.qlWarn.apply(console, args);
      };
    },
    sha,
    reason,
  );
const warnedAt = (b) => b.execute(() => window.qlWarnedAt);
const unwatchWarnings = (b) => b.execute(() => (console.warn = window.qlWarn));

test("a file reply far larger than its meme claims is cut off, not read whole", async (t) => {
  const b = side.B.browser;
  const sha = "3c".repeat(32);
  // The moment the page gives the file up as too large, taken in the page from
  // its own warning: the title may show it only after the next round began.
  await watchWarning(b, sha, "The sync server's reply was too large.");
  server.switches.oversize.add(sha);
  // 50 MiB a second: a reader that takes it all gives up 6 s after the
  // reply began at the earliest, one that stops at the claimed size long before.
  server.switches.oversizePauseMs = 20;
  const big = server.addMeme(binderId, { sha256: sha, bytes: 1000, title: "Claims 1 KB" }, null);
  // The server's close tells nothing here: the engine may go on reading a
  // reply the page cancelled, to its end, and close later or not at all.
  const begun = Date.now();
  const gaveUpAt = await syncing(b, () => warnedAt(b), 30000, "the file given up").catch(async (e) => {
    const since = server.requests.filter((r) => r.at >= begun).map((r) => `${r.at - begun} ${r.method} ${r.path.slice(0, 24)}`);
    const replies = server.oversized.replies.map((r) => `${r.by} ${r.begunAt - begun}: ${r.writtenAt.length} MiB, ended ${r.endedAt && r.endedAt - begun}`);
    console.error("requests (ms after the meme was added)", since, "file replies", replies, "title", await dotTitle(b));
    throw e;
  });
  await unwatchWarnings(b);
  // A asks for the file too; B's reply the page gave up is its last one begun by then.
  const reply = server.oversized.replies.filter((r) => r.hash === sha && r.by === "Bo" && r.begunAt <= gaveUpAt).at(-1);
  assert.ok(reply, "B's reply had begun when the file was given up");
  const sentBy = reply.writtenAt.filter((at) => at <= gaveUpAt).length;
  t.diagnostic(`sent when the page gave the file up: ${sentBy} MiB of 300, ${gaveUpAt - reply.begunAt} ms after the reply began`);
  assert.ok(reply.endedAt === null || reply.endedAt > gaveUpAt, "the file was given up before the reply's last byte");
  assert.ok(!(await library(b)).memes.some((m) => m.id === big.id));
  server.switches.oversize.delete(sha);
  server.switches.oversizePauseMs = 0;
});

// A round that outlasts the 1.5 s after a library change must not ask for the
// next one itself: with a large file refused, rounds would follow one another
// and the rail would read "Syncing…" until the page is passed over.
test("a file reply that isn't the file its meme names is skipped, and the round ends saying so", async () => {
  const b = side.B.browser;
  const sha = "4d".repeat(32);
  const size = 8 * 1024 * 1024;
  // In step first: a page held back by an earlier test would be passed over
  // with this file's first refusal.
  await syncing(b, async () => (await railText(b)).includes("Shared binders in sync"), 60000, "in sync first");
  // The page's own warning is the sign that the file was refused.
  await watchWarning(b, sha, "The downloaded file didn't match its checksum.");
  server.switches.wrongBytes.set(sha, size);
  const wrong = server.addMeme(binderId, { sha256: sha, bytes: size, title: "Not these bytes" }, null);
  const held = "Some memes of “Office” haven't arrived: their files couldn't be downloaded.";
  try {
    await nudge(b);
    await until(() => warnedAt(b), 60000, "the file refused");
    // The round that refused it ends, and says why the binder waits.
    await until(async () => (await dotTitle(b)) === held, 30000, "the round's end").catch(async (e) => {
      console.error("rail", await railText(b), "title", await dotTitle(b));
      throw e;
    });
    assert.ok((await railText(b)).includes("Sync problem"));
    assert.ok(!(await library(b)).memes.some((m) => m.id === wrong.id));
    assert.ok(!existsSync(`${side.B.box.dataDir}/media/${sha.slice(0, 2)}/${sha}.png`), "nothing stored under its name");
  } finally {
    await unwatchWarnings(b);
    server.switches.wrongBytes.delete(sha);
    // Gone from the binder, so the later tests find it in step.
    server.addMeme(binderId, { id: wrong.id, sha256: sha, deleted: true }, null);
  }
});

test("a page held for a file the server keeps failing is asked for again only as a failed round would be", async () => {
  const b = side.B.browser;
  await syncing(b, async () => (await railText(b)).includes("Shared binders in sync"), 60000, "in sync first");
  const sha = "5e".repeat(32);
  server.switches.failingBlobs.add(sha);
  const failing = server.addMeme(binderId, { sha256: sha, title: "Busy server" }, null);
  const good = server.addMeme(binderId, { title: "Beside the busy one" }, Buffer.concat([PNG, Buffer.from("beside busy")]));
  const held = "Some memes of “Office” haven't arrived: their files couldn't be downloaded.";
  try {
    await nudge(b);
    await until(async () => (await dotTitle(b)) === held && (await library(b)).memes.some((m) => m.id === good.id), 20000, "held, with the good meme");
    // Left alone for 20 s: nothing but the timer asks for rounds.
    const start = Date.now();
    await new Promise((r) => setTimeout(r, 20000));
    const pulls = server.requests.filter((r) => r.by === "Bo" && r.at >= start && r.path.startsWith(`/v1/binders/${binderId}/changes`)).length;
    const files = server.requests.filter((r) => r.by === "Bo" && r.at >= start && r.path === `/v1/blobs/${sha}`).length;
    assert.ok(pulls <= 2, `${pulls} pulls in 20 s`);
    assert.ok(files <= 2, `${files} tries of the file in 20 s`);
    // The timer's round may be under way right now: the binder is still held once it ends.
    await until(async () => (await dotTitle(b)) === held, 10000, "still held").catch(async (e) => {
      throw new Error(`${e.message}: ${await dotTitle(b)}`);
    });
  } finally {
    server.switches.failingBlobs.delete(sha);
    server.addMeme(binderId, { id: failing.id, sha256: sha, deleted: true }, null);
  }
  await syncing(b, async () => (await railText(b)).includes("Shared binders in sync"), 45000, "in sync again");
});

test("no request carried a token to anywhere but its server, and tokens stay out of addresses", () => {
  for (const r of server.requests) {
    for (const ident of server.identities.values()) assert.ok(!r.path.includes(ident.token), r.path);
  }
});
