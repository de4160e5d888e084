// Compose under fast typing in the real program: 40 characters typed through
// the X server (xdotool) at 25 keys a second into the first field of the
// compose dialog of a large template. Figures, from the moment the last key is
// sent:
// - the field showing every word typed;
// - the preview drawn with them (its last drawing);
// and how many previews were drawn for the keys; then the processor time the
// web process's main thread took for the typing, per key, which a loaded
// machine turns into a field that trails the keys. Same-run reference: the
// same typing into the library's search field. Medians of `runs` (default 5).
// Needs the built program; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/compose-typing.mjs [runs=5] [share=1]
// With a share below 1 the web processes get only that share of a processor; at
// 0.7 the old compose field trailed the search field as on the loaded machine.
import { readFileSync, readdirSync } from "node:fs";
import { mainThreadCpu, throttle } from "./memory.mjs";
import { libraryWithBigPicture } from "./big-picture.mjs";
import { freshEnv, startProgram, until, xdotool, xOurWindow } from "../../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 5);
const share = Number(process.argv[3] ?? 1);
const WORDS = "when the build is green on the first try";
const median = (list) => {
  const a = [...list].sort((x, y) => x - y);
  return a.length % 2 ? a[(a.length - 1) / 2] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
};
const effects = [{ kind: "outline", color: "#000000", width: 6 }, { kind: "shadow", color: "#000000", dx: 0, dy: 4, blur: 12 }];
const slot = (id, y, valign) => ({ id, x: 0.05, y, w: 0.9, h: 0.25, hint: id, align: "center", valign, style: "classic", size: 64, fit: "shrink", color: "#ffffff", font: "Anton", weight: 400, upper: true, effects });
const TEMPLATE = JSON.stringify({ version: 1, caption: null, layers: [slot("top", 0.03, "top"), slot("bottom", 0.72, "bottom")] });

const stat = (path) => {
  const text = readFileSync(path, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { comm: text.slice(text.indexOf("(") + 1, text.lastIndexOf(")")), ppid: fields[1], cpu: (Number(fields[11]) + Number(fields[12])) * 10 };
};

// The web processes this bench started, through the driver and the program.
function ourWebProcesses() {
  const procs = new Map();
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      procs.set(pid, stat(`/proc/${pid}/stat`));
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = (pid) => {
    for (let p = procs.get(pid); p; p = procs.get(p.ppid)) if (p.ppid === String(process.pid)) return true;
    return false;
  };
  return [...procs].filter(([pid, p]) => p.comm.startsWith("WebKitWebProces") && ours(pid)).map(([pid]) => pid);
}

const webMainThreads = () => mainThreadCpu(ourWebProcesses());

const run = await startProgram(freshEnv().env);
const browser = run.browser;
let letGo = () => {};
try {
  const meme = await libraryWithBigPicture(browser, { template: TEMPLATE });
  xdotool("windowactivate", "--sync", xOurWindow("main"));
  letGo = throttle(ourWebProcesses(), share);

  // Types WORDS into the focused field: ms from the last key to the field showing them all,
  // and the web process's main thread's processor time per key until then and half a second on.
  const typeInto = async (selector) => {
    await browser.execute(
      (s, words) => {
        window.__typed = null;
        const field = document.querySelector(s);
        field.addEventListener("input", () => {
          if (field.value === words) window.__typed ??= Date.now();
        });
      },
      selector,
      WORDS,
    );
    const cpu = webMainThreads();
    xdotool("type", "--delay", "40", WORDS);
    const sent = Date.now();
    const typed = await until(() => browser.execute(() => window.__typed), 20000, "the words in the field");
    await new Promise((r) => setTimeout(r, Math.max(0, sent + 500 - Date.now())));
    return { sent, field: typed - sent, cpu: (webMainThreads() - cpu) / WORDS.length };
  };

  const search = [];
  const searchCpu = [];
  const field = [];
  const fieldCpu = [];
  const preview = [];
  const draws = [];
  for (let i = 0; i < runs; i++) {
    await browser.execute(() => document.querySelector(".toolbar input").focus());
    const s = await typeInto(".toolbar input");
    search.push(s.field);
    searchCpu.push(s.cpu);
    xdotool("key", "ctrl+a", "BackSpace", "Escape");

    await (await browser.$(`.card[data-id="${meme.id}"]`)).click();
    await (await (await browser.$(".detail")).$("button*=Add your words")).click();
    await until(() => browser.execute(() => !document.querySelector(".compose-preview")?.hidden && document.querySelector(".compose-preview")?.width > 0), 10000, "the preview");
    await browser.execute(() => {
      window.__draws = [];
      const ctx = document.querySelector(".compose-preview").getContext("2d");
      const draw = ctx.drawImage;
      ctx.drawImage = function (...args) {
        // One drawing per preview: of the poster (the words come from surfaces of their own),
        // or of the finished preview a worker drew.
        const [source] = args;
        if (source instanceof HTMLImageElement || source instanceof HTMLVideoElement || source instanceof ImageBitmap)
          window.__draws.push(Date.now());
        return draw.apply(this, args);
      };
    });
    const t = await typeInto(".compose-side input");
    field.push(t.field);
    fieldCpu.push(t.cpu);
    // The preview has settled once nothing was drawn for half a second.
    await until(() => browser.execute(() => window.__draws.length > 0 && Date.now() - window.__draws.at(-1) > 500), 20000, "the preview settled");
    const drawn = await browser.execute(() => window.__draws);
    preview.push(drawn.at(-1) - t.sent);
    draws.push(drawn.length);
    xdotool("key", "Escape");
    await until(() => browser.execute(() => !document.querySelector(".compose-preview")), 5000, "compose closed");
    xdotool("key", "Escape");
  }
  const given = share < 1 ? `, the web processes given ${share} of a processor` : "";
  console.log(`${WORDS.length} keys at 25 a second, medians of ${runs} runs${given}, from the last key:`);
  console.log(`  reference, the library's search field shows them: ${median(search)} ms`);
  console.log(`  compose field shows them: ${median(field)} ms`);
  console.log(`  compose preview drawn with them: ${median(preview)} ms (${median(draws)} previews drawn)`);
  console.log("the web process's main thread, processor time per key:");
  console.log(`  reference, the library's search field: ${median(searchCpu).toFixed(1)} ms`);
  console.log(`  compose field: ${median(fieldCpu).toFixed(1)} ms`);
} finally {
  letGo();
  await run.stop();
}
