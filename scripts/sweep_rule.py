"""What every run of the lister or the walker on a damaged copy must keep:
status 0 with nothing on standard error means the report holds the rows of
the intact volume; any other end says why on standard error with status 1.
A run must also end within its time and its memory.

Rows are compared by what they stand for, not by their cells, since a copy
may rightly change a name or a size its records give, and counted, so that
a record that loses some of its names loses rows: a listing row by its
record number, kind and stream name (full-depth CSV from the root), a walker
row by its record number ("-csv", one per name and folder), or by the base
record its "refinode" names where the name lies in an extension record.
"""
import collections
import csv
import hashlib
import io
import os
import re
import signal
import subprocess
import threading

TIMEOUT = 300  # seconds for one run under the sanitizers
MEMORY = 1 << 30  # peak resident bytes of one run, sanitizer shadow included


def run(args):
    """(status, stdout, stderr, peak resident bytes); status None when the run was stopped at TIMEOUT."""
    with subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, TZ="UTC"), start_new_session=True) as p:
        stopped = []

        def stop():
            stopped.append(True)
            os.killpg(p.pid, signal.SIGKILL)
        timer = threading.Timer(TIMEOUT, stop)
        timer.start()
        # The driver's own high-water mark, read while it runs: the resource
        # usage that wait4 reports carries this (large) process's mark over
        # the fork and the exec.
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.wait(0.02):
                try:
                    with open("/proc/%d/status" % p.pid) as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                peak[0] = max(peak[0], int(line.split()[1]) * 1024)
                except (OSError, ValueError):
                    pass
        watcher = threading.Thread(target=watch)
        watcher.start()
        out, err = [], []
        readers = [threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stdout, out)),
                   threading.Thread(target=lambda s, b: b.append(s.read()), args=(p.stderr, err))]
        for r in readers:
            r.start()
        for r in readers:
            r.join()
        # The last reading, before the process is reaped and its number freed.
        os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
        done.set()
        watcher.join()
        _, status, _ = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        timer.cancel()
    return (None if stopped else p.returncode), out[0], err[0], peak[0]


def lister_rows(driver, image):
    status, out, err, peak = run([driver, image, "0", "\\", "100000", "csv", "-base10", "-with_index_streams"])
    rows = collections.Counter()
    table = list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))
    for r in table[1:]:
        if len(r) < 6 or not r[5].isdigit():
            continue
        leaf = r[1].rsplit("\\", 1)[-1]
        stream = leaf.rsplit(":", 1)[1] if r[0] in ("ads", "indx") and ":" in leaf else ""
        rows[(int(r[5]), r[0], stream)] += 1
    return status, rows, err, peak


def walker_rows(driver, image):
    status, out, err, peak = run([driver, "-image", image, "-csv", "-base10", "-quiet"])
    names = set()
    for r in list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))[1:]:
        if r and r[0].isdigit():
            # A name kept in an extension record gives that record's row,
            # marked with the base record it belongs to.
            base = re.search(r"refinode \[(\d+)\]", r[10]) if len(r) > 10 else None
            # Rows of one name differ by their times alone: one per name and folder.
            names.add((int(base.group(1)) if base else int(r[0]), r[2], r[11] if len(r) > 11 else ""))
    return status, collections.Counter(n for n, _, _ in names), err, peak


ROWS_OF = {"lister": lister_rows, "walker": walker_rows}


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def verdict(status, rows, err, whole, peak=0):
    """None when the run keeps the rule, else what broke it."""
    if status is None:
        return "did not end within %d s" % TIMEOUT
    if peak > MEMORY:
        return "took %d MiB" % (peak >> 20)
    if status == 0 and not err:
        if rows == whole:
            return None
        lost, more = sorted((whole - rows).elements()), sorted((rows - whole).elements())
        return "status 0, nothing said, rows differ from the intact volume's: %d lost %s, %d more %s" % (
            len(lost), lost[:6], len(more), more[:6])
    if status != 1 or not err:
        return "status %s with %s on standard error" % (status, "something" if err else "nothing")
    return None
