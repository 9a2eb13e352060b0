#!/usr/bin/env python3
"""Runs every damaged copy scripts/damage_ntfs_image.py makes through the
lister or the walker and holds each run to one rule: status 0 with nothing on
standard error means the report holds the rows of the intact volume; any
other end says why on standard error with status 1, within its time and
memory (scripts/sweep_rule.py); the copy must be left as it was.

usage: damage_sweep_test.py lister|walker DRIVER

Prints one line per copy and exits 1 when any copy breaks the rule.
"""
import json
import lzma
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
from sweep_rule import ROWS_OF, md5, verdict  # noqa: E402

# What a copy may rightly change without a word (scripts/sweep_rule.py), by its damage: a name changed in its
# record and in its folder's index alike is the name the volume gives.
ALLOWS = {"slash_in_name": lambda r: [("*", "names", r["file"])]}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("lister", "walker"):
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    rows_of = ROWS_OF[argv[1]]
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
                status, rows, err, _ = rows_of(driver, intact)
                if status != 0 or err or not rows:
                    print("intact %s: status %s, %d rows, %s" % (source, status, len(rows), err[:300]))
                    return 1
                whole[source] = rows
            image = os.path.join(scratch, c["copy"])
            status, rows, err, peak = rows_of(driver, image)
            allows = ALLOWS[c["damage"]](c["records"]) if c["damage"] in ALLOWS else ()
            why = verdict(status, rows, err, whole[source], peak, allows)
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
