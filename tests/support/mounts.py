"""Mounts made by the tests written in Python, let go as the C++ tests let
go of theirs (tests/support/test_support.h): a busy mount is asked again,
then unmounted lazily; a test fails when one stays. Their scratch folders
carry the run's word (VOK_TEST_RUN_TAG), by which the run's last test finds
what was left."""
import os
import subprocess
import tempfile
import time


def scratch_folder(what):
    """A fresh folder of this run in the system's temporary folder."""
    tag = os.environ.get("VOK_TEST_RUN_TAG", "untagged")
    return tempfile.mkdtemp(prefix="vok-test-%s-%s" % (tag, what))


def _mount_type(point):
    """The type of what is mounted at the real path `point` (the last mount there), or None."""
    kind = None
    with open("/proc/self/mountinfo") as table:
        for line in table:
            words = line.split(" ")
            if "-" not in words[6:]:
                continue
            dash = words.index("-", 6)
            seen = words[4].encode().decode("unicode_escape") if "\\" in words[4] else words[4]
            if seen == point and len(words) > dash + 1:
                kind = words[dash + 1]
    return kind


def unmount(point, busy_seconds=10):
    """None when nothing is mounted at `point` any more, else why it still is."""
    real = os.path.realpath(point)
    said = ""
    deadline = time.monotonic() + busy_seconds
    while True:
        kind = _mount_type(real)
        if kind is None:
            return None
        fuse = kind in ("fuse", "fuseblk") or kind.startswith("fuse.")
        r = subprocess.run(["fusermount", "-u", real] if fuse else ["umount", real], capture_output=True, text=True)
        if r.returncode == 0 and _mount_type(real) is None:
            return None
        said = r.stderr
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    kind = _mount_type(real) or ""
    fuse = kind in ("fuse", "fuseblk") or kind.startswith("fuse.")
    lazy = subprocess.run(["fusermount", "-u", "-z", real] if fuse else ["umount", "-l", real],
                          capture_output=True, text=True)
    if _mount_type(real) is None:
        return None
    return "still mounted at %s: %s%s" % (real, said, lazy.stderr)


def detach_loop(device, busy_seconds=10):
    """None when the loop device is detached (or marked to be, once its last user lets go), else why not."""
    deadline = time.monotonic() + busy_seconds
    while True:
        r = subprocess.run(["losetup", "-d", device], capture_output=True, text=True)
        if r.returncode == 0 or "No such device" in r.stderr:
            return None
        if time.monotonic() >= deadline:
            return "loop device %s not detached: %s" % (device, r.stderr)
        time.sleep(0.1)
