// The end-to-end harness's folders (tests/e2e/harness.mjs freshEnv) are gone
// once a test file ends, passed or failed; QL_KEEP_TEST_DIRS=1 keeps those of
// a failed file.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { pathToFileURL } from "node:url";

const work = mkdtempSync(join(tmpdir(), "ql-harness-"));
after(() => rmSync(work, { recursive: true, force: true }));

// A test file with two programs' folders, and a big file in one of them.
const file = join(work, "folders.test.mjs");
const harness = pathToFileURL(join(process.env.QL_SOURCE_DIR, "tests/e2e/harness.mjs")).href;
writeFileSync(
  file,
  `import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { freshEnv } from ${JSON.stringify(harness)};
test("two programs", () => {
  const a = freshEnv();
  freshEnv();
  writeFileSync(join(a.root, "files.bin"), Buffer.alloc(1 << 20));
  if (process.env.OUTCOME === "fails") throw new Error("failed on purpose");
});
`,
);

function runFile(outcome, keep) {
  const tmp = mkdtempSync(join(work, "tmp-"));
  const env = { ...process.env, TMPDIR: tmp, OUTCOME: outcome };
  // Run as a test file of its own, not as a part of this one.
  delete env.NODE_TEST_CONTEXT;
  delete env.QL_KEEP_TEST_DIRS;
  if (keep) env.QL_KEEP_TEST_DIRS = "1";
  const r = spawnSync(process.execPath, ["--test", file], { env, encoding: "utf8" });
  return { status: r.status, left: readdirSync(tmp), stderr: r.stderr };
}

for (const [outcome, keep, status, left] of [
  ["passes", false, 0, 0],
  ["fails", false, 1, 0],
  ["passes", true, 0, 0],
  ["fails", true, 1, 2],
]) {
  test(`a file that ${outcome}${keep ? " with QL_KEEP_TEST_DIRS=1" : ""} leaves ${left} folders`, () => {
    const r = runFile(outcome, keep);
    assert.equal(r.status, status, r.stderr);
    assert.equal(r.left.length, left, `left: ${r.left.join(", ")}`);
    for (const name of r.left) assert.match(name, /^ql-e2e-/);
  });
}
