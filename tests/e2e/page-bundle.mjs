// Bundles the page's renderers (web/src/test/renderPage.ts) into one script
// that tests and benchmarks run inside the real program's page.
import { join } from "node:path";

export async function renderPageBundle(sourceDir) {
  const { build } = await import(join(sourceDir, "web/node_modules/vite/dist/node/index.js"));
  const out = await build({
    root: join(sourceDir, "web"),
    configFile: false,
    logLevel: "error",
    // The WebP encoder's wasm loader does not survive a one-file bundle, and nothing here writes WebP.
    plugins: [
      {
        name: "no-webp",
        enforce: "pre",
        resolveId: (id) => (id.startsWith("@jsquash/webp") ? "\0no-webp" : null),
        load: (id) => (id === "\0no-webp" ? "export default () => { throw new Error('no WebP in the test bundle'); };" : null),
      },
    ],
    build: {
      write: false,
      minify: false,
      lib: { entry: join(sourceDir, "web/src/test/renderPage.ts"), formats: ["iife"], name: "qlRenderPage", fileName: () => "page.js" },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  const code = (Array.isArray(out) ? out[0] : out).output.find((o) => o.type === "chunk").code;
  // The bundle carries its own copy of the bridge client; the page's event
  // delivery must stay the page's.
  return `const kept = window.__quiplocker_event; ${code}; window.__quiplocker_event = kept;`;
}

/** Calls a function of the injected bundle and returns its result. */
export function pageCall(browser, fn, ...args) {
  return browser
    .executeAsync(
      (fn, args, done) => {
        window.__qlRender[fn](...args).then(
          (v) => done({ ok: v }),
          (e) => done({ error: String(e && e.message ? e.message : e) }),
        );
      },
      fn,
      args,
    )
    .then((r) => {
      if (r.error) throw new Error(r.error);
      return r.ok;
    });
}
