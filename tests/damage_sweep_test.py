#!/usr/bin/env python3
"""Runs every damaged copy scripts/damage_ntfs_image.py makes through the
lister or the walker and holds each run to one rule: status 0 with nothing on
standard error means the report holds the rows of the intact volume; any
other end says why on standard error with status 1. A run must also end
within its time and leave the copy as it was.

usage: damage_sweep_test.py lister|walker DRIVER

Rows are compared by what they stand for, not by their cells, since a copy
may rightly change a name or a size its records give: a listing row by its
record number, kind and stream name (full-depth CSV from the root), a walker
row by its record number ("-csv"), or by the base record its "refinode"
names where the name lies in an extension record. Prints one line per copy and exits 1 when
any copy breaks the rule.
"""
import csv
import hashlib
import io
import json
import lzma
import os
import re
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 300  # seconds for one run under the sanitizers


def run(args):
    try:
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                              env=dict(os.environ, TZ="UTC"))
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return done.returncode, done.stdout, done.stderr


def lister_rows(driver, image):
    status, out, err = run([driver, image, "0", "\\", "100000", "csv", "-base10", "-with_index_streams"])
    rows = set()
    table = list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))
    for r in table[1:]:
        if len(r) < 6 or not r[5].isdigit():
            continue
        leaf = r[1].rsplit("\\", 1)[-1]
        stream = leaf.rsplit(":", 1)[1] if r[0] in ("ads", "indx") and ":" in leaf else ""
        rows.add((int(r[5]), r[0], stream))
    return status, rows, err


def walker_rows(driver, image):
    status, out, err = run([driver, "-image", image, "-csv", "-base10", "-quiet"])
    rows = set()
    for r in list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))[1:]:
        if r and r[0].isdigit():
            # A name kept in an extension record gives that record's row,
            # marked with the base record it belongs to.
            base = re.search(r"refinode \[(\d+)\]", r[10]) if len(r) > 10 else None
            rows.add(int(base.group(1)) if base else int(r[0]))
    return status, rows, err


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def verdict(status, rows, err, whole):
    """None when the run keeps the rule, else what broke it."""
    if status is None:
        return "did not end within %d s" % TIMEOUT
    if status == 0 and not err:
        if rows == whole:
            return None
        lost, more = sorted(whole - rows), sorted(rows - whole)
        return "status 0, nothing said, rows differ from the intact volume's: %d lost %s, %d more %s" % (
            len(lost), lost[:6], len(more), more[:6])
    if status != 1 or not err:
        return "status %s with %s on standard error" % (status, "something" if err else "nothing")
    return None


def main(argv):
    if len(argv) != 3 or argv[1] not in ("lister", "walker"):
        print(__doc__.strip().splitlines()[-8], file=sys.stderr)
        return 2
    rows_of = lister_rows if argv[1] == "lister" else walker_rows
    driver = argv[2]
    broken = 0
    with tempfile.TemporaryDirectory() as scratch:
        made = subprocess.run([sys.executable, os.path.join(REPO, "scripts/damage_ntfs_image.py"), scratch],
                              capture_output=True)
        if made.returncode != 0:
            print("the damaged copies could not be made: %s" % made.stderr.decode(errors="replace"))
            return 1
        with open(os.path.join(scratch, "damage.json"), encoding="utf-8") as f:
            copies = json.load(f)["copies"]
        whole = {}
        for c in copies:
            source = c["from"]
            if source not in whole:
                intact = os.path.join(scratch, "intact_" + os.path.basename(source)[:-3])
                with lzma.open(os.path.join(REPO, source)) as src, open(intact, "wb") as dst:
                    dst.write(src.read())
                status, rows, err = rows_of(driver, intact)
                if status != 0 or err or not rows:
                    print("intact %s: status %s, %d rows, %s" % (source, status, len(rows), err[:300]))
                    return 1
                whole[source] = rows
            image = os.path.join(scratch, c["copy"])
            status, rows, err = rows_of(driver, image)
            why = verdict(status, rows, err, whole[source])
            if md5(image) != c["md5"]:
                why = (why + "; " if why else "") + "the copy changed"
            said = err.decode("utf-8", "replace").strip().replace("\n", " | ")
            if why:
                broken += 1
                print("FAIL %s (%s): %s" % (c["copy"], c["damage"], why))
            else:
                print("ok   %s (%s): status %s, %d rows%s" % (c["copy"], c["damage"], status, len(rows),
                                                            ", said: " + said[:300] if said else ""))
    print("%d of %d copies break the rule" % (broken, len(copies)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
