// Starts the real program under WebKitWebDriver, in folders of its own, and
// gives the tests small helpers to call the bridge from inside the page.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { deflateSync } from "node:zlib";
import { remote } from "webdriverio";
import { webRequire } from "./studio/bundle.mjs";

const UPNG = webRequire("upng-js");

export const BIN = process.env.QL_BIN;

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Every folder freshEnv made goes when this file's tests end, passed or
// failed; QL_KEEP_TEST_DIRS=1 keeps them where a test failed, to look into.
const madeRoots = [];
process.on("exit", (code) => {
  const keep = code !== 0 && process.env.QL_KEEP_TEST_DIRS === "1";
  for (const root of madeRoots) {
    if (keep) console.error(`kept the test's folder ${root}`);
    else rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  }
});

// A home, data, config and runtime folder that no other run shares.
export function freshEnv() {
  const root = mkdtempSync(join(tmpdir(), "ql-e2e-"));
  madeRoots.push(root);
  for (const d of ["home", "data", "config", "cache", "runtime"]) mkdirSync(join(root, d));
  chmodSync(join(root, "runtime"), 0o700);
  return {
    root,
    dataDir: join(root, "data", "com.quiplocker.app"),
    env: {
      ...process.env,
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "data"),
      XDG_CONFIG_HOME: join(root, "config"),
      XDG_CACHE_HOME: join(root, "cache"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
      GDK_BACKEND: "x11",
      WEBKIT_DISABLE_DMABUF_RENDERER: "1",
      NO_AT_BRIDGE: "1",
    },
  };
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/status`);
      if (r.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Starts WebKitWebDriver and a session on the program (`binary`, QL_BIN's by
// default); `t0` is taken just before the program is asked for, for the
// start-up figure.
export async function startProgram(env, args = [], binary = BIN) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "ignore", "inherit"],
  });
  await waitForPort(port, 10000);
  const t0 = Date.now();
  const browser = await remote({
    hostname: "127.0.0.1",
    port,
    path: "/",
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "wdio:enforceWebDriverClassic": true,
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
    },
  });
  return {
    browser,
    t0,
    async stop() {
      try {
        await browser.deleteSession();
      } catch {}
      driver.kill();
    },
  };
}

// Switches to the window whose page address ends with `query` ("" for main).
export async function switchTo(browser, which) {
  for (const h of await browser.getWindowHandles()) {
    await browser.switchToWindow(h);
    const search = await browser.execute(() => location.href).catch(() => "");
    const isPicker = search.includes("window=picker");
    if ((which === "picker") === isPicker && search.startsWith("app://localhost/")) return h;
  }
  throw new Error(`no ${which} window`);
}

// Starts the program on the library window, past the welcome, with one
// picture saved and its card shown: where the Studio's tests begin.
export async function startWithOnePicture(env, bytes, headers) {
  const run = await startProgram(env);
  const browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const r = await call(browser, "ingest_bytes", null, { bytes: [...bytes], headers });
  if (r.status !== 200) throw new Error(`the picture was not saved: ${r.text}`);
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 1), 10000, "the meme's card");
  return run;
}

// Calls the bridge from the page: {status, type, text} or {status, type, bytes}.
export async function call(browser, name, args, raw) {
  return browser.executeAsync(
    async (name, args, raw, done) => {
      try {
        const init = { method: "POST", headers: {} };
        if (raw) {
          init.headers["Content-Type"] = "application/octet-stream";
          for (const [k, v] of Object.entries(raw.headers || {})) init.headers[k] = encodeURIComponent(v);
          init.body = new Uint8Array(raw.bytes);
        } else {
          init.headers["Content-Type"] = "application/json";
          init.body = JSON.stringify(args ?? {});
        }
        const r = await fetch("ipc://localhost/" + encodeURIComponent(name), init);
        const type = r.headers.get("content-type") || "";
        if (type.startsWith("application/octet-stream")) {
          done({ status: r.status, type, bytes: Array.from(new Uint8Array(await r.arrayBuffer())) });
        } else {
          done({ status: r.status, type, text: await r.text() });
        }
      } catch (e) {
        done({ status: 0, error: String(e) });
      }
    },
    name,
    args,
    raw,
  );
}

// The record the page starts from: memes, binders, settings.
export async function library(browser) {
  const r = await call(browser, "bootstrap", {});
  assert.equal(r.status, 200, r.text ?? r.error);
  return JSON.parse(r.text);
}

// Keeps every event the current page receives, in order, in window.__seen.
export async function spyEvents(browser) {
  await browser.execute(() => {
    window.__seen = [];
    const inner = window.__quiplocker_event;
    window.__quiplocker_event = (name, payload) => {
      window.__seen.push([name, payload]);
      if (inner) inner(name, payload);
    };
  });
}

// The events named `name` that the spy of the current page has kept.
export function eventsSeen(browser, name) {
  return browser.execute((n) => window.__seen.filter((e) => e[0] === n), name);
}

export function forgetEvents(browser) {
  return browser.execute(() => (window.__seen.length = 0));
}

// A child process whose stdout lines are kept as they come; stopped by the tests.
export function recorder(bin, args, env) {
  const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (l) => lines.push(l));
  return { child, lines, stop: () => child.kill() };
}

// Runs one of the X tools and gives its output; a tool that hangs fails the test.
export function x(cmd, ...args) {
  return execFileSync(cmd, args.map(String), { encoding: "utf8", timeout: 5000 });
}

export const xdotool = (...args) => x("xdotool", ...args);

// The keys a recorder of x_target reported since its line `n`, each as
// ["key", name, time].
export function targetKeysSince(target, n) {
  return target.rec.lines.slice(n).filter((l) => l.startsWith("key ")).map((l) => l.split(" "));
}

// Where the page's origin lies on the screen, in our X window `win`: one
// real pointer move over it tells.
export async function pageOffset(browser, win, ms = 5000) {
  xdotool("windowactivate", "--sync", win);
  const info = xwininfo(win);
  const wx = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]);
  const wy = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]);
  await browser.execute(() => {
    window.__seen = null;
    window.addEventListener("pointermove", (e) => (window.__seen = { x: e.clientX, y: e.clientY }), true);
  });
  xdotool("mousemove", wx + 300, wy + 300);
  await sleep(50);
  xdotool("mousemove", wx + 301, wy + 301);
  const seen = await until(() => browser.execute(() => window.__seen), ms, "a pointer move");
  return { x: wx + 301 - seen.x, y: wy + 301 - seen.y };
}

// The screen point of a point of the first element matching `selector`
// (fractions of its box), with the page's origin at `offset`.
export async function screenPoint(browser, offset, selector, fx = 0.5, fy = 0.5) {
  const r = await browser.execute((s) => {
    const b = document.querySelector(s).getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  }, selector);
  return [Math.round(offset.x + r.left + r.width * fx), Math.round(offset.y + r.top + r.height * fy)];
}

// Holds the button at `from`, moves to `to` in `steps` moves `pause` ms
// apart, waits `hold` ms and lets go, then waits `settle` ms; answers when
// the button went up (this machine's clock). For a drag and drop (`dnd`) the
// pointer first leaves the start in four small moves, `started` is awaited
// before it heads for `to`, a last small move over `to` has the target's
// answer to the motion in, and `over` is awaited before the hold.
export async function drag(
  from,
  to,
  { steps = 8, pause = 20, hold = 0, settle = 50, dnd = false, started = async () => {}, over = async () => {} } = {},
) {
  xdotool("mousemove", from[0], from[1]);
  await sleep(dnd ? 60 : 50);
  xdotool("mousedown", 1);
  let released;
  try {
    let start = from;
    if (dnd) {
      for (let i = 1; i <= 4; i++) {
        xdotool("mousemove", from[0] + 6 * i, from[1] + 6 * i);
        await sleep(pause);
      }
      start = [from[0] + 24, from[1] + 24];
    }
    await started();
    for (let i = 1; i <= steps; i++) {
      xdotool("mousemove", Math.round(start[0] + ((to[0] - start[0]) * i) / steps), Math.round(start[1] + ((to[1] - start[1]) * i) / steps));
      await sleep(pause);
    }
    if (dnd) xdotool("mousemove", to[0] + 1, to[1] + 1);
    await over();
    if (hold) await sleep(hold);
  } finally {
    xdotool("mouseup", 1);
    released = Date.now();
  }
  await sleep(settle);
  return released;
}

// Whether the clipboard's owner names `target` among what it offers.
export function clipboardOffers(target) {
  try {
    return x("xclip", "-selection", "clipboard", "-o", "-t", "TARGETS").includes(target);
  } catch {
    return false;
  }
}

// The window the window manager calls active.
export const activeNow = () => /window id # (0x[0-9a-f]+)/.exec(x("xprop", "-root", "_NET_ACTIVE_WINDOW"))?.[1];
// X tools write window ids in decimal or hex.
export const sameWindow = (a, b) => a !== undefined && b !== undefined && Number(a) === Number(b);

// X11 facts about our windows, read with the standard tools.
export function xWindows(name) {
  // xdotool's search dies on an X error when a window is destroyed while it
  // walks the tree (a program of another test closing); that is no answer, so
  // it asks again. Finding nothing is an answer.
  for (let tries = 0; ; tries++) {
    try {
      return execFileSync("xdotool", ["search", "--all", "--name", `^${name}$`], { encoding: "utf8", stdio: "pipe" })
        .split("\n")
        .filter(Boolean);
    } catch (e) {
      if (tries < 20 && /X Error of failed request/.test(String(e.stderr))) continue;
      return [];
    }
  }
}

// The X window of ours with the role "main" or "picker" (of process `pid`
// when given).
export function xOurWindow(role, pid) {
  return xWindows(role === "main" ? "Quiplocker" : "Quiplocker — Drop a meme").find((id) => {
    try {
      const p = xprop(id);
      if (pid !== undefined && !p.includes(`_NET_WM_PID(CARDINAL) = ${pid}\n`)) return false;
      return p.includes(`WM_WINDOW_ROLE(STRING) = "${role}"`);
    } catch {
      return false;
    }
  });
}

// The program's own message dialog (alert or confirm) now showing: its
// window id, its title as the window manager reads it, the window it
// belongs to and whether it is modal.
export function xScriptDialog() {
  for (const id of xWindows("Quiplocker")) {
    try {
      const p = xprop(id);
      if (!p.includes("_NET_WM_WINDOW_TYPE_DIALOG") || !/IsViewable/.test(xwininfo(id))) continue;
      const title = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(p)?.[1];
      const transientFor = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(p)?.[1];
      return { id, title, transientFor, modal: p.includes("_NET_WM_STATE_MODAL") };
    } catch {}
  }
  return null;
}

// Answers the dialog with a real key once it has the focus ("Return" or
// "Escape"), and waits for it to go.
export async function answerScriptDialog(key) {
  const dialog = await until(xScriptDialog, 5000, "the dialog");
  await until(() => sameWindow(activeNow(), dialog.id), 5000, "the dialog focused");
  x("xdotool", "key", key);
  await until(() => !xScriptDialog(), 5000, "the dialog closed");
  return dialog;
}

export function xprop(id) {
  return execFileSync("xprop", ["-id", id], { encoding: "utf8" });
}

export function xwininfo(id) {
  return execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(fn, ms = 5000, what = "condition") {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Clicks the first enabled element matching `selector` whose text is `text`,
// waiting for it to appear.
export async function clickText(browser, selector, text, ms = 10000) {
  await until(
    () =>
      browser.execute(
        (selector, text) => {
          const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text && !e.disabled);
          if (!el) return false;
          el.click();
          return true;
        },
        selector,
        text,
      ),
    ms,
    `button ${text}`,
  );
}

// ---- small PNG files, written and read here ---------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An 8-bit PNG of width × height whose pixel (x, y) is `pixel(x, y)`: RGB
// when it gives three values, RGBA when it gives four.
export function encodePng(width, height, pixel) {
  const channels = pixel(0, 0).length;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * channels);
    for (let x = 0; x < width; x++) row.set(pixel(x, y), 1 + x * channels);
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A binary PPM, as x-capture writes it: width, height and the RGB bytes.
export function decodePpm(bytes) {
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.toString("latin1", 0, 40));
  assert.ok(head, "a PPM capture");
  return { width: Number(head[1]), height: Number(head[2]), data: bytes.subarray(head[0].length) };
}

// Any PNG, as 8-bit RGBA, read with the page's own PNG library.
export function decodePng(bytes) {
  const img = UPNG.decode(bytes);
  return { width: img.width, height: img.height, data: Buffer.from(UPNG.toRGBA8(img)[0]) };
}
