#!/usr/bin/env python3
"""sync_apply of a 500-meme page (250 memes the library has, 250 new ones
whose media files are stored) on the library benchmark's data, timed as a
quipctl process beyond its start (the same process answering a trivial
command), beside a same-run reference: Python's sqlite3 running the same
statements for another page of the same size, once committing every
statement by itself and once in one transaction. Medians of the runs.

  bench/library/sync_apply_bench.py build/tools/quipctl/quipctl [--runs N] [--keep DIR]
"""

import argparse
import json
import os
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seed  # noqa: E402

PAGE = 500
BINDER = "shared-bench"


def timed(cmd, stdin_text):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    out = subprocess.run(cmd, input=stdin_text, capture_output=True, text=True, check=False)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if '"error"' in out.stdout or out.returncode != 0:
        raise SystemExit("quipctl failed: " + out.stdout[-500:] + out.stderr[-500:])
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu * 1000


def new_sha(tag, i):
    return ("%s%060x" % (tag, i))[-64:]


def page(data, run, start_known):
    """Half memes the library has, half new ones with their files in place."""
    memes = []
    for k in range(PAGE // 2):
        i = start_known + k
        memes.append(remote(seed.meme_id(i), seed.sha_of(i), i))
    for k in range(PAGE // 2):
        sha = new_sha("%04x" % run, k)
        folder = os.path.join(data, "media", sha[:2])
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, sha + ".png"), "wb") as f:
            f.write(b"\x89PNG bench")
        memes.append(remote("remote-%04d-%06d" % (run, k), sha, k))
    return memes


def remote(meme_id, sha, i):
    return {"id": meme_id, "sha256": sha, "kind": "image", "mime": "image/png", "ext": "png",
            "bytes": 10, "width": 640, "height": 480, "title": "Remote meme %d" % i,
            "slug": "remote-meme-%d" % i, "sourceUrl": None, "template": None,
            "tags": ["far", "away", "tag%d" % (i % 500)], "ownerId": "peer",
            "ownerName": "Peer", "createdAt": 1800000000000 + i, "deleted": False}


def reference_apply(db, memes, cursor):
    """The statements a page runs, written plainly."""
    for m in memes:
        row = db.execute("SELECT * FROM memes WHERE id = ?", (m["id"],)).fetchone()
        db.execute("SELECT tag FROM tags WHERE meme_id = ? ORDER BY tag", (m["id"],)).fetchall()
        db.execute("SELECT binder_id FROM binder_memes WHERE meme_id = ?", (m["id"],)).fetchall()
        if row is not None:
            for col in ("title", "slug"):
                db.execute("UPDATE memes SET %s = ? WHERE id = ?" % col, (m[col], m["id"]))
            db.execute("UPDATE memes SET template = ? WHERE id = ?", (m["template"], m["id"]))
        else:
            db.execute(
                "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, slug,"
                " source_url, template, owner_id, owner_name, created_at, updated_at)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                (m["id"], m["sha256"], m["kind"], m["mime"], m["ext"], m["bytes"], m["width"],
                 m["height"], m["title"], m["slug"], m["sourceUrl"], m["template"], m["ownerId"],
                 m["ownerName"], m["createdAt"], m["createdAt"]))
        db.execute("DELETE FROM tags WHERE meme_id = ?", (m["id"],))
        for t in m["tags"]:
            db.execute("INSERT OR IGNORE INTO tags (meme_id, tag) VALUES (?, ?)", (m["id"], t))
        if row is not None:
            db.execute("UPDATE memes SET updated_at = ? WHERE id = ?", (m["createdAt"], m["id"]))
        db.execute(
            "INSERT INTO binder_memes (binder_id, meme_id, added_at, synced) VALUES (?, ?, ?, 1)"
            " ON CONFLICT(binder_id, meme_id) DO UPDATE SET synced = 1",
            (BINDER, m["id"], m["createdAt"]))
    db.execute("UPDATE binders SET cursor = ? WHERE id = ?", (cursor, BINDER))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quipctl")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--keep", help="seed into this folder and keep it")
    args = ap.parse_args()
    quipctl = os.path.abspath(args.quipctl)
    data = args.keep or tempfile.mkdtemp(prefix="ql-sync-bench-")
    try:
        shutil.rmtree(data, ignore_errors=True)
        seed.seed(quipctl, data)
        cmd = [quipctl, "--data", data, "batch"]
        setup = {"name": "upsert_binder",
                 "args": {"binder": {"id": BINDER, "name": "Shared", "shared": True}}}
        timed(cmd, json.dumps(setup) + "\n")  # also builds new indexes
        trivial = json.dumps({"name": "list_binders", "args": {}}) + "\n"
        db = sqlite3.connect(os.path.join(data, "quiplocker.db"), isolation_level=None)
        db.execute("PRAGMA foreign_keys=ON")
        rows = {"quipctl start only": [], "quipctl sync_apply": [],
                "python, commit per statement": [], "python, one transaction": []}
        cpu = {"quipctl start only": [], "quipctl sync_apply": []}
        for run in range(args.runs):
            memes = page(data, run, run * 3 * PAGE)
            line = json.dumps({"name": "sync_apply", "args": {
                "binderId": BINDER, "me": "me", "memes": memes, "cursor": run + 1}})
            for name, text in (("quipctl start only", trivial),
                               ("quipctl sync_apply", line + "\n")):
                wall, used = timed(cmd, text)
                rows[name].append(wall)
                cpu[name].append(used)
            for name, known in (("python, commit per statement", PAGE),
                                ("python, one transaction", 2 * PAGE)):
                ref = page(data, 1000 + run * 2 + known // PAGE, run * 3 * PAGE + known)
                start = time.perf_counter()
                if name.endswith("transaction"):
                    db.execute("BEGIN IMMEDIATE")
                reference_apply(db, ref, run + 1)
                if name.endswith("transaction"):
                    db.execute("COMMIT")
                rows[name].append((time.perf_counter() - start) * 1000)
        med = {name: statistics.median(v) for name, v in rows.items()}
        print("%d runs of a %d-meme page, medians:" % (args.runs, PAGE))
        for name, runs in rows.items():
            print("  %-30s %6.0f ms   (runs: %s)" %
                  (name, med[name], " ".join("%.0f" % w for w in runs)))
        cpu_med = {name: statistics.median(v) for name, v in cpu.items()}
        print("  sync_apply beyond process start: wall %.0f ms, cpu %.0f ms" %
              (med["quipctl sync_apply"] - med["quipctl start only"],
               cpu_med["quipctl sync_apply"] - cpu_med["quipctl start only"]))
    finally:
        if not args.keep:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
