#!/usr/bin/env python3
"""Writes, at test time, copies of tests/data/walker/hostile_names.img.xz whose
names no examiner's tool should trust.

Usage: make_hostile_name_volumes.py OUTDIR [CASE[+CASE...]...]

Each copy gives the placeholders of its cases (scripts/make_hostile_name_images.sh)
their hostile names, in the $FILE_NAME of the record and in the entry of its
folder's index, so that the walker (records) and the lister (indexes) both
meet them. The names keep the placeholders' lengths, so no attribute moves;
records go back with their update sequence saved again (scripts/damage_ntfs_image.py).
A copy per argument holds the cases it joins with "+"; without arguments,
a copy per case. OUTDIR/hostile.json says per copy its cases, the patched
records and names, and the copy's MD5. The committed image is only read; no FUSE is needed.
"""
import hashlib
import json
import lzma
import os
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "scripts"))
import damage_ntfs_image as ntfs  # noqa: E402

SOURCE = "tests/data/walker/hostile_names.img.xz"
ESCAPES = "\x1b[2J\x1b]0;pwned\x07bell.txt"
CJK = "".join(chr(0x4E00 + 37 * i) for i in range(85))  # 255 bytes of UTF-8
# Every C0 control but NUL, DEL, every C1 control and lone surrogates, in 85
# units (the length of the CJK case's placeholder).
CONTROLS = ("".join(chr(c) for c in range(1, 32)) + "\x7f" + "".join(chr(c) for c in range(0x80, 0xA0)) +
            "\ud800a\udfff\udc00.txt").ljust(85, "z")

# case: [(placeholder path, hostile name)]; the long path is on the volume as made.
CASES = {
    "dot": [("\\dot\\x", ".")],
    "dotdot": [("\\dotdot\\xx", ".."), ("\\dotdot\\xx\\xx", ".."), ("\\dotdot\\xx\\xx\\xx", "..")],
    "dotdot_x": [("\\dotdot_x\\xxxx", "../x")],
    "slash": [("\\slash\\xxxxxxx", "a/b.txt")],
    "backslash": [("\\backslash\\xxxxxxx", "a\\b.txt")],
    "nul": [("\\nul\\xxxxxxx", "a\0b.txt")],
    "con": [("\\con\\xxx", "CON")],
    "fullwidth_dots": [("\\fullwidth\\xx", "\uff0e\uff0e")],
    "leading_quote": [("\\quote\\" + "x" * 12, '"quote,d.txt')],
    "escape_bell": [("\\escape\\" + "x" * len(ESCAPES), ESCAPES)],
    "cjk_255_bytes": [("\\cjk\\" + "x" * 85, CJK)],
    "controls": [("\\cjk\\" + "x" * 85, CONTROLS)],
    "long_path": [],
}


def together():
    """The cases packed into as few copies as their placeholders allow (two
    cases that rename one placeholder go to different copies), so that a
    run of a form meets many hostile names at once."""
    groups = []
    for case, renames in CASES.items():
        paths = {path for path, _ in renames}
        for cases, taken in groups:
            if not paths & taken:
                cases.append(case)
                taken |= paths
                break
        else:
            groups.append(([case], paths))
    return [cases for cases, _ in groups]


def patch(v, renames):
    """Gives each record its hostile name, in its $FILE_NAME and in its folder's index root."""
    found = []
    # Every path is looked up on the sane volume before the first name changes.
    for path, new in renames:
        folder, old = path.rsplit("\\", 1)
        found.append((v.lookup(path), v.lookup(folder), old, new))
    patched = []
    for number, parent, old, new in found:
        rec = v.read(number)
        at = next((at for at, _, name, _ in v.file_names(rec) if name == old), None)
        if at is None:
            raise ntfs.DamageError("record %d has no name %s" % (number, old))
        ntfs.rename_char(rec, at, old, new)
        v.write(number, rec)
        rec, pos = v.index_entry(parent, old)
        ntfs.rename_char(rec, pos + 16, old, new)
        v.write(parent, rec)
        patched.append({"record": number, "folder": parent, "was": old, "name": new})
    return patched


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    out = argv[1]
    copies = [arg.split("+") for arg in argv[2:]] or [[case] for case in CASES]
    unknown = {case for cases in copies for case in cases} - set(CASES)
    if unknown:
        print("unknown case: %s" % ", ".join(sorted(unknown)), file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    with lzma.open(os.path.join(REPO, SOURCE)) as f:
        source = f.read()
    manifest = []
    for cases in copies:
        image = bytearray(source)
        try:
            patched = patch(ntfs.Volume(image), [r for case in cases for r in CASES[case]])
        except ntfs.DamageError as e:
            print("%s: %s" % ("+".join(cases), e), file=sys.stderr)
            return 1
        name = "hostile_%s.img" % "+".join(cases)
        with open(os.path.join(out, name), "wb") as f:
            f.write(image)
        manifest.append({"copy": name, "cases": cases, "patched": patched,
                         "source_md5": hashlib.md5(source).hexdigest(), "md5": hashlib.md5(image).hexdigest()})
    with open(os.path.join(out, "hostile.json"), "w", encoding="utf-8") as f:
        json.dump({"copies": manifest}, f, indent=1)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
