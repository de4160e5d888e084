// Starts the real program under WebKitWebDriver, in folders of its own, and
// gives the tests small helpers to call the bridge from inside the page.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { remote } from "webdriverio";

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

// A home, data, config and runtime folder that no other run shares.
export function freshEnv() {
  const root = mkdtempSync(join(tmpdir(), "ql-e2e-"));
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

// Starts WebKitWebDriver and a session on the program; `t0` is taken just
// before the program is asked for, for the start-up figure.
export async function startProgram(env, args = []) {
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
      "webkitgtk:browserOptions": { binary: BIN, args: ["--automation", ...args] },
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

// X11 facts about our windows, read with the standard tools.
export function xWindows(name) {
  try {
    return execFileSync("xdotool", ["search", "--all", "--name", `^${name}$`], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean);
  } catch {
    return [];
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
