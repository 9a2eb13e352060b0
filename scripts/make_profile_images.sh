#!/usr/bin/env bash
# Builds the two small NTFS volumes of the lister's profile and wildcard tests
# into tests/data/lister/:
#   profiles.img.xz        4 MiB: \Users\{Admin, Guest, Test User, Public},
#                          NTUSER.DAT in Admin and Test User, AppData\Local\Temp
#                          below each, \Users\Test User\Documents with files
#                          whose extensions have 1 to 6 characters (and one
#                          of 7, one with none), a hard link between two
#                          profiles, deleted files and a deleted folder
#   docs_settings.img.xz   4 MiB: \Documents and Settings\{Administrator, *,
#                          All Users}, NTUSER.DAT in Administrator and "*",
#                          Local Settings\Temp below each
#   profiles.find.txt, docs_settings.find.txt
#                          `find` on the mount before unmounting, one entry a
#                          line: "<depth> <type f|d> <record> <path from .>",
#                          sorted by path (bytes)
#   profiles.json          per volume the records of the hard link and of each
#                          deleted file or folder, with their paths
#
# Usage: scripts/make_profile_images.sh
# Output: committed (the files above).
# Needs mkntfs, ntfs-3g (FUSE), faketime, python3 and xz.
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out="$repo/tests/data/lister"
mkdir -p "$out"
# The clock starts here and steps 10 ms at each reading: the stamps differ
# from one another and the image is the same at every run.
clock='2024-05-07 08:09:10 i0.01'
echo '{' > "$work/profiles.json"

# make_volume NAME LABEL PYTHON: the volume NAME.img, PYTHON run on its mount
# with the mount point and the manifest part to write.
make_volume() {
    local name=$1 label=$2 code=$3
    local img="$work/$name.img"
    truncate -s 4M "$img"
    make_ntfs "$clock" "$img" -F -q -Q -c 4096 -s 512 -L "$label"
    mount_ntfs "$clock" "$img"
    python3 - "$mnt" "$work/$name.part" <<PY
import json, os, sys
mnt, part = sys.argv[1], sys.argv[2]
def full(rel): return os.path.join(mnt, rel)
def put(rel, text):
    os.makedirs(os.path.dirname(full(rel)), exist_ok=True)
    with open(full(rel), "w") as f: f.write(text)
def win(rel): return "\\\\" + rel.replace("/", "\\\\")
def rec(rel): return os.lstat(full(rel)).st_ino
links, deleted = [], []
$code
with open(part, "w") as f:
    json.dump({"hard_links": links, "deleted": deleted}, f, indent=1)
PY
    (cd "$mnt" && find . -mindepth 1 -printf '%d %y %i %p\n' | LC_ALL=C sort -k4) > "$out/$name.find.txt"
    unmount_ntfs
    xz --delta=dist=2 --lzma2=preset=9e -c "$img" > "$out/$name.img.xz"
}

make_volume profiles profiles '
for user in ["Admin", "Guest", "Test User", "Public"]:
    put("Users/%s/AppData/Local/Temp/~tmp_%s.tmp" % (user, user[:2]), "temp of %s\n" % user)
    os.makedirs(full("Users/%s/AppData/Roaming" % user), exist_ok=True)
for user in ["Admin", "Test User"]:
    put("Users/%s/NTUSER.DAT" % user, "regf hive of %s\n" % user)
for ext in ["c", "cs", "txt", "docx", "jsonl", "backup", "archive"]:
    put("Users/Test User/Documents/file.%s" % ext, "extension %s\n" % ext)
put("Users/Test User/Documents/README", "no extension\n")
put("Users/Admin/Documents/report.txt", "shared report\n")
os.link(full("Users/Admin/Documents/report.txt"), full("Users/Guest/report_link.txt"))
links.append({"record": rec("Users/Guest/report_link.txt"),
              "paths": [win("Users/Admin/Documents/report.txt"), win("Users/Guest/report_link.txt")]})
put("Windows/System32/config/SYSTEM", "system hive\n")
put("Users/Guest/AppData/Local/Temp/old.log", "an old log\n")
put("Users/Admin/Documents/draft.docx", "a draft\n")
put("Users/Guest/Old Stuff/letter.txt", "a letter\n")
for rel in ["Users/Guest/AppData/Local/Temp/old.log", "Users/Admin/Documents/draft.docx",
            "Users/Guest/Old Stuff/letter.txt", "Users/Guest/Old Stuff"]:
    deleted.append({"record": rec(rel), "path": win(rel)})
for rel in ["Users/Guest/AppData/Local/Temp/old.log", "Users/Admin/Documents/draft.docx",
            "Users/Guest/Old Stuff/letter.txt"]:
    os.remove(full(rel))
os.rmdir(full("Users/Guest/Old Stuff"))
'

make_volume docs_settings docs ' 
for user in ["Administrator", "*", "All Users"]:
    put("Documents and Settings/%s/Local Settings/Temp/~tmp.tmp" % user, "temp of %s\n" % user)
for user in ["Administrator", "*"]:
    put("Documents and Settings/%s/NTUSER.DAT" % user, "regf hive of %s\n" % user)
put("Documents and Settings/Administrator/My Documents/notes.txt", "notes\n")
os.link(full("Documents and Settings/Administrator/My Documents/notes.txt"),
        full("Documents and Settings/All Users/notes_link.txt"))
links.append({"record": rec("Documents and Settings/All Users/notes_link.txt"),
              "paths": [win("Documents and Settings/Administrator/My Documents/notes.txt"),
                        win("Documents and Settings/All Users/notes_link.txt")]})
put("Documents and Settings/*/gone.txt", "deleted\n")
deleted.append({"record": rec("Documents and Settings/*/gone.txt"), "path": win("Documents and Settings/*/gone.txt")})
os.remove(full("Documents and Settings/*/gone.txt"))
'
python3 - "$work" "$out/profiles.json" <<'PY'
import json, sys
work, out = sys.argv[1], sys.argv[2]
doc = {name + ".img": json.load(open("%s/%s.part" % (work, name))) for name in ["profiles", "docs_settings"]}
with open(out, "w") as f:
    json.dump(doc, f, indent=1)
    f.write("\n")
PY
ls -l "$out"
