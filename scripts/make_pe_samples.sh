#!/usr/bin/env bash
# Builds the two small Windows programs that the executable-signature tests
# read into tests/data/walker/: pe32.exe (PE32, i686) and pe64.exe (PE32+,
# x86-64). Each has no C runtime, so the files stay at a few KiB, and its
# entry point lies a few bytes into .text, behind a helper function.
# Needs gcc-mingw-w64-i686 and gcc-mingw-w64-x86-64.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/data/walker"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cat > "$work/prog.c" <<'C'
static int add(int a, int b) { return a + b; }
int __attribute__((used)) helper(int x) { return add(x, 1); }
int start(void) { return helper(41) == 42 ? 0 : 1; }
C
flags=(-Os -s -nostdlib -Wl,--no-insert-timestamp)
i686-w64-mingw32-gcc "${flags[@]}" -Wl,-e,_start -o "$out/pe32.exe" "$work/prog.c"
x86_64-w64-mingw32-gcc "${flags[@]}" -Wl,-e,start -o "$out/pe64.exe" "$work/prog.c"
ls -l "$out"/pe32.exe "$out"/pe64.exe
