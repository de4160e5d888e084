// Page figures in the real program (WebKitGTK) through the end-to-end
// harness: the first grid paint after `bootstrap` answers, and ranking per
// keystroke, on a library of N memes written straight into the database.
// Needs the built program and quipctl; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker QL_CTL=build/tools/quipctl/quipctl \
//     ./scripts/with-desktop.sh node web/bench/real-engine.mjs [memes=50000]
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";

const memes = Number(process.argv[2] ?? 50000);
const box = freshEnv();
// The program makes its database; then the library is filled in one statement.
execFileSync(process.env.QL_CTL, ["--data", box.dataDir, "call", "bootstrap"], { env: box.env, stdio: "ignore" });
const words = ["drake", "cat", "monday", "mood", "lgtm", "stamp", "big", "energy", "dog", "ship", "it", "friday",
  "reaction", "wow", "this", "is", "fine", "party", "coffee", "deal", "with", "nope"];
const w = (e) => `(SELECT value FROM json_each('${JSON.stringify(words)}') WHERE key = (${e}) % ${words.length})`;
const sql = `
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${memes - 1})
INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, slug, favorite, use_count, created_at, updated_at, thumb)
SELECT 'm' || i, printf('%064x', i), CASE i % 5 WHEN 0 THEN 'gif' WHEN 1 THEN 'video' ELSE 'image' END, 'image/png', 'png',
  1000, 100, 100, ${w("i * 7")} || ' ' || ${w("i * 13 + 5")}, ${w("i * 7")} || '-' || ${w("i * 13 + 5")},
  i % 9 = 0, i % 11, 1700000000000 - i, 1700000000000 - i, '/nowhere/' || i || '.webp'
FROM n;
INSERT INTO tags (meme_id, tag) SELECT memes.id, ${w("CAST(substr(memes.id, 2) AS INTEGER) * 3")} FROM memes;
INSERT OR REPLACE INTO settings (key, value) VALUES ('onboarded', 'true');`;
execFileSync("sqlite3", [join(box.dataDir, "quiplocker.db")], { input: sql });

const run = await startProgram(box.env);
try {
  const browser = run.browser;
  await switchTo(browser, "main");
  await until(() => browser.execute(() => document.querySelectorAll(".card").length > 0), 60000, "grid");
  // The engine reports no timing for custom-scheme fetches, so the figure is
  // taken on a reload: a new meme is saved, "library-changed" follows, the
  // page asks bootstrap again and redraws the whole 50,000-meme state.
  const png = [...Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64")];
  for (let round = 0; round < 2; round++) {
    const r = await browser.executeAsync((bytes, round, done) => {
      const realFetch = window.fetch;
      const realText = Response.prototype.text;
      const realParse = JSON.parse;
      let answered = 0, read = 0, parsed = 0;
      Response.prototype.text = async function () {
        const t = await realText.call(this);
        if (answered && !read) read = performance.now();
        return t;
      };
      JSON.parse = function (t, r) {
        const v = realParse(t, r);
        if (read && !parsed) parsed = performance.now();
        return v;
      };
      window.fetch = async (input, init) => {
        const res = await realFetch(input, init);
        if (String(input).endsWith("/bootstrap")) answered = performance.now();
        return res;
      };
      const before = new Set([...document.querySelectorAll(".card")].map((c) => c.dataset.id));
      const mo = new MutationObserver(() => {
        if (!answered || ![...document.querySelectorAll(".card")].some((c) => !before.has(c.dataset.id))) return;
        mo.disconnect();
        const inDom = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => {
          window.fetch = realFetch;
          Response.prototype.text = realText;
          JSON.parse = realParse;
          done({ dom: inDom - answered, paint: performance.now() - answered, read: read - answered, parsed: parsed - answered });
        }));
      });
      mo.observe(document.querySelector(".content"), { childList: true, subtree: true });
      // A byte after the picture's end makes each round's file new to the library.
      const body = new Uint8Array([...bytes, round]);
      realFetch("ipc://localhost/ingest_bytes", {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "x-name": "fresh" + round + ".png" },
        body,
      });
    }, png, round);
    console.log(`grid painted ${r.paint.toFixed(1)} ms after bootstrap answered (body read after ${r.read.toFixed(1)} ms, parsed after ${r.parsed.toFixed(1)} ms, cards in the document after ${r.dom.toFixed(1)} ms), ${memes} memes`);
  }
  // A user looks at the new grid for a moment before typing.
  await new Promise((r) => setTimeout(r, 3000));
  const times = await browser.executeAsync(async (queries, done) => {
    const input = document.querySelector(".search input");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const turn = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
    const out = [];
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    for (const q of queries) {
      await frame();
      const t0 = performance.now();
      setValue.call(input, q);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await turn();
      const t1 = performance.now();
      await frame();
      out.push([q, t1 - t0, performance.now() - t0, document.querySelector(".view-title .muted")?.textContent]);
    }
    done(out);
  }, ["d", "dr", "dra", "drak", "drake", "drake ", "drake m", "drake mo", "", "#monday gif", "cat mood", "zzz"]);
  for (const [q, ms, painted, shown] of times) {
    console.log(`keystroke ${JSON.stringify(q)}: search and render ${ms.toFixed(1)} ms, painted after ${painted.toFixed(1)} ms, ${shown} shown`);
  }
} finally {
  await run.stop();
}
