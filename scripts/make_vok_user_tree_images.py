#!/usr/bin/env python3
"""Two recycle folders whose files' names mislead a reader that goes by
name alone, for tests/vok_user_trees_test.py:

- a folder deleted whole ($R000000.txt beside its $I000000.txt) whose tree
  holds names that the recycle folder's own files take: a sub-folder
  "$Install", a sub-folder "INFO2 backup" holding a copy of an INFO2, and
  files "$Id.txt", "$IE3F4G5.txt" (copies of $I files) and "INFO2.old" (a
  copy of an INFO2); an ordinary pair beside it;
- a FAT stick's recycle folders as mtools copies them out with its
  lower-case setting: short names only, so "INFO2" and "$IABC123.DOC" come
  out as "info2" and "$iabc123.doc".

usage: make_vok_user_tree_images.py OUT_DIR

Writes into OUT_DIR (made at test time, in a second or two; nothing is
committed):
  tree/     the deleted folder's drive as a folder of this host
  tree.img  an NTFS volume holding the same files (mkntfs, ntfs-3g under
            faketime), when they are installed
  fat.img   the stick (mkfs.fat, mtools), when they are installed
  export/   its recycle folders copied out by mcopy in lower case
The records' fields are the constants below; the test decodes them by hand.
"""
import os
import shutil
import subprocess
import sys

import make_vok_recycle_names_images as names

SID = "S-1-5-21-1111-2222-3333-1001"
XP = "S-1-5-21-1111-2222-3333-500"
BIN = "$Recycle.Bin/" + SID
DELETED = BIN + "/$R000000.txt"

# FILETIMEs: 2020-01-02 03:04:05.678, 2021-06-07 08:09:10.111,
# 2006-03-04 05:06:07.890 and 2006-03-05 06:07:08.901 UTC.
T1, T2, T3, T4 = names.T1, names.T2, names.T3, names.T4

# The deleted folder's record, and the ordinary pair's.
FOLDER_RECORD = (0, T1, "C:\\Users\\u\\proj")
PAIR_RECORD = (11, T2, "D:\\data\\a.txt")

# The user's own copies of index files, each a sound record: read as index
# files they would give rows of these paths.
COPY_I = names.i_v2(5, T2, "C:\\copied\\from\\a\\bin.txt")
COPY_INFO2 = names.info2()

# Relative path -> bytes; the deleted folder's files in the order a walk of
# its tree by name would not give (rows are compared as sets).
FILES = {
    BIN + "/$I000000.txt": names.i_v2(*FOLDER_RECORD),
    DELETED + "/$Install/setup.ini": b"[setup]\r\n",
    DELETED + "/INFO2 backup/INFO2": COPY_INFO2,
    DELETED + "/$Id.txt": COPY_I,
    DELETED + "/$IE3F4G5.txt": COPY_I,
    DELETED + "/INFO2.old": COPY_INFO2,
    BIN + "/$IAB12CD.txt": names.i_v2(*PAIR_RECORD),
    BIN + "/$RAB12CD.txt": b"hello world",
}

# The entries of the deleted folder's tree below it, folders included,
# with the size each holds (a folder none).
TREE = {
    "$Install": 0,
    "$Install/setup.ini": len(FILES[DELETED + "/$Install/setup.ini"]),
    "INFO2 backup": 0,
    "INFO2 backup/INFO2": len(COPY_INFO2),
    "$Id.txt": len(COPY_I),
    "$IE3F4G5.txt": len(COPY_I),
    "INFO2.old": len(COPY_INFO2),
}

# The stick, as Windows writes its 8.3 names: upper case, short names only.
STICK = {
    "RECYCLER/" + XP + "/INFO2": names.info2(),
    "RECYCLER/" + XP + "/DD1.DOC": b"r" * 100,
    "$Recycle.Bin/" + SID + "/$IABC123.DOC": names.i_v2(6, T1, "D:\\docs\\plan.doc"),
    "$Recycle.Bin/" + SID + "/$RABC123.DOC": b"plan!!",
}


def make_tree(root):
    for f in names.folders(FILES):
        os.makedirs(os.path.join(root, f), exist_ok=True)
    for path, data in FILES.items():
        with open(os.path.join(root, path), "wb") as out:
            out.write(data)


def make_fat(image, export):
    """The stick, then its recycle folders copied out by mcopy with the
    lower-case setting into `export`."""
    with open(image, "wb") as f:
        f.truncate(40 << 20)
    subprocess.run(["mkfs.fat", "-F", "32", "-n", "STICK", image], check=True, capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    for f in names.folders(STICK):
        subprocess.run(["mmd", "-i", image, "::/" + f], check=True, env=env, capture_output=True)
    for path, data in STICK.items():
        subprocess.run(["mcopy", "-i", image, "-", "::/" + path], input=data, check=True, env=env,
                       capture_output=True)
    os.makedirs(export, exist_ok=True)
    subprocess.run(["mcopy", "-s", "-n", "-i", image, "::/RECYCLER", "::/$Recycle.Bin", export + "/"], check=True,
                   env=dict(env, MTOOLS_LOWER_CASE="1"), capture_output=True)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_vok_user_tree_images.py OUT_DIR\n")
        return 2
    out = sys.argv[1]
    tree = os.path.join(out, "tree")
    make_tree(tree)
    if shutil.which("mkntfs") and shutil.which("ntfs-3g") and shutil.which("faketime") and names.faketime_lib():
        names.make_ntfs(os.path.join(out, "tree.img"), tree, FILES)
    if shutil.which("mkfs.fat") and shutil.which("mcopy") and shutil.which("mmd"):
        make_fat(os.path.join(out, "fat.img"), os.path.join(out, "export"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
