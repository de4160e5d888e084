// The real program, end to end: windows, bridge, events, assets, grant,
// closing, foreign windows, the tray's "Quit", a second launch.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { createInterface } from "node:readline";
import {
  BIN, call, eventsSeen, freshEnv, sleep, spyEvents, startProgram, switchTo, until, xOurWindow, xprop, xWindows, xwininfo,
} from "./harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

let run, browser, box, startupMs;

before(async () => {
  box = freshEnv();
  // A file inside the media scope before the program starts.
  mkdirSync(join(box.dataDir, "media", "ab"), { recursive: true });
  writeFileSync(join(box.dataDir, "media", "ab", "inside.png"), PNG);
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  // Start-up: from asking for the program to the page's first paint.
  const paint = await until(
    () =>
      browser.execute(() => {
        const p = performance.getEntriesByType("paint")[0];
        return p ? performance.timeOrigin + p.startTime : 0;
      }),
    10000,
    "first paint",
  ).catch(async () => browser.execute(() => performance.timeOrigin + performance.now()));
  startupMs = Math.round(paint - run.t0);
});

after(async () => {
  await run?.stop();
});

test("both windows exist with their sizes and flags", async () => {
  await switchTo(browser, "main");
  assert.deepEqual(await browser.execute(() => [innerWidth, innerHeight]), [1240, 820]);
  await switchTo(browser, "picker");

  const main = xOurWindow("main");
  assert.ok(main, "main window on the display");
  assert.match(xwininfo(main), /Map State: IsViewable/);
  const mainProps = xprop(main);
  assert.match(mainProps, /program specified minimum size: 760 by 520/);
  assert.doesNotMatch(mainProps, /_NET_WM_STATE_SKIP_TASKBAR/);

  // The picker starts hidden; shown, it has no frame, stays on top and
  // keeps out of the taskbar, and cannot be resized.
  const picker = xOurWindow("picker");
  assert.ok(picker, "picker window exists");
  assert.match(xwininfo(picker), /IsUnMapped/);
  const shown = await call(browser, "plugin:window|show", {});
  assert.equal(shown.status, 200, shown.text);
  await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker shown");
  assert.deepEqual(await browser.execute(() => [innerWidth, innerHeight]), [680, 520]);
  const props = xprop(picker);
  assert.match(props, /_NET_WM_STATE_ABOVE/);
  assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/);
  assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
  assert.match(props, /program specified minimum size: 680 by 520/);
  assert.match(props, /program specified maximum size: 680 by 520/);
  assert.equal((await call(browser, "plugin:window|hide", {})).status, 200);
  await until(() => /IsUnMapped/.test(xwininfo(picker)), 5000, "picker hidden");
  await switchTo(browser, "main");
});

test("canvas filters are on in our views", async () => {
  await switchTo(browser, "main");
  const filter = await browser.execute(() => {
    const c = document.createElement("canvas");
    document.body.appendChild(c);
    const g = c.getContext("2d");
    g.filter = "blur(2px)";
    c.remove();
    return g.filter;
  });
  assert.equal(filter, "blur(2px)");
});

test("the page calls bootstrap through the bridge and gets the record", async () => {
  const r = await call(browser, "bootstrap", {});
  assert.equal(r.status, 200, r.text);
  assert.match(r.type, /application\/json/);
  const record = JSON.parse(r.text);
  assert.deepEqual(Object.keys(record), ["memes", "binders", "settings", "mediaDir", "thumbsDir", "platform"]);
  assert.equal(record.platform, "windows");
  assert.equal(record.mediaDir, join(box.dataDir, "media"));
});

test("a raw-body call with a non-ASCII x-title round-trips", async () => {
  const title = "Grüße, señor 🐸";
  const r = await call(browser, "ingest_bytes", null, { bytes: [...PNG], headers: { "x-title": title } });
  assert.equal(r.status, 200, r.text);
  assert.equal(JSON.parse(r.text).title, title);
  // Raw bytes come back as bytes.
  const back = await call(browser, "read_media", { id: JSON.parse(r.text).id });
  assert.equal(back.status, 200);
  assert.deepEqual(Buffer.from(back.bytes), PNG);
});

test("an unknown command, bad arguments and JSON to a raw command are refused with their texts", async () => {
  const nope = await call(browser, "nope", {});
  assert.equal(nope.status, 404);
  assert.equal(nope.text, "Command nope not found");
  const bad = await call(browser, "delete_meme", { id: 5 });
  assert.equal(bad.status, 400);
  assert.match(bad.text, /^invalid args `id` for command `delete_meme`/);
  const raw = await call(browser, "ingest_bytes", {});
  assert.equal(raw.status, 400);
  assert.equal(raw.text, "Expected raw bytes");
});

test("an event reaches the page", async () => {
  await spyEvents(browser);
  const r = await call(browser, "upsert_binder", { binder: { id: "b1", name: "Cats" } });
  assert.equal(r.status, 200, r.text);
  const seen = await until(
    async () => (await eventsSeen(browser, "library-changed"))[0],
    5000,
    "library-changed",
  );
  assert.deepEqual(seen, ["library-changed", null]);
});

test("an asset inside the scope draws on a canvas untainted; outside gets 403", async () => {
  const inside = join(box.dataDir, "media", "ab", "inside.png");
  const result = await browser.executeAsync((path, done) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => {
      const c = document.createElement("canvas");
      c.width = c.height = 1;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      try {
        done({ pixel: Array.from(g.getImageData(0, 0, 1, 1).data) });
      } catch (e) {
        done({ error: String(e) });
      }
    };
    img.onerror = () => done({ error: "did not load" });
    img.src = "asset://localhost/" + encodeURIComponent(path);
  }, inside);
  assert.equal(result.error, undefined);
  assert.equal(result.pixel.length, 4);

  const statuses = await browser.executeAsync(async (paths, done) => {
    const out = [];
    for (const p of paths) {
      const r = await fetch("asset://localhost/" + encodeURIComponent(p)).catch(() => null);
      out.push(r ? r.status : 0);
    }
    const ranged = await fetch("asset://localhost/" + encodeURIComponent(paths[0]), {
      headers: { Range: "bytes=0-3" },
    });
    out.push(ranged.status, ranged.headers.get("content-range"), (await ranged.arrayBuffer()).byteLength);
    done(out);
  }, [inside, join(box.dataDir, "quiplocker.db"), join(box.dataDir, "media", "..", "quiplocker.db")]);
  assert.deepEqual(statuses, [200, 403, 403, 206, `bytes 0-3/${PNG.length}`, 4]);
});

test("open_url refuses a file: address; ungranted operations are refused", async () => {
  const r = await call(browser, "plugin:opener|open_url", { url: "file:///etc/passwd" });
  assert.equal(r.status, 400);
  assert.match(r.text, /web addresses/);
  const fsRead = await call(browser, "plugin:fs|read_file", { path: "/etc/passwd" });
  assert.equal(fsRead.status, 400);
  assert.equal(fsRead.text, "plugin:fs|read_file not allowed");
  const version = await call(browser, "plugin:app|version", {});
  assert.equal(JSON.parse(version.text), "0.1.2");
});

test("start at login writes an entry that starts in the background", async () => {
  assert.equal((await call(browser, "plugin:autostart|is_enabled", {})).text, "false");
  assert.equal((await call(browser, "plugin:autostart|enable", {})).status, 200);
  assert.equal((await call(browser, "plugin:autostart|is_enabled", {})).text, "true");
  const entry = join(box.root, "config", "autostart", "com.quiplocker.app.desktop");
  assert.ok(existsSync(entry));
  assert.equal((await call(browser, "plugin:autostart|disable", {})).status, 200);
  assert.equal(existsSync(entry), false);
});

test("the open dialog is the desktop's own, and cancelling it answers null", async () => {
  await switchTo(browser, "main");
  const pending = call(browser, "plugin:dialog|open", {
    options: { title: "Pick memes", multiple: true, filters: [{ name: "Memes", extensions: ["png", "gif"] }] },
  });
  const dialog = await until(() => xWindows("Pick memes")[0], 10000, "open dialog");
  execFileSync(process.env.QL_X_CLOSE, [dialog]);
  const r = await pending;
  assert.equal(r.status, 200, r.text);
  assert.equal(r.text, "null");
});

test("our own view cannot be taken to another origin", async () => {
  await switchTo(browser, "main");
  await browser.execute(() => {
    location.href = "http://127.0.0.1:9/";
  });
  await sleep(300);
  assert.match(await browser.execute(() => location.href), /^app:\/\/localhost\//);
  // window.open gives no new window either.
  assert.equal(await browser.execute(() => window.open("https://example.com/") === null), true);
});

test("a second window of another origin cannot call commands", async () => {
  const server = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const mainHandle = await switchTo(browser, "main");
  try {
    const { handle } = await browser.createWindow("window");
    await browser.switchToWindow(handle);
    await browser.url(`http://127.0.0.1:${server.address().port}/`);
    assert.match(await browser.execute(() => location.href), /^http:\/\/127\.0\.0\.1/);
    for (const name of ["bootstrap", "plugin:app|version"]) {
      // Refused: the fetch fails (no grant of our origin) or answers 403.
      const r = await call(browser, name, {}).catch((e) => ({ status: 0, error: String(e) }));
      assert.notEqual(r.status, 200, `${name} answered from a foreign window`);
    }
    await browser.closeWindow();
  } finally {
    await browser.switchToWindow(mainHandle);
    server.close();
  }
});

test("the bridge's figures", async () => {
  await switchTo(browser, "main");
  const small = await browser.executeAsync(async (done) => {
    const post = () => fetch("ipc://localhost/list_binders", { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } });
    for (let i = 0; i < 20; i++) await post();
    const n = 300;
    const t = performance.now();
    for (let i = 0; i < n; i++) await (await post()).text();
    done((performance.now() - t) / n);
  });
  const mbps = await browser.executeAsync(async (done) => {
    const body = new Uint8Array(20 * 1024 * 1024);
    for (let i = 0; i < body.length; i += 4096) body[i] = i & 255;
    const times = [];
    for (let k = 0; k < 3; k++) {
      const t = performance.now();
      const r = await fetch("ipc://localhost/save_bytes", {
        method: "POST",
        body,
        headers: { "Content-Type": "application/octet-stream", "x-path": encodeURIComponent("/dev/null") },
      });
      await r.text();
      times.push(performance.now() - t);
    }
    done(20 / (Math.min(...times) / 1000));
  });
  console.log(`# start-up to first paint: ${startupMs} ms`);
  console.log(`# bridge round trip (list_binders): ${small.toFixed(3)} ms`);
  console.log(`# 20 MB raw body (save_bytes to /dev/null): ${mbps.toFixed(1)} MB/s`);
  assert.ok(small > 0 && mbps > 0);
});

test("closing main hides it and the program keeps running", async () => {
  await switchTo(browser, "main");
  const main = xOurWindow("main");
  execFileSync(process.env.QL_X_CLOSE, [main]);
  await until(() => /IsUnMapped/.test(xwininfo(main)), 5000, "main hidden");
  // Still there: the page answers and the window can be shown again.
  assert.equal((await call(browser, "plugin:window|show", {})).status, 200);
  await until(() => /IsViewable/.test(xwininfo(main)), 5000, "main shown again");
});

// The tray and a second launch need the program started by hand, with a
// stand-in tray on the session bus.
test("a second launch hands over and exits 0; the tray's Quit exits 0", async () => {
  const own = freshEnv();
  const seen = [];
  let host;
  const startHost = async () => {
    host = spawn(process.env.QL_TRAY_HOST, [], { env: own.env, stdio: ["ignore", "pipe", "inherit"] });
    createInterface({ input: host.stdout }).on("line", (l) => seen.push(l));
    await until(() => seen.includes("ready"), 5000, "tray host");
  };
  let program;
  try {
    await startHost();
    program = spawn(BIN, [], { env: own.env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    program.stderr.on("data", (d) => (stderr += d));
    const exited = new Promise((r) => program.on("exit", (code) => r(code)));
    // The program under WebDriver registers its item too: take ours.
    const ours = () => seen.find((l) => l.startsWith("item ") && l.endsWith(` ${program.pid}`));
    let item = await until(ours, 10000, "tray item").catch(() => null);
    if (!item) {
      // The indicator library now and then misses a watcher that was there
      // before it started; every item registers again when a watcher appears.
      host.kill();
      seen.length = 0;
      await startHost();
      item = await until(ours, 20000, "tray item").catch((e) => {
        throw new Error(`${e.message} (pid ${program.pid}; host saw ${JSON.stringify(seen)}; stderr ${stderr})`);
      });
    }

    const second = spawn(BIN, ["quiplocker://join/ABC"], { env: own.env, stdio: "ignore" });
    const secondCode = await new Promise((r) => second.on("exit", (code) => r(code)));
    assert.equal(secondCode, 0);

    const [, bus, path] = item.split(" ");
    execFileSync(process.env.QL_TRAY_HOST, ["click", bus, path, "Quit"], { env: own.env });
    const code = await Promise.race([exited, sleep(10000).then(() => "still running")]);
    assert.equal(code, 0, stderr);
  } finally {
    // A program left running would keep the whole run waiting.
    if (program && program.exitCode === null) program.kill();
    host?.kill();
  }
});

test("--background starts with no window shown", async () => {
  const own = freshEnv();
  // A second launch's link is taken only once start-up is over, main's
  // hiding included: the fetch of the meme it names is the sign to look.
  let fetched = 0;
  const site = createServer((req, res) => {
    fetched += 1;
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => site.listen(0, "127.0.0.1", r));
  const link = `quiplocker://save?url=${encodeURIComponent(`http://127.0.0.1:${site.address().port}/meme.png`)}`;
  const program = spawn(BIN, ["--background"], { env: own.env, stdio: "ignore" });
  try {
    const main = await until(() => xOurWindow("main", program.pid), 15000, "main created");
    await until(
      async () => {
        // A link handed over before start-up is over is dropped: hand it over again.
        const second = spawn(BIN, [link], { env: own.env, stdio: "ignore" });
        await new Promise((r) => second.on("exit", r));
        return until(() => fetched > 0, 1000).catch(() => false);
      },
      15000,
      "a link taken after start-up",
    );
    assert.match(xwininfo(main), /IsUnMapped/);
    assert.match(xwininfo(xOurWindow("picker", program.pid)), /IsUnMapped/);
  } finally {
    program.kill();
    site.close();
  }
});

test("a database file that is not SQLite stops start-up with its text", async () => {
  const own = freshEnv();
  mkdirSync(own.dataDir, { recursive: true });
  writeFileSync(join(own.dataDir, "quiplocker.db"), "x".repeat(4096));
  const program = spawn(BIN, [], { env: own.env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  program.stderr.on("data", (d) => (stderr += d));
  const code = await new Promise((r) => program.on("exit", (c) => r(c)));
  assert.equal(code, 1);
  assert.match(stderr, /^quiplocker: database: /m);
});
