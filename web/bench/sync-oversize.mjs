// Memory of the real program (WebKitGTK) when a sync server answers a file
// request for a meme that claims 1,000 bytes with 300 MiB:
// - the sync round: the page's sync client downloads the file as its round
//   does (read as a stream, stopped past the claimed size);
// - same-run reference: the same reply read whole in the same page with
//   fetch + arrayBuffer(), as a reader without a bound does.
// Figure: the peak growth of the resident memory of the program's web and
// network processes over their level before, sampled every 10 ms; medians of
// `rounds` runs (default 5).
// Needs the built program; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/sync-oversize.mjs [rounds=5]
import { execSync } from "node:child_process";
import { rmSync } from "node:fs";
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { startFakeSyncServer } from "../../tests/e2e/fake-sync-server.mjs";
import { median, mib, peakGrowth, webkitProcesses } from "./memory.mjs";

const rounds = Number(process.argv[2] ?? 5);
execSync("gnome-keyring-daemon --unlock --components=secrets", { input: "bench", stdio: ["pipe", "ignore", "ignore"] });
const server = await startFakeSyncServer();
// Two programs: one syncs, the other reads the reference, so that neither's
// memory is left grown by the other's figure.
const boxes = [freshEnv(), freshEnv()];
const runs = [];
try {
  for (const box of boxes) runs.push(await startProgram(box.env));
  const [browser, other] = runs.map((r) => r.browser);
  for (const b of [browser, other]) {
    await switchTo(b, "main");
    await b.setTimeout({ script: 120000 });
    await until(() => b.execute(() => !!document.querySelector(".app")), 20000, "library window");
  }
  // An identity and a shared binder made on the server; the page's round stores them.
  const ident = await (await fetch(`${server.url}/v1/register`, { method: "POST", body: JSON.stringify({ name: "Bench" }) })).json();
  const auth = { Authorization: `Bearer ${ident.token}`, "Content-Type": "application/json" };
  const shared = await (await fetch(`${server.url}/v1/binders`, { method: "POST", headers: auth, body: JSON.stringify({ name: "Big", emoji: "" }) })).json();
  for (const [key, value] of [
    ["syncUrl", server.url],
    ["onboarded", true],
    ["identity", { ...ident, server: server.url }],
  ]) {
    const r = await call(browser, "set_setting", { key, value });
    if (r.status !== 200) throw new Error(r.text);
  }
  await browser.refresh();
  await until(async () => JSON.parse((await call(browser, "list_binders", {})).text).some((b) => b.id === shared.id), 30000, "binder stored");
  // Web and network processes together, each program's own.
  const [pids, otherPids] = boxes.map((box) => {
    const p = webkitProcesses(box.root);
    return { all: [...p.web, ...p.network] };
  });
  if (pids.all.length === 0 || otherPids.all.length === 0) throw new Error("no WebKit processes found");
  const nudge = () => call(browser, "set_membership", { binderId: "nudge", memeId: "nudge", member: false });

  const bounded = [];
  const whole = [];
  for (let round = 0; round < rounds; round++) {
    const sha = (round + 1).toString(16).padStart(2, "0").repeat(32);
    server.switches.oversize.add(sha);
    server.addMeme(shared.id, { sha256: sha, bytes: 1000, title: `Claims 1 KB ${round}` }, null);
    const cut = server.oversized.closed;
    const sentBefore = server.oversized.sent;
    const { all: grown } = await peakGrowth(pids, async () => {
      await nudge();
      await until(() => server.oversized.closed > cut, 60000, "the reply cut off");
    }, 1000);
    bounded.push(grown);
    const sent = server.oversized.sent - sentBefore;
    const { all: ref } = await peakGrowth(otherPids, () =>
      other.executeAsync(async (url, token, done) => {
        const r = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
        const bytes = new Uint8Array(await r.arrayBuffer());
        done(bytes.length);
      }, `${server.url}/v1/blobs/${sha}`, ident.token),
    1000);
    whole.push(ref);
    // Later rounds get a new file; this one is now simply lost.
    server.switches.oversize.delete(sha);
    console.log(`round ${round + 1}: sync round ${mib(grown)} (the server had sent ${mib(sent)} when cut off), whole read ${mib(ref)}`);
  }
  console.log(`MEDIAN peak growth, web + network process: sync round ${mib(median(bounded))}, reference whole read ${mib(median(whole))}`);
} finally {
  for (const r of runs) await r.stop();
  await server.close();
  for (const box of boxes) rmSync(box.root, { recursive: true, force: true });
}
