// Times the first grid paint after `bootstrap` answers, in headless Chromium
// against the shell stand-in (fake-shell.mjs). Needs `npm run build` first and
// the Debian chromium package. Not part of the tests.
// Usage: node bench/first-paint.mjs [memes=50000] [runs=5]
import { spawn, execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const memes = Number(process.argv[2] ?? 50000);
const runs = Number(process.argv[3] ?? 5);
const port = 4300 + Math.floor(Math.random() * 500);
const server = spawn(process.execPath, [fileURLToPath(new URL("./fake-shell.mjs", import.meta.url)), String(port)], {
  stdio: ["ignore", "pipe", "inherit"],
});
await new Promise((r) => server.stdout.once("data", r));
try {
  for (let i = 0; i < runs; i++) {
    const dom = execFileSync(
      "chromium",
      ["--headless", "--no-sandbox", "--disable-gpu", "--window-size=1280,800", "--dump-dom",
        `http://127.0.0.1:${port}/index.html?n=${memes}&hold=5000`],
      { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"], maxBuffer: 64 << 20 },
    );
    const m = /data-paint="([^"]*)"/.exec(dom);
    console.log(m ? m[1] : "no paint recorded");
  }
} finally {
  server.kill();
}
