#!/usr/bin/env python3
"""Usage: check_layering_test.py

check_layering.py on small trees made in a temporary folder: each case plants
one include (or link line) and says whether the check must pass or fail and
what its message names.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layering.py")
README = "| folder | what |\n| --- | --- |\n| `fixup` | low |\n| `volume` | middle |\n| `tools` | high |\n"

# (name, {path: text}, fails, words the message must hold)
CASES = [
    ("same folder", {"src/disk/a.cpp": '#include "disk/b.h"\n'}, False, ""),
    ("lower folder", {"src/app/a.cpp": '#include "platform/p.h"\n#include "walker/w.h"\n'}, False, ""),
    ("system and sibling headers", {"src/disk/a.cpp": "#include <vector>\n#include \"b.h\"\n"}, False, ""),
    ("disk includes app", {"src/disk/a.h": '#include "app/x.h"\n'}, True, "src/disk/a.h:1"),
    ("ntfs includes vss", {"src/ntfs/volume/a.h": '\n#include "vss/x.h"\n'}, True, "a.h:2"),
    ("walker includes lister", {"src/walker/w.cpp": '#include "lister/l.h"\n'}, True, "comes after walker"),
    ("lister includes walker", {"src/lister/l.cpp": '#include "walker/w.h"\n'}, True, "comes after lister"),
    ("climbs with ../", {"src/disk/a.cpp": '#include "../app/x.h"\n'}, True, "climbs"),
    ("ntfs sub-folder downward", {"src/ntfs/tools/a.cpp": '#include "ntfs/fixup/f.h"\n'}, False, ""),
    ("ntfs sub-folder upward", {"src/ntfs/fixup/a.cpp": '#include "ntfs/tools/t.h"\n'}, True, "comes after ntfs/fixup"),
    ("ntfs sub-folder not placed", {"src/ntfs/extra/a.h": "#pragma once\n"}, True, "src/ntfs/extra"),
    ("include of an unplaced sub-folder", {"src/ntfs/tools/a.cpp": '#include "ntfs/extra/x.h"\n'}, True,
     "does not place"),
    ("src folder outside the order", {"src/gui/a.cpp": "\n"}, True, "src/gui"),
    ("test includes its folder and support", {"tests/disk/a_test.cpp": '#include "disk/x.h"\n#include "support/s.h"\n'},
     False, ""),
    ("test includes a higher folder", {"tests/disk/a_test.cpp": '#include "vss/x.h"\n'}, True, "tests/disk/a_test.cpp"),
    ("test of a low ntfs sub-folder checks against a higher one",
     {"tests/ntfs/fixup/a_test.cpp": '#include "ntfs/tools/t.h"\n'}, False, ""),
    ("link line upward", {"src/disk/CMakeLists.txt": "vok_subsystem(disk DEPS vok_frame vok_ntfs)\n"}, True,
     "vok_disk links vok_ntfs, which does not come before it"),
    ("link line downward", {"src/vss/CMakeLists.txt": "vok_subsystem(vss DEPS vok_ntfs)\n"}, False, ""),
]


def run(files, readme=True):
    with tempfile.TemporaryDirectory() as root:
        if readme:
            files = dict(files, **{"src/ntfs/README.md": README})
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        for name, files, fails, words in CASES:
            with self.subTest(name):
                status, message = run(files)
                self.assertEqual(status, 1 if fails else 0, message)
                self.assertIn(words, message)
                if not fails:
                    self.assertEqual(message, "")

    def test_missing_order_fails(self):
        status, message = run({"src/disk/a.cpp": "\n"}, readme=False)
        self.assertEqual(status, 1)
        self.assertIn("src/ntfs/README.md: missing", message)

    def test_upward_include_planted_in_this_checkout(self):
        # This checkout's src/ passes; the same tree with one upward include
        # planted in the volume header does not.
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        with tempfile.TemporaryDirectory() as copy:
            shutil.copytree(os.path.join(root, "src"), os.path.join(copy, "src"))
            clean = subprocess.run([sys.executable, SCRIPT, copy], capture_output=True, text=True)
            self.assertEqual(clean.returncode, 0, clean.stderr)
            header = os.path.join(copy, "src", "ntfs", "volume", "ntfs_volume.h")
            with open(header, "a", encoding="utf-8") as f:
                f.write('#include "app/collect/trash_inodes.h"\n')
            planted = subprocess.run([sys.executable, SCRIPT, copy], capture_output=True, text=True)
            self.assertEqual(planted.returncode, 1)
            self.assertIn("src/ntfs/volume/ntfs_volume.h", planted.stderr)
            self.assertIn("includes app, which comes after ntfs", planted.stderr)

if __name__ == "__main__":
    unittest.main()
