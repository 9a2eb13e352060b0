"""What every run of the lister or the walker on a damaged copy must keep:
status 0 with nothing on standard error means the report holds the rows of
the intact volume; any other end says why on standard error with status 1.
A run must also end within its time and its memory, and a sanitizer's
report is a crash whatever the status (the sanitizers stop a run with
status 1 and their report on standard error).

Rows are compared whole, but for what the damage may rightly change. A
listing row (full-depth CSV from the root) is its record, kind, stream,
path, symbolic link, size, attributes, sequence number, record flags and
$STANDARD_INFORMATION times; a walker row ("-csv") is its base record (the
one its "refinode" names, else its own), the record holding the name, the
parent and its sequence number, the name, the parent's path, the type
(del, dir or file), the sequence number, the extension, the link count, the
sizes of its attributes and the time of the row. Listing rows are counted;
walker rows are a set, since one name gives one row per distinct time.

So a row whose path became "<path corrupted>", a live file shown as
deleted, a second live copy of a record (another record number), a child
listed under a folder whose sequence number it does not carry, a size past
the clusters, all break the rule unless said. "Said" is status 1 with the
reason on standard error: what the drivers print then is not compared, as
a peer's rows that it marks as untrusted are read as such.

What a damaged copy may rightly change without a word is what nothing else
on the volume repeats or checks, so that a reader cannot tell the damaged
value from one the system wrote. Each copy carries those allowances, from
the damage its generator made (scripts/ntfs_sweep_families.py,
scripts/ntfs_field_sweep.py), as tokens (driver or "*", what, record[,
stream]):
- "times": the times of the record's rows ($STANDARD_INFORMATION and
  $FILE_NAME times; the copies in index keys are not read for rows).
- "attrs": the listing's attributes ($STANDARD_INFORMATION file attributes,
  $FILE_NAME flags other than the folder flag).
- "links": the walker's link count (the header's count; nothing counts it).
- "flags": the listing's record flags other than in use and folder (the
  in-use flag has the $MFT bitmap and the indexes against it, the folder
  flag the index).
- "names": the record's name, its extension, the walker's mark of a short
  (8.3) name on its type, and every path below it: a
  flip inside a $FILE_NAME's name, its namespace (0 to 3) or its length
  within the value. The lister checks a child's name against its folder's
  index entry and says a difference; the walker reads no index.
- "streams": the names of the record's named streams; "attrnames", for the
  walker, the names of its other attributes, where a name's bytes or its
  length within its room changed (the lister finds an index by its name).
- "size": the size of one stream, where its data size is what changed and
  stays within its allocation (a resident value within its attribute), or
  where its run list and sizes were cut together; for the walker, which
  reads no index, also the size it shows of an attribute whose value
  nothing checks (security descriptor, object id, volume name, reparse
  point, logged utility stream), of a folder's index allocation or index
  bitmap, within its allocation or room, and of an index root an entry was
  put into. A size past the allocation, or an allocation unlike the
  clusters, is never allowed; nor a size the volume fixes: $MFT's (its
  bitmap and the indexes name its records), $Bitmap's, $UpCase's,
  $BadClus:$Bad's.
- "link": the symbolic-link target (the reparse point's data).
- "seq": the record's sequence number (and the parent sequence of rows
  naming it as parent) when every reference to it changed with it; for the
  walker alone also when only the record changed and no live record names
  it as parent, since the index entries naming it are what the lister
  reads and the walker does not.
- "orphans": for the walker, the paths of the deleted records naming the
  record as parent, when its sequence number changed without theirs: their
  references then name a folder reused, as a deleted file's often do.
- "stale": for the walker, the parent sequence number and paths of a
  deleted record whose own parent reference's sequence number changed: a
  folder that no longer holds it reads as one deleted and its record
  reused, which the walker does not say of a deleted file.
- "state": the walker's type of the record (del or not), when the in-use
  flag and the $MFT bitmap bit changed together (a live file freed in both,
  no live record naming it as parent; a deleted one taken back in both,
  its parents live folders of its references' sequence numbers, no record
  naming it as parent): only its folder's index, which the walker does not
  read, says otherwise.
Nothing else: a boundary value in a framing field, a parent reference, a
record's number or base, an attribute's type, an attribute list, a run
list's clusters or an index entry may change no row without a word.

By family, then: one field at a time may change a link count, flags
other than in use and folder, the walker's sequence number, a stream's
name or size within its room or allocation, and for the walker an opaque
value's size or another attribute's name; a flip, what each byte it hits
may change by the list above (times, file attributes, a name, a stream's
name or size, a reparse point, the link count, the sequence number for
the walker), nothing where it hits an index entry or an attribute list; a
consistent pair, the size of the stream cut, the sequence number changed
with every reference, the walker's sizes of an index allocation cut; a
parent that cannot be followed, nothing; a forgery, nothing but the
walker's size of an index root an entry was put into; the $MFT bitmap,
the walker's state where flag and bit changed together.

Some copies make two structures disagree that a driver reads both of: the
in-use flag or the $MFT bitmap against the other and against the index
entries, a record copied into another slot, an attribute-list entry naming
a record that does not hold the attribute, an index entry duplicated or
naming a record whose parent is another folder, a parent reference that
is stale, a file, past the $MFT or in a cycle. There the driver must say
the disagreement even when its rows are the intact volume's (the copy's
"say"), for showing one side silently is a choice the examiner never saw.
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

ListingRow = collections.namedtuple("ListingRow", "record kind stream path link size attributes seq flags times")
WalkerRow = collections.namedtuple("WalkerRow", "base holder parent parseq name path type seq ext links sizes times")


class Table:
    """The rows of one run of one driver, and the output they were read from."""

    def __init__(self, side, rows, raw=b""):
        self.side, self.rows, self.raw = side, rows, raw

    def __len__(self):
        return len(self.rows)

    def paths_of(self, record):
        """The full paths of a record's own rows, without a closing backslash."""
        if self.side == "lister":
            return {r.path.rstrip("\\") for r in self.rows if r.record == record and r.kind in ("dir", "file")}
        return {r.path + r.name for r in self.rows if r.base == record}


def csv_table(out):
    return list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))


def lister_rows(driver, image, intact=None):
    """The listing's rows; the intact volume's table itself when the output is byte for byte its."""
    status, out, err, peak = run([driver, image, "0", "\\", "100000", "csv", "-base10", "-with_index_streams"])
    if intact is not None and out == intact.raw:
        return status, intact, err, peak
    rows = []
    for r in csv_table(out)[1:]:
        if len(r) < 16 or not r[5].isdigit():
            continue
        leaf = r[1].rsplit("\\", 1)[-1]
        stream = leaf.rsplit(":", 1)[1] if r[0] in ("ads", "indx") and ":" in leaf else ""
        rows.append(ListingRow(int(r[5]), r[0], stream, r[1], r[2], r[3], r[4], r[6], r[7], tuple(r[8:16])))
    return status, Table("lister", rows, out), err, peak


SIZE = re.compile(r"sz: 0x([0-9a-f]+)")


def attribute_sizes(text):
    """(name, kind, size) of each attribute the walker's last column sizes, e.g. [beta : ads : sz: 0x4e20]."""
    out = []
    for m in SIZE.finditer(text):
        head = text[:m.start()]
        label = head[head.rfind("[") + 1:]
        parts = [p for p in label.split(" : ") if p.strip()]
        out.append(("" if len(parts) < 2 else parts[0], parts[-1].strip() if parts else "", m.group(1)))
    return tuple(sorted(out))


def walker_rows(driver, image, intact=None):
    """The walker's rows; the intact volume's table itself when the output is byte for byte its."""
    status, out, err, peak = run([driver, "-image", image, "-csv", "-base10", "-quiet"])
    if intact is not None and out == intact.raw:
        return status, intact, err, peak
    rows = set()
    for r in csv_table(out)[1:]:
        if len(r) < 14 or not r[0].isdigit():
            continue
        # A name kept in an extension record gives that record's row, marked with the base record it belongs to.
        base = re.search(r"refinode \[(\d+)\]", r[10])
        rows.add(WalkerRow(int(base.group(1)) if base else int(r[0]), int(r[0]), r[2], r[3], r[11], r[12], r[4],
                           r[1], r[5], r[6], attribute_sizes(r[13]), (r[7], r[8], r[9])))
    return status, Table("walker", rows, out), err, peak


ROWS_OF = {"lister": lister_rows, "walker": walker_rows}


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def renamer(table, records):
    """A function putting "<N>" in place of record N's name in a path, for each record given."""
    prefixes = sorted(((p, n) for n in records for p in table.paths_of(n) if p), key=lambda x: -len(x[0]))

    def rename(path):
        for p, n in prefixes:
            if path == p or path.startswith(p + "\\") or path.startswith(p + ":"):
                return p[:p.rfind("\\")] + "\\<%d>" % n + path[len(p):]
        return path
    return rename


# The walker's labels of attributes other than data streams, by type.
LABELS = {"obj id": 0x40, "security descr": 0x50, "vol name": 0x60, "vol info": 0x70, "indx root": 0x90,
          "indx alloc": 0xA0, "bitmap": 0xB0, "reparse point": 0xC0, "logged stream": 0x100}


def sized(n, attribute, by):
    """A walker row's (name, kind, size) of an attribute of record n as the allowances leave it: None for a
    stream whose size may change (a size of 0 drops it from the row), the name put aside for a named stream
    whose name may change, or another attribute's whose name may."""
    name, kind, size = attribute
    key = name if kind == "ads" else "" if kind == "unnamed data" else ("type", LABELS.get(kind))
    if (n, key) in by["size"]:
        return None
    if kind == "ads" and n in by["streams"] or kind not in ("ads", "unnamed data") and n in by["attrnames"]:
        name = "*"
    return name, kind, size


def masked(table, allows):
    """The table's rows, counted, with what the allowances let the damage change put aside ("*")."""
    side = table.side
    by = collections.defaultdict(set)
    for token in allows:
        if token[0] in ("*", side):
            by[token[1]].add(token[2] if len(token) == 3 else tuple(token[2:]))
    if not by:
        return collections.Counter(table.rows)
    rename = renamer(table, by["names"]) if by["names"] else None
    files = {n: table.paths_of(n) for n in by["streams"]} if side == "lister" else {}
    sizes = by["size"]
    out = collections.Counter()
    for r in table.rows:
        touched = False
        if side == "lister":
            n = r.record
            if rename:
                path = rename(r.path)
                touched = path != r.path
                r = r._replace(path=path)
            if n in by["streams"] and r.kind == "ads":
                # The file's own path, not the last colon: a damaged stream name may hold one.
                owner = next((p for p in files[n] if r.path.startswith(p + ":")), r.path[:r.path.rfind(":")])
                r = r._replace(stream="*", path=owner + ":*")
            if (n, r.stream) in sizes and r.kind in ("file", "ads"):
                r = r._replace(size="*")
            if n in by["seq"]:
                r = r._replace(seq="*")
            if n in by["flags"] and r.flags.isdigit():
                r = r._replace(flags=str(int(r.flags) & 3))
            if n in by["attrs"]:
                r = r._replace(attributes="*")
            if n in by["link"]:
                r = r._replace(link="*")
            if n in by["times"]:
                r = r._replace(times="*")
            out[r] = 1 if touched else out[r] + 1
            continue
        n = r.base
        if rename:
            r = r._replace(path=rename(r.path))
            if n in by["names"]:
                # A namespace made DOS's marks the row's type "(FN 8.3)" too.
                r = r._replace(name="<%d>" % n, ext="*", type=r.type.split(" ")[0])
        if n in by["streams"] or n in by["attrnames"] or any(key[0] == n for key in sizes):
            r = r._replace(sizes=tuple(sorted(a for a in (sized(n, a, by) for a in r.sizes) if a)))
        if n in by["seq"] or r.holder in by["seq"]:
            r = r._replace(seq="*")
        if r.parent.isdigit() and int(r.parent) in by["seq"]:
            r = r._replace(parseq="*")
        if n in by["links"] or r.holder in by["links"]:
            r = r._replace(links="*")
        if n in by["state"]:
            r = r._replace(type="*")
        if r.type == "del" and r.parent.isdigit() and int(r.parent) in by["orphans"]:
            r = r._replace(path="*")
        if r.type == "del" and n in by["stale"]:
            r = r._replace(parseq="*", path="*")
        if n in by["times"]:
            r = r._replace(times="*")
        out[r] = 1
    return out


LISTING_FIELDS = [("path", "path"), ("link", "symbolic link"), ("size", "size"), ("attributes", "attributes"),
                  ("seq", "sequence number"), ("times", "times")]
WALKER_FIELDS = [("parent", "parent"), ("parseq", "parent sequence"), ("name", "name"), ("path", "path"),
                 ("seq", "sequence number"), ("ext", "extension"), ("links", "link count"), ("sizes", "sizes"),
                 ("times", "times")]


def changes(a, b):
    """What differs between a row of the intact volume and one of the copy, said as kinds."""
    out = []
    if isinstance(a, ListingRow):
        for field, what in LISTING_FIELDS:
            if getattr(a, field) != getattr(b, field):
                out.append(what)
        if a.flags != b.flags:
            x = int(a.flags) ^ int(b.flags) if a.flags.isdigit() and b.flags.isdigit() else -1
            out.append("in use" if x & 1 else "folder" if x & 2 else "flags")
        return out
    for field, what in WALKER_FIELDS:
        if getattr(a, field) != getattr(b, field):
            out.append("path corrupted" if field == "path" and "<path corrupted>" in b.path else what)
    if a.type != b.type:
        out.append("in use" if "del" in (a.type, b.type) else "folder")
    return out


def identity(r):
    return (r.record, r.kind, r.stream) if isinstance(r, ListingRow) else (r.base, r.holder)


def shown(r):
    if isinstance(r, ListingRow):
        return "%d %s %s" % (r.record, r.kind, r.path)
    return "%d/%d %s%s %s" % (r.base, r.holder, r.path, r.name, r.type)


def difference(whole, rows):
    """(kinds, details) of how the copy's rows differ from the intact volume's: rows of one record that
    changed, by what changed; rows lost; rows more."""
    lost, more = list((whole - rows).elements()), list((rows - whole).elements())
    pending = collections.defaultdict(list)
    for r in more:
        pending[identity(r)].append(r)
    kinds, details, lone = set(), [], []
    for a in sorted(lost, key=repr):
        candidates = pending.get(identity(a))
        if not candidates:
            lone.append(a)
            continue
        b = min(candidates, key=lambda c: len(changes(a, c)))
        candidates.remove(b)
        what = changes(a, b)
        kinds.update(w if w == "path corrupted" else w + " changed" for w in what)
        if len(details) < 3:
            details.append("%s: %s (%s)" % (shown(a), ", ".join(what), shown(b)))
    extra = [r for rs in pending.values() for r in rs]
    if lone:
        kinds.add("rows lost")
        details.append("%d lost %s" % (len(lone), [shown(r) for r in sorted(lone, key=repr)[:3]]))
    if extra:
        kinds.add("rows more")
        details.append("%d more %s" % (len(extra), [shown(r) for r in sorted(extra, key=repr)[:3]]))
    return sorted(kinds), details


SANITIZER = re.compile(rb"(ERROR: \w+Sanitizer|runtime error):[^\n]*")


def verdict(status, rows, err, whole, peak=0, allows=(), say=False):
    """None when the run keeps the rule, else what broke it: its kind, then " | " and the details.
    `allows` are the copy's allowances, `say` whether this driver must say the copy's disagreement."""
    if status is None:
        return "did not end within %d s" % TIMEOUT
    # The sanitizers end a run they stop with status 1 and their report on standard error: no reason.
    crash = SANITIZER.search(err)
    if crash:
        return "crashed: %s" % crash.group(0).decode("utf-8", "replace").strip()
    if peak > MEMORY:
        return "took %d MiB" % (peak >> 20)
    if status == 0 and not err:
        kinds, details = difference(masked(whole, allows), masked(rows, allows)) if rows is not whole else ([], [])
        if kinds:
            return "status 0, nothing said, rows not the intact volume's: %s | %s" % (
                ", ".join(kinds), "; ".join(details))
        if say:
            return "status 0, nothing said, the disagreement not said (rows as the intact volume's)"
        return None
    if status != 1 or not err:
        return "status %s with %s on standard error" % (status, "something" if err else "nothing")
    return None
