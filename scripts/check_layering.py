#!/usr/bin/env python3
"""Usage: check_layering.py [source root]

Fails (status 1, one line per fault on standard error) when an include runs
up the house: a folder of src/ may include itself and the folders before it
in the order platform -> util -> time -> frame -> disk -> ntfs -> vss ->
walker, lister -> app (walker and lister are peers; neither includes the
other). Inside src/ntfs the same holds for its sub-folders, in the order of
the table in src/ntfs/README.md. The `DEPS` of every src/*/CMakeLists.txt
name only folders before it. Tests of a folder may include that folder, the
ones before it and tests/support (a test of an early ntfs sub-folder may check
it against a later one); fuzz/ and bench/ come after everything and are not
checked. An include that climbs with "../" is refused in src/ and tests/.
"""
import os
import re
import sys

LEVELS = [["platform"], ["util"], ["time"], ["frame"], ["disk"], ["ntfs"], ["vss"], ["walker", "lister"], ["app"]]
RANK = {name: i for i, level in enumerate(LEVELS) for name in level}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
README_ROW = re.compile(r"^\|\s*`([a-z0-9_]+)/?`\s*\|")


def ntfs_order(root, faults):
    """Sub-folder ranks from the table rows of src/ntfs/README.md, lowest first."""
    path = os.path.join(root, "src", "ntfs", "README.md")
    try:
        with open(path, encoding="utf-8") as f:
            names = [m.group(1) for m in map(README_ROW.match, f) if m]
    except OSError:
        faults.append(f"{path}: missing; it holds the order of the ntfs sub-folders")
        return {}
    return {name: i for i, name in enumerate(names)}


def source_files(folder):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def allowed(rank, own, target):
    """A folder includes itself and lower folders; peers of one level do not meet."""
    return target == own or rank[target] < rank[own]


def check_file(root, path, own, sub, sub_rank, faults):
    rel = os.path.relpath(path, root)
    for number, target in includes(path):
        where = f"{rel}:{number}: #include \"{target}\""
        if target.startswith("../") or "/../" in target:
            faults.append(f"{where} climbs with ../")
            continue
        parts = target.split("/")
        top = parts[0]
        if top not in RANK or len(parts) < 2:
            continue  # a system header, a file beside this one, or tests/support
        if not allowed(RANK, own, top):
            faults.append(f"{where} includes {top}, which comes after {own} in the order")
            continue
        if own == "ntfs" == top and sub is not None and sub_rank is not None and len(parts) > 2:
            other = parts[1]
            if other not in sub_rank:
                faults.append(f"{where} names ntfs/{other}, which src/ntfs/README.md does not place")
            elif sub in sub_rank and not allowed(sub_rank, sub, other):
                faults.append(f"{where} includes ntfs/{other}, which comes after ntfs/{sub} in the order")


def check_tree(root, base, sub_rank, faults, unplaced):
    top_dir = os.path.join(root, base)
    if not os.path.isdir(top_dir):
        return
    for own in sorted(os.listdir(top_dir)):
        folder = os.path.join(top_dir, own)
        if not os.path.isdir(folder) or own not in RANK:
            if base == "src" and os.path.isdir(folder):
                faults.append(f"{base}/{own}: a folder the order does not place")
            continue
        for path in source_files(folder):
            sub = None
            if own == "ntfs":
                inner = os.path.relpath(path, folder).split(os.sep)
                if len(inner) > 1:
                    sub = inner[0]
                    if base == "src" and sub not in sub_rank:
                        unplaced.add(sub)
            check_file(root, path, own, sub, sub_rank if base == "src" else None, faults)


def check_cmake(root, faults):
    for own in sorted(RANK):
        path = os.path.join(root, "src", own, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r"vok_subsystem\(\s*(\w+)\s+DEPS([^)]*)\)", text):
            for dep in re.findall(r"\bvok_(\w+)", m.group(2)):
                if dep in RANK and not (RANK[dep] < RANK[own]):
                    faults.append(f"src/{own}/CMakeLists.txt: vok_{own} links vok_{dep}, which does not come before it")


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    sub_rank = ntfs_order(root, faults)
    unplaced = set()
    check_tree(root, "src", sub_rank, faults, unplaced)
    check_tree(root, "tests", sub_rank, faults, set())
    for sub in sorted(unplaced):
        faults.append(f"src/ntfs/{sub}: a sub-folder src/ntfs/README.md does not place")
    check_cmake(root, faults)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} fault(s) against the folder order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
