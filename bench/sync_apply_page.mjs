// The back end's share of pulling a 500-meme page whose files are present:
// one sync_apply of 500 new memes, timed through the headless runner; the
// reference is the same runner doing the same but for the sync_apply.
// Run: node bench/sync_apply_page.mjs [path to quipctl]
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const quipctl = process.argv[2] ?? "build/tools/quipctl/quipctl";
const root = mkdtempSync(join(tmpdir(), "ql-bench-"));
const data = join(root, "data");
const run = (args, input) => execFileSync(quipctl, ["--data", data, ...args], { input, encoding: "utf8" });
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
const shas = [];
const lines = [];
for (let i = 0; i < 500; i++) {
  const bytes = Buffer.concat([PNG, Buffer.from(String(i))]);
  const sha = createHash("sha256").update(bytes).digest("hex");
  const file = join(root, `blob-${i}`);
  writeFileSync(file, bytes);
  lines.push(JSON.stringify({ name: "store_blob", raw: file, headers: { "x-sha": sha, "x-ext": "png" } }));
  shas.push(sha);
}
run(["batch"], lines.join("\n") + "\n");
const batch = (calls) => run(["batch"], calls.map((c) => JSON.stringify(c)).join("\n") + "\n");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const applied = [];
const bare = [];
for (let r = 0; r < 7; r++) {
  const binderId = `bench-${r}`;
  const upsert = { name: "upsert_binder", args: { binder: { id: binderId, name: binderId, emoji: "", shared: true, ownerId: "o" } } };
  const memes = shas.map((sha, i) => ({
    id: `r${r}-${i}`, sha256: sha, kind: "image", mime: "image/png", ext: "png", bytes: PNG.length + 3, width: 1,
    height: 1, title: `remote ${i}`, slug: `remote-${i}`, sourceUrl: null, template: null, tags: ["cat", "monday"],
    ownerId: "o", ownerName: "Owen", createdAt: 1.7e12, deleted: false,
  }));
  let t = performance.now();
  const out = batch([upsert, { name: "sync_apply", args: { binderId, me: "me", memes, cursor: 500 } }]);
  applied.push(performance.now() - t);
  if (!out.includes('"ok":500')) throw new Error(out.slice(-300));
  t = performance.now();
  batch([{ ...upsert, args: { binder: { ...upsert.args.binder, id: `ref-${r}` } } }, { name: "list_projects", args: {} }]);
  bare.push(performance.now() - t);
}
console.log(`sync_apply of 500 new memes (files present): median ${median(applied).toFixed(1)} ms over ${applied.length} runs`);
console.log(`reference, the same batch without sync_apply: median ${median(bare).toFixed(1)} ms`);
rmSync(root, { recursive: true, force: true });
