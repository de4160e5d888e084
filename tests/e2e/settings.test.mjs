// The settings dialog and the update prompt in the real program: a shortcut
// recorded from real key presses is stored and opens the picker, "Start at
// login" writes and removes the autostart entry, and an update offered by a
// fake release server shows the bar, a package with a bad signature is
// refused with its reason, a release server that cannot be reached is named
// by its host, and a good one installs with progress and restarts into the
// new program file.
//
// QL_BIN is the test build that trusts the test key and asks the release
// server named by QL_TEST_UPDATER_ENDPOINT. It runs from a copy, since an
// installed update replaces the program file. QL_PLAIN_BIN is the program
// as shipped here, without an update source.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { machine, tmpdir } from "node:os";
import { join } from "node:path";

// Set before the harness is loaded: it reads QL_BIN once.
const binDir = mkdtempSync(join(tmpdir(), "ql-e2e-bin-"));
const programCopy = join(binDir, "quiplocker");
const builtProgram = process.env.QL_BIN;
copyFileSync(builtProgram, programCopy);
process.env.QL_BIN = programCopy;
const { activeNow, call, freshEnv, library, sleep, startProgram, switchTo, until, x, xOurWindow, xwininfo } = await import(
  "./harness.mjs"
);

const KEY = join(process.env.QL_SOURCE_DIR, "tests/shell/data/test-key");
const sign = (file) => x(process.env.QL_SIGN, KEY + ".pem", KEY + ".pub", file).trim();

let run, browser, release;
const box = freshEnv();
const marker = join(box.root, "restarted");
// The new "version": a program that notes how it was started.
const packageBytes = Buffer.from(`#!/bin/sh\necho "$@" > '${marker}'\n`);

// A release server offering 9.0.0; `signature` and `gate` are switched by the tests.
function releaseServer() {
  const pkgFile = join(box.root, "package");
  const otherFile = join(box.root, "other");
  writeFileSync(pkgFile, packageBytes);
  writeFileSync(otherFile, Buffer.concat([packageBytes, Buffer.from("#")]));
  const s = {
    good: sign(pkgFile),
    forged: sign(otherFile),
    signature: null,
    gate: null,
    // Holds the answer to a check while set.
    manifestGate: null,
    down: false,
    base: "",
    server: createServer(async (req, res) => {
      if (req.url === "/updates/latest.json" && s.down) {
        req.socket.destroy();
      } else if (req.url === "/updates/latest.json") {
        if (s.manifestGate) await s.manifestGate.promise;
        res.writeHead(200, { "content-type": "application/json" });
        res.end(
          JSON.stringify({
            version: "9.0.0",
            notes: "Faster.\nKinder.",
            pub_date: "2026-12-01T00:00:00Z",
            platforms: { [`linux-${machine()}`]: { url: `${s.base}/pkg`, signature: s.signature } },
          }),
        );
      } else if (req.url === "/pkg") {
        res.writeHead(200, { "content-type": "application/octet-stream", "content-length": packageBytes.length });
        const half = Math.floor(packageBytes.length / 2);
        res.write(packageBytes.subarray(0, half));
        if (s.gate) await s.gate.promise;
        res.end(packageBytes.subarray(half));
      } else {
        res.writeHead(404);
        res.end();
      }
    }),
  };
  s.signature = s.forged;
  return s;
}

function gate() {
  let open;
  const promise = new Promise((r) => (open = r));
  return { promise, open };
}

const text = (sel) => browser.execute((q) => document.querySelector(q)?.textContent ?? null, sel);
const settingsOf = async () => (await library(browser)).settings;

async function focusMain() {
  // Ours, not the plain program's of the test before, which may still be closing.
  const pid = x("pgrep", "-o", "-f", programCopy).trim();
  const main = await until(() => xOurWindow("main", pid), 5000, "our main window");
  x("xdotool", "windowactivate", "--sync", main);
  await until(() => Number(activeNow()) === Number(main), 5000, "main focused");
}

async function openSettings() {
  if (!(await text(".dialog h2"))) await (await browser.$('button[title="Settings"]')).click();
  await until(async () => (await text(".dialog h2")) === "Settings", 5000, "settings dialog");
}

before(async () => {
  release = releaseServer();
  await new Promise((r) => release.server.listen(0, "127.0.0.1", r));
  release.base = `http://127.0.0.1:${release.server.address().port}`;
  box.env.QL_TEST_UPDATER_ENDPOINT = `${release.base}/updates/latest.json`;
  // The first test reads the settings before any check has answered.
  release.manifestGate = gate();
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await (await browser.$("button=Let’s go")).click();
  await until(async () => (await settingsOf()).onboarded === true, 5000, "onboarded");
});

after(async () => {
  // After the restart the session has no browser left to close.
  await Promise.race([run?.stop(), sleep(10000)]);
  release?.server.close();
  release?.server.closeAllConnections();
  rmSync(binDir, { recursive: true, force: true });
});

// The hint of the settings' version row, read as the dialog first shows it:
// opened and read in one step of the page.
const firstUpdateHint = (b) =>
  b.execute(() => {
    document.querySelector('button[title="Settings"]').click();
    const row = [...document.querySelectorAll(".setting")].find((r) => r.querySelector("b")?.textContent.startsWith("Quiplocker "));
    return row?.querySelector(".hint")?.textContent ?? null;
  });

test("a build with an update source says it checks, until a check has answered", async () => {
  try {
    assert.equal(await firstUpdateHint(browser), "Quiplocker checks for updates when it starts and every few hours.");
  } finally {
    release.manifestGate.open();
    release.manifestGate = null;
  }
});

test("a build without an update source says so from the first paint of the settings", async () => {
  const plain = freshEnv();
  const other = await startProgram(plain.env, [], process.env.QL_PLAIN_BIN);
  try {
    await switchTo(other.browser, "main");
    await until(() => other.browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
    assert.equal(await firstUpdateHint(other.browser), "This build has no update source, so it doesn't update itself.");
  } finally {
    await other.stop();
  }
});

test("a shortcut recorded from real keys is stored and opens the picker", async () => {
  await openSettings();
  await focusMain();
  const field = await browser.$('input[aria-label="Open the picker"]');
  assert.equal(await field.getValue(), "Ctrl + Shift + Space");
  await field.click();
  await until(async () => (await field.getValue()) === "Press the keys…", 5000, "recording");
  // A modifier alone and a key without one record nothing. A key that records
  // ends the recording, so the shortcut pressed after them being recorded
  // proves they did not.
  x("xdotool", "key", "shift");
  x("xdotool", "key", "a");
  assert.equal(await field.getValue(), "Press the keys…");
  x("xdotool", "key", "ctrl+alt+k");
  await until(async () => (await field.getValue()) === "Ctrl + Alt + K", 5000, "recorded shortcut");
  await until(async () => (await settingsOf()).shortcutPicker === "CommandOrControl+Alt+K", 5000, "stored shortcut");

  x("xdotool", "key", "Escape");
  await until(async () => (await text(".dialog h2")) === null, 5000, "settings closed");
  const picker = xOurWindow("picker");
  assert.match(xwininfo(picker), /IsUnMapped/);
  x("xdotool", "key", "ctrl+alt+k");
  await until(() => /IsViewable/.test(xwininfo(picker)), 5000, "picker opened by the new shortcut");
  await switchTo(browser, "picker");
  assert.equal((await call(browser, "dismiss_picker", {})).status, 200);
  await until(() => /IsUnMapped/.test(xwininfo(picker)), 5000, "picker hidden");
  await switchTo(browser, "main");
});

test("\"Start at login\" writes the autostart entry and removes it again", async () => {
  const entry = join(box.root, "config", "autostart", "com.quiplocker.app.desktop");
  await openSettings();
  const sw = await browser.$('button[role="switch"][aria-label="Start at login"]');
  assert.equal(await sw.getAttribute("aria-checked"), "false");
  await sw.click();
  await until(async () => (await sw.getAttribute("aria-checked")) === "true", 5000, "switch on");
  const desktop = readFileSync(entry, "utf8");
  assert.match(desktop, /^\[Desktop Entry\]$/m);
  assert.ok(desktop.includes(`Exec="${programCopy}" --background\n`), desktop);
  await sw.click();
  await until(async () => (await sw.getAttribute("aria-checked")) === "false", 5000, "switch off");
  assert.equal(existsSync(entry), false);
});

test("an update with a bad signature is offered, downloaded and refused with its reason", async () => {
  // The quiet check 8 s after start found the offer.
  await until(async () => (await text(".update-bar")) === "Quiplocker 9.0.0 is ready.Update and restartLater", 20000, "update bar");
  await (await browser.$(".update-bar").$("button=Update and restart")).click();
  await until(async () => (await text(".update-bar")) === null, 10000, "bar gone");
  const refusal = await until(
    () => browser.execute(() => [...document.querySelectorAll(".toast.error")].map((t) => t.textContent).find((t) => t.startsWith("the update was refused"))),
    5000,
    "refusal notice",
  );
  await openSettings();
  const hint = await browser.execute(() => {
    const row = [...document.querySelectorAll(".setting")].find((r) => r.querySelector("b")?.textContent.startsWith("Quiplocker "));
    return [row.querySelector("b").textContent, row.querySelector(".hint").textContent];
  });
  assert.deepEqual(hint, ["Quiplocker 0.1.2", refusal]);
  assert.ok(readFileSync(programCopy).equals(readFileSync(builtProgram)), "the program file is unchanged");
  assert.equal(existsSync(marker), false);
});

test("a check that cannot reach the release server names its host", async () => {
  release.down = true;
  await openSettings();
  await (await browser.$("button=Check for updates")).click();
  const hint = () =>
    browser.execute(() => {
      const row = [...document.querySelectorAll(".setting")].find((r) => r.querySelector("b")?.textContent.startsWith("Quiplocker "));
      return row.querySelector(".hint").textContent;
    });
  await until(async () => (await hint()).startsWith("Couldn't"), 10000, "the check failed");
  assert.equal(await hint(), "Couldn't reach 127.0.0.1 — check your connection.");
  release.down = false;
});

test("a user check finds the signed update, which installs with progress and restarts", async () => {
  release.signature = release.good;
  release.gate = gate();
  await openSettings();
  await (await browser.$("button=Check for updates")).click();
  await until(async () => (await text(".update-bar")) === "Quiplocker 9.0.0 is ready.Update and restartLater", 10000, "offer again");
  assert.ok(await browser.execute(() => document.body.textContent.includes("Version 9.0.0 is ready to install.")));
  await (await browser.$(".update-bar").$("button=Update and restart")).click();
  const width = await until(
    () =>
      browser.execute(() => {
        const bar = document.querySelector(".update-bar");
        const fill = bar?.querySelector(".progress > div");
        return bar?.textContent === "Downloading 9.0.0…" && fill && fill.style.width !== "0%" ? fill.style.width : null;
      }),
    10000,
    "download progress",
  );
  const percent = Number(width.replace("%", ""));
  assert.ok(percent > 0 && percent < 100, width);
  release.gate.open();
  await until(() => existsSync(marker), 15000, "restart into the installed program");
  assert.ok(readFileSync(programCopy).equals(packageBytes), "the program file is the package");
  assert.match(readFileSync(marker, "utf8"), /--automation/);
});
