"""The library benchmark's data as a library folder: 50,000 memes, 3 tags
each, a fifth of them in one of 20 binders (the same rows as
library_bench.cpp seeds). The schema comes from the program itself."""

import os
import shutil
import sqlite3
import subprocess

MEMES = 50000
BINDERS = 20


def meme_id(i):
    return "%08x-0000-4000-8000-%012d" % (i, i)


def sha_of(i):
    return "%064x" % ((i * 2654435761) % (1 << 32))


def seed(quipctl, data, memes=MEMES):
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    subprocess.run([quipctl, "--data", data, "call", "list_binders"], check=True,
                   stdout=subprocess.DEVNULL)
    db = sqlite3.connect(os.path.join(data, "quiplocker.db"))
    db.execute("PRAGMA foreign_keys=ON")
    with db:
        db.executemany(
            "INSERT INTO binders (id, name, position, created_at) VALUES (?, ?, ?, 1)",
            [("binder-%d" % b, "Binder %d" % b, b + 1) for b in range(BINDERS)])
        rows, tags, members = [], [], []
        for i in range(memes):
            gif = i % 7 == 0
            rows.append((meme_id(i), sha_of(i), "gif" if gif else "image",
                         "image/gif" if gif else "image/png", "gif" if gif else "png",
                         10000 + i, 640, 480, "Funny meme number %d" % i,
                         "funny-meme-number-%d" % i,
                         "https://example.com/posts/%d" % i if i % 3 == 0 else None,
                         1700000000000 + i, 1700000000000 + i))
            for t in range(3):
                tags.append((meme_id(i), "tag%d" % ((i + t * 17) % 500)))
            if i % 5 == 0:
                members.append(("binder-%d" % (i // 5 % BINDERS), meme_id(i)))
        db.executemany(
            "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, width, height, title, slug,"
            " source_url, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
        db.executemany("INSERT INTO tags (meme_id, tag) VALUES (?, ?)", tags)
        db.executemany(
            "INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES (?, ?, 1)", members)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
