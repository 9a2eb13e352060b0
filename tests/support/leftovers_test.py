#!/usr/bin/env python3
"""The check that ends a test run, on a /proc and a /sys of its own: it says
the mounts, loop devices and programs that name the run's scratch folders
(and no other run's), with status 1; status 0 when none is left.

    leftovers_test.py CHECK_SCRIPT
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None
TAG = "0123abcd"
MINE = "/tmp/vok-test-0123abcd-Xy12Zq"
OTHERS = "/tmp/vok-test-feedf00d-Ab34Cd"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def mount_line(number, point, kind, source):
    return "%d 27 0:%d / %s rw,relatime - %s %s rw\n" % (number, number, point, kind, source)


class Leftovers(unittest.TestCase):
    def check(self, proc, sys_root):
        r = subprocess.run([sys.executable, CHECK, TAG, "--proc", proc, "--sys", sys_root, "--keep"],
                           capture_output=True, text=True)
        return r.returncode, r.stdout

    def test_a_clean_run_passes(self):
        with tempfile.TemporaryDirectory() as root:
            proc, sys_root = os.path.join(root, "proc"), os.path.join(root, "sys")
            write(os.path.join(proc, "self", "mountinfo"),
                  mount_line(21, "/", "ext4", "/dev/sda1") + mount_line(40, OTHERS + "/m", "fuse", OTHERS + "/ev.img"))
            write(os.path.join(sys_root, "block", "loop0", "loop", "backing_file"), OTHERS + "/ev.img\n")
            write(os.path.join(proc, "77", "cmdline"), "ntfs-3g\0" + OTHERS + "/ev.img\0" + OTHERS + "/m\0")
            self.assertEqual(self.check(proc, sys_root),
                             (0, "no mount, loop device or program left by the tests of run %s\n" % TAG))

    def test_what_the_run_left_is_said(self):
        with tempfile.TemporaryDirectory() as root:
            proc, sys_root = os.path.join(root, "proc"), os.path.join(root, "sys")
            # A comma and a blank in the image's folder, as the table escapes them.
            write(os.path.join(proc, "self", "mountinfo"),
                  mount_line(21, "/", "ext4", "/dev/sda1") +
                  mount_line(40, MINE + "/m", "fuse", MINE + "/case\\0541/ev.img") +
                  mount_line(41, MINE + "/t", "tmpfs", "cover") +
                  mount_line(42, "/mnt/usb", "fuseblk", "/dev/loop3"))
            write(os.path.join(sys_root, "block", "loop3", "loop", "backing_file"), MINE + "/case,1/ev.img\n")
            write(os.path.join(sys_root, "block", "loop4", "loop", "backing_file"), OTHERS + "/x.img\n")
            write(os.path.join(proc, "77", "cmdline"), "ntfs-3g\0/dev/loop3\0/mnt/usb\0")
            os.makedirs(os.path.join(proc, "77", "fd"))
            os.symlink(MINE + "/case,1/ev.img", os.path.join(proc, "77", "fd", "3"))
            write(os.path.join(proc, "78", "cmdline"), "sleep\x00100\x00")
            status, out = self.check(proc, sys_root)
            self.assertEqual(status, 1)
            self.assertEqual(out,
                             "left mounted: %s/m (fuse of %s/case,1/ev.img)\n" % (MINE, MINE) +
                             "left mounted: %s/t (tmpfs of cover)\n" % MINE +
                             "left bound: /dev/loop3 to %s/case,1/ev.img\n" % MINE +
                             "left running: process 77: ntfs-3g /dev/loop3 /mnt/usb\n")


if __name__ == "__main__":
    CHECK = sys.argv[1]
    sys.exit(0 if unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False).result.wasSuccessful() else 1)
