// Memory of the real program (WebKitGTK) while a 200 MiB video is hovered on
// its card and then previewed in the detail panel:
// - streamed: the page as it is, the video elements playing from the shell's
//   loopback address with byte ranges;
// - the same flow with the 7 KB test clip: what playing any video costs;
// - same-run reference: the 200 MiB file copied whole into a blob per view and
//   played from it (as the page once did), in a second program so neither's
//   figure is left grown by the other's.
// The file is the test clip with 200 MiB more in its media data box
// (QL_VIDEO_MIB): a real MP4 of that size, laid out as a long video is, whose
// player reads what it needs of it.
// Figure: the peak growth of the resident memory of the program's web
// processes and of its network process over their level before, sampled every
// 10 ms; medians of `rounds` runs (default 3), each with new files.
// Needs the built program; run inside scripts/with-desktop.sh:
//   QL_BIN=build/src/shell/quiplocker ./scripts/with-desktop.sh node web/bench/video-memory.mjs [rounds=3]
import { closeSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { call, freshEnv, startProgram, switchTo, until } from "../../tests/e2e/harness.mjs";
import { MiB, median, mib, peakGrowth, webkitProcesses } from "./memory.mjs";

const rounds = Number(process.argv[2] ?? 3);
// QL_VIDEO_MIB changes the size, to see whether the figure grows with it.
const PAD = Number(process.env.QL_VIDEO_MIB || 200) * MiB;
const BIG = `${PAD / MiB} MiB`;
const CLIP = readFileSync(new URL("../../tests/e2e/fixtures/clip.mp4", import.meta.url));

// The clip with its media data box grown by `PAD` bytes that no sample
// points at, as a long video's data follows its first seconds; `salt` makes
// each file new.
function bigVideo(path, salt) {
  const head = Buffer.from(CLIP);
  const mdat = head.indexOf("mdat", 0, "latin1") - 4;
  if (mdat < 0 || mdat + head.readUInt32BE(mdat) !== head.length) throw new Error("the clip should end with its mdat box");
  head.writeUInt32BE(head.readUInt32BE(mdat) + PAD, mdat);
  const fd = openSync(path, "w");
  writeSync(fd, head);
  const chunk = Buffer.alloc(MiB, salt);
  for (let i = 0; i < PAD / MiB; i++) writeSync(fd, chunk);
  closeSync(fd);
}
// The clip with a small "free" box, so each round has a new file.
function smallVideo(path, salt) {
  writeFileSync(path, Buffer.concat([CLIP, Buffer.from([0, 0, 0, 9, 0x66, 0x72, 0x65, 0x65, salt])]));
}

const playFor = (ms) => new Promise((r) => setTimeout(r, ms));
const playing = (b, selector) =>
  until(() => b.execute((s) => {
    const v = document.querySelector(s);
    return !!v && v.readyState >= 2 && v.currentTime > 0;
  }, selector), 20000, `${selector} playing`);

// Hover on the card, then the detail panel's preview, as a user would.
async function hoverAndPreview(b, id) {
  const card = await b.$(`.card[data-id="${id}"]`);
  await card.moveTo();
  await playing(b, `.card[data-id="${id}"] video`);
  await playFor(2000);
  await card.click();
  await playing(b, ".detail video");
  await playFor(2000);
  await (await b.$('.detail button[aria-label="Close"]')).click();
  await (await b.$(".search input")).moveTo();
}

// The reference: what the page once did, a whole-file copy into a blob per view.
async function blobHoverAndPreview(b, path) {
  await b.executeAsync(async (address, done) => {
    const views = [];
    for (let i = 0; i < 2; i++) {
      const blob = await (await fetch(address)).blob();
      const v = document.createElement("video");
      v.muted = true;
      // Looped as the page loops its videos, so only the source differs.
      v.onended = () => {
        v.currentTime = 0;
        v.play();
      };
      v.src = URL.createObjectURL(blob);
      document.body.append(v);
      await v.play();
      await new Promise((r) => setTimeout(r, 2000));
      views.push(v);
    }
    for (const v of views) {
      URL.revokeObjectURL(v.src);
      v.removeAttribute("src");
      v.load();
      v.remove();
    }
    done(true);
  }, "asset://localhost/" + encodeURIComponent(path));
}

async function ingest(b, file) {
  const r = await call(b, "ingest_paths", { paths: [file], binderId: null });
  if (r.status !== 200) throw new Error(r.text);
  rmSync(file);
  const [video] = JSON.parse(r.text);
  // Its thumbnail first, so the card is a still picture until hovered.
  await until(async () => JSON.parse((await call(b, "bootstrap", {})).text).memes.find((m) => m.id === video.id && m.thumb), 60000, "thumbnail");
  return video;
}

// A program on `box`, its library window up and the welcome passed.
async function openProgram(box) {
  const run = await startProgram(box.env);
  const b = run.browser;
  await switchTo(b, "main");
  await b.setTimeout({ script: 120000 });
  await until(() => b.execute(() => !!document.querySelector(".app")), 20000, "library window");
  await call(b, "set_setting", { key: "onboarded", value: true });
  await b.refresh();
  await until(() => b.execute(() => !!document.querySelector(".app")), 20000, "library window");
  return run;
}

const boxes = [freshEnv(), freshEnv()];
const runs = [];
try {
  for (const box of boxes) runs.push(await openProgram(box));
  const browser = runs[0].browser;
  const figures = { big: [], small: [], blob: [] };
  let frozen = 0;
  const show = (g) => `web ${mib(g.web)} + network ${mib(g.network)}`;
  for (let round = 0; round < rounds; round++) {
    const other = runs[1].browser;
    const bigFile = join(boxes[0].root, `big-${round}.mp4`);
    const smallFile = join(boxes[0].root, `small-${round}.mp4`);
    const refFile = join(boxes[1].root, `big-${round}.mp4`);
    bigVideo(bigFile, round + 1);
    smallVideo(smallFile, round + 1);
    bigVideo(refFile, round + 1);
    const big = await ingest(browser, bigFile);
    const small = await ingest(browser, smallFile);
    const ref = await ingest(other, refFile);
    await playFor(1500);
    const g = {
      big: await peakGrowth(webkitProcesses(boxes[0].root), () => hoverAndPreview(browser, big.id)),
      small: await peakGrowth(webkitProcesses(boxes[0].root), () => hoverAndPreview(browser, small.id)),
    };
    figures.big.push(g.big);
    figures.small.push(g.small);
    try {
      g.blob = await peakGrowth(webkitProcesses(boxes[1].root), () => blobHoverAndPreview(other, ref.path));
      figures.blob.push(g.blob);
    } catch (e) {
      // Blob playback can freeze the web process for good: that round has no
      // reference, and the reference program starts again.
      frozen++;
      console.log(`round ${round + 1}: the whole-file blob reference froze the page (${e.message.split("\n")[0]})`);
      await runs[1].stop();
      boxes[1] = freshEnv();
      runs[1] = await openProgram(boxes[1]);
    }
    console.log(`round ${round + 1}: streamed ${BIG} video ${show(g.big)}; 7 KB clip ${show(g.small)}; whole-file blob of ${BIG} ${g.blob ? show(g.blob) : "froze"}`);
  }
  const med = (list) => ({ web: median(list.map((g) => g.web)), network: median(list.map((g) => g.network)) });
  console.log(
    `MEDIAN peak growth while a video is hovered and previewed, ${rounds} rounds: streamed ${BIG} video ${show(med(figures.big))}; ` +
      `the same with the 7 KB clip ${show(med(figures.small))}; reference, whole-file blob of the ${BIG} video ${show(med(figures.blob))} ` +
      `(${figures.blob.length} rounds; it froze the page in ${frozen})`,
  );
} finally {
  for (const r of runs) await r.stop();
  for (const box of boxes) rmSync(box.root, { recursive: true, force: true });
}
