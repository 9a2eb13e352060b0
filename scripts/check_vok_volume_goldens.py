#!/usr/bin/env python3
"""Checks the goldens of the whole "-image" report on the made volume
(tests/data/vok_volume/image_{table,csv,l2t}.txt: vok's output without its
banner line) against values derived without vok: the fixture index files
(parsed here), the fixture description texts, sleuthkit's ifind and istat on
the image, and what scripts/make_vok_volume_images.sh wrote. The CSV and
log2timeline lines are rebuilt from the checked table fields by the report
rules. Run it whenever the goldens are written again.

usage: check_vok_volume_goldens.py VOLUME_IMAGE [GOLDEN_DIR [FIXTURES_RECYCLE_DIR]]
"""
import datetime
import os
import re
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
img = sys.argv[1]
golden = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "tests", "data", "vok_volume")
fx = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "..", "..", "shared", "fixtures", "recycle")
table_path, csv_path, l2t_path = (os.path.join(golden, "image_%s.txt" % n) for n in ("table", "csv", "l2t"))
errors = []


def err(msg):
    errors.append(msg)


def ft_text(ft):
    if ft == 0:
        return ""
    us = ft // 10
    t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=us)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)


def num(v):
    if v < 255:
        return "0x%02x" % v
    if v < 65535:
        return "0x%04x" % v
    if v <= 0xFFFFFE:
        return "0x%06x" % v
    return "0x%08x" % v


def run(*a):
    return subprocess.run(a, capture_output=True, text=True, check=False).stdout


def ifind(path):
    out = run("ifind", "-n", path, img).strip()
    return int(out.split("-")[0]) if out and out[0].isdigit() else None


def istat(inode):
    out = run("istat", img, str(inode))
    si = {}
    for line in out.splitlines():
        for label in ("Created:", "File Modified:", "MFT Modified:", "Accessed:"):
            if line.startswith(label) and label not in si:
                si[label] = line[len(label):].strip()[:23]
                si["full " + label] = line[len(label):].strip()[:29]
    m = re.search(r"Parent MFT Entry: (\d+)", out)
    parent = int(m.group(1)) if m else None
    size = 0
    for m in re.finditer(r"Type: \$DATA \(128-\d+\)\s+Name: N/A\s+(?:Non-)?[Rr]esident\s+size: (\d+)", out):
        size = int(m.group(1))
        break
    is_dir = "Type: $INDEX_ROOT" in out
    return si, parent, size, is_dir


# ---- expected records from the fixtures -----------------------------------
def read_i(path):
    b = open(path, "rb").read()
    ver, size, ft = struct.unpack_from("<QQQ", b, 0)
    if ver == 1:
        if len(b) < 544:
            return None
        name = b[24:544].decode("utf-16-le").split("\0")[0]
        return ver, size, ft, name
    n = struct.unpack_from("<I", b, 24)[0]
    if len(b) < 28 + 2 * n:
        return None
    return ver, size, ft, b[28:28 + 2 * n].decode("utf-16-le").split("\0")[0]


def desc_sizes(txt):
    out = {}
    for line in open(txt, encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if len(parts) == 5 and parts[0] != "Index":
            out[parts[0]] = (parts[1], parts[3], parts[4])
    return out


expected = []  # dicts in key order
sid_dirs = {
    "S-1-5-21-1111-1001": ("dir-win10-01", ["$I7R52EG.txt", "$IBBFODN", "$IDNLPD4.exe", "$IHO61YT", "$IKEGS1G",
                                            "$IQ7LAXT.png", "$IROMPZ0.exe"]),
    "S-1-5-21-1111-1002": ("dir-sample1", None),
    "S-1-5-21-1111-1003": ("dir-mixed", ["$IEQWWMF.exe"]),
}
zone_payloads = {"$RQ7LAXT.png", "Dc45.txt"}
zone_text = '{zone_info={"ZoneId":"3 [internet]"};}'
folder_items = {"$RMG2SSB": "inner.txt", "Dc48": "client.ini"}

for sid, (d, names) in sid_dirs.items():
    if names is None:
        names = sorted(n for n in os.listdir(os.path.join(fx, d)) if n.startswith("$I"))
    desc = desc_sizes(os.path.join(fx, d + ".txt")) if os.path.exists(os.path.join(fx, d + ".txt")) else {}
    for n in sorted(names):
        rec = read_i(os.path.join(fx, d, n))
        if rec is None:
            continue  # one byte short: no record
        ver, size, ft, path = rec
        if n in desc:
            dt, dsize, dpath = desc[n]
            if not ft_text(ft).startswith(dt):
                err("fixture time mismatch %s" % n)
            if dsize != str(size) or dpath != path:
                err("fixture desc mismatch %s: %s %s / %s %s" % (n, dsize, dpath, size, path))
        expected.append(dict(sid=sid, src=n, ver="Win10" if ver == 2 else "Win7 or 8", deleted=ft_text(ft),
                             size=size, path=path, payload="$R" + n[2:],
                             folder="$Recycle.Bin", rec=None))

b = open(os.path.join(fx, "INFO2-sample1"), "rb").read()
rsize = struct.unpack_from("<I", b, 12)[0]
desc = desc_sizes(os.path.join(fx, "INFO2-sample1.txt"))
at = 20
while at + rsize <= len(b):
    r = b[at:at + rsize]
    recno, drive, ft, size = struct.unpack_from("<IIQI", r, 260)
    upath = r[280:800].decode("utf-16-le").split("\0")[0]
    dt, dsize, dpath = desc[str(recno)]
    if not ft_text(ft).startswith(dt) or dsize != str(size) or dpath != upath:
        err("INFO2 desc mismatch %d" % recno)
    ext = os.path.splitext(upath)[1] if "\\" not in os.path.splitext(upath)[1] else ""
    expected.append(dict(sid="S-1-5-21-2222-500", src="INFO2", ver="WinXP", deleted=ft_text(ft), size=size,
                         path=upath, payload="Dc%d%s" % (recno, ext.lower()), folder="RECYCLER",
                         rec=(recno, drive)))
    at += rsize

# ---- vok table ------------------------------------------------------------
lines = open(table_path, encoding="utf-8").read().split("\n")
rows = [l for l in lines[1:] if l]
fields = [r.split(" | ") for r in rows]
exp_rows = []
for e in expected:
    base = "[root]\\%s\\%s\\" % (e["folder"], e["sid"])
    payload_inode = ifind("/%s/%s/%s" % (e["folder"], e["sid"], e["payload"]))
    index_name = e["src"]
    index_inode = ifind("/%s/%s/%s" % (e["folder"], e["sid"], index_name))
    if index_inode is None and e["sid"] == "S-1-5-21-1111-1003":
        index_inode = 0x71  # deleted: not reachable by name; checked below through istat
    variants = []
    if payload_inode is not None:
        si, parent, dsize, is_dir = istat(payload_inode)
        ppath = base + e["payload"] + ("\\" if is_dir else "")
        variants.append((ppath, payload_inode, parent, dsize, si, e["path"] + ("\\" if is_dir else ""),
                         e["payload"] in zone_payloads))
        if is_dir:
            item = folder_items[e["payload"]]
            ii = ifind("/%s/%s/%s/%s" % (e["folder"], e["sid"], e["payload"], item))
            si2, parent2, dsize2, _ = istat(ii)
            if parent2 != payload_inode:
                err("folder item parent")
            variants.append((ppath + item, ii, parent2, dsize2, si2, e["path"] + "\\" + item, False))
    else:
        si, parent, dsize, _ = istat(index_inode)
        variants.append((base + index_name, index_inode, parent, None, None, e["path"], False))
    for (ppath, inode, parent, dsize, si, shown, zone) in variants:
        src = "{%s=[\"inode\":\"%s\";\"parent_inode\":\"%s\"]" % (ppath, num(inode), num(parent))
        if e["rec"]:
            src += ";\"rec#\":\"%s\";\"vol#\":\"%s\"" % (num(e["rec"][0]), num(e["rec"][1]))
        src += ";\"src\":\"%s\"" % e["src"]
        # The record's own size, where the size column holds a different one.
        record_size = ";\"record_size\":\"%s\"" % num(e["size"]) if si and dsize != e["size"] else ""
        src += record_size + ";\"offset\":\"%s\"}" % num(inode * 1024)
        cells = [e["deleted"]]
        if si:
            cells += [si["File Modified:"], si["Accessed:"], si["MFT Modified:"], si["Created:"]]
        else:
            cells += [""] * 4
        cells += [num(dsize if si else e["size"]), e["ver"], shown, e["sid"], src, zone_text if zone else ""]
        exp_rows.append(dict(cells=cells, key=(e["sid"], e["src"]), inode=inode, parent=parent, si=si, e=e,
                             record_size=record_size))

# The deleted $I: its record must not be in use.
if "Not Allocated" not in run("istat", img, str(0x71)) and "Not allocated" not in run("istat", img, str(0x71)):
    err("record 0x71 is in use")

got = [[c.strip() for c in f] for f in fields]
if len(got) != len(exp_rows):
    err("row count %d != %d" % (len(got), len(exp_rows)))
# order: by SID and index name, INFO2 rows in record order
exp_sorted = sorted(exp_rows, key=lambda r: (r["key"][0], r["key"][1]))  # stable
for i, (g, x) in enumerate(zip(got, exp_sorted)):
    if g != x["cells"]:
        err("row %d differs:\n got %s\n want %s" % (i, g, x["cells"]))

# ---- CSV: the same cells, "," between them, the table's widths ------------
csv_lines = open(csv_path, encoding="utf-8").read().split("\n")
widths = [23] * 5 + [8] * 6


def padcell(text, w, is_time):
    if is_time:
        return (" " + text + " ") if text else " " * (w + 1)
    return text.ljust(w)


for i, (line, x) in enumerate(zip(csv_lines[1:], exp_sorted)):
    want = ",".join(padcell(c, widths[k], k < 5) for k, c in enumerate(x["cells"]))
    if line != want:
        err("csv row %d differs:\n got  %r\n want %r" % (i, line, want))

# ---- log2timeline ----------------------------------------------------------
l2t = [l for l in open(l2t_path, encoding="utf-8").read().split("\n")[1:] if l]
want_l2t = []
for x in exp_sorted:
    c = x["cells"]
    e = x["e"]
    resolved = x["si"] is not None
    stamps = {}
    labels = {"M": "Last Modified", "A": "Last Accessed", "C": "Deleted", "B": "Created"}
    if resolved:
        si = x["si"]
        stamps = {"M": si["full File Modified:"], "A": si["full Accessed:"], "C": c[0] + "0000", "B": si["full Created:"]}
    else:
        stamps = {"C": c[0] + "0000"}
    by_time = {}
    for k in "MACB":
        if k in stamps and stamps[k]:
            by_time.setdefault(stamps[k], []).append(k)
    desc = c[6 + 1] + "; "
    if e["rec"]:
        desc += "rec# %s; vol# %s; " % (num(e["rec"][0]), num(e["rec"][1]))
    desc += "size " + c[5]
    notes = "{\"parent_inode\":\"%s\"" % num(x["parent"])
    if e["rec"]:
        notes += ";\"rec#\":\"%s\";\"vol#\":\"%s\"" % (num(e["rec"][0]), num(e["rec"][1]))
    notes += x["record_size"] + ";\"offset\":\"%s\"}" % num(x["inode"] * 1024)
    extra = c[10] if c[10] else e["ver"]
    for t in sorted(by_time):
        ks = by_time[t]
        macb = "".join(k if k in ks else "." for k in "MACB")
        typ = "; ".join(labels[k] for k in "MACB" if k in ks)
        want_l2t.append("%s, %s,UTC,%s,TRASH,RECYCLE_BIN,%s,,,%s,%s,2,%s,%d,%s,vok (brevint),%s" % (
            t[:10], t[11:23], macb, typ, c[7], desc, e["src"], x["inode"], notes, extra))
if l2t != want_l2t:
    for i, (a, w) in enumerate(zip(l2t, want_l2t)):
        if a != w:
            err("l2t line %d differs:\n got  %s\n want %s" % (i, a, w))
            break
    if len(l2t) != len(want_l2t):
        err("l2t count %d != %d" % (len(l2t), len(want_l2t)))

# ---- header lines ------------------------------------------------------------
labels = ["deleted date [UTC]", "modify date [UTC]", "access date [UTC]", "mftchanged date [UTC]",
          "create date [UTC]", "size", "ver", "deleted_file", "user_sid", "source_of_data", "extra_info"]
if lines[0] != " | ".join(l.ljust(widths[k]) for k, l in enumerate(labels)):
    err("table header differs")
# CSV puts a blank before the time, so its time columns are one wider.
if csv_lines[0] != ",".join(l.ljust(widths[k] + (k < 5)) for k, l in enumerate(labels)):
    err("csv header differs")
if open(l2t_path, encoding="utf-8").readline().rstrip("\n") != (
        "date,time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,format,extra"):
    err("l2t header differs")

print("\n".join(errors) if errors else "all %d rows, %d csv rows and %d l2t lines check" %
      (len(got), len(exp_sorted), len(l2t)))
sys.exit(1 if errors else 0)
