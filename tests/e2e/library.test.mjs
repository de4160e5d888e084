// The library window in the real program: it loads, the welcome stores the
// name, added and pasted files become cards, search narrows the grid, the
// detail panel renames, tags and files a meme, the dark theme applies, a
// thumbnail is stored as real WebP bytes, an H.264 video shows a picture and
// plays, Ctrl+V from the keyboard saves a picture another program copied,
// pictures cut short show all that they hold, and a size the library does
// not store is shown once the media has loaded.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync, mkdirSync, readdirSync, statSync, truncateSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  call, clipboardOffers, decodePpm, encodePng, freshEnv, library, sleep, startProgram, switchTo, until, xdotool, xOurWindow,
} from "./harness.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);
// A 4 × 4 blue PNG, in the library only once it has been pasted.
const PNG_PASTED = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEUlEQVR4nGOQm/AfjhiI4wAAq2Ia0R/PIxIAAAAASUVORK5CYII=",
  "base64",
);
// Two seconds of 64 × 64 H.264 in MP4, the commonest video meme.
const H264_MP4 = fileURLToPath(new URL("./fixtures/clip.mp4", import.meta.url));
// A 2 × 2 GIF: GIFs always get a thumbnail.
const GIF = Buffer.from("R0lGODlhAgACAIAAAP8AAAAA/yH5BAAAAAAALAAAAAACAAIAAAIChFEAOw==", "base64");

let run, browser, box;

const cards = () => browser.execute(() => Array.from(document.querySelectorAll(".card")).map((c) => c.dataset.id));

before(async () => {
  box = freshEnv();
  mkdirSync(join(box.root, "files"));
  writeFileSync(join(box.root, "files", "first meme.png"), PNG);
  run = await startProgram(box.env);
  browser = run.browser;
  await switchTo(browser, "main");
});

after(async () => {
  await run?.stop();
});

test("the library loads and the welcome dialog stores the display name", async () => {
  await until(() => browser.execute(() => !!document.querySelector(".app")), 10000, "library window");
  assert.equal(await browser.execute(() => document.body.dataset.window), "main");
  await until(() => browser.execute(() => document.body.textContent.includes("Your binder is empty")), 5000, "empty state");
  const name = await browser.$('input[placeholder="Your name"]');
  await name.setValue("Ada Lovelace");
  await (await browser.$("button=Let’s go")).click();
  await until(() => browser.execute(() => !document.body.textContent.includes("Welcome to Quiplocker")), 5000, "welcome gone");
  const { settings } = await library(browser);
  assert.equal(settings.displayName, "Ada Lovelace");
  assert.equal(settings.onboarded, true);
});

test("a file added by path becomes a card", async () => {
  const r = await call(browser, "ingest_paths", { paths: [join(box.root, "files", "first meme.png")], binderId: null });
  assert.equal(r.status, 200, r.text);
  const [saved] = JSON.parse(r.text);
  await until(async () => (await cards()).includes(saved.id), 5000, "card of the added file");
});

test("a pasted picture is saved", async () => {
  const before = (await cards()).length;
  await browser.execute((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], "pasted.gif", { type: "image/gif" }));
    const e = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(e, "clipboardData", { value: dt });
    document.body.dispatchEvent(e);
  }, Array.from(GIF));
  await until(() => browser.execute(() => document.body.textContent.includes("Saved to your binder")), 5000, "notice");
  await until(async () => (await cards()).length === before + 1, 5000, "card of the pasted picture");
});

test("search narrows the grid", async () => {
  const search = await browser.$(".search input");
  await search.setValue("pasted");
  await until(async () => (await cards()).length === 1, 3000, "one card");
  await search.setValue("nothing-like-this");
  await until(() => browser.execute(() => document.body.textContent.includes("Nothing called")), 3000, "no match");
  await browser.execute(() => document.querySelector(".search input").blur());
  await browser.keys("Escape");
  await until(async () => (await cards()).length === 2, 3000, "all cards again");
});

test("the detail panel renames, tags and files a meme into a binder", async () => {
  assert.equal((await call(browser, "upsert_binder", { binder: { id: "b-react", name: "Reactions" } })).status, 200);
  await until(() => browser.execute(() => document.body.textContent.includes("Reactions")), 5000, "binder in the rail");
  const { memes } = await library(browser);
  const target = memes.find((m) => m.kind === "image");
  await (await browser.$(`.card[data-id="${target.id}"]`)).click();
  // The name is typed over with keys: WebDriver's own clearing of a field
  // goes unseen by the page, so a repaint before the typing (the preview
  // having loaded) puts the old name back in front of the new one.
  const title = await browser.$('input[placeholder="Give it a name"]');
  await browser.execute((el) => {
    el.focus();
    el.select();
  }, title);
  await browser.keys("Bright idea");
  await browser.keys("Enter");
  const tags = await browser.$(".tags-editor input");
  await tags.setValue("Monday Mood, #Cat");
  await browser.keys("Enter");
  await (await browser.$("label.binder-check*=Reactions")).click();
  const saved = await until(async () => {
    const m = (await library(browser)).memes.find((x) => x.id === target.id);
    return m.title === "Bright idea" && m.tags.length === 2 && m.binders.includes("b-react") ? m : null;
  }, 15000, "meme record changed");
  assert.deepEqual([...saved.tags].sort(), ["cat", "monday-mood"]);
});

test("a thumbnail is made and stored as real WebP bytes", async () => {
  const gif = await until(async () => (await library(browser)).memes.find((m) => m.kind === "gif" && m.thumb), 15000, "thumb");
  const bytes = readFileSync(gif.thumb);
  assert.equal(bytes.subarray(0, 4).toString("latin1"), "RIFF");
  assert.equal(bytes.subarray(8, 12).toString("latin1"), "WEBP");
  assert.ok(readdirSync(join(box.dataDir, "thumbs")).some((f) => f === `${gif.sha256}.webp`));
});

test("binder emoji are drawn in colour", async () => {
  // Drawn with the page's own font stack, so the same fallback picks the face.
  const coloured = await browser.execute(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 160;
    canvas.height = 48;
    const ctx = canvas.getContext("2d");
    ctx.font = `40px ${getComputedStyle(document.body).fontFamily}`;
    ctx.textBaseline = "top";
    return ["📒", "👥", "😂"].map((emoji) => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.fillText(emoji, 4, 4);
      const px = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 0; i < px.length; i += 4) {
        if (px[i + 3] > 200 && Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 80) count++;
      }
      return count;
    });
  });
  for (const count of coloured) assert.ok(count > 50, `coloured pixels: ${coloured}`);
});

function isWebP(path) {
  const bytes = readFileSync(path);
  return bytes.subarray(0, 4).toString("latin1") === "RIFF" && bytes.subarray(8, 12).toString("latin1") === "WEBP";
}

test("an H.264 video gets a picture on its card and a WebP thumbnail, and plays in the detail panel", async () => {
  const r = await call(browser, "ingest_paths", { paths: [H264_MP4], binderId: null });
  assert.equal(r.status, 200, r.text);
  const [video] = JSON.parse(r.text);
  assert.equal(video.kind, "video");
  // Its first frame, until the next library load brings the thumbnail.
  const cardShowsPicture = (id) => {
    const card = document.querySelector(`.card[data-id="${id}"]`);
    const v = card?.querySelector("video");
    if (v) return v.readyState >= 2 && v.videoWidth > 0;
    const img = card?.querySelector("img");
    return !!img && img.complete && img.naturalWidth > 0;
  };
  await until(() => browser.execute(cardShowsPicture, video.id), 15000, "a picture on the video's card");
  const stored = await until(async () => (await library(browser)).memes.find((m) => m.id === video.id && m.thumb), 20000, "video thumbnail");
  assert.ok(isWebP(stored.thumb));
  assert.ok(readdirSync(join(box.dataDir, "thumbs")).includes(`${stored.sha256}.webp`));

  await (await browser.$(`.card[data-id="${video.id}"]`)).click();
  const playedTo = () => browser.execute(() => document.querySelector(".detail video")?.currentTime ?? 0);
  const first = await until(async () => ((await playedTo()) > 0 ? playedTo() : 0), 10000, "the video playing");
  await until(async () => (await playedTo()) !== first, 5000, "the video moving on");
  // Streamed from the shell's loopback address, not copied into the page.
  const source = await browser.execute(() => document.querySelector(".detail video").currentSrc);
  assert.match(source, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\//);
  const seekedTo = await browser.executeAsync((done) => {
    const v = document.querySelector(".detail video");
    v.pause();
    v.addEventListener("seeked", () => done(v.currentTime), { once: true });
    v.currentTime = 1.5;
  });
  assert.ok(Math.abs(seekedTo - 1.5) < 0.1, `seeked to ${seekedTo}`);
  // It loops: past its end and back to its start, twice, and on again.
  const passes = await browser.executeAsync((done) => {
    const v = document.querySelector(".detail video");
    let wraps = 0;
    let last = v.currentTime;
    const timer = setInterval(() => {
      if (v.currentTime < last - 0.5) wraps++;
      last = v.currentTime;
      if (wraps >= 2 && v.currentTime > 0.3) {
        clearInterval(timer);
        done(wraps);
      }
    }, 50);
    setTimeout(() => {
      clearInterval(timer);
      done(wraps);
    }, 15000);
    v.play();
  });
  assert.ok(passes >= 2, `the video started again ${passes} time(s)`);
  // Another local program has neither the token nor our origin.
  const wrongToken = source.replace(/\/[0-9a-f]{32}\//, "/" + "0".repeat(32) + "/");
  const database = source.slice(0, source.indexOf("/", 8) + 34) + encodeURIComponent(join(box.dataDir, "quiplocker.db"));
  for (const [address, headers] of [[wrongToken, {}], [source, { Origin: "https://evil.example" }], [database, {}]]) {
    const r = await fetch(address, { headers });
    assert.equal(r.status, 403, `${address} ${JSON.stringify(headers)}`);
  }
  assert.equal((await fetch(source, { headers: { Range: "bytes=0-3" } })).status, 206);
  await (await browser.$('.detail button[aria-label="Close"]')).click();
  await until(() => browser.execute(() => !document.querySelector(".detail")), 5000, "panel closed");
});

test("Ctrl+V from the keyboard saves a picture that another program put on the clipboard", async () => {
  const file = join(box.root, "files", "screenshot.png");
  writeFileSync(file, PNG_PASTED);
  const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file], { stdio: "ignore" });
  try {
    await until(() => clipboardOffers("image/png"), 5000, "the picture on the clipboard");
    const main = xOurWindow("main");
    xdotool("windowactivate", "--sync", main);
    await browser.execute(() => document.activeElement?.blur());
    const before = (await cards()).length;
    // To the focused window: keys sent to a window are marked as synthetic.
    xdotool("key", "--clearmodifiers", "ctrl+v");
    await until(async () => (await cards()).length === before + 1, 10000, "card of the pasted picture");
    const pasted = (await library(browser)).memes.find((m) => m.bytes === PNG_PASTED.length && m.kind === "image");
    assert.ok(pasted, "the picture is in the library");
    assert.deepEqual(readFileSync(pasted.path), PNG_PASTED);
    await until(() => browser.execute(() => document.body.textContent.includes("Saved to your binder")), 5000, "notice");
  } finally {
    owner.kill();
  }
});

// Saves a file straight into the library folder with quipctl, as if another
// window had; the page learns of it at its next load.
function savedBehindThePage(path, name) {
  const out = execFileSync(process.env.QL_CTL, ["--data", box.dataDir, "call", "ingest_bytes", "--raw", path, "-H", `x-name=${name}`], {
    encoding: "utf8",
  });
  const answer = JSON.parse(out.trim().split("\n").at(-1));
  assert.ok(answer.ok, out);
  return answer.ok;
}

// How much of the element's box the X server shows in strong colour (the
// checkerboard and the panel are greys): what the user sees of the picture.
async function colouredShare(selector) {
  const rect = await browser.execute((s) => {
    const el = document.querySelector(s);
    if (!el) return null;
    el.scrollIntoView({ block: "center" });
    const b = el.getBoundingClientRect();
    return { x: Math.round(b.left), y: Math.round(b.top), w: Math.round(b.width), h: Math.round(b.height) };
  }, selector);
  assert.ok(rect && rect.w > 0 && rect.h > 0, `no box for ${selector}`);
  // Painted after the scroll.
  await sleep(300);
  const shot = decodePpm(execFileSync(process.env.QL_X_CAPTURE, [xOurWindow("main")], { maxBuffer: 64 << 20 }));
  let coloured = 0;
  for (let y = rect.y; y < rect.y + rect.h; y++) {
    for (let x = rect.x; x < rect.x + rect.w; x++) {
      const [r, g, b] = shot.data.subarray((y * shot.width + x) * 3, (y * shot.width + x) * 3 + 3);
      if (Math.max(r, g, b) - Math.min(r, g, b) > 60) coloured++;
    }
  }
  return coloured / (rect.w * rect.h);
}

// Waits for the element to show its picture (at least 30 % strong colour).
async function assertShowsPicture(selector, what) {
  let share = 0;
  await until(async () => (share = await colouredShare(selector)) > 0.3, 10000, what).catch(() => {});
  assert.ok(share > 0.3, `${what} shows ${Math.round(share * 100)} % colour`);
}

test("pictures cut short show all they hold on their cards, in the detail panel and as Studio tiles, and get thumbnails", async () => {
  // Whole pictures of strong colours, made by the engine (JPEG) and here (PNG,
  // its image data last); two large enough to need a thumbnail.
  const jpeg = (w, h) =>
    browser.executeAsync((w, h, done) => {
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const ctx = c.getContext("2d");
      for (let i = 0; i < 3000; i++) {
        ctx.fillStyle = `hsl(${(i * 37) % 360}, 90%, 50%)`;
        ctx.fillRect(((i * 7919) % 97) / 97 * w, ((i * 104729) % 89) / 89 * h, w / 12, h / 12);
      }
      // Grain, so that the file is as large as a photo's.
      const px = ctx.getImageData(0, 0, w, h);
      for (let i = 0; i < px.data.length; i++) if (i % 4 !== 3) px.data[i] = Math.max(0, Math.min(255, px.data[i] - 24 + ((i * 2654435761) >>> 27) * 1.5));
      ctx.putImageData(px, 0, 0);
      c.toBlob(async (b) => done([...new Uint8Array(await b.arrayBuffer())]), "image/jpeg", 0.98);
    }, w, h);
  // Blocks of strong colours with grain, which deflate cannot shrink much.
  const hues = [[230, 30, 30], [30, 200, 40], [40, 60, 230], [230, 200, 20], [200, 30, 200], [20, 190, 200]];
  const noisy = (w, h) => {
    let seed = 7;
    const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8;
    const block = (x, y) => hues[(Math.floor(x / 40) + Math.floor(y / 40) * 5) % 6];
    return encodePng(w, h, (x, y) => block(x, y).map((v) => Math.max(0, Math.min(255, v - 16 + (next() % 32)))));
  };
  const pictures = [
    ["cut big jpeg", Buffer.from(await jpeg(1600, 1200)), ".jpg", 2],
    ["cut small jpeg", Buffer.from(await jpeg(300, 200)), ".jpg", 2],
    ["cut big png", noisy(800, 600), ".png", 6],
    ["cut small png", noisy(120, 90), ".png", 6],
  ];
  const sizes = pictures.map(([, bytes]) => bytes.length);
  assert.ok(sizes[0] > 600000 && sizes[2] > 600000, `the big ones need a thumbnail: ${sizes}`);
  assert.ok(sizes[1] < 600000 && sizes[3] < 600000, `the small ones need none: ${sizes}`);
  const cut = {};
  for (const [name, bytes, ext, missing] of pictures) {
    const file = join(box.root, "files", name + ext);
    writeFileSync(file, bytes);
    const m = savedBehindThePage(file, name + ext);
    // Cut after saving: the end marker of the JPEG, most of the PNG's end chunk.
    truncateSync(m.path, statSync(m.path).size - missing);
    cut[name] = m;
  }
  await browser.refresh();
  const ids = Object.values(cut).map((m) => m.id);
  await until(async () => { const c = await cards(); return ids.every((id) => c.includes(id)); }, 10000, "the cards");
  xdotool("windowactivate", "--sync", xOurWindow("main"));
  for (const [name, m] of Object.entries(cut)) await assertShowsPicture(`.card[data-id="${m.id}"] .media`, `the card of the ${name}`);
  for (const [name, m] of Object.entries(cut)) {
    await browser.execute((id) => document.querySelector(`.card[data-id="${id}"]`).click(), m.id);
    await until(() => browser.execute(() => !!document.querySelector(".detail .preview > *")), 5000, "the preview");
    await assertShowsPicture(".detail .preview > *", `the detail panel of the ${name}`);
  }
  await (await browser.$('.detail button[aria-label="Close"]')).click();
  // The two that need one get a thumbnail, drawn from all the file holds.
  for (const name of ["cut big jpeg", "cut big png"]) {
    const stored = await until(async () => (await library(browser)).memes.find((x) => x.id === cut[name].id && x.thumb), 20000, `the ${name}'s thumbnail`);
    const share = await browser.executeAsync((path, done) => {
      const img = new Image();
      img.crossOrigin = "anonymous";
      img.onerror = () => done(-1);
      img.onload = () => {
        const c = document.createElement("canvas");
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const ctx = c.getContext("2d");
        ctx.drawImage(img, 0, 0);
        const d = ctx.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) n++;
        done(n / (c.width * c.height));
      };
      img.src = "asset://localhost/" + encodeURIComponent(path);
    }, stored.thumb);
    assert.ok(share > 0.3, `the ${name}'s thumbnail shows ${Math.round(share * 100)} % colour`);
  }
  // The Studio's library tiles.
  await browser.execute(() => document.querySelector("button.studio-nav").click());
  await until(() => browser.execute(() => !!document.querySelector(".start-card")), 10000, "the Studio home");
  await browser.execute(() => [...document.querySelectorAll("button.start-card")].find((b) => b.textContent.includes("Square")).click());
  await until(() => browser.execute(() => !!document.querySelector(".library-item")), 10000, "the library tiles");
  for (const [name] of pictures) await assertShowsPicture(`.library-item[title^="${name} — "]`, `the Studio tile of the ${name}`);
  await browser.execute(() => [...document.querySelectorAll(".studio-bar button")].find((b) => b.textContent.includes("Projects")).click());
  await until(() => browser.execute(() => !document.querySelector(".studio-editor")), 60000, "the Studio home");
  await browser.execute(() => [...document.querySelectorAll("button.nav-item")].find((b) => b.textContent.includes("Everything")).click());
  await until(() => browser.execute(() => !!document.querySelector(".search input")), 10000, "the library");
});

test("a video stored without its size shows it in the detail panel once loaded, and the library keeps none", async () => {
  const video = savedBehindThePage(fileURLToPath(new URL("./fixtures/clip-3s.webm", import.meta.url)), "sized later.webm");
  assert.equal(video.width, null);
  // With a thumbnail of its own, so none is made that would store its size.
  const poster = join(box.root, "files", "poster.png");
  writeFileSync(poster, encodePng(64, 64, () => [200, 40, 40]));
  execFileSync(process.env.QL_CTL, ["--data", box.dataDir, "call", "save_thumb", "--raw", poster, "-H", `x-id=${video.id}`]);
  await browser.refresh();
  await until(async () => (await cards()).includes(video.id), 10000, "the video's card");
  await browser.execute((id) => document.querySelector(`.card[data-id="${id}"]`).click(), video.id);
  const size = () =>
    browser.execute(() => {
      const dt = [...document.querySelectorAll(".detail .facts dt")].find((d) => d.textContent === "Size");
      return dt ? dt.nextElementSibling.textContent : null;
    });
  const shown = await until(size, 15000, "the Size fact");
  const played = await browser.execute(() => {
    const v = document.querySelector(".detail video");
    return `${v.videoWidth}×${v.videoHeight}`;
  });
  assert.match(played, /^[1-9]\d*×[1-9]\d*$/);
  assert.equal(shown, `${played} · 21 KB`);
  const stored = (await library(browser)).memes.find((m) => m.id === video.id);
  assert.deepEqual([stored.width, stored.height], [null, null]);
  await (await browser.$('.detail button[aria-label="Close"]')).click();
});

test("the dark theme applies", async () => {
  assert.equal((await call(browser, "set_setting", { key: "theme", value: "dark" })).status, 200);
  await browser.refresh();
  await until(() => browser.execute(() => document.documentElement.dataset.theme === "dark"), 10000, "dark theme");
  const bg = await browser.execute(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, "rgb(31, 31, 29)");
});
