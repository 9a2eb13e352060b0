#!/usr/bin/env python3
"""Runs vok's volume roads over damaged copies of NTFS volumes and holds
every run to one rule (`verdict` below).

usage: vok_damage_sweep_test.py VOK [options]

The volumes: "made", the volume of the volume tests (tests/data/vok_volume);
"bigfolders" and "mftlist", volumes whose folders or $MFT outgrew their
records, and "killed", one whose ntfs-3g was killed by its process id while
writing such folders (tests/data/vok_big_folders; only when asked for);
"winvol" and "vsstest", the volumes Windows formatted in
../shared/fixtures/images, given recycle folders laid out as Windows lays
them (scripts/make_vok_windows_recycle.sh; skipped with a message when the
fixtures are absent). The cases: every family of scripts/vok_sweep_cases.py
on every record of vok's road, and the image cut at every region (trunc).
The roads: image (-image), mbr and gpt (-image -offset, the volume inside a
disk of either kind), partition (-partition -mftscan), rawscan (-rawscan
-image), rawmbr and rawgpt (-rawscan -image of either disk, which finds the
volume through its partition table) and mftfile (-mftfile, the $MFT as the
volume holds it; a cut image cuts it where the cut falls inside it).

options:
  --volumes A,B     volumes to damage (default: made,winvol,vsstest)
  --roads A,B       roads to run (default: all eight)
  --families A,B    case families (default: all)
  --match REGEX     only the cases whose label it finds
  --sample N        N cases drawn with --seed, spread evenly over the
                    volumes and families (the same N and seed give the same
                    cases); the whole sweep without it
  --seed S          the draw's seed (default 77)
  --part K/N        every N-th case from the K-th
  -j N              runs at once (default 4)
  --list            print the labels and stop
  --copy LABEL DIR  write the one damaged copy of LABEL into DIR (volume.img,
                    mbr.img, gpt.img, mft.bin) and stop
  --report FILE     write the catalogue of broken rules (Markdown) to FILE,
                    again every few minutes while the sweep runs
  --fail-list FILE  write every broken run, one a line, to FILE
  --preface FILE    Markdown put at the head of the catalogue
  --check-rule      hold the rule to edited outputs of the intact made
                    volume whose verdicts are known, and stop

Prints one line per broken run (FAIL label road: why) and a summary; exits
1 when any run breaks the rule, 77 when a volume asked for cannot be made
for want of the fixtures or a facility and nothing else was asked for. In
a CI run such a volume fails the sweep unless tests/support/skip_policy.py
lets it skip (an absent fixture folder, a facility .ci/run said is missing).
"""
import argparse
import collections
import mmap
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import vok_sweep_cases as cases_lib  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import skip_policy  # noqa: E402

# What of the machine the sweep needs beyond its programs (scripts/facilities.sh reads this line).
VOK_NEEDS = {"fuse": "when it sweeps winvol or vsstest, the volumes made from fixtures"}

MIB = 1 << 20
DISK_HEAD = MIB
ROADS = {
    "image": ("-image", "{vol}"),
    "mbr": ("-image", "{mbr}", "-offset", str(DISK_HEAD)),
    "gpt": ("-image", "{gpt}", "-offset", str(DISK_HEAD)),
    "partition": ("-partition", "{vol}", "-mftscan"),
    "rawscan": ("-rawscan", "-image", "{vol}"),
    "mftfile": ("-mftfile", "{mft}"),
    "rawmbr": ("-rawscan", "-image", "{mbr}"),
    "rawgpt": ("-rawscan", "-image", "{gpt}"),
}
# Roads that read the recycle folders' directory indexes (the rest take
# every record where its $FILE_NAME puts it), and those that read a file's
# clusters through its run list (the raw scan carves them; an extracted $MFT
# holds none).
INDEX_ROADS = ("image", "mbr", "gpt", "partition")
CLUSTER_ROADS = INDEX_ROADS
RAW_ROADS = ("rawscan", "rawmbr", "rawgpt")
# What of the volume each road reads (the kinds of Sweep.read_ranges): a
# cut that takes any of the first must be said as a problem; one that takes
# none of the second, as a note with status 0 and every row; between them
# either. A raw scan reads every cluster of the volume, but its rows come
# from the $MFT (an index file's data in clusters it reads only to carve).
CUT_MUST = {road: ("boot", "mft", "data", "index") for road in INDEX_ROADS}
CUT_MUST.update({road: ("boot", "mft") for road in RAW_ROADS})
CUT_MAY = {road: ("boot", "mft", "data", "index", "bitmap") for road in INDEX_ROADS}
CUT_MAY.update({road: ("volume",) for road in RAW_ROADS})
# A raw scan of the 1 GiB vsstest volume reads every cluster (a fifth of a
# second a run, twenty times the other volumes'): that road takes every 16th
# of its cases.
ROAD_STRIDE = {("vsstest", road): 16 for road in ("rawscan", "rawmbr", "rawgpt")}
VOLUMES = ("made", "winvol", "vsstest")
FIXTURE_IMAGES = {"winvol": "windows_volume.qcow2", "vsstest": "vsstest.qcow2"}
SANITIZER_TEXT = (b"AddressSanitizer", b"LeakSanitizer", b"UndefinedBehaviorSanitizer", b"runtime error:")
INTACT_TIMES = 5  # runs of the intact copy per road, for its time and memory


class Unavailable(Exception):
    """A volume that cannot be made for want of a fixture or a facility (the
    cause, as skip_policy names it)."""

    def __init__(self, cause, why):
        super().__init__(why)
        self.cause = cause


# ------------------------------------------------------------ the volumes

def fixtures_folder():
    return skip_policy.fixtures_root()


def sparse_copy(src, dst, at=0):
    """src's bytes into dst at byte `at`, its holes left holes (a 1 GiB
    fixture volume holds a few MiB of data)."""
    size = os.path.getsize(src)
    with open(dst, "r+b" if os.path.exists(dst) else "wb") as g:
        g.truncate(max(at + size, g.seek(0, 2)))
    copy_data(src, dst, 0, at)


def copy_data(src, dst, start, at=0):
    """The data of src from byte `start` to its end written into dst at `at`
    plus the same offset, found by SEEK_DATA and SEEK_HOLE, blocks of zeros
    skipped."""
    size = os.path.getsize(src)
    with open(src, "rb") as f, open(dst, "r+b") as g:
        fd, gd, pos = f.fileno(), g.fileno(), start
        while pos < size:
            try:
                data = os.lseek(fd, pos, os.SEEK_DATA)
            except OSError:  # nothing but a hole past pos
                break
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            while data < hole:
                block = os.pread(fd, min(hole - data, MIB), data)
                if block.count(0) != len(block):
                    os.pwrite(gd, block, at + data)
                data += len(block)
            pos = hole


def make_disk(volume, out, kind):
    """A disk of `kind` (mbr, gpt) holding the volume at 1 MiB, 1 MiB after it."""
    size = os.path.getsize(volume)
    with open(out, "wb") as f:
        f.truncate(DISK_HEAD + size + MIB)
    first, sectors = DISK_HEAD // 512, size // 512
    if kind == "mbr":
        table = "label: dos\nlabel-id: 0x766f6b00\nstart=%d, size=%d, type=7\n" % (first, sectors)
        subprocess.run(["sfdisk", "-q", out], input=table.encode(), check=True, capture_output=True)
    else:
        # sgdisk -q on a disk without a table writes nothing and says so with
        # status 0: the header is checked instead.
        subprocess.run(["sgdisk", "-U", "766f6b00-0000-4000-8000-000000000001",
                        "-n", "1:%d:%d" % (first, first + sectors - 1), "-t", "1:0700",
                        "-u", "1:766f6b00-0000-4000-8000-000000000002", "-c", "1:vokvolume", out],
                       check=True, capture_output=True)
        with open(out, "rb") as f:
            f.seek(512)
            if f.read(8) != b"EFI PART":
                raise SystemExit("sgdisk wrote no GPT header to " + out)
    sparse_copy(volume, out, DISK_HEAD)


def tree_revision():
    """The commit the tree was checked out at, to label a report; "?" for a
    tree without git (a tarball, a container's copy)."""
    try:
        head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    except OSError:
        return "?"
    return head.stdout.strip() or "?"


# The committed volumes by name: "made" is swept by default; "bigfolders"
# (folders and $I data spread over records), "mftlist" (a $MFT with an
# attribute list) and "killed" (ntfs-3g killed while writing big folders),
# of scripts/make_vok_big_folder_images.sh, when asked for.
COMMITTED_VOLUMES = {
    "made": "tests/data/vok_volume/volume.img.xz",
    "bigfolders": "tests/data/vok_big_folders/folders.img.xz",
    "mftlist": "tests/data/vok_big_folders/mft_list.img.xz",
    "killed": "tests/data/vok_big_folders/killed.img.xz",
}


def make_volume(name, folder):
    """The intact volume `name` in folder/<name>.img; Unavailable when it cannot be made."""
    path = os.path.join(folder, name + ".img")
    if name in COMMITTED_VOLUMES:
        import lzma
        with lzma.open(os.path.join(REPO, COMMITTED_VOLUMES[name])) as src, open(path, "wb") as dst:
            shutil.copyfileobj(src, dst)
        return path
    if name not in FIXTURE_IMAGES:
        raise KeyError(name)
    source = os.path.join(fixtures_folder(), "images", FIXTURE_IMAGES[name])
    if not os.path.exists(source):
        raise Unavailable(skip_policy.FIXTURES, "%s: %s is absent (../shared/fixtures)" % (name, source))
    fuse = skip_policy.absent_facility("fuse", VOK_NEEDS)
    if fuse:
        raise Unavailable(skip_policy.FACILITY,
                          "%s: its recycle folders are written through FUSE, and this machine lacks it: %s" % (name, fuse))
    made = subprocess.run(["bash", os.path.join(REPO, "scripts/make_vok_windows_recycle.sh"), source, path],
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError("%s could not be made: %s" % (name, made.stderr.strip()[-2000:]))
    return path


class Volume:
    """One intact volume, its cases, its road files and how volume bytes map into them."""

    def __init__(self, name, path):
        self.name, self.path = name, path
        # Mapped, not read: the workers fork from this process, and a run's
        # peak memory as the kernel counts it starts from theirs.
        with open(path, "rb") as f:
            self.image = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        self.sweep = cases_lib.Sweep(name, self.image)
        self.model = self.sweep.map
        vol = self.sweep.vol
        self.mft_map = vol.stream_pieces(vol.mft_runs, 0, vol.mft_size)  # (volume byte, length) in stream order
        folder = os.path.dirname(path)
        self.master = {"vol": path, "mft": os.path.join(folder, name + ".mft"),
                       "mbr": os.path.join(folder, name + ".mbr"), "gpt": os.path.join(folder, name + ".gpt")}
        with open(self.master["mft"], "wb") as f:
            f.write(vol.mft_bytes())
        for kind in ("mbr", "gpt"):
            make_disk(path, self.master[kind], kind)

    def places(self, at, length, key):
        """(file byte, start in the patch, length) of a volume byte range in road file `key`."""
        if key == "vol":
            return [(at, 0, length)]
        if key in ("mbr", "gpt"):
            return [(at + DISK_HEAD, 0, length)]
        out, stream = [], 0
        for v, n in self.mft_map:
            lo, hi = max(at, v), min(at + length, v + n)
            if lo < hi:
                out.append((stream + lo - v, lo - at, hi - lo))
            stream += n
        return out


def road_file(road):
    return {"image": "vol", "partition": "vol", "rawscan": "vol", "mbr": "mbr", "gpt": "gpt", "mftfile": "mft",
            "rawmbr": "mbr", "rawgpt": "gpt"}[road]


# --------------------------------------------------------------- the runs

class Run:
    __slots__ = ("status", "out", "err", "seconds", "peak", "timed_out", "wrote")


def run_vok(vok, road, files, timeout):
    """One run of vok on a road over the files; its status, output, time and peak memory."""
    args = [vok] + [a.format(**files) for a in ROADS[road]] + ["-csv", "-quiet", "-base10"]
    read = files[road_file(road)]
    before = os.stat(read)
    result = Run()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(args, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                             env=dict(os.environ, TZ="UTC"), start_new_session=True)
        stopped = []

        def stop():
            stopped.append(True)
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        timer = threading.Timer(timeout, stop)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        p.returncode = 0  # reaped here: Popen must not wait again
        result.seconds = time.monotonic() - start
        result.peak = usage.ru_maxrss * 1024
        result.timed_out = bool(stopped)
        result.status = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        result.out, result.err = out.read(), err.read()
    after = os.stat(read)
    result.wrote = (before.st_mtime_ns, before.st_ctime_ns, before.st_size) != (
        after.st_mtime_ns, after.st_ctime_ns, after.st_size)
    return result


# ---------------------------------------------------------------- the rule

SOURCE = re.compile(r'^\{(?P<path>.*)=\["inode":"(?P<inode>\d+)"(?:;"parent_inode":"(?P<parent>\d+)")?\](?P<rest>.*)\}$')
PAIR = re.compile(r'"([^"]*)":"([^"]*)"')
DELETED, MODIFY, ACCESS, CHANGED, CREATE, SIZE, VER, FILE, SID, SOURCE_COL, EXTRA = range(11)


class Row:
    """One CSV row of the report, its cells and what its source cell names."""

    def __init__(self, text):
        self.text = text
        self.cols = [c.strip() for c in text.split(",")]
        self.inode = None
        self.pairs = {}
        if len(self.cols) == 11:
            m = SOURCE.match(self.cols[SOURCE_COL])
            if m:
                self.inode = int(m.group("inode"))
                self.pairs = dict(PAIR.findall(m.group("rest")))

    def source_without(self, keys):
        text = self.cols[SOURCE_COL] if len(self.cols) == 11 else self.text
        for k in keys:
            text = re.sub(r';"%s":"[^"]*"' % re.escape(k), "", text)
        return text

    def same_but(self, other, cols, drop):
        if len(self.cols) != 11 or len(other.cols) != 11:
            return False
        for c in range(11):
            if c in cols:
                continue
            if c == SOURCE_COL and drop:
                if self.source_without(drop) != other.source_without(drop):
                    return False
            elif self.cols[c] != other.cols[c]:
                return False
        return True


def report_rows(stdout):
    """The rows of a CSV report: the lines after the banner and the header."""
    return [Row(line) for line in stdout.decode("utf-8", "surrogateescape").splitlines()[2:]]


class RowFacts:
    """Which records of the road an intact row stands on."""

    def __init__(self, row, model):
        self.row = row
        self.root = self.sid = self.index = self.payload = self.k = None
        self.tops = []
        sid_name = row.cols[SID] if len(row.cols) == 11 else None
        sids = list(model.named("sid", sid_name))
        if len(sids) > 1:
            sids = [s for s in sids if ("\\%s\\" % s.root.name).lower() in row.text.lower()] or sids
        if sids:
            self.sid, self.root = sids[0], sids[0].root
        payload = model.records.get(row.inode)
        if payload is not None and payload.role in ("pay", "sub"):
            self.payload = payload
            x = payload
            while x is not None and x.role in ("pay", "sub"):
                self.tops.append(x)
                x = model.records.get(x.parent)
            if self.sid is None:
                self.sid, self.root = payload.sid, payload.root
        src = row.pairs.get("src")
        if src and self.sid is not None:
            found = [c for c in model.children_named(self.sid, src) if c.role in ("i", "info2")]
            if row.inode in [c.n for c in found]:
                found = [c for c in found if c.n == row.inode]
            found.sort(key=lambda c: not c.in_use)
            self.index = found[0] if found else None
        if self.index is None and self.payload is not None and self.tops[-1].partner is not None:
            self.index = self.tops[-1].partner
        number = row.pairs.get("rec#")
        if self.index is not None and self.index.role == "info2" and number is not None:
            ks = [k for k, e in enumerate(self.index.entries) if str(e[0]) == number]
            self.k = ks[0] if ks else None

    def records(self):
        """The records and INFO2 entries (("k", INFO2, k)) the row stands on."""
        out = {x.n for x in (self.root, self.sid, self.index) if x is not None} | {x.n for x in self.tops}
        if self.k is not None:
            out.add(("k", self.index.n, self.k))
        return out

    def index_side(self):
        out = {x.n for x in (self.root, self.sid, self.index) if x is not None}
        if self.k is not None:
            out.add(("k", self.index.n, self.k))
        return out

    def payload_side(self):
        return {x.n for x in (self.root, self.sid) if x is not None} | {x.n for x in self.tops}


class Intact:
    """The intact volume's run on one road: the reference of every case."""

    def __init__(self, run, model):
        self.run = run
        self.rows = report_rows(run.out)
        self.facts = [RowFacts(r, model) for r in self.rows]
        self.err_lines = set(run.err.decode("utf-8", "replace").splitlines())


CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")


def text_problem(data, what):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return "bad-utf8", "invalid UTF-8 on %s at byte %d" % (what, e.start)
    m = CONTROL.search(text)
    if m:
        return "control-byte", "control character U+%04X on %s" % (ord(m.group()), what)
    return None


def allowances(effects, intact, road, model):
    """What the effects let change in the intact rows (see `verdict`)."""
    n = len(intact.rows)
    a = {"cols": [set() for _ in range(n)], "drop": [set() for _ in range(n)], "vanish": [False] * n,
         "forbid": set(), "extra": set(), "touched": set(), "mustsay": False}
    facts = intact.facts

    def loose(x):
        rec = model.records.get(x)
        a["extra"].add(x)
        if rec is not None:
            a["extra"] |= {y.n for y in model.subtree(rec)}
            if rec.partner is not None:
                a["extra"] |= {y.n for y in model.subtree(rec.partner)}
        for i, f in enumerate(facts):
            if x in f.records():
                a["vanish"][i] = True
                a["extra"] |= {y for y in f.records() if isinstance(y, int)} | (
                    {f.row.inode} if f.row.inode is not None else set())

    for e in effects:
        kind, x = e[0], e[1]
        if kind == "cut":
            continue
        rec = model.records.get(x)
        if kind == "mustsay":
            a["mustsay"] = a["mustsay"] or e[2:] != ("clusters",) or road in CLUSTER_ROADS
            continue
        if kind not in ("info2cut", "entry", "entry-takes"):
            a["touched"].add(x)
        if kind == "ivalue":
            for i, f in enumerate(facts):
                if f.index is not None and f.index.n == x:
                    a["cols"][i] |= {DELETED, SIZE, VER, FILE}
                    a["drop"][i].add("record_size")
        elif kind in ("sitimes", "zone", "psize"):
            for i, f in enumerate(facts):
                if f.payload is not None and f.payload.n == x:
                    if kind == "sitimes":
                        a["cols"][i] |= {MODIFY, ACCESS, CHANGED, CREATE} | (
                            {DELETED} if "src" not in f.row.pairs else set())
                    elif kind == "zone":
                        a["cols"][i].add(EXTRA)
                    else:
                        a["cols"][i].add(SIZE)
                        a["drop"][i].add("record_size")
        elif kind == "name" and rec is not None and rec.role == "sid":
            for i, f in enumerate(facts):
                if f.sid is rec:
                    a["cols"][i] |= {FILE, SID, SOURCE_COL}
        elif kind == "name" and rec is not None and rec.role == "root" and (
                road in INDEX_ROADS or cases_lib.recycle_root_name(e[2])):
            for i, f in enumerate(facts):
                if f.root is rec:
                    a["cols"][i].add(SOURCE_COL)
        elif kind == "name" or (kind == "moved" and (road not in INDEX_ROADS or e[2:] == ("unindexed",))):
            loose(x)
        elif kind == "info2cut":
            size = e[2]
            for k, entry in enumerate(rec.entries):
                if cases_lib.INFO2_HEADER + cases_lib.INFO2_RECORD * (k + 1) - cases_lib.INFO2_PAST_SLOT <= size:
                    continue
                a["touched"].add(("k", x, k))
                if entry[3] is not None:
                    a["extra"] |= {y.n for y in model.subtree(entry[3])}
                for i, f in enumerate(facts):
                    if f.index is rec and f.k == k:
                        a["vanish"][i] = True
                        a["cols"][i].add(FILE)
                        a["drop"][i].add("src")
                        if "src" in f.row.pairs:
                            a["forbid"].add(i)
        elif kind == "entry-takes":
            a["touched"].add(e[3])
            loose(e[3])
        elif kind == "entry":
            k, what = e[2], e[3]
            a["touched"].add(("k", x, k))
            for i, f in enumerate(facts):
                if f.index is rec and f.k == k:
                    if what == "time":
                        a["cols"][i].add(DELETED)
                    elif what == "size":
                        a["cols"][i].add(SIZE)
                        a["drop"][i].add("record_size")
                    else:
                        a["vanish"][i] = True
            if what == "any":
                a["extra"].add(x)
                payload = rec.entries[k][3]
                if payload is not None:
                    a["extra"] |= {y.n for y in model.subtree(payload)}
    return a


def verdict(run, intact, effects, road, model, memory_bound, timeout):
    """(kind, why) of the rule a run breaks, or None when it keeps it.

    The rule. A run ends within its time and memory, without a crash, with
    valid UTF-8 and no control character on either stream, and leaves its
    evidence as it was. Then:

    - Status 0, or status 1 with nothing said that the intact volume's run
      does not say, means the report is whole: every row of the intact run
      is there as it was, but for what the damage may rightly change (below),
      and no other row is. A damage that only a said end can answer
      ("mustsay") breaks the rule with status 0 whatever the rows.
    - Otherwise the run ends with status 1 and says why; the rows that could
      still be read are written all the same: every intact row that stands
      on no damaged record is there as it was, a payload whose $I or INFO2
      record is damaged is still shown (a row names its record), and the
      index record of a damaged payload still gives its row (its source
      name, SID, deletion time and version).

    What a damage may rightly change is worked out from what the damaged
    bytes are to vok, not from what vok does with them (the effects of
    scripts/vok_sweep_cases.py):

    - Framing, headers and attribute headers, run lists, the $FILE_NAME
      fields no row shows, a DOS alias beside a long name, and every byte no
      row shows (a folder's index, a payload's contents, times other than a
      payload's) change no row: the name and parent of a record come from its
      long name, the cells from the fields below. A record freed is one vok
      still reads (it recovers deleted records), so freeing changes no row.
    - A $I value's size, time and path bytes, where the value stays whole
      (its version 1 or 2, a version 2 path that fills it exactly), change
      the cells of that $I's rows: deletion time, size (and the record size
      shown beside a payload's), version and path. A cut value, or one whose
      fields disagree with its length, changes nothing silently: its cut is
      told by its own fields.
    - A payload's $STANDARD_INFORMATION times change its rows' four times
      (and the deletion time of a payload no record claims, which is its
      change time); its Zone.Identifier value, that row's zone text; its data
      size, where the sizes still agree (initialized <= data <= allocated, a
      resident value filling its attribute), its size cell.
    - A long name (its bytes, length or namespace, or a DOS alias's
      namespace, which can make it the long one) is the record's name: a SID
      folder's renames its rows' SID and paths; a recycle root's, their
      paths, and on the roads without folder indexes (rawscan, mftfile) a
      root no longer named so is no recycle root: its rows may change or go
      (a road may still take its $I files by their names, without payloads
      to pair them with). A name no record may hold (empty, or with a NUL, a
      slash or a backslash) is damage like any other,
      and changes nothing silently. The name
      of a $I, INFO2 or payload decides which file is an index file and which
      payload it pairs with: the rows on it may change or go, and rows on its
      own records, its subtree and its partner may come. The long name's
      parent record number does the same on the roads without folder
      indexes, where a record is where it says it is; the roads with them
      hold the folder's index as its second witness, so there it changes
      nothing silently, but for a record not in use, which no folder's
      index names. A DOS alias's parent is such a witness on every road.
    - An INFO2 that holds fewer bytes (its data or initialized size cut to
      N): the records wholly inside N are its own and keep their rows, and
      so is one cut only in its last 4 bytes (the end of its path field,
      which lies past its 800-byte slot and holds a path's last unit only
      when the path fills the field: the row as it was tells); a
      record past N may go or be marked (its path or source name), never shown
      as an ordinary row where the road read it from the INFO2's data, and its
      payload may show alone. An INFO2 of fewer bytes than its 20-byte header
      must be said where its data is read (in its record, on every road; in
      clusters, on the roads that read them through its run list: the raw
      scan carves them and an extracted $MFT holds none).
    - One field of one INFO2 record changes that record's cell (time, size),
      or, for its paths, number and drive, which pair it, its row may change
      or go and its payload show alone; where it now names another record's
      payload, that payload's rows may change or go too.
    - A run list forged to hold a sparse run of 2^32 clusters before an
      INFO2's data leaves that data zeros: only a said end is right, on the
      roads that read its clusters through its run list.
    """
    if run.timed_out:
        return "timeout", "did not end within %d s" % timeout
    if run.status not in (0, 1) or any(t in run.err for t in SANITIZER_TEXT):
        lines = run.err.decode("utf-8", "replace").strip().splitlines()
        return "crash", "status %s: %s" % (run.status, lines[-1][:200] if lines else "nothing said")
    if run.peak > memory_bound:
        return "memory", "peak memory %d MiB, bound %d MiB" % (run.peak // MIB, memory_bound // MIB)
    if run.wrote:
        return "wrote-evidence", "the evidence changed"
    for data, what in ((run.out, "standard output"), (run.err, "standard error")):
        problem = text_problem(data, what)
        if problem:
            return problem
    rows = report_rows(run.out)
    err_lines = [line for line in run.err.decode("utf-8").splitlines()]
    new_said = [line for line in err_lines if line not in intact.err_lines]
    if run.status == 1 and not err_lines:
        return "status1-nothing-said", "status 1 with nothing said"
    if run.status == 0:
        prob = next((line for line in new_said if line.startswith("prob")), None)
        if prob is not None:
            return "prob-status0", "a problem said with status 0: %s" % prob[:200]
    cut = next((e[1] for e in effects if e[0] == "cut"), None)
    if cut is not None:
        broken = cut_verdict(run, road, set(cut), new_said)
        if broken:
            return broken
    a = allowances(effects, intact, road, model)
    if a["mustsay"] and run.status == 0:
        return "unsaid", "status 0 where only a said end is right (%d rows, intact %d)" % (len(rows), len(intact.rows))
    whole = run.status == 0 or not new_said
    if whole:
        broken = compare(intact, rows, a)
        if broken:
            return broken
    return shown(intact, rows, a, run.status)


def cut_verdict(run, road, kinds, new_said):
    """What a run on a cut image breaks of the cut's own rule (kinds: what
    of the volume the cut takes, by Sweep.read_ranges): a cut that takes
    anything the road reads is a problem, status 1; one past everything it
    reads is a note, no problem more than the intact volume's run says (the
    rows then held whole by the rule)."""
    must = road == "mftfile" or bool(kinds & set(CUT_MUST[road]))
    may = must or bool(kinds & set(CUT_MAY[road]))
    problems = [line for line in new_said if not line.startswith("note:")]
    if must and (run.status == 0 or not problems):
        return "unsaid", "status %d and no problem said on an image cut inside what the road reads (%s)" % (
            run.status, ", ".join(sorted(kinds)))
    if not may and problems:
        return "cut-prob-past", "status %d on an image cut past everything the road reads: %s" % (
            run.status, problems[0][:200])
    if "volume" in kinds and road != "mftfile" and not any(line.startswith("note:") for line in new_said) and \
            not problems:
        return "cut-unnoted", "no note on an image that holds less than the volume"
    return None


def compare(intact, rows, a):
    """The whole-report check: (kind, why) or None."""
    left = collections.Counter(r.text for r in rows)
    forbidden = [intact.rows[i].text for i in sorted(a["forbid"]) if left[intact.rows[i].text]]
    if forbidden:
        return "past-end-shown", "status 0 or nothing more said, %d INFO2 records past its end shown as " \
            "ordinary rows: %s" % (len(forbidden), forbidden[0][:160])
    pending = []
    for i, r in enumerate(intact.rows):
        if left[r.text] > 0:
            left[r.text] -= 1
        else:
            pending.append(i)
    rest = []
    for r in rows:
        if left[r.text] > 0:
            left[r.text] -= 1
            rest.append(r)
    lost = []
    for i in pending:
        cols, drop = a["cols"][i], a["drop"][i]
        match = next((r for r in rest if (cols or drop) and intact.rows[i].same_but(r, cols, drop)), None)
        if match is not None:
            rest.remove(match)
        elif not a["vanish"][i]:
            lost.append(intact.rows[i])
    more = [r for r in rest if r.inode is None or r.inode not in a["extra"]]
    if lost:
        return "silent-loss", "status 0 or nothing more said, %d intact rows lost or changed, %d more (%d rows, " \
            "intact %d); lost: %s" % (len(lost), len(more), len(rows), len(intact.rows), lost[0].text[:200])
    if more:
        return "silent-more", "status 0 or nothing more said, %d rows the intact volume does not give (%d rows, " \
            "intact %d): %s" % (len(more), len(rows), len(intact.rows), more[0].text[:200])
    return None


def shown(intact, rows, a, status):
    """The rows that could be read are still written: (kind, why) or None."""
    touched = a["touched"]
    texts = collections.Counter(r.text for r in rows)
    inodes = {r.inode for r in rows}
    unrelated = []
    for f in intact.facts:
        if f.records() & touched:
            continue
        if texts[f.row.text] > 0:
            texts[f.row.text] -= 1
        else:
            unrelated.append(f.row)
    if unrelated:
        return "lost-unrelated", "status %d, %d rows that stand on no damaged record lost: %s" % (
            status, len(unrelated), unrelated[0].text[:200])
    for f in intact.facts:
        if f.payload is not None and not (f.payload_side() & touched) and f.payload.n not in inodes:
            return "payload-not-shown", "status %d, payload record %d (%s) in no row, its index record damaged" % (
                status, f.payload.n, f.payload.name)
    keys = {(r.pairs.get("src"), r.cols[SID], r.cols[DELETED], r.cols[VER], r.pairs.get("rec#"))
            for r in rows if len(r.cols) == 11}
    for f in intact.facts:
        src = f.row.pairs.get("src")
        if src is None or f.index is None or f.index_side() & touched:
            continue
        key = (src, f.row.cols[SID], f.row.cols[DELETED], f.row.cols[VER], f.row.pairs.get("rec#"))
        if key not in keys:
            return "record-not-shown", "status %d, the row of %s (record %d) lost, its payload damaged" % (
                status, src, f.index.n)
    return None


# ---------------------------------------------------------------- workers

STATE = {}  # what the workers inherit: volumes, intact runs, bounds, options


def worker_files(slot):
    """This worker's own copies of every volume's road files."""
    files = {}
    for name, vol in STATE["volumes"].items():
        folder = os.path.join(STATE["scratch"], "w%d" % slot, name)
        os.makedirs(folder, exist_ok=True)
        mine = {}
        for key, master in vol.master.items():
            path = os.path.join(folder, os.path.basename(master))
            sparse_copy(master, path)
            mine[key] = path
        files[name] = mine
    return files


def worker_init(slots):
    slot = slots.get()
    STATE["slot"] = slot
    STATE["files"] = worker_files(slot)
    STATE["fds"] = {(name, key): os.open(path, os.O_RDWR) for name, f in STATE["files"].items()
                    for key, path in f.items()}
    if not STATE["sanitized"]:
        # A run that runs away stops at 4 GiB of address space, not the machine's memory.
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


def roads_of(vol_name, label):
    out = []
    for road in STATE["roads"]:
        every = ROAD_STRIDE.get((vol_name, road), 1)
        if zlib.crc32(label.encode()) % every == 0:
            out.append(road)
    return out


def cut_at(vol, case, key):
    """Where road file `key` ends when the case cuts the image; None to leave it whole."""
    if case.cut is None:
        return None
    return {"vol": case.cut, "mbr": DISK_HEAD + case.cut, "gpt": DISK_HEAD + case.cut, "mft": case.mft_cut}[key]


def apply(vol, fds, case, keys):
    """Writes the case's patches into the road files, or cuts them; what to
    write back, last first (bytes, or the master file whose tail the cut took)."""
    undo = []
    for at, data in case.patches:
        for key in keys:
            fd = fds[key]
            for file_at, start, length in vol.places(at, len(data), key):
                undo.append((fd, file_at, os.pread(fd, length, file_at)))
                os.pwrite(fd, data[start:start + length], file_at)
    for key in keys:
        at = cut_at(vol, case, key)
        if at is not None:
            undo.append((fds[key], at, vol.master[key]))
            os.ftruncate(fds[key], at)
    return undo


def restore_tail(fd, master, at):
    """The bytes of master from `at` to its end written back, its holes left holes."""
    os.ftruncate(fd, os.path.getsize(master))
    copy_data(master, "/proc/self/fd/%d" % fd, at)


def mend(undo):
    for fd, at, old in reversed(undo):
        if isinstance(old, str):
            restore_tail(fd, old, at)
        else:
            os.pwrite(fd, old, at)


def run_case(label):
    """[(road, status, kind, why)] of one case."""
    vol_name = label.split("/", 1)[0]
    vol = STATE["volumes"][vol_name]
    try:
        case = vol.sweep.build(label)
    except Exception as e:  # a case the generator cannot make is a fault of the generator
        return label, [("-", None, "generator", "%s: %r" % (type(e).__name__, e))]
    roads = roads_of(vol_name, label)
    if case.cut is not None and case.mft_cut is None:
        roads = [r for r in roads if r != "mftfile"]  # its file holds the whole $MFT
    keys = sorted({road_file(r) for r in roads})
    fds = {key: STATE["fds"][(vol_name, key)] for key in keys}
    undo = apply(vol, fds, case, keys)
    out = []
    try:
        for road in roads:
            intact = STATE["intact"][(vol_name, road)]
            run = run_vok(STATE["vok"], road, STATE["files"][vol_name], STATE["timeout"][(vol_name, road)])
            broken = verdict(run, intact, case.effects, road, vol.model, STATE["bound"][(vol_name, road)],
                             STATE["timeout"][(vol_name, road)])
            out.append((road, run.status, broken[0] if broken else None, broken[1] if broken else None))
    finally:
        mend(undo)
    return label, out


# -------------------------------------------------------------- catalogue

class Tally:
    def __init__(self):
        self.copies = collections.Counter()  # (vol, family)
        self.runs = collections.Counter()  # (vol, family, road)
        self.said = collections.Counter()
        self.broken = collections.Counter()  # (vol, family, road, kind)
        self.roles = collections.Counter()  # (kind, family, role)
        self.examples = collections.defaultdict(list)  # kind -> [(label, road, why)]
        self.cases_broken = 0

    def add(self, label, results):
        vol, family, token, _ = label.split("/", 3)
        role = re.sub(r"^\d+", "", token)
        self.copies[(vol, family)] += 1
        any_broken = False
        for road, status, kind, why in results:
            self.runs[(vol, family, road)] += 1
            if status == 1:
                self.said[(vol, family, road)] += 1
            if kind:
                any_broken = True
                self.broken[(vol, family, road, kind)] += 1
                self.roles[(kind, family, role)] += 1
                ex = self.examples[kind]
                if len(ex) < 400:
                    ex.append((label, road, why))
        self.cases_broken += any_broken


def pick_examples(examples, count=8):
    """A few labels of one kind, spread over families, roles and volumes."""
    seen, out = set(), []
    for label, road, why in examples:
        vol, family, token, _ = label.split("/", 3)
        key = (family, re.sub(r"^\d+", "", token))
        if key not in seen:
            seen.add(key)
            out.append((label, road, why))
    for item in examples:
        if len(out) >= count:
            break
        if item not in out and item[0].split("/")[0] not in {o[0].split("/")[0] for o in out}:
            out.append(item)
    return out[:count]


def write_report(path, tally, meta, done, total):
    roads = meta["roads"]
    lines = ["# vok damage sweep: what breaks the rule on today's code", ""]
    if meta.get("preface"):
        with open(meta["preface"], encoding="utf-8") as f:
            lines += [f.read().rstrip(), ""]
    lines += ["%s. %s." % (meta["what"], "Whole sweep done" if done >= total else
                           "In progress: %d of %d copies run so far" % (done, total)), ""]
    lines += ["Regenerate one copy: `python3 tests/vok_damage_sweep_test.py VOK --copy LABEL DIR` writes "
              "DIR/volume.img, mbr.img, gpt.img (the volume at 1 MiB) and mft.bin; the roads are "
              "`vok -image DIR/volume.img`, `vok -image DIR/mbr.img -offset 1048576` (and gpt.img), "
              "`vok -partition DIR/volume.img -mftscan`, `vok -rawscan -image DIR/volume.img` (and "
              "DIR/mbr.img, DIR/gpt.img) and `vok -mftfile DIR/mft.bin`, each with `-csv -quiet -base10`. "
              "Rerun one case on every road: "
              "`--match '^LABEL$'`.", ""]
    lines += ["## Copies, runs and broken rules by family and road", "",
              "Each road cell: runs / said with status 1 / broken.", ""]
    lines += ["| volume | family | copies | " + " | ".join(roads) + " |",
              "| --- | --- | ---: | " + " | ".join("---:" for _ in roads) + " |"]
    vols = sorted({v for v, _ in tally.copies}, key=lambda v: VOLUMES.index(v) if v in VOLUMES else 9)
    for v in vols + ["all"]:
        for family in cases_lib.FAMILIES + ("generator",):
            fam_vols = vols if v == "all" else [v]
            copies = sum(tally.copies[(x, family)] for x in fam_vols)
            if not copies:
                continue
            cells = []
            for road in roads:
                runs = sum(tally.runs[(x, family, road)] for x in fam_vols)
                said = sum(tally.said[(x, family, road)] for x in fam_vols)
                broken = sum(n for (x, f, r, _), n in tally.broken.items() if x in fam_vols and f == family
                             and r == road)
                cells.append("%d / %d / **%d**" % (runs, said, broken) if broken else "%d / %d / 0" % (runs, said))
            lines.append("| %s | %s | %d | %s |" % (v, family, copies, " | ".join(cells)))
    kinds = sorted({k for (_, _, _, k) in tally.broken})
    lines += ["", "## Broken rules by kind and road (all volumes)", "",
              "| kind | " + " | ".join(roads) + " | total |", "| --- | " + " | ".join("---:" for _ in roads) + " | ---: |"]
    for kind in kinds:
        per = [sum(n for (_, _, r, k), n in tally.broken.items() if r == road and k == kind) for road in roads]
        lines.append("| %s | %s | %d |" % (kind, " | ".join(map(str, per)), sum(per)))
    lines += ["", "Copies with at least one broken run: %d of %d." % (tally.cases_broken, done), ""]
    lines += ["## Each kind: where it falls and labels to reproduce", ""]
    for kind in kinds:
        lines += ["### %s" % kind, ""]
        by = sorted(((n, f, r) for (k, f, r), n in tally.roles.items() if k == kind), reverse=True)
        lines.append("Runs by family and record role: " + ", ".join("%s %s %d" % (f, r, n) for n, f, r in by[:24]) +
                     ("…" if len(by) > 24 else "") + ".")
        lines.append("")
        for label, road, why in pick_examples(tally.examples[kind]):
            lines.append("- `%s` %s: %s" % (label, road, why.replace("|", "\\|")))
        lines.append("")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


# ------------------------------------------------------------ rule check

def rule_cases(intact):
    """(what, effects, status, stdout, stderr, kind expected[, road]) over edits of the intact run's output
    (the image road's, judged as the road named, image by default)."""
    out, err = intact.run.out.decode("utf-8"), intact.run.err.decode("utf-8")
    lines = out.splitlines(True)
    head, rows = lines[:2], lines[2:]

    def without(pred):
        return "".join(head + [r for r in rows if not pred(r)])

    def edited(pred, change):
        return "".join(head + [change(r) if pred(r) else r for r in rows])

    def cell(r, col, text):
        cols = r.rstrip("\n").split(",")
        cols[col] = text
        return ",".join(cols) + "\n"

    i_row = lambda r: '"src":"$IBBFODN"' in r  # noqa: E731 (record 75, no payload)
    payload_row = lambda r: '"inode":"81"' in r  # noqa: E731 ($R7R52EG.txt of $I7R52EG.txt, record 74)
    sid_row = lambda r: ",S-1-5-21-1111-1001," in r  # noqa: E731 (record 65)
    info2_row = lambda r: '"src":"INFO2"' in r and '"rec#":"71"' in r  # noqa: E731 (record 104, its last)
    said = err + "prob reading file record 75: damaged\n"
    note = "note: x: the source holds 1 bytes of the volume's 2; read as far as it goes\n"
    cut_prob = "prob reading volume: x: the source holds 1 bytes of the volume's 2; read as far as it goes\n"
    return [
        ("the intact rows", [("struct", 75)], 0, out, err, None),
        ("a row lost, nothing said", [("struct", 75)], 0, without(i_row), err, "silent-loss"),
        ("a row lost, nothing more said than the intact run", [("struct", 75)], 1, without(i_row), err,
         "silent-loss"),
        ("the damaged record's row lost and said", [("struct", 75)], 1, without(i_row), said, None),
        ("a row of another record lost and said", [("struct", 76)], 1, without(i_row), said, "lost-unrelated"),
        ("status 1 with nothing said", [("struct", 75)], 1, out, "", "status1-nothing-said"),
        ("a $I path changed with its value whole", [("ivalue", 75)], 0,
         edited(i_row, lambda r: cell(r, FILE, "C:\\Temp\\changed")), err, None),
        ("a $I path changed by damage the value tells", [("struct", 75)], 0,
         edited(i_row, lambda r: cell(r, FILE, "C:\\Temp\\changed")), err, "silent-loss"),
        ("another $I's path changed", [("ivalue", 76)], 0,
         edited(i_row, lambda r: cell(r, FILE, "C:\\Temp\\changed")), err, "silent-loss"),
        ("a payload's times changed with its times", [("sitimes", 81)], 0,
         edited(payload_row, lambda r: cell(r, MODIFY, " 2030-01-01 00:00:00.000 ")), err, None),
        ("a payload's times changed with its size", [("psize", 81)], 0,
         edited(payload_row, lambda r: cell(r, MODIFY, " 2030-01-01 00:00:00.000 ")), err, "silent-loss"),
        ("a damaged $I whose payload is shown no more", [("struct", 74)], 1, without(payload_row), said,
         "payload-not-shown"),
        ("a renamed SID folder", [("name", 65, "S-1-5-21-1111-1009")], 0,
         edited(sid_row, lambda r: cell(r, SID, "S-1-5-21-1111-1009")), err, None),
        ("an INFO2 record past its cut shown as an ordinary row", [("info2cut", 104, 12020)], 0, out, err,
         "past-end-shown"),
        ("an INFO2 record past its cut marked", [("info2cut", 104, 12020)], 0,
         edited(info2_row, lambda r: r.replace('"src":"INFO2"', '"src":"INFO2 [past]"')), err, None),
        ("an INFO2 record past its cut left out", [("info2cut", 104, 12020)], 0, without(info2_row), err, None),
        ("an INFO2 record cut in its 4 bytes past its slot shown as it was", [("info2cut", 104, 12816)], 0, out,
         err, None),
        ("an INFO2 record cut in its 4 bytes past its slot shown changed", [("info2cut", 104, 12819)], 0,
         edited(info2_row, lambda r: cell(r, FILE, "C:\\Documents and Settings\\cut")), err, "silent-loss"),
        ("an INFO2 record cut before its slot's end shown as an ordinary row", [("info2cut", 104, 12815)], 0, out,
         err, "past-end-shown"),
        ("an INFO2 record inside its cut left out", [("info2cut", 104, 12820)], 0,
         without(lambda r: '"src":"INFO2"' in r and '"rec#":"46"' in r), err, "silent-loss"),
        ("damage only a said end answers", [("mustsay", 104)], 0, out, err, "unsaid"),
        ("damage to data a road does not read", [("mustsay", 104, "clusters")], 0, out, err, None, "mftfile"),
        ("a $I its long name puts elsewhere, folder indexes read", [("moved", 75)], 0, without(i_row), err,
         "silent-loss"),
        ("a freed $I its long name puts elsewhere, folder indexes read", [("moved", 75, "unindexed")], 0,
         without(i_row), err, None),
        ("a $I its long name puts elsewhere, no folder index read", [("moved", 75)], 0, without(i_row), err,
         None, "mftfile"),
        ("a raw control byte", [("struct", 75)], 0, out.replace("Temp", "Te\x1bmp", 1), err, "control-byte"),
        ("a problem said with status 0", [("struct", 75)], 0, out, said, "prob-status0"),
        ("an image cut past everything read, noted", [("cut", ("volume",))], 0, out, err + note, None),
        ("an image cut past everything read, not noted", [("cut", ("volume",))], 0, out, err, "cut-unnoted"),
        ("an image cut past everything read said as a problem", [("cut", ("volume",))], 1, out, err + cut_prob,
         "cut-prob-past"),
        ("an image cut inside the $MFT, noted only", [("cut", ("mft", "volume")), ("struct", 75)], 0, out,
         err + note, "unsaid"),
        ("an image cut inside the $MFT said, a row past it lost", [("cut", ("mft", "volume")), ("struct", 75)], 1,
         without(i_row), err + cut_prob, None),
        ("an image cut inside the $MFT said, a row before it lost", [("cut", ("mft", "volume")), ("struct", 76)], 1,
         without(i_row), err + cut_prob, "lost-unrelated"),
        ("an image cut in index blocks only, noted by the raw scan", [("cut", ("index", "volume"))], 0, out,
         err + note, None, "rawscan"),
        ("an image cut in index blocks only, noted by a road that reads them", [("cut", ("index", "volume"))], 0,
         out, err + note, "unsaid"),
        ("an image cut in its last sector, past the volume", [("cut", ())], 0, out, err, None),
        ("an extracted $MFT cut, said", [("cut", ("data", "index", "mft", "volume")), ("struct", 75)], 1,
         without(i_row), err + "prob reading $MFT file: x: the file holds 1 bytes of the $MFT's 2\n", None,
         "mftfile"),
    ]


def check_rule(vok):
    """Holds the rule to cases whose verdict is known, over the made volume's
    intact output edited as a damaged run's might be; 0 when each gives its
    verdict."""
    scratch = tempfile.mkdtemp(prefix="vok_damage_rule.")
    try:
        vol = Volume("made", make_volume("made", scratch))
        intact = Intact(run_vok(vok, "image", vol.master, 600), vol.model)
        failed = 0
        for what, effects, status, out, err, expected, *road in rule_cases(intact):
            run = Run()
            run.status, run.out, run.err = status, out.encode("utf-8"), err.encode("utf-8")
            run.seconds, run.peak, run.timed_out, run.wrote = 0.0, 0, False, False
            got = verdict(run, intact, effects, road[0] if road else "image", vol.model, 1 << 30, 60)
            if (got[0] if got else None) != expected:
                failed += 1
                print("FAIL %s: %s, expected %s" % (what, got, expected))
        bad = Run()
        bad.status, bad.out, bad.err, bad.seconds, bad.peak, bad.timed_out, bad.wrote = 0, b"\xff\n", b"", 0, 0, 0, 0
        if (verdict(bad, intact, [], "image", vol.model, 1 << 30, 60) or ("",))[0] != "bad-utf8":
            failed += 1
            print("FAIL invalid UTF-8 not told")
        print("%d rule cases broken" % failed)
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ------------------------------------------------------------------- main

def sample(labels, n, seed):
    """n labels drawn with the seed, spread evenly over (volume, family)."""
    groups = collections.defaultdict(list)
    for label in labels:
        vol, family = label.split("/", 2)[:2]
        groups[(vol, family)].append(label)
    rng = random.Random(seed)
    keys = sorted(groups)
    for key in keys:
        rng.shuffle(groups[key])
    out = []
    while len(out) < n and any(groups[k] for k in keys):
        for key in keys:
            if groups[key] and len(out) < n:
                out.append(groups[key].pop())
    return out


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("vok")
    p.add_argument("--volumes", default=",".join(VOLUMES))
    p.add_argument("--roads", default=",".join(ROADS))
    p.add_argument("--families", default=",".join(cases_lib.FAMILIES))
    p.add_argument("--match")
    p.add_argument("--sample", type=int)
    p.add_argument("--seed", type=int, default=77)
    p.add_argument("--part")
    p.add_argument("-j", type=int, default=4)
    p.add_argument("--list", action="store_true")
    p.add_argument("--copy", nargs=2, metavar=("LABEL", "DIR"))
    p.add_argument("--report")
    p.add_argument("--fail-list")
    p.add_argument("--preface")
    p.add_argument("--check-rule", action="store_true")
    args = p.parse_args(argv[1:])
    for name in args.roads.split(","):
        if name not in ROADS:
            p.error("no road %s" % name)
    for name in args.families.split(","):
        if name not in cases_lib.FAMILIES:
            p.error("no family %s" % name)
    for name in args.volumes.split(","):
        if name not in VOLUMES and name not in COMMITTED_VOLUMES:
            p.error("no volume %s" % name)
    return args


def write_copy(vol, label, out):
    case = vol.sweep.build(label)
    os.makedirs(out, exist_ok=True)
    for key, name in (("vol", "volume.img"), ("mbr", "mbr.img"), ("gpt", "gpt.img"), ("mft", "mft.bin")):
        path = os.path.join(out, name)
        sparse_copy(vol.master[key], path)
        fd = os.open(path, os.O_RDWR)
        try:
            apply(vol, {key: fd}, case, [key])
        finally:
            os.close(fd)
    print("%s: %d patches; effects %s" % (label, len(case.patches), case.effects))


def intact_runs(vok, roads, vol):
    """The intact volume's run on each road, its time and memory over a few runs."""
    files = vol.master
    out = {}
    for road in roads:
        runs = [run_vok(vok, road, files, 600) for _ in range(INTACT_TIMES)]
        first = runs[0]
        problem = None
        if first.status not in (0, 1) or any(t in first.err for t in SANITIZER_TEXT) or first.timed_out:
            problem = "status %s: %s" % (first.status, first.err[-300:])
        elif first.status == 1 and not first.err:
            problem = "status 1 with nothing said"
        elif not report_rows(first.out):
            problem = "no row"
        out[road] = (Intact(first, vol.model), max(r.peak for r in runs),
                     sorted(r.seconds for r in runs)[len(runs) // 2], problem)
    return out


def main(argv):
    args = parse(argv)
    vok = os.path.abspath(args.vok)
    if args.check_rule:
        return check_rule(vok)
    roads = args.roads.split(",")
    families = tuple(args.families.split(","))
    sanitized = any(t in open(vok, "rb").read() for t in (b"AddressSanitizer",))
    scratch = tempfile.mkdtemp(prefix="vok_damage_sweep.")
    try:
        volumes, missing = {}, []
        for name in args.volumes.split(","):
            if args.copy and not args.copy[0].startswith(name + "/"):
                continue
            try:
                volumes[name] = Volume(name, make_volume(name, scratch))
            except Unavailable as e:
                missing.append(e)
        refused = [e for e in missing if skip_policy.skip_fails(e.cause)]
        if refused:
            print(skip_policy.REFUSED_SKIP_HEADING)
            for e in refused:
                print("  %s" % e)
            return 1
        for e in missing:
            print("SKIPPED %s" % e)
        if not volumes:
            return 77 if missing else 2
        if args.copy:
            write_copy(volumes[args.copy[0].split("/")[0]], args.copy[0], args.copy[1])
            return 0
        labels = []
        for vol in volumes.values():
            labels += vol.sweep.labels(families)
        if args.match:
            labels = [x for x in labels if re.search(args.match, x)]
        if args.sample:
            labels = sample(labels, args.sample, args.seed)
        if args.part:
            k, n = map(int, args.part.split("/"))
            labels = labels[k - 1::n]
        if args.list:
            print("\n".join(labels))
            return 0
        STATE.update(vok=vok, roads=roads, scratch=scratch, volumes=volumes, sanitized=sanitized,
                     intact={}, bound={}, timeout={})
        for name, vol in volumes.items():
            for road, (intact, peak, seconds, problem) in intact_runs(vok, roads, vol).items():
                if problem:
                    print("intact %s %s: %s" % (name, road, problem))
                    return 1
                STATE["intact"][(name, road)] = intact
                STATE["bound"][(name, road)] = max(4 * peak, peak + (256 << 20))
                STATE["timeout"][(name, road)] = 300 if sanitized else max(30, 40 * seconds)
                print("intact %s %s: status %d, %d rows, %d lines said, %.3f s, peak %d MiB" % (
                    name, road, intact.run.status, len(intact.rows), len(intact.err_lines), seconds, peak // MIB))
        meta = {"roads": roads, "preface": args.preface, "what": "%d copies over %s, roads %s, vok %s%s, "
                "sweep at %s%s" % (len(labels), ", ".join(volumes), ", ".join(roads), vok,
                                   " (sanitizers)" if sanitized else "", tree_revision(),
                                   " (sample %d, seed %d)" % (args.sample, args.seed) if args.sample else "")}
        return sweep(args, labels, meta)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def sweep(args, labels, meta):
    import multiprocessing
    ctx = multiprocessing.get_context("fork")
    slots = ctx.Queue()
    for k in range(args.j):
        slots.put(k)
    tally = Tally()
    fails = open(args.fail_list, "w", encoding="utf-8") if args.fail_list else None
    last_report = time.monotonic()
    done = 0
    start = time.monotonic()
    with ctx.Pool(args.j, initializer=worker_init, initargs=(slots,)) as pool:
        for label, results in pool.imap_unordered(run_case, labels, chunksize=8):
            done += 1
            tally.add(label, results)
            for road, status, kind, why in results:
                if kind:
                    line = "FAIL %s %s: [%s] %s" % (label, road, kind, why)
                    print(line, flush=True)
                    if fails:
                        fails.write(line + "\n")
            if args.report and time.monotonic() - last_report > 120:
                write_report(args.report, tally, meta, done, len(labels))
                last_report = time.monotonic()
                print("... %d of %d copies, %.0f s" % (done, len(labels), time.monotonic() - start),
                      file=sys.stderr, flush=True)
    if fails:
        fails.close()
    if args.report:
        write_report(args.report, tally, meta, done, len(labels))
    runs = sum(tally.runs.values())
    said = sum(tally.said.values())
    broken = sum(tally.broken.values())
    print("%d runs over %d damaged copies: %d said with status 1, %d break the rule (%d copies)" % (
        runs, done, said, broken, tally.cases_broken))
    for kind in sorted({k for (_, _, _, k) in tally.broken}):
        print("  %s: %d" % (kind, sum(n for (_, _, _, k), n in tally.broken.items() if k == kind)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
