// A sticker service for the tests: node http on 127.0.0.1, everything in
// memory. It signs in by an e-mailed code (kept here for the test to read),
// sets the session cookie, and serves the collection, sticker and folder
// lists and the pictures to requests that carry that cookie. Switches make
// it refuse codes or add stickers whose pictures are broken or elsewhere.
import { createServer } from "node:http";
import { randomBytes, randomInt } from "node:crypto";
import { encodePng } from "./harness.mjs";

// An RGBA PNG of w × h: a filled disc of the colour on a transparent square.
export function discPng(w, h, [r, g, b]) {
  return encodePng(w, h, (x, y) =>
    ((x + 0.5 - w / 2) / (w / 2)) ** 2 + ((y + 0.5 - h / 2) / (h / 2)) ** 2 <= 1 ? [r, g, b, 255] : [0, 0, 0, 0],
  );
}

const blurb = (over) => ({
  id: "words",
  x: 0.5,
  y: 0.85,
  w: 0.8,
  rotation: 0,
  shape: "none",
  radius: 0.3,
  fill: "#ffffff",
  padding: 0.02,
  font: "Poppins",
  weight: 700,
  size: 0.1,
  color: "#000000",
  align: "center",
  lineHeight: 1.1,
  letterSpacing: 0,
  ...over,
});

const design = (blurbs, effects = []) => ({ artwork: { x: 0.5, y: 0.5, scale: 1, rotation: 0 }, effects, blurbs, tilt: 12 });

export async function startFakeStickerService() {
  const switches = {
    refuseCodes: false, // 429 with an error text for every code request
    extraStickers: false, // adds a broken picture and three pictures on other hosts
  };
  const codes = new Map(); // email -> the code "sent"
  const sessions = new Set();
  const requests = []; // { method, path, host, cookie }

  const pictures = new Map([
    ["/media/cat.png", discPng(120, 90, [240, 160, 40])],
    ["/media/dog%20one.png", discPng(64, 64, [60, 120, 220])],
    ["/media/broken.png", Buffer.from("this is not a picture")],
  ]);
  const collections = [{ id: "c 1", name: "Team faves", kind: "private", count: 2 }];
  const folders = new Map([["c 1", [{ id: 7, name: "Animals" }]]]);
  const baseStickers = [
    {
      id: "s1",
      name: "Cat",
      src: "/media/cat.png",
      tags: ["cat"],
      folderId: 7,
      collectionId: "c 1",
      template: design([blurb({ id: "top", y: 0.15, font: "Anton" })], [{ kind: "outline", width: 6, color: "#ffffff" }]),
    },
    {
      id: 2,
      name: "Dog",
      src: "/media/dog%20one.png",
      tags: [],
      folderId: null,
      collectionId: "c 1",
      text: "hello there",
      template: design([blurb({ shape: "rounded", anchor: { x: 0.5, y: 0.5 }, tail: { width: 0.05, curve: 0 } })]),
    },
  ];
  // Another host that a picture's address may name: a second listener on
  // its own port, so a request that left the service would be seen.
  const decoyRequests = [];
  const decoy = createServer((req, res) => {
    decoyRequests.push({ method: req.method, path: req.url });
    res.writeHead(200, { "Content-Type": "image/png" });
    res.end(pictures.get("/media/cat.png"));
  });
  await new Promise((resolve) => decoy.listen(0, "127.0.0.1", resolve));
  const decoyHost = `127.0.0.1:${decoy.address().port}`;
  const extra = [
    ["Broken", "/media/broken.png"],
    ["Far one", "//other.host/x"],
    ["Far two", "/\\other.host/x"],
    ["Far three", "https://other.host/x"],
    ["Near one", `//${decoyHost}/x`],
    ["Near two", `/\\${decoyHost}/x`],
    ["Near three", `http://${decoyHost}/x`],
  ].map(([name, src], i) => ({ id: `x${i}`, name, src, tags: [], collectionId: "c 1", template: design([]) }));

  function send(res, status, value, type = "application/json; charset=utf-8") {
    const body = Buffer.isBuffer(value) ? value : Buffer.from(JSON.stringify(value));
    res.writeHead(status, { "Content-Type": type, "Content-Length": body.length });
    res.end(body);
  }

  const readJson = (req) =>
    new Promise((resolve) => {
      const parts = [];
      req.on("data", (d) => parts.push(d));
      req.on("end", () => {
        try {
          resolve(JSON.parse(Buffer.concat(parts).toString("utf8")));
        } catch {
          resolve(null);
        }
      });
    });

  const signedIn = (req) => {
    const m = /(?:^|;\s*)pinroll_session=([^;]*)/.exec(req.headers.cookie ?? "");
    return !!m && sessions.has(m[1]);
  };

  const server = createServer(async (req, res) => {
    const path = req.url ?? "";
    requests.push({ method: req.method, path, host: req.headers.host, cookie: req.headers.cookie ?? "" });
    if (req.method === "POST" && path === "/api/auth/request") {
      const body = await readJson(req);
      if (switches.refuseCodes) return send(res, 429, { error: "Too many codes asked for. Try again later." });
      if (typeof body?.email !== "string" || !body.email.includes("@")) return send(res, 400, { error: "That email doesn't look right." });
      codes.set(body.email, String(randomInt(0, 1_000_000)).padStart(6, "0"));
      return send(res, 200, { ok: true });
    }
    if (req.method === "POST" && path === "/api/auth/verify") {
      const body = await readJson(req);
      if (!body || codes.get(body.email) !== body.code) return send(res, 401, { error: "That code didn't work." });
      codes.delete(body.email);
      const token = randomBytes(16).toString("hex");
      sessions.add(token);
      res.setHeader("Set-Cookie", ["theme=dark; Path=/", `pinroll_session=${token}; Path=/; HttpOnly`]);
      return send(res, 200, { user: { email: body.email } });
    }
    if (req.method !== "GET") return send(res, 405, { error: "Not here." });
    if (!signedIn(req)) return send(res, 401, { error: "Sign in first." });
    if (path === "/api/collections") return send(res, 200, { collections });
    if (path === "/api/stickers") return send(res, 200, { stickers: switches.extraStickers ? [...baseStickers, ...extra] : baseStickers });
    const folderPath = /^\/api\/collections\/([^/]+)\/folders$/.exec(path);
    if (folderPath) {
      const list = folders.get(decodeURIComponent(folderPath[1]));
      return list ? send(res, 200, { folders: list }) : send(res, 404, { error: "No such collection." });
    }
    const picture = pictures.get(path);
    if (picture) return send(res, 200, picture, "image/png");
    send(res, 404, { error: "Not found." });
  });

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    switches,
    codes,
    requests,
    pictures,
    decoyRequests,
    close: () =>
      Promise.all(
        [server, decoy].map(
          (s) =>
            new Promise((resolve) => {
              s.closeAllConnections?.();
              s.close(() => resolve());
            }),
        ),
      ),
  };
}
