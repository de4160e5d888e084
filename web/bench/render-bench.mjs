// Rendering figures in the real program (WebKitGTK), each the median of the
// runs with a same-run reference: caption preview per keystroke on a
// 900-pixel picture, measuring caption slots, automatic cut-out of 1
// megapixel, a 100-frame GIF caption, a 3-second video to GIF. Needs the built program; run inside
// scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker QL_SOURCE_DIR=$PWD \
//     ./scripts/with-desktop.sh node web/bench/render-bench.mjs [runs=5]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { pageCall, renderPageBundle } from "../../tests/e2e/page-bundle.mjs";

const runs = Math.max(5, Number(process.argv[2] ?? 5));
const SRC = process.env.QL_SOURCE_DIR;
const code = await renderPageBundle(SRC);
const run = await startProgram(freshEnv().env);
try {
  const browser = run.browser;
  await browser.setTimeout({ script: 600000 });
  await switchTo(browser, "main");
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  await call(browser, "set_setting", { key: "onboarded", value: true });
  await browser.execute(code);
  await pageCall(browser, "fonts");
  const clip = readFileSync(join(SRC, "tests/e2e/fixtures/clip-3s.mp4")).toString("base64");
  const rows = [
    ["caption preview per keystroke (900 px)", "picture drawn alone", await pageCall(browser, "previewKeystroke", runs)],
    ["measuring 16 caption slots", "painting them", await pageCall(browser, "measureSlots", runs)],
    ["automatic cut-out, 1 MP", "one read of every pixel", await pageCall(browser, "cutOut", runs)],
    ["100-frame GIF caption (320 × 240)", "same GIF without words", await pageCall(browser, "gif100", runs)],
    ["3-second video to GIF", "the 36 seeks alone", await pageCall(browser, "video", clip, runs)],
  ];
  for (const [what, ref, r] of rows) console.log(`${what}: ${r.median.toFixed(1)} ms (reference, ${ref}: ${r.reference.toFixed(1)} ms)`);
} finally {
  await run.stop();
}
