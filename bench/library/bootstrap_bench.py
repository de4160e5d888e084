#!/usr/bin/env python3
"""bootstrap of the library benchmark's data (50,000 memes, 3 tags each),
timed as a whole quipctl process, beside a same-run reference: a separate
Python process reading the same three tables plainly with sqlite3. Runs alternate so
that a busy machine slows both alike; medians of the runs are printed.

  bench/library/bootstrap_bench.py build/tools/quipctl/quipctl [--runs N] [--keep DIR]
      [--baseline OTHER_QUIPCTL]

--baseline times another build's quipctl in the same alternation, to compare
two builds on the same data at the same moment.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seed  # noqa: E402

REFERENCE = r"""
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for table in ("memes", "tags", "binder_memes"):
    db.execute("SELECT * FROM " + table).fetchall()
"""


def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall * 1000, cpu * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quipctl")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--keep", help="seed into (or reuse) this folder and keep it")
    ap.add_argument("--baseline", help="another quipctl to time beside this one")
    args = ap.parse_args()
    quipctl = os.path.abspath(args.quipctl)
    data = args.keep or tempfile.mkdtemp(prefix="ql-bootstrap-bench-")
    try:
        if not os.path.exists(os.path.join(data, "quiplocker.db")):
            seed.seed(quipctl, data)
        db = os.path.join(data, "quiplocker.db")
        ours = [quipctl, "--data", data, "call", "bootstrap"]
        reference = [sys.executable, "-c", REFERENCE, db]
        timed(ours)  # the first run also builds indexes a new version adds
        commands = {"quipctl bootstrap": ours, "python sqlite3 read": reference}
        if args.baseline:
            commands["baseline bootstrap"] = [os.path.abspath(args.baseline)] + ours[1:]
        rows = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, cmd in commands.items():
                rows[name].append(timed(cmd))
        print("%d runs, medians:" % args.runs)
        for name, runs in rows.items():
            walls = [w for w, _ in runs]
            cpus = [c for _, c in runs]
            print("  %-22s wall %6.0f ms   cpu %6.0f ms   (wall runs: %s)" %
                  (name, statistics.median(walls), statistics.median(cpus),
                   " ".join("%.0f" % w for w in walls)))
        ratio = statistics.median([w for w, _ in rows["quipctl bootstrap"]]) / statistics.median(
            [w for w, _ in rows["python sqlite3 read"]])
        print("  quipctl / reference: %.2f" % ratio)
    finally:
        if not args.keep:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    main()
