// How the program's pages end and come back: a page whose web process died is
// loaded again (and, dying again and again, gives up with a page of its own),
// the Studio comes back on its project, quitting stores the last edit (so does
// the restart after an update), a full disk loses none of it, and under nohup
// a hang-up is no quit.
import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { closeSync, copyFileSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { createServer } from "node:http";
import { machine } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import {
  activeNow, answerScriptDialog, BIN, call, encodePng, freePort, freshEnv, library, pageOffset, sameWindow, screenPoint,
  sleep, switchTo, until, xdotool, xOurWindow, xScriptDialog, xwininfo,
} from "./harness.mjs";
import { remote } from "webdriverio";

const REOPENED = "Quiplocker's window stopped unexpectedly and was reopened.";
// Each test's programs end with it: a window left on the display could take
// the next test's keys.
const running = [];
// Small file systems mounted by a test, taken away once its programs are gone.
const mounted = [];
afterEach(async () => {
  for (const r of running.splice(0)) await r.stop();
  for (const dir of mounted.splice(0)) execFileSync("umount", ["--lazy", dir]);
});

// The program started by the test, with WebKitWebDriver connected to it
// rather than starting it: a WebDriver session ends with the page whose
// process died, and a new one is made to the same program. `command`: what
// runs the program (a program file, or nohup and one).
async function start(box, { command = [BIN] } = {}) {
  const inspector = await freePort();
  const program = spawn(command[0], [...command.slice(1), "--automation"], {
    env: { ...box.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  program.stderr.on("data", (d) => {
    stderr += d;
    process.stderr.write(d);
  });
  const exited = new Promise((r) => program.on("exit", (code, signal) => r(code ?? signal)));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspector}`], {
    env: box.env,
    stdio: ["ignore", "ignore", "inherit"],
  });
  const run = {
    program,
    pid: program.pid,
    exited,
    stderr: () => stderr,
    browser: null,
    // A new session, once the program answers.
    async connect() {
      if (run.browser) await run.browser.deleteSession().catch(() => {});
      run.browser = await until(
        () =>
          remote({
            hostname: "127.0.0.1",
            port,
            path: "/",
            logLevel: "silent",
            connectionRetryCount: 0,
            capabilities: { "wdio:enforceWebDriverClassic": true },
          }).catch(() => null),
        20000,
        "a WebDriver session",
      );
      return run.browser;
    },
    async stop() {
      await run.browser?.deleteSession().catch(() => {});
      driver.kill();
      if (program.exitCode === null && program.signalCode === null) program.kill("SIGKILL");
    },
  };
  running.push(run);
  const browser = await run.connect();
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 30000, "library window");
  return run;
}

function webProcesses(pid) {
  let out = "";
  try {
    out = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(pid)], { encoding: "utf8" });
  } catch {
    // none
  }
  return out
    .split("\n")
    .map((l) => l.trim().split(/\s+/))
    .filter(([, comm]) => comm?.startsWith("WebKitWebProc"))
    .map(([p]) => Number(p));
}

// Clock ticks of CPU the process has used.
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

// The web process that runs the page of `which`: the one that spends the CPU
// while that page is kept busy (the machine may be busy too: measured again
// until one stands out).
async function webProcessOf(run, which) {
  await switchTo(run.browser, which);
  const tries = [];
  for (let i = 0; i < 4; i++) {
    const pids = webProcesses(run.pid);
    const before = pids.map(cpuTicks);
    await run.browser.execute(() => {
      const end = performance.now() + 1000;
      while (performance.now() < end);
    });
    const spent = pids.map((p, k) => [p, cpuTicks(p) - before[k]]).sort((a, b) => b[1] - a[1]);
    tries.push(spent);
    if (spent.length > 0 && spent[0][1] >= 10 && (spent.length < 2 || spent[1][1] * 3 < spent[0][1])) return spent[0][0];
  }
  throw new Error(`no one busy web process: ${JSON.stringify(tries)}`);
}

const gone = (pid) => {
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
};

// A session that answers: the one there is, or a new one when the death of a
// page ended it.
async function session(run) {
  try {
    await run.browser.getWindowHandles();
  } catch {
    await run.connect();
  }
}

// Runs `fn` in the page of `which`; false while that page is not there.
async function reconnected(run, which, fn, ...args) {
  try {
    await session(run);
    await switchTo(run.browser, which);
    return await run.browser.execute(fn, ...args);
  } catch {
    return false;
  }
}

// Kills the process of the page of `which` (the engine handles SIGSEGV itself)
// and waits for the page that comes in its place, with `ready` in it.
async function killPage(run, which, ready) {
  const pid = await webProcessOf(run, which);
  await run.browser.execute(() => (window.__before = true));
  process.kill(pid, "SIGKILL");
  await until(() => gone(pid), 5000, "the web process gone");
  await until(
    () => reconnected(run, which, (ready) => !window.__before && !!document.querySelector(ready), ready),
    30000,
    `the ${which} page again`,
  );
  return pid;
}

const bodyText = (browser) => browser.execute(() => document.body.innerText);

async function onboarded(run) {
  await call(run.browser, "set_setting", { key: "onboarded", value: true });
  await run.browser.refresh();
  await until(() => run.browser.execute(() => !!document.querySelector(".studio-nav")), 10000, "the rail");
}

// A real click at the middle of the first element matching `selector` in the
// page of `which`.
async function clickIn(run, which, selector) {
  const browser = run.browser;
  await switchTo(browser, which);
  let offset;
  if (which === "main") {
    offset = await pageOffset(browser, xOurWindow("main", run.pid));
  } else {
    // The picker has no frame: its page starts at the window's corner.
    const info = execFileSync("xwininfo", ["-id", xOurWindow("picker", run.pid)], { encoding: "utf8" });
    offset = {
      x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
      y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]),
    };
  }
  const [x, y] = await screenPoint(browser, offset, selector);
  xdotool("mousemove", x, y);
  await sleep(30);
  xdotool("click", 1);
}

test("a page whose web process dies is loaded again, says so and answers real clicks; the picker's too", async () => {
  const run = await start(freshEnv());
  await onboarded(run);

  const mainPid = await killPage(run, "main", ".studio-nav");
  await until(async () => (await bodyText(run.browser)).includes(REOPENED), 5000, "the notice");
  await clickIn(run, "main", ".studio-nav");
  await until(async () => (await bodyText(run.browser)).includes("Start fresh"), 5000, "the Studio after a real click");

  // The picker's page, likewise.
  const pickerPid = await killPage(run, "picker", ".picker-head input");
  assert.notEqual(pickerPid, mainPid);
  assert.equal((await call(run.browser, "plugin:window|show", {})).status, 200);
  await until(async () => (await bodyText(run.browser)).includes(REOPENED), 5000, "the picker's notice");
  await clickIn(run, "picker", ".picker-head input");
  xdotool("type", "--delay", "30", "cat");
  await until(
    () => run.browser.execute(() => document.querySelector(".picker-head input").value === "cat"),
    5000,
    "typing into the picker after a real click",
  );
});

test("a page that dies again at once is not loaded for ever: a plain page says so and offers to try again", async () => {
  const run = await start(freshEnv());
  // Each new page is killed as soon as it is there: its process is the one
  // that came after the last death (looked for before a new session brings
  // a window of its own), and the page has loaded in it (killed while it is
  // being started, the engine takes the whole program with it).
  let pid = await webProcessOf(run, "main");
  for (let i = 0; i < 4; i++) {
    const before = webProcesses(run.pid);
    process.kill(pid, "SIGKILL");
    await until(() => gone(pid), 5000, "the web process gone");
    if (i === 3) break;
    pid = await until(() => webProcesses(run.pid).find((p) => !before.includes(p)), 10000, "the page's new process");
    await until(() => reconnected(run, "main", () => !!document.querySelector(".app")), 30000, "the page again");
  }
  // The plain page, found among the session's windows by what it says.
  const stopped = async () => {
    try {
      await session(run);
      for (const h of await run.browser.getWindowHandles()) {
        await run.browser.switchToWindow(h);
        if ((await bodyText(run.browser)).includes("keeps stopping")) return true;
      }
    } catch {}
    return false;
  };
  await until(stopped, 30000, "the page that says the window keeps stopping");
  // It stays: no page of ours comes back by itself, and this one reaches no command.
  await sleep(1500);
  assert.equal(await run.browser.execute(() => location.href), "about:blank");
  const status = await run.browser.executeAsync((done) => {
    fetch("ipc://localhost/bootstrap", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then(
      (r) => done(r.status),
      () => done("refused"),
    );
  });
  assert.notEqual(status, 200);

  await run.browser.execute(() => document.querySelector("a").click());
  await until(() => reconnected(run, "main", () => !!document.querySelector(".app")), 15000, "the library after Try again");
});

// ---- the Studio ---------------------------------------------------------------

const layerLabels = (browser) =>
  browser.execute(() => [...document.querySelectorAll(".layer-row .layer-label")].map((l) => l.textContent));

// A new page from a preset, with a text layer of `words` typed with real keys.
async function studioWithText(run, words) {
  await run.browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(async () => (await bodyText(run.browser)).includes("Start fresh"), 8000, "the Studio's home");
  await run.browser.execute(() =>
    [...document.querySelectorAll("button.start-card")].find((b) => b.textContent.includes("Square")).click(),
  );
  await until(() => run.browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
  await addText(run, words, 0.3);
}

async function addText(run, words, fy) {
  const browser = run.browser;
  const offset = await pageOffset(browser, xOurWindow("main", run.pid));
  const before = (await layerLabels(browser)).length;
  const at = async (fx, fy) => {
    const [x, y] = await screenPoint(browser, offset, ".studio-viewport", fx, fy);
    xdotool("mousemove", x, y);
    await sleep(30);
    xdotool("click", 1);
  };
  await at(0.05, 0.05);
  xdotool("key", "--clearmodifiers", "t");
  await sleep(80);
  await at(0.5, fy);
  await until(async () => (await layerLabels(browser)).length === before + 1, 5000, "the text layer");
  await until(() => browser.execute(() => document.activeElement?.tagName === "TEXTAREA"), 5000, "the words field focused");
  xdotool("type", "--delay", "20", words);
  await until(async () => (await layerLabels(browser)).includes(words), 20000, "the typed words").catch(async (e) => {
    throw new Error(`${e.message}: layers ${JSON.stringify(await layerLabels(browser))}, focus on ${await browser.execute(() => document.activeElement?.tagName)}`);
  });
}

// The texts of the one stored project's layers.
async function storedLayers(browser) {
  const list = JSON.parse((await call(browser, "list_projects", {})).text);
  if (list.length !== 1) return `${list.length} projects`;
  const doc = JSON.parse(JSON.parse((await call(browser, "get_project", { id: list[0].id })).text));
  return doc.layers.map((l) => l.text ?? l.kind);
}

test("the Studio comes back on its project, as last saved, when the main page's process dies", async () => {
  const run = await start(freshEnv());
  await onboarded(run);
  await studioWithText(run, "Still here");
  await until(() => run.browser.execute(() => document.querySelector(".save-state")?.textContent === "Saved"), 8000, "saved");
  const labels = await layerLabels(run.browser);

  await killPage(run, "main", ".app");
  await until(async () => (await bodyText(run.browser)).includes(REOPENED), 5000, "the notice");
  await until(() => run.browser.execute(() => !!document.querySelector(".studio-editor")), 15000, "the editor again");
  await until(async () => JSON.stringify(await layerLabels(run.browser)) === JSON.stringify(labels), 5000, "the saved layers");
});

// ---- quitting -----------------------------------------------------------------

// A stand-in tray on the session bus, and the item of the program `pid` in it.
async function trayHost(env) {
  const seen = [];
  const host = spawn(process.env.QL_TRAY_HOST, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  createInterface({ input: host.stdout }).on("line", (l) => seen.push(l));
  await until(() => seen.includes("ready"), 5000, "tray host");
  return {
    async item(pid) {
      const line = await until(() => seen.find((l) => l.startsWith("item ") && l.endsWith(` ${pid}`)), 20000, "tray item");
      const [, bus, path] = line.split(" ");
      return { bus, path };
    },
    stop: () => host.kill(),
  };
}

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "fixtures");

// The program ends by itself within the quit's wait, and had no page to give up on.
async function quitsInTime(run) {
  assert.equal(await Promise.race([run.exited, sleep(6000).then(() => "still running")]), 0, run.stderr());
  assert.ok(!run.stderr().includes("quitting without waiting longer"), run.stderr());
  await run.stop();
}

test("quitting right after an edit stores it first: the tray's Quit for a new project, SIGTERM for a stored one", async () => {
  const box = freshEnv();
  const tray = await trayHost(box.env);
  try {
    // A new project, never stored: a text, then Quit at once.
    let run = await start(box);
    const item = await tray.item(run.pid);
    await onboarded(run);
    await studioWithText(run, "Quit at once");
    execFileSync(process.env.QL_TRAY_HOST, ["click", item.bus, item.path, "Quit"], { env: box.env });
    await quitsInTime(run);

    // Stored; opened again, a video still being read and a second text, then SIGTERM at
    // once: the video's frames hold up the project's thumbnail, not its store.
    run = await start(box);
    assert.deepEqual(await storedLayers(run.browser), ["Quit at once"]);
    const clip = await call(run.browser, "ingest_bytes", null, {
      bytes: [...readFileSync(join(fixtures, "clip-3s.webm"))],
      headers: { "x-name": "clip.webm", "x-title": "Clip" },
    });
    assert.equal(clip.status, 200, clip.text);
    await run.browser.execute(() => document.querySelector("button.studio-nav").click());
    await until(() => run.browser.execute(() => !!document.querySelector(".project-card")), 8000, "the project's card");
    await run.browser.execute(() => document.querySelector(".project-card").click());
    await until(() => run.browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
    await until(() => run.browser.execute(() => !!document.querySelector(".library-item")), 8000, "the video's tile");
    await clickIn(run, "main", ".library-item");
    await until(async () => (await layerLabels(run.browser)).includes("Clip"), 5000, "the video's layer");
    await addText(run, "Then SIGTERM", 0.7);
    run.program.kill("SIGTERM");
    await quitsInTime(run);

    run = await start(box);
    assert.deepEqual((await storedLayers(run.browser)).sort(), ["Quit at once", "Then SIGTERM", "image"]);
  } finally {
    tray.stop();
  }
});

// The main window destroyed by another X client (its page goes with it): a
// quit waits for no page that is gone, and what shows the main window (the
// tray's Open, a second launch) makes it again, with a working library.
test("a main window destroyed from outside: SIGTERM quits at once, and the tray's Open or a second launch brings a working library back", async () => {
  const box = freshEnv();
  const tray = await trayHost(box.env);
  const destroyMain = async (run) => {
    const win = await until(() => xOurWindow("main", run.pid), 10000, "the main window");
    execFileSync(process.env.QL_X_CLOSE, ["--destroy", win]);
    await until(() => !xOurWindow("main", run.pid), 5000, "the main window gone");
  };
  const libraryBack = async (run, how) => {
    const win = await until(() => xOurWindow("main", run.pid), 10000, `the main window made again (${how})`);
    await until(() => /IsViewable/.test(xwininfo(win)), 5000, `the new window shown (${how})`);
    const browser = await run.connect();
    await until(() => switchTo(browser, "main").then(() => true, () => false), 10000, `the new main page (${how})`);
    await until(() => browser.execute(() => !!document.querySelector(".studio-nav")), 15000, `the library (${how})`);
    const memes = await call(browser, "list_memes", {});
    assert.equal(memes.status, 200, memes.text);
  };
  const noDanglingWindow = (run) =>
    assert.doesNotMatch(run.stderr(), /invalid (unclassed )?pointer|Gtk-CRITICAL/, run.stderr());
  try {
    let run = await start(box);
    await onboarded(run);
    await destroyMain(run);
    run.program.kill("SIGTERM");
    await quitsInTime(run);
    noDanglingWindow(run);

    run = await start(box);
    const item = await tray.item(run.pid);
    await destroyMain(run);
    execFileSync(process.env.QL_TRAY_HOST, ["click", item.bus, item.path, "Open Quiplocker"], { env: box.env });
    await libraryBack(run, "tray");
    await destroyMain(run);
    assert.equal(spawnSync(BIN, [], { env: box.env, timeout: 10000 }).status, 0, "the second launch hands over");
    await libraryBack(run, "second launch");
    run.program.kill("SIGTERM");
    await quitsInTime(run);
    noDanglingWindow(run);
  } finally {
    tray.stop();
  }
});

// Once the page has settled (its pictures decoded and drawn, its stores done): five timers
// in a row each run on time.
async function pageIdle(browser) {
  await until(
    () =>
      browser.executeAsync((done) => {
        let late = 0;
        let n = 0;
        const next = () => {
          const due = performance.now() + 50;
          setTimeout(() => {
            late = Math.max(late, performance.now() - due);
            if (++n === 5) done(late < 15);
            else next();
          }, 50);
        };
        next();
      }),
    15000,
    "the page settled",
  );
}

test("a SIGTERM right after quick typing in the Words field stores every key typed", async () => {
  const box = freshEnv();
  // Typed at 33 keys a second, and the program told to quit 0.4 s after the last key: a
  // field that falls behind the keys by more than that loses the last of them. A field that
  // trails falls seconds behind at that speed; one that keeps up, about a tenth of a
  // second on a loaded machine.
  const quick = (round) => ` then ${round} SIGTERM FAST`;
  let run = await start(box);
  await onboarded(run);
  // A page with a big picture under the words, as a meme has.
  const png = encodePng(1600, 1600, (x, y) => [(x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255, 255]);
  const big = await call(run.browser, "ingest_bytes", null, { bytes: [...png], headers: { "x-name": "big.png", "x-title": "Big" } });
  assert.equal(big.status, 200, big.text);
  await run.browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(async () => (await bodyText(run.browser)).includes("Start fresh"), 8000, "the Studio's home");
  await run.browser.execute(() =>
    [...document.querySelectorAll("button.start-card")].find((b) => b.textContent.includes("Square")).click(),
  );
  await until(() => run.browser.execute(() => !!document.querySelector(".library-item")), 8000, "the picture's tile");
  await clickIn(run, "main", ".library-item");
  await until(async () => (await layerLabels(run.browser)).includes("Big"), 5000, "the picture's layer");
  await addText(run, "Typed", 0.3);
  let words = "Typed";
  for (let round = 1; round <= 4; round++) {
    if (round > 1) {
      run = await start(box);
      assert.deepEqual((await storedLayers(run.browser)).sort(), ["image", words].sort(), `after round ${round - 1}`);
      await run.browser.execute(() => document.querySelector("button.studio-nav").click());
      await until(() => run.browser.execute(() => !!document.querySelector(".project-card")), 8000, "the project's card");
      await run.browser.execute(() => document.querySelector(".project-card").click());
      await until(async () => (await layerLabels(run.browser)).includes(words), 8000, "the project's layers");
      await clickIn(run, "main", ".layer-row:first-child");
      await until(() => run.browser.execute(() => !!document.querySelector(".studio-side textarea")), 5000, "the Words field");
      await clickIn(run, "main", ".studio-side textarea");
      xdotool("key", "ctrl+End");
      await until(() => run.browser.execute(() => document.activeElement?.tagName === "TEXTAREA"), 5000, "the Words field focused");
    }
    await pageIdle(run.browser);
    xdotool("type", "--delay", "30", quick(round));
    words += quick(round);
    await sleep(400);
    run.program.kill("SIGTERM");
    await quitsInTime(run);
  }
  run = await start(box);
  assert.deepEqual((await storedLayers(run.browser)).sort(), ["image", words].sort(), "after the last round");
});

// ---- a full disk ----------------------------------------------------------------

const DISK_FULL = "The disk is full — free some space; your work will be saved then.";
const KEPT = "It stays under “Your projects” meanwhile.";
const EXPORT_DISK_FULL = "The disk is full — free some space and try again.";

// The program's data folder on a small file system of its own, which the test fills and
// frees; none (the test skipped) where one cannot be mounted.
function smallDisk(box, t) {
  mkdirSync(box.dataDir, { recursive: true });
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=24m,mode=0700", "tmpfs", box.dataDir], { stdio: "pipe" });
  } catch (e) {
    t.skip(`cannot mount a 24 MiB tmpfs for the data folder (${String(e.stderr || e.message).trim()}); mounting needs root`);
    return null;
  }
  mounted.push(box.dataDir);
  const filler = join(box.dataDir, "filler");
  return {
    // Every free block taken: big writes first, then small ones for what is left.
    fill() {
      const fd = openSync(filler, "a");
      try {
        for (const size of [1 << 20, 1 << 12, 1]) {
          const chunk = Buffer.alloc(size, 1);
          try {
            for (;;) writeSync(fd, chunk);
          } catch (e) {
            if (e.code !== "ENOSPC") throw e;
          }
        }
      } finally {
        closeSync(fd);
      }
    },
    free: () => rmSync(filler, { force: true }),
  };
}

// Every notice shown from now on, however short its time.
const noticesFromNow = (browser) =>
  browser.execute(() => {
    window.__notices = [];
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) if (n.textContent) window.__notices.push(n.textContent);
    }).observe(document.querySelector(".toasts"), { childList: true, subtree: true });
  });
const noticesSeen = (browser) => browser.execute(() => window.__notices);

const saveState = (browser) => browser.execute(() => document.querySelector(".save-state")?.textContent);

test("on a full disk nothing made in the Studio is lost: stored once there is room, and kept on leaving", async (t) => {
  const box = freshEnv();
  const disk = smallDisk(box, t);
  if (!disk) return;
  const run = await start(box);
  await onboarded(run);
  await studioWithText(run, "Room at first");
  await until(async () => (await saveState(run.browser)) === "Saved", 8000, "saved");

  // An edit on a full disk says what to do, in plain words, and is stored once there
  // is room again, with no further edit.
  disk.fill();
  await addText(run, "On a full disk", 0.5);
  await until(async () => (await bodyText(run.browser)).includes(DISK_FULL), 10000, "the full disk's notice");
  assert.ok(!(await bodyText(run.browser)).includes("database or disk is full"));
  assert.equal(await saveState(run.browser), "Saving…");
  assert.deepEqual(await storedLayers(run.browser), ["Room at first"]);
  disk.free();
  await until(async () => (await storedLayers(run.browser)).includes("On a full disk"), 20000, "stored with no edit");
  await until(async () => (await saveState(run.browser)) === "Saved", 5000, "saved again");

  // An edit on a full disk, then "Projects" at once: the work is kept, shown on the
  // home, opened again with the edit, and stored once there is room.
  disk.fill();
  await addText(run, "Then leave", 0.7);
  await clickIn(run, "main", 'button[title="Back to projects"]');
  await until(async () => (await bodyText(run.browser)).includes("Start fresh"), 5000, "the Studio's home");
  await until(async () => (await bodyText(run.browser)).includes(`${DISK_FULL} ${KEPT}`), 10000, "the notice on leaving");
  assert.deepEqual((await storedLayers(run.browser)).sort(), ["On a full disk", "Room at first"]);
  await run.browser.execute(() => document.querySelector(".project-card").scrollIntoView({ block: "center" }));
  await clickIn(run, "main", ".project-card");
  await until(async () => (await layerLabels(run.browser)).includes("Then leave"), 5000, "the kept edit in the editor");
  // Leaving again tries once more; the disk is freed only once that try has failed, or
  // (waiting for its thumbnail) it could store the work before it was ever kept again.
  await noticesFromNow(run.browser);
  await clickIn(run, "main", 'button[title="Back to projects"]');
  await until(async () => (await bodyText(run.browser)).includes("Start fresh"), 5000, "the home again");
  await until(async () => (await noticesSeen(run.browser)).some((n) => n.includes(KEPT)), 10000, "kept again on leaving");
  disk.free();
  await until(async () => (await storedLayers(run.browser)).includes("Then leave"), 20000, "the kept edit stored");
  await until(async () => (await noticesSeen(run.browser)).includes("“Untitled meme” is saved now."), 5000, "the notice that it is saved").catch(
    async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await noticesSeen(run.browser))}`);
    },
  );
});

test("on a full disk “Save to my binder” says so in plain words, and saves once there is room", async (t) => {
  const box = freshEnv();
  const disk = smallDisk(box, t);
  if (!disk) return;
  const run = await start(box);
  await onboarded(run);
  await studioWithText(run, "To my binder");
  await until(async () => (await saveState(run.browser)) === "Saved", 8000, "saved");
  const saveToBinder = async () => {
    await run.browser.execute(() =>
      [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Save meme")).click(),
    );
    await until(() => run.browser.execute(() => !!document.querySelector(".export-menu")), 3000, "the export menu");
    await run.browser.execute(() =>
      [...document.querySelectorAll(".export-menu button")].find((b) => b.textContent.trim() === "Save to my binder").click(),
    );
  };
  await noticesFromNow(run.browser);
  disk.fill();
  await saveToBinder();
  await until(async () => (await noticesSeen(run.browser)).includes(EXPORT_DISK_FULL), 20000, "the full disk's notice").catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await noticesSeen(run.browser))}`);
  });
  const seen = await noticesSeen(run.browser);
  assert.ok(!seen.some((n) => /no space left|database or disk/i.test(n)), JSON.stringify(seen));
  disk.free();
  await saveToBinder();
  await until(async () => (await noticesSeen(run.browser)).includes("Saved to your binder"), 20000, "saved to the binder");
  assert.ok((await library(run.browser)).memes.some((m) => m.title === "Untitled meme"));
});

test("on a full disk kept work outlives its page, and the tray's Quit names it and asks before losing it", async (t) => {
  const box = freshEnv();
  const disk = smallDisk(box, t);
  if (!disk) return;
  const tray = await trayHost(box.env);
  try {
    const run = await start(box);
    const item = await tray.item(run.pid);
    await onboarded(run);
    await studioWithText(run, "Room at first");
    await until(async () => (await saveState(run.browser)) === "Saved", 8000, "saved");

    // An edit that can't be stored, kept on leaving; then the page's process dies.
    disk.fill();
    await addText(run, "Kept in the shell", 0.5);
    await clickIn(run, "main", 'button[title="Back to projects"]');
    await until(async () => (await bodyText(run.browser)).includes(`${DISK_FULL} ${KEPT}`), 10000, "the notice on leaving");
    await killPage(run, "main", ".app");
    await until(async () => (await bodyText(run.browser)).includes(REOPENED), 5000, "the notice");
    await until(
      async () => (await bodyText(run.browser)).includes(`Your unsaved changes to “Untitled meme” are back. ${KEPT}`),
      10000,
      "the kept work offered again",
    );
    await until(() => run.browser.execute(() => !!document.querySelector(".project-card")), 8000, "the project's card");
    await run.browser.execute(() => document.querySelector(".project-card").scrollIntoView({ block: "center" }));
    await clickIn(run, "main", ".project-card");
    await until(async () => (await layerLabels(run.browser)).includes("Kept in the shell"), 5000, "the kept edit in the editor");

    // The tray's Quit asks first, naming the work; keeping the program open loses nothing.
    execFileSync(process.env.QL_TRAY_HOST, ["click", item.bus, item.path, "Quit"], { env: box.env });
    await answerScriptDialog("Escape");
    await until(() => /asking before quitting; not saved yet: “Untitled meme”/.test(run.stderr()), 5000, "the work named");
    await sleep(500);
    assert.equal(run.program.exitCode, null, "still running");
    assert.equal((await call(run.browser, "plugin:app|name")).status, 200, "it answers");
    assert.deepEqual(await storedLayers(run.browser), ["Room at first"]);

    // Quitting anyway is the user's choice.
    execFileSync(process.env.QL_TRAY_HOST, ["click", item.bus, item.path, "Quit"], { env: box.env });
    const dialog = await until(xScriptDialog, 8000, "the question again");
    await until(() => sameWindow(activeNow(), dialog.id), 5000, "the question focused");
    xdotool("key", "alt+q");
    assert.equal(await Promise.race([run.exited, sleep(3000).then(() => "still running")]), 0, run.stderr());
    await run.stop();

    // A signal can't ask: with work waiting for room, SIGTERM quits within its bound.
    disk.free();
    const again = await start(box);
    await onboarded(again);
    await studioWithText(again, "Before the signal");
    await until(async () => (await saveState(again.browser)) === "Saved", 8000, "saved");
    disk.fill();
    await addText(again, "Then SIGTERM", 0.7);
    await until(async () => (await bodyText(again.browser)).includes(DISK_FULL), 10000, "the full disk's notice");
    again.program.kill("SIGTERM");
    await quitsInTime(again);
    assert.doesNotMatch(again.stderr(), /asking before/);
  } finally {
    tray.stop();
  }
});

// ---- signals and restarting ----------------------------------------------------

// Whether the process `pid` ignores signal `n`, and whether it catches it.
function signalState(pid, n) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const mask = (name) => BigInt("0x" + new RegExp(`^${name}:\\s*([0-9a-f]+)$`, "m").exec(status)[1]);
  const bit = 1n << BigInt(n - 1);
  return { ignored: (mask("SigIgn") & bit) !== 0n, caught: (mask("SigCgt") & bit) !== 0n };
}

// The main page keeps every quit request to itself, unanswered, and counts them.
const holdQuitRequests = (browser) =>
  browser.execute(() => {
    window.__quitAsked = 0;
    const inner = window.__quiplocker_event;
    window.__quiplocker_event = (name, payload) => {
      if (name === "quiplocker://quit-requested") window.__quitAsked++;
      else inner?.(name, payload);
    };
  });
const quitAsked = (browser) => browser.execute(() => window.__quitAsked);

test("under nohup SIGHUP leaves the program running; a second SIGTERM while a page holds the quit wait quits at once", async () => {
  const run = await start(freshEnv(), { command: ["nohup", BIN] });
  assert.deepEqual(signalState(run.pid, 1), { ignored: true, caught: false }, "SIGHUP left as nohup set it");
  assert.equal(signalState(run.pid, 15).caught, true, "SIGTERM caught");
  await holdQuitRequests(run.browser);

  process.kill(run.pid, "SIGHUP");
  assert.equal((await call(run.browser, "plugin:app|name")).status, 200, "it answers");
  await sleep(1000);
  assert.equal(await quitAsked(run.browser), 0, "it is not quitting");
  assert.equal(run.program.exitCode, null);

  run.program.kill("SIGTERM");
  await until(async () => (await quitAsked(run.browser)) === 1, 5000, "the quit request");
  assert.equal(run.program.exitCode, null, "waiting for the page");
  run.program.kill("SIGTERM");
  assert.equal(await Promise.race([run.exited, sleep(4000).then(() => "still running")]), 0, run.stderr());
  assert.doesNotMatch(run.stderr(), /without waiting longer/);
});

// A release server offering `pkg` as 9.0.0, signed with the test key; the
// second half of the package waits for `release()`.
async function releaseServer(root, pkg) {
  const pkgFile = join(root, "package");
  writeFileSync(pkgFile, pkg);
  const key = join(process.env.QL_SOURCE_DIR, "tests/shell/data/test-key");
  const signature = execFileSync(process.env.QL_SIGN, [`${key}.pem`, `${key}.pub`, pkgFile], { encoding: "utf8" }).trim();
  let release;
  const held = new Promise((r) => (release = r));
  let base;
  const server = createServer(async (req, res) => {
    if (req.url === "/updates/latest.json") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ version: "9.0.0", notes: "", platforms: { [`linux-${machine()}`]: { url: `${base}/pkg`, signature } } }));
    } else if (req.url === "/pkg") {
      res.writeHead(200, { "content-type": "application/octet-stream", "content-length": pkg.length });
      res.write(pkg.subarray(0, pkg.length >> 1));
      await held;
      res.end(pkg.subarray(pkg.length >> 1));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${server.address().port}`;
  return {
    manifest: `${base}/updates/latest.json`,
    release,
    close() {
      release();
      server.close();
      server.closeAllConnections();
    },
  };
}

test("\"Update and restart\" first stores a Studio edit made just before it, and the program comes back with it", async () => {
  const box = freshEnv();
  // The installed update replaces the program file, so the test build runs
  // from a copy; the update is the same program.
  const program = join(box.root, "quiplocker");
  copyFileSync(process.env.QL_TEST_BIN, program);
  const pkg = readFileSync(program);
  const server = await releaseServer(box.root, pkg);
  box.env.QL_TEST_UPDATER_ENDPOINT = server.manifest;
  try {
    const run = await start(box, { command: [program] });
    await onboarded(run);
    await studioWithText(run, "Before the update");
    await until(() => run.browser.execute(() => document.querySelector(".save-state")?.textContent === "Saved"), 8000, "saved");
    // Offered by the quiet check 8 s after the page started.
    const bar = () => run.browser.execute(() => document.querySelector(".update-bar")?.textContent ?? null);
    await until(async () => (await bar()) === "Quiplocker 9.0.0 is ready.Update and restartLater", 20000, "the update bar");
    await clickIn(run, "main", ".update-bar button");
    await until(async () => (await bar()) === "Downloading 9.0.0…", 10000, "the download");
    // While the package comes, one more edit; the restart follows it at once.
    await addText(run, "Just before", 0.7);
    await run.browser.execute(() => (window.__before = true));
    server.release();
    await until(
      () => reconnected(run, "main", () => !window.__before && !!document.querySelector(".app")),
      30000,
      "the program started again",
    );
    assert.ok(readFileSync(program).equals(pkg), "the update installed");
    assert.deepEqual((await storedLayers(run.browser)).sort(), ["Before the update", "Just before"]);
  } finally {
    server.close();
  }
});
