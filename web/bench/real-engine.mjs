// Page figures in the real program (WebKitGTK) through the end-to-end
// harness, on a library of N memes written straight into the database:
// - a reload: from the page's `bootstrap` call to the painted grid, after a
//   new meme is saved; same-run reference: the plain read of the same reply
//   in the same page (fetch, text(), JSON.parse) with nothing drawn;
// - keystrokes: each query painted after its key, and how much of that was
//   the page's script (search and render); same-run reference: a frame with
//   nothing to draw.
// Medians of `rounds` runs (default 5).
// Needs the built program and quipctl; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker QL_CTL=build/tools/quipctl/quipctl \
//     ./scripts/with-desktop.sh node web/bench/real-engine.mjs [memes=50000] [rounds=5]
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";

const memes = Number(process.argv[2] ?? 50000);
const rounds = Number(process.argv[3] ?? 5);
const median = (list) => {
  const a = [...list].sort((x, y) => x - y);
  return a.length % 2 ? a[(a.length - 1) / 2] : (a[a.length / 2 - 1] + a[a.length / 2]) / 2;
};
const ms = (v) => `${v.toFixed(0)} ms`;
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
  await browser.setTimeout({ script: 120000 });
  await until(() => browser.execute(() => document.querySelectorAll(".card").length > 0), 60000, "grid");
  await new Promise((r) => setTimeout(r, 2000));
  const png = [...Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64")];
  const reload = { call: [], answered: [], ended: [], painted: [] };
  const plain = { call: [], answered: [], parsed: [] };
  for (let round = 0; round < rounds; round++) {
    // The page's own reload: a new meme is saved, "library-changed" follows,
    // the page asks bootstrap again and draws the new grid.
    const r = await browser.executeAsync((bytes, round, done) => {
      const realFetch = window.fetch;
      const realRead = ReadableStreamDefaultReader.prototype.read;
      let called = 0, answered = 0, ended = 0;
      window.fetch = (input, init) => {
        const p = realFetch(input, init);
        if (String(input).endsWith("/bootstrap") && !called) {
          called = performance.now();
          p.then(() => (answered = performance.now()));
        }
        return p;
      };
      ReadableStreamDefaultReader.prototype.read = function () {
        return realRead.call(this).then((step) => {
          if (step.done && answered && !ended) ended = performance.now();
          return step;
        });
      };
      const before = new Set([...document.querySelectorAll(".card")].map((c) => c.dataset.id));
      const mo = new MutationObserver(() => {
        if (!answered || ![...document.querySelectorAll(".card")].some((c) => !before.has(c.dataset.id))) return;
        mo.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => {
          window.fetch = realFetch;
          ReadableStreamDefaultReader.prototype.read = realRead;
          const painted = performance.now();
          const until = () => (ended ? done({ called, answered, ended, painted }) : setTimeout(until, 20));
          until();
        }));
      });
      mo.observe(document.querySelector(".content"), { childList: true, subtree: true });
      setTimeout(() => done({ called, answered, ended, painted: -1, stuck: document.querySelectorAll(".card").length }), 100000);
      // A byte after the picture's end makes each round's file new to the library.
      realFetch("ipc://localhost/ingest_bytes", {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream", "x-name": "fresh" + round + ".png" },
        body: new Uint8Array([...bytes, round]),
      });
    }, png, round);
    if (r.stuck !== undefined) throw new Error(`no new grid: ${JSON.stringify(r)}`);
    reload.answered.push(r.answered - r.called);
    reload.ended.push(Math.max(r.ended, 0) - r.called);
    reload.painted.push(r.painted - r.called);
    console.log(`reload ${round + 1}: back end answered after ${ms(r.answered - r.called)}, reply read by ${ms(r.ended - r.called)}, grid painted ${ms(r.painted - r.called)} after the bootstrap call`);
    await new Promise((r) => setTimeout(r, 1500));
    const p = await browser.executeAsync(async (done) => {
      const t0 = performance.now();
      const res = await fetch("ipc://localhost/bootstrap", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
      const t1 = performance.now();
      const value = JSON.parse(await res.text());
      done([t1 - t0, performance.now() - t0, value.memes.length]);
    });
    plain.answered.push(p[0]);
    plain.parsed.push(p[1]);
    console.log(`reference ${round + 1}: back end answered after ${ms(p[0])}, read whole and parsed by ${ms(p[1])}, nothing drawn`);
    await new Promise((r) => setTimeout(r, 1500));
  }
  console.log(`MEDIAN reload of ${memes} memes: answered ${ms(median(reload.answered))}, reply read ${ms(median(reload.ended))}, grid painted ${ms(median(reload.painted))} after the bootstrap call`);
  console.log(`MEDIAN reference (text + JSON.parse, no drawing): answered ${ms(median(plain.answered))}, parsed ${ms(median(plain.parsed))} after the call`);

  // A user looks at the new grid for a moment before typing.
  await new Promise((r) => setTimeout(r, 3000));
  const queries = ["d", "dr", "dra", "drak", "drake", "drake ", "drake m", "drake mo", "", "#monday gif", "cat mood", "zzz"];
  const painted = new Map(queries.map((q) => [q, []]));
  const scripted = new Map(queries.map((q) => [q, []]));
  const idle = [];
  for (let round = 0; round < rounds; round++) {
    const times = await browser.executeAsync(async (queries, done) => {
      const input = document.querySelector(".search input");
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const out = [];
      for (const q of queries) {
        await frame();
        const t0 = performance.now();
        setValue.call(input, q);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        // The page's own work for the key (search and React's render), which
        // ends in the microtask queued while the event ran.
        await Promise.resolve();
        const script = performance.now() - t0;
        await frame();
        out.push([q, performance.now() - t0, document.querySelector(".view-title .muted")?.textContent, script]);
        // The reference: the same wait for a frame with nothing new to draw.
        await frame();
        const t1 = performance.now();
        await frame();
        out.push([null, performance.now() - t1]);
      }
      setValue.call(input, "");
      input.dispatchEvent(new Event("input", { bubbles: true }));
      done(out);
    }, queries);
    for (const [q, t, shown, script] of times) {
      if (q === null) idle.push(t);
      else {
        painted.get(q).push(t);
        scripted.get(q).push(script);
        if (round === 0) console.log(`keystroke ${JSON.stringify(q)}: ${shown} shown`);
      }
    }
    await new Promise((r) => setTimeout(r, 1000));
  }
  for (const [q, list] of painted) {
    console.log(`MEDIAN keystroke ${JSON.stringify(q)}: painted ${ms(median(list))} after the key (worst of ${list.length}: ${ms(Math.max(...list))}; the page's script ${ms(median(scripted.get(q)))})`);
  }
  console.log(`MEDIAN reference frame with nothing to draw: ${ms(median(idle))}`);
} finally {
  await run.stop();
}
