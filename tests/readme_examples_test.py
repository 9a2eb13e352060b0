#!/usr/bin/env python3
"""The README's examples print what the README shows.

Every ```console block of README.md is one command line ("$ ...") followed by
the standard output it prints, byte for byte. The programs named
build/release/... are the ones given here, and build/release/volume.img is
samples/volume.img.xz unpacked into a scratch folder; their paths in the
output are put back as the README names them.

    readme_examples_test.py SOURCE_DIR VOK WALKER_DRIVER LISTER_DRIVER
"""
import lzma
import os
import re
import subprocess
import sys
import tempfile


def examples(readme):
    for block in re.findall(r"^```console\n(.*?)^```$", readme, re.S | re.M):
        command, _, output = block.partition("\n")
        if not command.startswith("$ "):
            raise SystemExit(f"a console block does not begin with '$ ': {command!r}")
        yield command[2:], output


def main():
    source, vok, walker, lister = sys.argv[1:5]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with tempfile.TemporaryDirectory() as scratch:
        volume = os.path.join(scratch, "volume.img")
        with lzma.open(os.path.join(source, "samples", "volume.img.xz")) as packed, open(volume, "wb") as out:
            out.write(packed.read())
        names = [("build/release/src/app/vok", vok), ("build/release/walker_driver", walker),
                 ("build/release/lister_driver", lister), ("build/release/volume.img", volume)]
        failed = 0
        count = 0
        for command, want in examples(readme):
            count += 1
            line = command
            for shown, real in names:
                line = line.replace(shown, real)
            run = subprocess.run(["bash", "-c", line], cwd=source, capture_output=True)
            got = run.stdout.decode("utf-8")
            for shown, real in names:
                got = got.replace(real, shown)
            if run.returncode != 0 or got != want:
                failed += 1
                print(f"--- {command}\nstatus {run.returncode}\n{run.stderr.decode('utf-8', 'replace')}")
                for n, (a, b) in enumerate(zip(want.split("\n"), got.split("\n"))):
                    if a != b:
                        print(f"first difference on line {n + 1}:\n README: {a!r}\n    run: {b!r}")
                        break
                else:
                    print(f"README has {want.count(chr(10))} lines, the run {got.count(chr(10))}")
        if count == 0:
            print("README.md holds no console example")
            return 1
        print(f"{count} examples, {failed} differ")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
