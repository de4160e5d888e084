// The Studio's Words field under fast typing in the real program: 40 characters typed
// through the X server (xdotool) at 25 keys a second into the Words field of a text layer
// on a 1080² page that also holds a 1600² picture. Figures, from the moment the last key
// is sent: the field showing every character, and how many it showed then; and the
// processor time the web process's main thread took per key. Same-run reference: the same
// typing into the library's search field. Medians of `runs` (default 5).
// Needs the built program; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/studio-typing.mjs [runs=5] [delay=40] [share=1]
// With a share below 1 the web processes get only that share of a processor, as on a loaded machine.
import { rmSync } from "node:fs";
import { freshEnv, pageOffset, screenPoint, sleep, startProgram, until, xdotool, xOurWindow } from "../../tests/e2e/harness.mjs";
import { libraryWithBigPicture } from "./big-picture.mjs";
import { mainThreadCpu, median, throttle, webkitProcesses } from "./memory.mjs";

const runs = Number(process.argv[2] ?? 5);
const delay = Number(process.argv[3] ?? 40);
const share = Number(process.argv[4] ?? 1);
const WORDS = "when the build is green on the first try";

const box = freshEnv();
const run = await startProgram(box.env);
const browser = run.browser;
let letGo = () => {};
try {
  await libraryWithBigPicture(browser);
  const win = xOurWindow("main");
  xdotool("windowactivate", "--sync", win);
  const offset = await pageOffset(browser, win);
  const clickAt = async (selector, fx, fy) => {
    const [x, y] = await screenPoint(browser, offset, selector, fx, fy);
    xdotool("mousemove", x, y);
    await sleep(30);
    xdotool("click", 1);
    await sleep(80);
  };
  const web = () => webkitProcesses(box.root).web;

  // Types WORDS into the focused field `selector`, which starts empty: ms from the last
  // key to the field showing them all, the characters it showed at the last key, and
  // the web processes' main threads' processor time per key until then and 0.5 s on.
  const typeInto = async (selector) => {
    await browser.execute(
      (s, words) => {
        window.__shown = [];
        const field = document.querySelector(s);
        window.__script = [];
        // The page's own handling of each key: from the window's first look at the input
        // to its last (the editor's handlers and the repaint they make run in between).
        if (!window.__probing) {
          window.__probing = true;
          let began = 0;
          window.addEventListener("input", () => (began = performance.now()), { capture: true });
          window.addEventListener("input", () => window.__script.push(performance.now() - began));
        }
        field.oninput = () => window.__shown.push([Date.now(), field.value.length, field.value === words]);
      },
      selector,
      WORDS,
    );
    const cpu = mainThreadCpu(web());
    xdotool("type", "--delay", String(delay), WORDS);
    const sent = Date.now();
    await until(() => browser.execute(() => window.__shown.some((s) => s[2])), 30000, "the words in the field");
    await sleep(Math.max(0, sent + 500 - Date.now()));
    const shown = await browser.execute(() => window.__shown);
    const script = await browser.execute(() => window.__script);
    const all = shown.find((s) => s[2])[0];
    const atLast = shown.filter((s) => s[0] <= sent).at(-1)?.[1] ?? 0;
    return { lag: Math.max(0, all - sent), atLast, cpu: (mainThreadCpu(web()) - cpu) / WORDS.length, script: median(script) };
  };

  letGo = throttle(web(), share);
  const search = [];
  for (let i = 0; i < runs; i++) {
    await clickAt(".toolbar input", 0.5, 0.5);
    search.push(await typeInto(".toolbar input"));
    xdotool("key", "ctrl+a", "BackSpace", "Escape");
    await sleep(500);
  }

  // A Square page with the picture and a text layer, its Words field focused.
  await browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(() => browser.execute(() => !!document.querySelector(".start-card")), 8000, "the Studio home");
  await browser.execute(() => [...document.querySelectorAll("button.start-card")].find((b) => b.textContent.includes("Square")).click());
  await until(() => browser.execute(() => !!document.querySelector(".studio-editor")), 5000, "the editor");
  await until(() => browser.execute(() => !!document.querySelector(".library-item")), 8000, "the picture's tile");
  await browser.execute(() => document.querySelector(".library-item").click());
  await until(() => browser.execute(() => document.querySelectorAll(".layer-row").length === 1), 5000, "the picture layer");
  await clickAt(".studio-viewport", 0.05, 0.05);
  xdotool("key", "--clearmodifiers", "t");
  await sleep(80);
  await clickAt(".studio-viewport", 0.5, 0.3);
  await until(() => browser.execute(() => document.querySelectorAll(".layer-row").length === 2), 5000, "the text layer");
  await until(() => browser.execute(() => document.activeElement?.tagName === "TEXTAREA"), 5000, "the Words field focused");

  const words = [];
  for (let i = 0; i < runs; i++) {
    xdotool("key", "ctrl+a", "BackSpace");
    await until(() => browser.execute(() => document.activeElement?.value === ""), 10000, "the Words field empty");
    // The autosave of the emptied field is done with.
    await sleep(2000);
    words.push(await typeInto(".studio-side textarea"));
  }

  const med = (list, k) => median(list.map((s) => s[k]));
  const given = share < 1 ? `, the web processes given ${share} of a processor` : "";
  console.log(`${WORDS.length} keys at ${(1000 / delay).toFixed(0)} a second, medians of ${runs} runs${given}, from the last key:`);
  console.log(`  reference, the library's search field shows them all: ${med(search, "lag")} ms (${med(search, "atLast")} shown at the last key)`);
  console.log(`  the Studio's Words field shows them all: ${med(words, "lag")} ms (${med(words, "atLast")} shown at the last key)`);
  console.log(`  Words behind search: ${med(words, "lag") - med(search, "lag")} ms`);
  console.log("the web processes' main threads, processor time per key:");
  console.log(`  reference, the library's search field: ${med(search, "cpu").toFixed(1)} ms`);
  console.log(`  the Studio's Words field: ${med(words, "cpu").toFixed(1)} ms`);
  console.log("the page's script per key (median key of each run):");
  console.log(`  reference, the library's search field: ${med(search, "script").toFixed(1)} ms`);
  console.log(`  the Studio's Words field: ${med(words, "script").toFixed(1)} ms`);
  console.log(`  each run, Words lag: ${words.map((s) => s.lag).join(", ")} ms; search lag: ${search.map((s) => s.lag).join(", ")} ms`);
} finally {
  letGo();
  await run.stop();
  rmSync(box.root, { recursive: true, force: true });
}
