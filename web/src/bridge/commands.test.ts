// The page names the back end's commands and the shell's extension operations
// as text; these are read from the back end's own sources, so a name the page
// spells differently (or one the back end dropped) fails here rather than at
// the first click.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";

const page = dirname(dirname(new URL(import.meta.url).pathname));
const repo = join(page, "..", "..");

function files(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return files(path, pattern);
    return pattern.test(entry.name) ? [path] : [];
  });
}

/** The names in the back end's command list: one `X(name, here|task)` a line. */
function commandsOf(header: string): string[] {
  return [...header.matchAll(/^\s*X\((\w+),\s*(?:here|task)\)/gm)].map((m) => m[1]);
}

/** The "plugin:<extension>|<op>" names a shell source answers. */
function operationsOf(source: string): string[] {
  return [...source.matchAll(/"(plugin:[\w-]+\|\w+)"/g)].map((m) => m[1]);
}

/** Every name a page source calls by its text: `invoke`, `invokeText` and the raw-body `raw`. */
function calledNames(source: string): string[] {
  return [...source.matchAll(/\b(?:invoke|invokeText|raw)\s*(?:<[^()]*?>)?\s*\(\s*["']([^"']+)["']/g)].map((m) => m[1]);
}

const commands = new Set(commandsOf(readFileSync(join(repo, "src/ipc/command_names.hpp"), "utf8")));
const operations = new Set(files(join(repo, "src/shell"), /\.cpp$/).flatMap((f) => operationsOf(readFileSync(f, "utf8"))));

const calls = files(page, /\.tsx?$/)
  .filter((f) => !/\.test\.tsx?$/.test(f) && !f.startsWith(join(page, "test") + "/"))
  .flatMap((f) => calledNames(readFileSync(f, "utf8")).map((name) => ({ file: f.slice(page.length + 1), name })));

describe("the names the page calls", () => {
  it("reads the lists it compares with", () => {
    expect(commandsOf("  X(bootstrap, here) \\\n  X(ingest_url, task)    \\\n")).toEqual(["bootstrap", "ingest_url"]);
    expect(calledNames('invoke<{ a?: unknown } | null>("plugin:updater|check"); raw<Meme>("ingest_bytes", d, [])')).toEqual([
      "plugin:updater|check",
      "ingest_bytes",
    ]);
    expect(commands.has("update_meme")).toBe(true);
    expect(operations.has("plugin:autostart|is_enabled")).toBe(true);
  });

  it("are each a command of the back end or an operation of the shell", () => {
    expect(calls.filter((c) => !commands.has(c.name) && !operations.has(c.name))).toEqual([]);
    // The files that spell the names, so a change in how they call cannot
    // leave this test comparing nothing.
    const byFile = (file: string) => calls.filter((c) => c.file === file).map((c) => c.name);
    expect(byFile("bridge/backend.ts")).toEqual(expect.arrayContaining(["bootstrap", "update_meme", "store_blob"]));
    expect(byFile("stickers/client.ts")).toEqual(expect.arrayContaining(["pinroll_request_code", "pinroll_get"]));
    expect(byFile("library/SettingsDialog.tsx")).toEqual(
      expect.arrayContaining(["plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable"]),
    );
  });
});
