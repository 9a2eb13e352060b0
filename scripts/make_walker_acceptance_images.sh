#!/usr/bin/env bash
# Builds the NTFS volume that the walker's and the lister's acceptance tests
# read into tests/data/walker/ (one volume serves both):
#   acceptance.img.xz   8 MiB, 4096-byte clusters, every case below
#   acceptance.json     what it holds: a list "cases" of {"case": kind,
#                       "paths": the record's names ("\dir\name", folder
#                       order), "record": MFT record number, "deleted",
#                       "streams": {"" or stream name: {"size", "md5"}}, and
#                       per kind "dos_name", "object_id" (with the birth ids),
#                       "target" (the symbolic link's), "si_times"}
# The cases:
#   \frag\left.bin, right.bin     two files written in turns, 4 KiB at a time:
#                                 each lies in many runs
#   \sparse\holes.bin             data, a hole, data, a hole to its end
#   \packed\text.bin, small.txt   compressed (LZNT1, their folder compressed)
#   \streams\zone.txt             a Zone.Identifier stream with ZoneId=3
#   \streams\multi.txt            a resident and a non-resident named stream
#   \links\original.txt, \other\hardlink.txt   two names of one file
#   \many_links\name_000.txt ... name_149.txt  one file of 150 names
#   \docs\LongFileName.document   DOS name LONGFI~1.DOC; \Program Files: PROGRA~1
#   \objects\with_id.txt, with_birth_id.txt    object ids
#   \docs\readme_link.txt         a symbolic link to C:\docs\readme.txt
#   \docs\empty.txt              no data
#   \times\backdated.txt, before_1970.txt  creation, modification and
#                                 access times set to 2001-02-03 04:05:06 and
#                                 1965-06-15 00:00:00 (si_times in the manifest,
#                                 unix seconds; ntfs-3g sets its $FILE_NAME's too)
#   \names\...                    names with LF, CR, "&", "<", "|", ",", accents, a
#                                 name outside the BMP and one of 100 CJK letters
#   \hundreds\file_001.txt ...    a folder of 200 files
#   \cycle, \orphan, \slash, \pcycle   sane folders that
#                                 scripts/damage_ntfs_image.py damages in copies
#   \deleted\...                  files and a folder deleted last (their records
#                                 and clusters free, nothing written after them)
#
# Usage: scripts/make_walker_acceptance_images.sh
# Output: committed (tests/data/walker/acceptance.img.xz and acceptance.json).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/walker"
mkdir -p "$out"
# The clock starts here and steps 10 ms at each reading: the stamps differ
# from one another and the image is the same at every run.
clock='2024-04-06 07:08:09 i0.01'
img="$work/acceptance.img"
truncate -s 8M "$img"
make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L accept
mount_ntfs "$clock" "$img" -o streams_interface=windows,compression,no_def_opts
python3 - "$mnt" "$work/acceptance.json" <<'PY'
import hashlib, json, os, struct, sys
mnt, manifest_path = sys.argv[1], sys.argv[2]
cases = []

def full(rel):
    return os.path.join(mnt, rel)

def win(rel):
    return "\\" + rel.replace("/", "\\")

def digest(data):
    return {"size": len(data), "md5": hashlib.md5(data).hexdigest()}

def put(rel, data):
    with open(full(rel), "wb") as f:
        f.write(data)
    return data

def record(rel):
    return os.lstat(full(rel.split(":")[0])).st_ino

def case(name, paths, streams=None, rec=None, **extra):
    """paths: names of one record, in the folder order; streams: {"" or stream name: data}."""
    entry = {"case": name, "paths": [win(p) for p in paths], "record": rec or record(paths[0])}
    if streams is not None:
        entry["streams"] = {k: digest(v) for k, v in streams.items()}
    entry.update(extra)
    cases.append(entry)

def text(n, tag):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += b"%s line %06d of the sample text\n" % (tag.encode(), i)
        i += 1
    return bytes(out[:n])

for d in ["frag", "sparse", "packed", "streams", "links", "other", "many_links",
          "docs", "Program Files", "objects", "names", "times", "hundreds", "deleted",
          "cycle/outer/inner", "orphan/lost_dir", "slash", "pcycle/x/y/z",
          "pcycle/self", "pcycle/u", "pcycle/v"]:
    os.makedirs(full(d), exist_ok=True)

# Text everywhere: numbered lines, each block its own, small once xz-compressed.
# Fragmented: two files appended in turns, each chunk flushed, so that their
# clusters interleave.
left, right = text(24 * 4096, "left"), text(20 * 4096 + 100, "right")
with open(full("frag/left.bin"), "wb") as a, open(full("frag/right.bin"), "wb") as b:
    for i in range(0, 24 * 4096, 4096):
        a.write(left[i:i + 4096]); a.flush(); os.fsync(a.fileno())
        if i < len(right):
            b.write(right[i:i + 4096]); b.flush(); os.fsync(b.fileno())
case("fragmented", ["frag/left.bin"], {"": left})
case("fragmented", ["frag/right.bin"], {"": right})

# Sparse: 8 KiB of data, a hole to 1 MiB, 4 KiB of data, a hole to 2 MiB.
head, mid = text(8192, "head"), text(4096, "middle")
with open(full("sparse/holes.bin"), "wb") as f:
    f.write(head); f.seek(1 << 20); f.write(mid); f.truncate(2 << 20)
case("sparse", ["sparse/holes.bin"], {"": head + bytes((1 << 20) - 8192) + mid + bytes((1 << 20) - 4096)})

# Compressed: FILE_ATTRIBUTE_COMPRESSED on the folder, files made in it inherit it.
os.setxattr(full("packed"), "system.ntfs_attrib_be", (0x10 | 0x800).to_bytes(4, "big"))
case("compressed", ["packed/text.bin"], {"": put("packed/text.bin", text(150000, "packed"))})
case("compressed", ["packed/small.txt"], {"": put("packed/small.txt", text(5000, "small"))})

# Named streams.
zone = b"[ZoneTransfer]\r\nZoneId=3\r\n"
body = put("streams/zone.txt", b"downloaded file\n")
put("streams/zone.txt:Zone.Identifier", zone)
case("zone_identifier", ["streams/zone.txt"], {"": body, "Zone.Identifier": zone})
body = put("streams/multi.txt", b"main stream\n")
alpha = put("streams/multi.txt:alpha", b"short resident stream\n")
beta = put("streams/multi.txt:beta", text(20000, "beta"))
case("named_streams", ["streams/multi.txt"], {"": body, "alpha": alpha, "beta": beta})

# Hard links.
body = put("links/original.txt", b"one file, two names\n")
os.link(full("links/original.txt"), full("other/hardlink.txt"))
case("hard_link", ["links/original.txt", "other/hardlink.txt"], {"": body})
body = put("many_links/name_000.txt", b"one file, 150 names\n")
for i in range(1, 150):
    os.link(full("many_links/name_000.txt"), full("many_links/name_%03d.txt" % i))
case("150_links", ["many_links/name_%03d.txt" % i for i in range(150)], {"": body})

# 8.3 names.
def dos_name(rel, short):
    os.setxattr(full(rel), "system.ntfs_dos_name", short.encode())
body = put("docs/LongFileName.document", b"a long name\n")
dos_name("docs/LongFileName.document", "LONGFI~1.DOC")
case("dos_name", ["docs/LongFileName.document"], {"": body}, dos_name="LONGFI~1.DOC")
body = put("Program Files/app.exe", b"MZ not really\n")
dos_name("Program Files", "PROGRA~1")
case("dos_name", ["Program Files"], dos_name="PROGRA~1")
case("file", ["Program Files/app.exe"], {"": body})

# Object ids: one alone, one with birth volume, birth object and domain ids.
def guid(tag):
    return hashlib.md5(tag.encode()).digest()
body = put("objects/with_id.txt", b"object id\n")
oid = guid("with_id")
os.setxattr(full("objects/with_id.txt"), "system.ntfs_object_id", oid)
case("object_id", ["objects/with_id.txt"], {"": body}, object_id=oid.hex())
body = put("objects/with_birth_id.txt", b"object id and birth ids\n")
ids = [guid("birth_oid"), guid("birth_volume"), guid("birth_object"), bytes(16)]
os.setxattr(full("objects/with_birth_id.txt"), "system.ntfs_object_id", b"".join(ids))
case("object_id", ["objects/with_birth_id.txt"], {"": body}, object_id=ids[0].hex(),
     birth_volume_id=ids[1].hex(), birth_object_id=ids[2].hex(), domain_id=ids[3].hex())

# A symbolic link (reparse tag 0xA000000C, absolute) to a file.
body = put("docs/readme.txt", b"read me\n")
case("file", ["docs/readme.txt"], {"": body})
open(full("docs/readme_link.txt"), "wb").close()
link_record = record("docs/readme_link.txt")  # ntfs-3g cannot stat a link to C:\
sub, prn = "\\??\\C:\\docs\\readme.txt".encode("utf-16-le"), "C:\\docs\\readme.txt".encode("utf-16-le")
head = struct.pack("<HHHHI", len(prn), len(sub), 0, len(prn), 0)
os.setxattr(full("docs/readme_link.txt"), "system.ntfs_reparse_data",
            struct.pack("<IHH", 0xA000000C, len(head) + len(prn) + len(sub), 0) + head + prn + sub)
case("symbolic_link", ["docs/readme_link.txt"], rec=link_record, target="C:\\docs\\readme.txt")

# Names examiners' tools stumble on.
for n in ["line\nfeed.txt", "carriage\rreturn.txt", "a&b.txt", "less<than.txt", "greater>than.txt", "pipe|name.txt",
          "comma,name.txt", "quote\"name.txt", "apostrophe's.txt", "résumé.txt", "日本語.txt",
          "smile_😀.txt", "".join(chr(0x4E00 + i * 7) for i in range(100)) + ".txt"]:
    body = put("names/" + n, ("content of " + n + "\n").encode())
    case("name", ["names/" + n], {"": body})

# An empty file; files whose times were set back, one before 1970.
case("empty", ["docs/empty.txt"], {"": put("docs/empty.txt", b"")})
for rel, stamp in [("times/backdated.txt", 981173106), ("times/before_1970.txt", -143510400)]:
    body = put(rel, b"times set back\n")
    # Creation, modification and access times as FILETIMEs (utime cannot go
    # before 1970); the MFT change time stays the clock's.
    filetime = (stamp + 11644473600) * 10**7
    os.setxattr(full(rel), "system.ntfs_times", struct.pack("<4Q", filetime, filetime, filetime, 0))
    case("set_times", [rel], {"": body}, si_times=stamp)

# A folder of 200 files.
for i in range(1, 201):
    rel = "hundreds/file_%03d.txt" % i
    case("hundreds", [rel], {"": put(rel, b"file %d of 200\n" % i)})

# Sane folders that damaged copies break.
case("file", ["cycle/outer/inner/back.txt"], {"": put("cycle/outer/inner/back.txt", b"back\n")})
case("file", ["orphan/lost_dir/lost_file.txt"], {"": put("orphan/lost_dir/lost_file.txt", b"lost\n")})
case("file", ["slash/a_b.txt"], {"": put("slash/a_b.txt", b"a slash to be\n")})
case("file", ["pcycle/x/y/z/f.txt"], {"": put("pcycle/x/y/z/f.txt", b"in a cycle to be\n")})
case("file", ["pcycle/self/s.txt"], {"": put("pcycle/self/s.txt", b"self\n")})
case("file", ["pcycle/u/in_u.txt"], {"": put("pcycle/u/in_u.txt", b"u\n")})
case("file", ["pcycle/v/in_v.txt"], {"": put("pcycle/v/in_v.txt", b"v\n")})
for d in ["cycle", "cycle/outer", "cycle/outer/inner", "orphan", "orphan/lost_dir", "slash",
          "pcycle", "pcycle/x", "pcycle/x/y", "pcycle/x/y/z", "pcycle/self", "pcycle/u", "pcycle/v"]:
    case("directory", [d])

# Deleted last: nothing written after them takes their records or clusters.
kept = {}
for n, data in [("kept.txt", b"kept\n"), ("gone_small.txt", b"small, resident\n"),
                ("gone_big.bin", text(3 * 4096 + 10, "gone big")), ("gone_text.txt", text(9000, "gone"))]:
    kept[n] = put("deleted/" + n, data)
    case("file", ["deleted/" + n], {"": data})
os.makedirs(full("deleted/gone_dir"))
kept["gone_dir/inner.txt"] = put("deleted/gone_dir/inner.txt", b"inside a deleted folder\n")
case("directory", ["deleted/gone_dir"])
case("file", ["deleted/gone_dir/inner.txt"], {"": kept["gone_dir/inner.txt"]})
for c in cases:
    if c["paths"][0].startswith("\\deleted\\gone"):
        c["deleted"] = True
for n in ["gone_small.txt", "gone_big.bin", "gone_text.txt", "gone_dir/inner.txt"]:
    os.remove(full("deleted/" + n))
os.rmdir(full("deleted/gone_dir"))

for c in cases:
    c.setdefault("deleted", False)
with open(manifest_path, "w", encoding="utf-8") as f:
    json.dump({"volume": "acceptance.img", "cluster_size": 4096, "record_size": 1024,
               "clock": "2024-04-06T07:08:09Z, 10 ms a reading", "cases": cases}, f, indent=1, ensure_ascii=False)
    f.write("\n")
PY
unmount_ntfs
xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/acceptance.img.xz"
cp "$work/acceptance.json" "$out/acceptance.json"
ls -l "$out/acceptance.img.xz" "$out/acceptance.json"
