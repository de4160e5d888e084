// Bundles the Studio probe for the real program's page (tests and benchmarks).
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const web = join(here, "..", "..", "..", "web");
export const webRequire = createRequire(join(web, "package.json"));

export async function probeBundle() {
  const { build } = await import(pathToFileURL(webRequire.resolve("vite")).href);
  const out = await build({
    configFile: false,
    root: web,
    logLevel: "error",
    publicDir: false,
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry: join(here, "probe.ts"), formats: ["es"], fileName: () => "probe.js" },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  // Run as a plain script: the one module-only thing left is import.meta.
  const code = (Array.isArray(out) ? out[0] : out).output[0].code.replaceAll("import.meta", "__probeMeta");
  // The bundle brings its own bridge client; the page's event delivery stays the page's.
  return `(function(){ var __probeMeta = { url: location.href }; var kept = window.__quiplocker_event;\n${code}\nwindow.__quiplocker_event = kept; })();`;
}

// Puts the probe into the page; a failure says what went wrong without printing the bundle.
export async function loadProbe(browser, bundle) {
  const failed = await browser
    .execute(`try { ${bundle} } catch (e) { return String(e); }`)
    .catch((e) => String(e).slice(0, 300));
  if (failed) throw new Error(`the probe did not load: ${failed}`);
}

// Runs fn(probe, ...args) in the page and gives back its result.
export async function inPage(browser, fn, ...args) {
  const r = await browser.executeAsync(
    (src, args, done) => {
      Promise.resolve()
        .then(() => (0, eval)(`(${src})`)(window.studioProbe, ...args))
        .then((ok) => done({ ok }), (e) => done({ error: String((e && e.stack) || e) }));
    },
    fn.toString(),
    args,
  );
  if (r.error) throw new Error(r.error);
  return r.ok;
}
