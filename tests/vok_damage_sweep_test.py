#!/usr/bin/env python3
"""Runs vok's volume roads over copies of the made volume damaged in one
field of one record each (scripts/damage_vok_inputs.py sweep) and holds each
run to one rule: status 0 with nothing on standard error beyond what the
intact volume says means the rows equal the intact volume's; any other end
says why on standard error with status 1. A run must also end within its
time and leave the copy as it was.

usage: vok_damage_sweep_test.py VOK [EVERY [ROADS]]

EVERY takes every EVERY-th case only (CI runs a fixed sample); without it, or
with 1, the whole sweep runs. ROADS names the roads to run, separated by
commas, of image, partition, rawscan and mftfile (all by default). Prints one line per run that breaks the rule and a summary;
exits 1 when any run breaks it. Damage a road cannot tell in principle is
listed in UNDETECTABLE with the reason, and its runs are printed and counted
apart, never silently passed.
"""
import concurrent.futures
import lzma
import os
import subprocess
import sys
import tempfile

from damage_sweep_test import md5  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT = 300  # seconds for one run under the sanitizers
ROADS = {"image": ("-image", "{img}"), "partition": ("-partition", "{img}", "-mftscan"),
         "rawscan": ("-rawscan", "-image", "{img}"), "mftfile": ("-mftfile", "{mft}")}


# Damage a road cannot tell from an intact volume in principle, left out of
# its rule (and counted apart): (case, road flag) -> why.
UNDETECTABLE = {
    # An INFO2 record whose in-use flag is cleared is a deleted INFO2, a
    # record of its own: without the folder's index, which still names it,
    # nothing says it was in use. The road only stops saying that it does
    # not read the clusters of an INFO2 in use.
    ("info2-flags-0", "-rawscan"): "a cleared in-use flag has no second witness without the folder index",
    ("info2-flags-0", "-mftfile"): "a cleared in-use flag has no second witness without the folder index",
}


def run(vok, road, img, mft):
    args = [vok] + [a.format(img=img, mft=mft) for a in road] + ["-csv", "-quiet", "-base10"]
    try:
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT,
                              env=dict(os.environ, TZ="UTC"))
    except subprocess.TimeoutExpired:
        return None, [], b""
    # The banner names the copy: the rows follow it and the header.
    rows = done.stdout.decode("utf-8", "surrogateescape").splitlines()[2:]
    return done.returncode, rows, done.stderr


def verdict(status, rows, err, whole):
    if status is None:
        return "did not end within %d s" % TIMEOUT
    w_status, w_rows, w_err = whole
    if status == w_status and err == w_err:
        if rows == w_rows:
            return None
        lost = [r for r in w_rows if r not in rows]
        more = [r for r in rows if r not in w_rows]
        return "status %d, nothing more said, rows differ: %d lost, %d more, %d in all (intact %d)" % (
            status, len(lost), len(more), len(rows), len(w_rows))
    if status != 1 or not err:
        return "status %s with %s on standard error" % (status, "something" if err else "nothing")
    return None


def main(argv):
    if len(argv) not in (2, 3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    vok = argv[1]
    every = argv[2] if len(argv) >= 3 else "1"
    try:
        roads = [ROADS[name] for name in (argv[3].split(",") if len(argv) == 4 else ROADS)]
    except KeyError as unknown:
        print("no road %s" % unknown, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as scratch:
        volume = os.path.join(scratch, "volume.img")
        with lzma.open(os.path.join(REPO, "tests/data/vok_volume/volume.img.xz")) as src, open(volume, "wb") as dst:
            dst.write(src.read())
        out = os.path.join(scratch, "sweep")
        made = subprocess.run([sys.executable, os.path.join(REPO, "scripts/damage_vok_inputs.py"), "sweep", volume,
                               out, every], capture_output=True, text=True)
        if made.returncode != 0:
            print("the damaged copies could not be made: %s" % made.stderr)
            return 1
        cases = made.stdout.split()
        paths = {c: (os.path.join(out, c + ".img"), os.path.join(out, c + ".mft")) for c in cases}
        sums = {c: (md5(p[0]), md5(p[1])) for c, p in paths.items()}
        whole = {}
        for road in roads:
            whole[road] = run(vok, road, *paths["intact"])
            if whole[road][0] != 0:
                print("intact %s: status %s: %s" % (road[0], whole[road][0], whole[road][2][:300]))
                return 1
        jobs = [(c, road) for c in cases if c != "intact" for road in roads]
        broken = 0
        said = 0
        excluded = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            results = pool.map(lambda job: (job, run(vok, job[1], *paths[job[0]])), jobs)
            for (case, road), (status, rows, err) in results:
                why = verdict(status, rows, err, whole[road])
                if status == 1:
                    said += 1
                if why and (case, road[0]) in UNDETECTABLE:
                    excluded += 1
                    print("EXCLUDED %s %s: %s (%s)" % (case, road[0], why, UNDETECTABLE[(case, road[0])]))
                elif why:
                    broken += 1
                    print("FAIL %s %s: %s" % (case, road[0] if road[0] != "-rawscan" else "-rawscan", why))
        for c, p in paths.items():
            if (md5(p[0]), md5(p[1])) != sums[c]:
                broken += 1
                print("FAIL %s: the copy changed" % c)
    print("%d runs over %d damaged copies: %d said with status 1, %d break the rule, %d undetectable on their road" % (
        len(jobs), len(cases) - 1, said, broken, excluded))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
