// A sync server for the tests: node http on 127.0.0.1, everything in memory.
// It speaks the protocol the page's sync client speaks, answers the app's
// origin across origins, and has switches for the failure cases.
import { createServer } from "node:http";
import { createHash, randomBytes, randomUUID } from "node:crypto";

const APP_ORIGIN = "app://localhost";
const CODE_LETTERS = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

function inviteCode() {
  const pick = () => CODE_LETTERS[randomBytes(1)[0] % CODE_LETTERS.length];
  const five = () => Array.from({ length: 5 }, pick).join("");
  return `${five()}-${five()}`;
}

export async function startFakeSyncServer() {
  const switches = {
    pageSize: 500, // memes per changes page
    fixedCursor: false, // answer every changes request with the cursor asked for
    htmlError: false, // 502 with an HTML body for every /v1 request
    unauthorized: false, // 401 for every request that carries a token
    hang: false, // hold every request without an answer
    refuseUpload: false, // 507 for blob uploads
    oversize: new Set(), // hashes whose file reply is 300 MiB, whatever the meme claims
    oversizePauseMs: 0, // pause between the MiB of such a reply
    wrongBytes: new Map(), // hash -> size: its file reply is that many bytes of another file
    failingBlobs: new Set(), // hashes whose file reply is a 503
    endless: false, // the list of binders is JSON that never ends
    endlessPauseMs: 100, // pause between the MiB of that reply
  };
  // Bytes of those replies taken by the socket; replies closed before their end;
  // each reply's asker and start, when each MiB went out, and when its last byte did.
  const oversized = { sent: 0, closed: 0, replies: [] };
  // Endless replies begun, and who asked for each; cut off by the client;
  // how many of each asker's are still open.
  const endless = { started: 0, closed: 0, by: [], open: new Map() };
  const identities = new Map(); // id -> { id, name, token }
  const byToken = new Map();
  const binders = new Map(); // id -> { id, name, emoji, ownerId, inviteCode, members: [id], memes: Map, deleted }
  const blobs = new Map(); // sha -> Buffer
  const checksums = new Map(); // sha named in the path -> sha of the bytes received
  const requests = []; // "METHOD path", whether it carried a token, whose it was, and when
  const held = new Set();
  let seq = 0;

  const memberView = (b) =>
    b.members.map((id) => ({
      id,
      name: identities.get(id)?.name ?? "",
      role: id === b.ownerId ? "owner" : "member",
      memes: [...b.memes.values()].filter((m) => !m.deleted && m.ownerId === id).length,
    }));
  const binderView = (b) => ({
    id: b.id,
    name: b.name,
    emoji: b.emoji,
    ownerId: b.ownerId,
    inviteCode: b.inviteCode,
    members: memberView(b),
  });

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin === APP_ORIGIN) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Vary", "Origin");
    }
  }
  function send(res, status, value) {
    const body = value === undefined ? "" : JSON.stringify(value);
    res.writeHead(status, value === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" });
    res.end(body);
  }
  const fail = (res, status, error) => send(res, status, { error });

  async function body(req) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    return Buffer.concat(chunks);
  }

  function who(req) {
    const h = req.headers.authorization ?? "";
    const m = /^Bearer (.+)$/.exec(h);
    return m ? (byToken.get(m[1]) ?? null) : null;
  }

  function change(b, meme) {
    meme.seq = ++seq;
    b.memes.set(meme.id, meme);
  }

  async function handle(req, res) {
    const url = new URL(req.url, "http://127.0.0.1");
    const parts = url.pathname.split("/").slice(1).map(decodeURIComponent);
    const method = req.method;
    const by = who(req)?.name ?? null;
    requests.push({ method, path: url.pathname + url.search, token: !!req.headers.authorization, by, at: Date.now() });
    if (method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
      res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.setHeader("Access-Control-Max-Age", "600");
      res.writeHead(204);
      return res.end();
    }
    if (switches.htmlError) {
      res.writeHead(502, { "Content-Type": "text/html" });
      return res.end("<html><body><h1>502 Bad Gateway</h1></body></html>");
    }
    if (switches.unauthorized && req.headers.authorization) return fail(res, 401, "Unknown key");
    if (parts[0] !== "v1") return fail(res, 404, "Not found");
    const [, a, b, c, d, e] = parts;

    if (method === "POST" && a === "register" && !b) {
      const { name } = JSON.parse((await body(req)).toString() || "{}");
      const id = randomUUID();
      const token = randomBytes(24).toString("base64url");
      const ident = { id, name: String(name ?? "Someone"), token };
      identities.set(id, ident);
      byToken.set(token, ident);
      return send(res, 200, ident);
    }
    const me = who(req);
    if (!me) return fail(res, 401, "Unknown key");

    if (a === "me" && !b) {
      if (method === "GET") return send(res, 200, { id: me.id, name: me.name });
      if (method === "PATCH") {
        me.name = String(JSON.parse((await body(req)).toString()).name ?? me.name);
        return send(res, 200, {});
      }
    }
    if (a === "binders" && !b) {
      if (method === "GET" && switches.endless) {
        endless.started++;
        endless.by.push(me.name);
        endless.open.set(me.name, (endless.open.get(me.name) ?? 0) + 1);
        res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
        const chunk = Buffer.alloc(1024 * 1024, 0x20);
        let open = true;
        res.on("close", () => {
          endless.closed++;
          endless.open.set(me.name, endless.open.get(me.name) - 1);
          open = false;
        });
        res.write("[");
        while (open) {
          res.write(chunk);
          await new Promise((r) => setTimeout(r, switches.endlessPauseMs));
        }
        return;
      }
      if (method === "GET") {
        const list = [...binders.values()].filter((x) => !x.deleted && x.members.includes(me.id));
        return send(res, 200, list.map(binderView));
      }
      if (method === "POST") {
        const j = JSON.parse((await body(req)).toString());
        const id = typeof j.id === "string" && j.id !== "" && !binders.has(j.id) ? j.id : randomUUID();
        const nb = {
          id,
          name: String(j.name ?? ""),
          emoji: String(j.emoji ?? ""),
          ownerId: me.id,
          inviteCode: inviteCode(),
          members: [me.id],
          memes: new Map(),
          deleted: false,
        };
        binders.set(id, nb);
        return send(res, 200, binderView(nb));
      }
    }
    if (method === "POST" && a === "join" && !b) {
      const { code } = JSON.parse((await body(req)).toString());
      const found = [...binders.values()].find((x) => !x.deleted && x.inviteCode === String(code).trim().toUpperCase());
      if (!found) return fail(res, 404, "That invite code doesn't work any more.");
      if (!found.members.includes(me.id)) found.members.push(me.id);
      return send(res, 200, binderView(found));
    }
    if (a === "binders" && b) {
      const bd = binders.get(b);
      if (!bd || bd.deleted || !bd.members.includes(me.id)) return fail(res, 404, "No such binder");
      const owner = bd.ownerId === me.id;
      if (!c) {
        if (method === "PATCH") {
          if (!owner) return fail(res, 403, "Only the owner can rename this binder");
          const j = JSON.parse((await body(req)).toString());
          bd.name = String(j.name ?? bd.name);
          bd.emoji = String(j.emoji ?? bd.emoji);
          return send(res, 200, binderView(bd));
        }
        if (method === "DELETE") {
          if (!owner) return fail(res, 403, "Only the owner can delete this binder");
          bd.deleted = true;
          return send(res, 200, {});
        }
      }
      if (method === "POST" && c === "leave" && !d) {
        bd.members = bd.members.filter((x) => x !== me.id);
        for (const m of bd.memes.values()) if (m.ownerId === me.id && !m.deleted) change(bd, { ...m, deleted: true });
        return send(res, 200, {});
      }
      if (method === "POST" && c === "invite" && !d) {
        if (!owner) return fail(res, 403, "Only the owner can make a new code");
        bd.inviteCode = inviteCode();
        return send(res, 200, binderView(bd));
      }
      if (method === "DELETE" && c === "members" && d && !e) {
        if (!owner) return fail(res, 403, "Only the owner can remove people");
        bd.members = bd.members.filter((x) => x !== d);
        for (const m of bd.memes.values()) if (m.ownerId === d && !m.deleted) change(bd, { ...m, deleted: true });
        return send(res, 200, binderView(bd));
      }
      if (method === "GET" && c === "changes" && !d) {
        const since = Number(url.searchParams.get("since") ?? "0");
        if (!Number.isSafeInteger(since) || since < 0) return fail(res, 400, "Bad cursor");
        const after = [...bd.memes.values()].filter((m) => m.seq > since).sort((x, y) => x.seq - y.seq);
        const page = after.slice(0, switches.pageSize);
        const cursor = switches.fixedCursor ? since : page.length ? page[page.length - 1].seq : since;
        return send(res, 200, {
          binder: binderView(bd),
          memes: page.map(({ seq: _seq, ...m }) => m),
          cursor,
          more: after.length > page.length,
        });
      }
      if (c === "memes" && d && !e) {
        const old = bd.memes.get(d);
        if (method === "PUT") {
          const j = JSON.parse((await body(req)).toString());
          if (old && !old.deleted && old.ownerId !== me.id) {
            // Someone else's meme: only its tags change.
            if (!Array.isArray(j.tags)) return fail(res, 400, "Tags only");
            change(bd, { ...old, tags: j.tags.map(String) });
            return send(res, 200, {});
          }
          if (typeof j.sha256 !== "string" || !/^[0-9a-f]{64}$/.test(j.sha256)) return fail(res, 400, "A meme needs its file");
          if (!blobs.has(j.sha256)) return fail(res, 400, "Upload the file first");
          change(bd, {
            id: d,
            sha256: j.sha256,
            kind: j.kind,
            mime: j.mime,
            ext: j.ext,
            bytes: j.bytes,
            width: j.width ?? null,
            height: j.height ?? null,
            title: j.title ?? "",
            slug: j.slug ?? "",
            sourceUrl: j.sourceUrl ?? null,
            template: j.template ?? null,
            tags: Array.isArray(j.tags) ? j.tags.map(String) : [],
            ownerId: me.id,
            ownerName: me.name,
            createdAt: old?.createdAt ?? Date.now(),
            deleted: false,
          });
          return send(res, 200, {});
        }
        if (method === "DELETE") {
          if (!old || old.deleted) return fail(res, 404, "Not in this binder");
          if (old.ownerId !== me.id && !owner) return fail(res, 403, "Not your meme");
          change(bd, { ...old, deleted: true });
          return send(res, 200, {});
        }
      }
    }
    if (a === "blobs") {
      if (method === "POST" && b === "missing" && !c) {
        const { shas } = JSON.parse((await body(req)).toString());
        if (!Array.isArray(shas) || shas.length > 100) return fail(res, 400, "At most 100 hashes");
        return send(res, 200, { missing: shas.filter((s) => !blobs.has(s)) });
      }
      if (b && !c && method === "PUT") {
        const bytes = await body(req);
        const actual = createHash("sha256").update(bytes).digest("hex");
        checksums.set(b, actual);
        if (switches.refuseUpload) return fail(res, 507, "No room for that file");
        if (actual !== b) return fail(res, 400, "That file doesn't match its hash");
        blobs.set(b, bytes);
        return send(res, 200, {});
      }
      if (b && !c && method === "GET" && switches.oversize.has(b)) {
        res.writeHead(200, { "Content-Type": "application/octet-stream" });
        const chunk = Buffer.alloc(1024 * 1024, 0x3c);
        const reply = { hash: b, by: me.name, begunAt: Date.now(), writtenAt: [], endedAt: null };
        oversized.replies.push(reply);
        let left = 300;
        let open = true;
        res.on("close", () => {
          if (left > 0) oversized.closed++;
          open = false;
        });
        while (open && left > 0) {
          left--;
          oversized.sent += chunk.length;
          if (switches.oversizePauseMs) await new Promise((r) => setTimeout(r, switches.oversizePauseMs));
          reply.writtenAt.push(Date.now());
          if (res.write(chunk)) continue;
          await new Promise((resolve) => {
            const go = () => {
              res.off("drain", go);
              res.off("close", go);
              resolve();
            };
            res.on("drain", go);
            res.on("close", go);
          });
        }
        if (left === 0) reply.endedAt = Date.now();
        return res.end();
      }
      if (b && !c && method === "GET" && switches.failingBlobs.has(b)) return fail(res, 503, "Try again later");
      if (b && !c && method === "GET" && switches.wrongBytes.has(b)) {
        const bytes = Buffer.alloc(switches.wrongBytes.get(b), 0x77);
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
        return res.end(bytes);
      }
      if (b && !c && method === "GET") {
        const bytes = blobs.get(b);
        if (!bytes) return fail(res, 404, "No such file");
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
        return res.end(bytes);
      }
    }
    return fail(res, 404, "Not found");
  }

  const server = createServer((req, res) => {
    cors(req, res);
    if (process.env.QL_SYNC_TRACE) console.error("sync-server", Date.now() % 100000, req.method, req.url, switches.hang);
    if (switches.hang && req.method !== "OPTIONS") {
      held.add(res);
      res.on("close", () => held.delete(res));
      return;
    }
    handle(req, res).catch((err) => {
      if (!res.headersSent) fail(res, 500, String(err?.message ?? err));
      else res.end();
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    switches,
    identities,
    binders,
    blobs,
    checksums,
    requests,
    oversized,
    endless,
    /** Adds a meme to a binder as another member's program would, with its
     *  file unless `bytes` is null (a file the server lost). */
    addMeme(binderId, fields, bytes) {
      const bd = binders.get(binderId);
      const sha = bytes ? createHash("sha256").update(bytes).digest("hex") : fields.sha256;
      if (bytes) blobs.set(sha, Buffer.from(bytes));
      const meme = {
        id: randomUUID(),
        sha256: sha,
        kind: "image",
        mime: "image/png",
        ext: "png",
        bytes: bytes ? bytes.length : 1000,
        width: null,
        height: null,
        title: "",
        slug: "",
        sourceUrl: null,
        template: null,
        tags: [],
        ownerId: "elsewhere",
        ownerName: "Elsewhere",
        createdAt: Date.now(),
        deleted: false,
        ...fields,
      };
      change(bd, meme);
      return meme;
    },
    /** Drops the requests held while `hang` was on. */
    release() {
      for (const res of held) res.destroy();
      held.clear();
    },
    close() {
      this.release();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
