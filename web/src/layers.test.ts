// The page's folders are layers: a folder may import only the folders below
// it, and features never import each other, so each one can change alone.
// The main window's composition root is the one place that puts them together.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { describe, expect, it } from "vitest";

const shared = ["bridge", "sync", "render", "ui", "styles"];
const mayImport: Record<string, readonly string[]> = {
  styles: [],
  bridge: [],
  sync: ["bridge"],
  // The painter takes addresses and bytes: of the bridge it sees only the types.
  render: ["bridge/types"],
  ui: ["bridge", "sync", "render", "styles"],
  library: shared,
  picker: shared,
  captions: shared,
  sharing: shared,
  studio: shared,
  stickers: shared,
  main: [...shared, "library", "picker", "captions", "sharing", "studio", "stickers"],
};

const root = dirname(new URL(import.meta.url).pathname);

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [relative(root, path)] : [];
  });
}

/** Every relative module a file names: imports, re-exports, lazy imports, mocks. */
export function importsOf(text: string): string[] {
  const found: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*|\bvi\.mock\(\s*)["'](\.{1,2}\/[^"']+)["']/g;
  for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found;
}

/** Whether a file in `from` may import the module at `target` (both relative to src). */
export function allowed(from: string, target: string): boolean {
  const [fromTop] = from.split("/");
  const [targetTop] = target.split("/");
  if (!from.includes("/") || fromTop === "test") return true;
  // A test may start the page as the program does.
  if (/\.test\.tsx?$/.test(from) && !target.includes("/")) return true;
  // The Studio's document is plain data under the editor: it reads nothing of the editor
  // and, of the folders below, only the painter and the bridge's types.
  if (from.startsWith("studio/model/") && !/\.test\.tsx?$/.test(from)) {
    return ["studio/model/", "render/", "bridge/types"].some((under) => target.startsWith(under));
  }
  if (fromTop === targetTop || targetTop === "test" || targetTop === "styles") return true;
  const rules = mayImport[fromTop];
  if (!rules) return false;
  return rules.some((rule) => target === rule || target.startsWith(`${rule}/`) || target.startsWith(`${rule}.`));
}

describe("the page's layers", () => {
  it("knows every folder", () => {
    const folders = new Set(sources(root).filter((f) => f.includes("/")).map((f) => f.split("/")[0]));
    folders.delete("test");
    expect([...folders].filter((f) => !(f in mayImport))).toEqual([]);
  });

  it("has no import that runs up a layer or across to another feature", () => {
    const wrong: string[] = [];
    for (const file of sources(root)) {
      for (const named of importsOf(readFileSync(join(root, file), "utf8"))) {
        const target = normalize(join(dirname(file), named));
        if (!allowed(file, target)) wrong.push(`${file} -> ${target}`);
      }
    }
    expect(wrong).toEqual([]);
  });

  it("keeps the page's side of a worker out of the painter: the painter may be a worker, it starts none", () => {
    const starting = sources(root).filter(
      (file) => file.startsWith("render/") && importsOf(readFileSync(join(root, file), "utf8")).some((m) => /\?worker\b/.test(m)),
    );
    expect(starting).toEqual([]);
  });

  it.each([
    ["render/meme.ts", "bridge/types", true],
    ["render/meme.ts", "bridge/backend", false],
    ["render/meme.ts", "ui/controls", false],
    ["bridge/library.ts", "render/media", false],
    ["sync/client.ts", "bridge/backend", true],
    ["bridge/backend.ts", "sync/client", false],
    ["ui/MemeCard.tsx", "library/views", false],
    ["picker/PickerWindow.tsx", "ui/MemeCard", true],
    ["picker/PickerWindow.tsx", "library/MemeCard", false],
    ["studio/StudioCanvas.tsx", "bridge/ingest", true],
    ["library/LibraryWindow.tsx", "studio/StudioView", false],
    ["main/MainWindow.tsx", "studio/StudioView", true],
    ["studio/model/read.test.ts", "test/bridge", true],
    ["studio/model/geometry.ts", "studio/operations", false],
    ["studio/model/geometry.ts", "studio/model/measure", true],
    ["studio/model/remix.ts", "render/template", true],
    ["studio/model/document.ts", "bridge/types", true],
    ["studio/model/document.ts", "ui/kit", false],
    ["studio/model/geometry.test.ts", "studio/operations", true],
    ["studio/operations.ts", "studio/model/make", true],
    ["main.tsx", "main/MainWindow", true],
    ["library/LibraryWindow.test.tsx", "entry", true],
    ["library/LibraryWindow.tsx", "entry", false],
  ])("%s may import %s: %s", (from, target, expected) => {
    expect(allowed(from, target)).toBe(expected);
  });

  it("reads every kind of import", () => {
    const text = `import a from "./a";\nimport type { B } from "../b";\nimport "../c.css";\nexport { d } from "./d";\nconst e = await import("../e");\nvi.mock("../f", () => ({}));\nimport x from "react";`;
    expect(importsOf(text)).toEqual(["./a", "../b", "../c.css", "./d", "../e", "../f"]);
  });
});
