// Compose under fast typing in the real program: words typed through the X
// server (xdotool) at 24 keys a second into the first field of the compose
// dialog of a large template. Figures, from the moment the last key is sent:
// - the field showing every word typed;
// - the preview drawn with them (its last drawing);
// and how many previews were drawn for the keys. Same-run reference: the same
// typing into the library's search field. Medians of `runs` (default 5).
// Needs the built program; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/compose-typing.mjs [runs=5]
import { call, encodePng, freshEnv, startProgram, switchTo, until, xdotool, xOurWindow } from "../../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 5);
const WORDS = "when the build is green on the first try and nobody asks why";
const median = (list) => {
  const a = [...list].sort((x, y) => x - y);
  return a.length % 2 ? a[(a.length - 1) / 2] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
};
const effects = [{ kind: "outline", color: "#000000", width: 6 }, { kind: "shadow", color: "#000000", dx: 0, dy: 4, blur: 12 }];
const slot = (id, y, valign) => ({ id, x: 0.05, y, w: 0.9, h: 0.25, hint: id, align: "center", valign, style: "classic", size: 64, fit: "shrink", color: "#ffffff", font: "Anton", weight: 400, upper: true, effects });
const TEMPLATE = JSON.stringify({ version: 1, caption: null, layers: [slot("top", 0.03, "top"), slot("bottom", 0.72, "bottom")] });

const run = await startProgram(freshEnv().env);
const browser = run.browser;
try {
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  const png = encodePng(1600, 1600, (x, y) => [(x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255, 255]);
  const r = await call(browser, "ingest_bytes", null, { bytes: [...png], headers: { "x-name": "big.png", "x-title": "Big" } });
  const meme = JSON.parse(r.text);
  await call(browser, "update_meme", { id: meme.id, patch: { template: TEMPLATE } });
  await browser.refresh();
  await until(() => browser.execute(() => document.querySelectorAll(".card").length === 1), 10000, "the card");
  xdotool("windowactivate", "--sync", xOurWindow("main"));

  // Types WORDS into the focused field; ms from the last key to the field showing them all.
  const typeInto = async (selector) => {
    await browser.execute((s) => {
      window.__typed = null;
      const field = document.querySelector(s);
      field.addEventListener("input", () => {
        if (field.value.endsWith("nobody asks why")) window.__typed ??= Date.now();
      });
    }, selector);
    xdotool("type", "--delay", "42", WORDS);
    const sent = Date.now();
    const typed = await until(() => browser.execute(() => window.__typed), 20000, "the words in the field");
    return { sent, field: typed - sent };
  };

  const search = [];
  const field = [];
  const preview = [];
  const draws = [];
  for (let i = 0; i < runs; i++) {
    await browser.execute(() => document.querySelector(".toolbar input").focus());
    search.push((await typeInto(".toolbar input")).field);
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
    // The preview has settled once nothing was drawn for half a second.
    await until(() => browser.execute(() => window.__draws.length > 0 && Date.now() - window.__draws.at(-1) > 500), 20000, "the preview settled");
    const drawn = await browser.execute(() => window.__draws);
    preview.push(drawn.at(-1) - t.sent);
    draws.push(drawn.length);
    xdotool("key", "Escape");
    await until(() => browser.execute(() => !document.querySelector(".compose-preview")), 5000, "compose closed");
    xdotool("key", "Escape");
  }
  console.log(`${WORDS.length} keys at 24 a second, medians of ${runs} runs, from the last key:`);
  console.log(`  reference, the library's search field shows them: ${median(search)} ms`);
  console.log(`  compose field shows them: ${median(field)} ms`);
  console.log(`  compose preview drawn with them: ${median(preview)} ms (${median(draws)} previews drawn)`);
} finally {
  await run.stop();
}
