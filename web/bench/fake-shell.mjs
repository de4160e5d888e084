// Serves the built page (dist/) on 127.0.0.1 with a stand-in for the desktop
// shell, so the page can be looked at and timed in a browser without the
// program: ipc:// calls answer from a made-up library, asset:// pictures are
// drawn as SVG. Query keys: n (memes), theme, welcome=1, window.
// Usage: node bench/fake-shell.mjs [port]
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist/", import.meta.url));
const port = Number(process.argv[2] ?? 4173);
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".woff2": "font/woff2", ".woff": "font/woff" };

const fakeShell = `(() => {
  const q = new URLSearchParams(location.search);
  const n = Number(q.get("n") ?? 60);
  // With hold=ms the load event waits that long, so a headless browser that
  // dumps the page at load sees what the page measured in real time.
  if (q.get("hold")) document.write('<img hidden src="/__hold?ms=' + Number(q.get("hold")) + '">');
  const words = ["drake", "cat", "monday", "mood", "lgtm", "stamp", "big", "energy", "dog", "ship", "it", "friday",
    "reaction", "wow", "this", "is", "fine", "party", "coffee", "deal", "with", "nope"];
  const kinds = ["image", "image", "gif", "video", "sticker"];
  let seed = 11;
  const rnd = (k) => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 8) % k;
  const memes = Array.from({ length: n }, (_, i) => {
    const kind = kinds[rnd(kinds.length)];
    const title = rnd(6) ? words[rnd(22)] + " " + words[rnd(22)] : "";
    return { id: "m" + i, sha256: "", kind, mime: "image/svg+xml", ext: kind === "gif" ? "gif" : "png", bytes: 1000 + rnd(900000),
      width: 600, height: 400 + rnd(400), title, slug: title ? title.replace(/ /g, "-") : (rnd(2) ? "" : "x" + i),
      sourceUrl: rnd(3) ? null : "https://www.reddit.com/r/memes/" + i, template: rnd(8) ? null : "{}",
      favorite: !rnd(7), useCount: rnd(9), lastUsedAt: null, ownerId: rnd(9) ? null : "u2", ownerName: rnd(9) ? null : "Jo Park",
      thumb: q.get("nothumbs") ? null : "/fake/" + i + ".svg", createdAt: Date.now() - i * 3600e3, tags: Array.from({ length: rnd(3) }, () => words[rnd(22)]),
      binders: rnd(3) ? [] : ["b1"], path: "/fake/" + i + ".svg" };
  });
  const binders = [
    { id: "b1", name: "Reactions", emoji: "😂", shared: false, ownerId: null, inviteCode: null, members: [], cursor: 0, count: memes.filter((m) => m.binders.includes("b1")).length },
    { id: "b2", name: "Work", emoji: "", shared: false, ownerId: null, inviteCode: null, members: [], cursor: 0, count: 0 },
    { id: "b3", name: "The crew", emoji: "", shared: true, ownerId: "u1", inviteCode: "ABCD", members: [{ id: "u1", name: "Sam Lee", role: "owner", memes: 3 }, { id: "u2", name: "Jo Park", role: "member", memes: 1 }], cursor: 0, count: 0 },
  ];
  const settings = { onboarded: q.get("welcome") !== "1", theme: q.get("theme") ?? "light", displayName: "" };
  window.__fake = { memes, binders, settings };
  const answer = (v) => new Response(JSON.stringify(v ?? null), { headers: { "Content-Type": "application/json" } });
  const realFetch = window.fetch.bind(window);
  // pngonly=1 makes the engine's encoder answer PNG for WebP, as some engines do.
  if (q.get("pngonly")) {
    const toPng = (o) => ({ ...(o ?? {}), type: o && o.type === "image/webp" ? "image/png" : o && o.type });
    const convert = OffscreenCanvas.prototype.convertToBlob;
    OffscreenCanvas.prototype.convertToBlob = function (o) { return convert.call(this, toPng(o)); };
    const toBlob = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (cb, type, qual) { return toBlob.call(this, cb, type === "image/webp" ? "image/png" : type, qual); };
  }
  window.__thumbs = [];
  const srcProp = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
  Object.defineProperty(HTMLImageElement.prototype, "src", {
    get() { return srcProp.get.call(this); },
    set(v) { srcProp.set.call(this, String(v).startsWith("asset://localhost/") ? decodeURIComponent(String(v).slice(18)) : v); },
  });
  // Note when the page has the reply as a value: the last large parse before
  // the grid is drawn (the page parses the reply in runs as it arrives).
  const parse = JSON.parse;
  JSON.parse = (text, reviver) => {
    const value = parse(text, reviver);
    if (text.length > 1000 && window.__bootstrapAt && !window.__painted) window.__parsedAt = performance.now();
    return value;
  };
  window.fetch = async (input, init) => {
    const url = String(input);
    if (url.startsWith("asset://localhost/")) return realFetch(decodeURIComponent(url.slice(18)));
    if (!url.startsWith("ipc://localhost/")) return realFetch(input, init);
    const name = decodeURIComponent(url.slice(16));
    if (name === "bootstrap") {
      const reply = answer({ memes, binders, settings, platform: "windows" });
      window.__bootstrapAt = performance.now();
      return reply;
    }
    if (name === "save_thumb") {
      const b = new Uint8Array(init.body);
      const h = new Headers(init.headers);
      const tag = (o) => String.fromCharCode(...b.slice(o, o + 4));
      window.__thumbs.push(h.get("x-id") + ":" + tag(0) + tag(8) + ":" + b.length + "B:" + h.get("x-width") + "x" + h.get("x-height"));
      document.body.setAttribute("data-thumbs", window.__thumbs.join(" "));
      return answer("/thumbs/x.webp");
    }
    if (name.startsWith("plugin:")) return new Response("not in this stand-in", { status: 400 });
    return answer(null);
  };
  const fix = (img) => {
    const s = img.getAttribute("src");
    if (s && s.startsWith("asset://localhost/")) img.setAttribute("src", decodeURIComponent(s.slice(18)));
  };
  new MutationObserver((list) => {
    for (const r of list) {
      if (r.type === "attributes") fix(r.target);
      for (const nd of r.addedNodes) if (nd.nodeType === 1) { if (nd.tagName === "IMG") fix(nd); nd.querySelectorAll?.("img").forEach(fix); }
    }
    if (window.__bootstrapAt && !window.__painted && document.querySelector(".card")) {
      window.__painted = true;
      window.__drawnAt = performance.now();
      requestAnimationFrame(() => setTimeout(() => {
        const now = performance.now();
        const parsedAt = window.__parsedAt ?? window.__bootstrapAt;
        const text = "first grid paint " + (now - window.__bootstrapAt).toFixed(1) + " ms after bootstrap answered (reply parsed in " +
          (parsedAt - window.__bootstrapAt).toFixed(1) + " ms, then " + (now - parsedAt).toFixed(1) + " ms to the painted grid, cards in the document after " + (window.__drawnAt - parsedAt).toFixed(1) + " ms), " +
          n + " memes, " + document.querySelectorAll(".card").length + " cards drawn";
        document.body.setAttribute("data-paint", text);
        console.log(text);
      }));
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
})();`;

function picture(id) {
  const hue = (Number(id) * 47) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="600" height="450" viewBox="0 0 600 450">
<rect width="600" height="450" fill="hsl(${hue} 70% 72%)"/><circle cx="300" cy="200" r="120" fill="hsl(${(hue + 40) % 360} 80% 55%)"/>
<text x="300" y="410" font-family="sans-serif" font-weight="700" font-size="54" text-anchor="middle" fill="#363633">meme ${id}</text></svg>`;
}

createServer(async (req, res) => {
  const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
  if (path === "/__hold") {
    const ms = Number(new URL(req.url, "http://x").searchParams.get("ms") ?? 0);
    return setTimeout(() => res.writeHead(204).end(), Math.min(ms, 30000));
  }
  if (path === "/__fake.js") return res.writeHead(200, { "Content-Type": "text/javascript" }).end(fakeShell);
  const fake = /^\/fake\/(\d+)\.svg$/.exec(path);
  if (fake) return res.writeHead(200, { "Content-Type": "image/svg+xml" }).end(picture(fake[1]));
  const file = normalize(join(dist, path === "/" ? "index.html" : path));
  if (!file.startsWith(dist)) return res.writeHead(403).end();
  try {
    let body = await readFile(file);
    if (file.endsWith("index.html")) {
      body = body.toString().replace("<head>", '<head><script src="/__fake.js"></script>');
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
}).listen(port, "127.0.0.1", () => console.log(`http://127.0.0.1:${port}/index.html`));
