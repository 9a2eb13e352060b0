#!/usr/bin/env python3
"""What a test run left behind: mounts, loop devices and running programs that
name its scratch folders ("/tmp/vok-test-TAG-..."; TAG names the build whose
tests made them, so that other runs on the machine are not counted). Run as
the run's last test. Each leftover is said on standard output, then let go
(a mount lazily, a loop device detached; a program is left to end with its
mount), and the status is 1; 0 when nothing is left.

    check_test_leftovers.py TAG [--proc DIR] [--sys DIR] [--keep]
"""
import argparse
import os
import subprocess
import sys


def unescaped(word):
    """A word of the mount table with its \\ooo escapes undone."""
    out, i = [], 0
    while i < len(word):
        octal = word[i + 1:i + 4]
        if word[i] == "\\" and len(octal) == 3 and all(c in "01234567" for c in octal) and octal[0] <= "3":
            out.append(chr(int(octal, 8)))
            i += 4
        else:
            out.append(word[i])
            i += 1
    return "".join(out)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "surrogateescape")
    except OSError:
        return ""


def mounts_left(marker, proc):
    """(point, type, source) of every mount whose point or source names a
    scratch folder of the run."""
    found = []
    for line in read_text(os.path.join(proc, "self", "mountinfo")).splitlines():
        words = line.split(" ")
        if "-" not in words[6:]:
            continue
        dash = words.index("-", 6)
        if len(words) < dash + 3:
            continue
        point, kind, source = unescaped(words[4]), words[dash + 1], unescaped(words[dash + 2])
        if marker in point or marker in source:
            found.append((point, kind, source))
    return found


def loops_left(marker, sys_root):
    """(device, backing file) of every loop device bound to a file of the run."""
    found = []
    block = os.path.join(sys_root, "block")
    try:
        names = sorted(os.listdir(block))
    except OSError:
        return found
    for name in names:
        if not name.startswith("loop"):
            continue
        backing = read_text(os.path.join(block, name, "loop", "backing_file")).strip()
        if marker in backing:
            found.append(("/dev/" + name, backing))
    return found


def programs_left(marker, proc):
    """(pid, what names the run's folders) of every other process whose
    command line, working folder or open files name one."""
    found = []
    me = str(os.getpid())
    try:
        pids = sorted((p for p in os.listdir(proc) if p.isdigit()), key=int)
    except OSError:
        return found
    for pid in pids:
        if pid == me:
            continue
        base = os.path.join(proc, pid)
        command = read_text(os.path.join(base, "cmdline")).replace("\0", " ").strip()
        named = [command] if marker in command else []
        for link in ["cwd"] + [os.path.join("fd", fd) for fd in listed(os.path.join(base, "fd"))]:
            try:
                target = os.readlink(os.path.join(base, link))
            except OSError:
                continue
            if marker in target:
                named.append(target)
        if named:
            found.append((int(pid), command or named[0]))
    return found


def listed(folder):
    try:
        return os.listdir(folder)
    except OSError:
        return []


def let_go(mounts, loops):
    # The deepest mount first: one mounted inside another keeps it busy.
    for point, kind, _ in sorted(mounts, key=lambda m: -m[0].count("/")):
        fuse = kind in ("fuse", "fuseblk") or kind.startswith("fuse.")
        subprocess.run(["fusermount", "-u", "-z", point] if fuse else ["umount", "-l", point],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for device, _ in loops:
        subprocess.run(["losetup", "-d", device], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("tag")
    parser.add_argument("--proc", default="/proc")
    parser.add_argument("--sys", default="/sys")
    parser.add_argument("--keep", action="store_true", help="say the leftovers, let go of nothing")
    args = parser.parse_args(argv)
    marker = "/vok-test-" + args.tag + "-"
    mounts = mounts_left(marker, args.proc)
    loops = loops_left(marker, args.sys)
    programs = programs_left(marker, args.proc)
    for point, kind, source in mounts:
        print("left mounted: %s (%s of %s)" % (point, kind, source))
    for device, backing in loops:
        print("left bound: %s to %s" % (device, backing))
    for pid, what in programs:
        print("left running: process %d: %s" % (pid, what))
    if not (mounts or loops or programs):
        print("no mount, loop device or program left by the tests of run %s" % args.tag)
        return 0
    if not args.keep:
        let_go(mounts, loops)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
