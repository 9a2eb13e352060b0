#!/usr/bin/env bash
# The facilities of the machine that some tests need beyond installed
# programs, one word each:
#   namespace   a mount namespace of its own, with mounts made in it (unshare -m)
#   fuse        FUSE mounts (/dev/fuse, as root)
#   loop        loop devices bound to files (losetup, as root)
#   other-user  a program run as user nobody (as root, by setpriv)
#   proc        /proc mounted
#   sys         /sys mounted
# A test that needs some names them on its first line: VOK_NEEDS("fuse", "loop");
# a test written in Python, in a line VOK_NEEDS = {"fuse": "when …", …}
# (tests/support/skip_policy.py).
#   facilities.sh                 one line "WORD: why" for each facility missing here
#   facilities.sh --needed-by W   the tests whose first line names W, and the
#                                 Python tests that declare W (with their "when")
#   facilities.sh --check         every VOK_NEEDS of the tests that is not a
#                                 test's first line (status 1 when there is one)
set -u
cd "$(dirname "$0")/.."

# Each test's first line that names a facility: "Suite.Name<TAB>line", and
# "stray<TAB>file:line" for a VOK_NEEDS anywhere else (the helpers of
# tests/support excepted).
needs() {
  find tests -name '*.cpp' -not -path 'tests/support/*' -print0 | sort -z | xargs -0 awk '
    FNR == 1 { name = "" }
    /^TEST(_F|_P)?\(/ {
      name = $0; sub(/^TEST(_F|_P)?\( */, "", name); sub(/\).*/, "", name); gsub(/ /, "", name); sub(/,/, ".", name)
      next
    }
    /VOK_NEEDS\(/ { print (name != "" ? name : "stray") "\t" (name != "" ? $0 : FILENAME ":" FNR) }
    { name = "" }'
}

# The Python tests' declarations: "file<TAB>word<TAB>when" for each word.
python_needs() {
  find tests scripts -name '*.py' -not -path 'tests/support/*' -print0 | sort -z |
    xargs -0 grep -H '^VOK_NEEDS = {' | awk '{
      file = $0; sub(/:.*/, "", file)
      rest = $0; sub(/^[^{]*[{]/, "", rest); sub(/[}][^}]*$/, "", rest)
      while (match(rest, /"[^"]*" *: *"[^"]*"/)) {
        pair = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
        word = pair; sub(/^"/, "", word); sub(/".*/, "", word)
        when = pair; sub(/^"[^"]*" *: *"/, "", when); sub(/"$/, "", when)
        print file "\t" word "\t" when
      }
    }'
}
case "${1:-}" in
  --needed-by)
    # A need under a condition ("if (geteuid() == 0) { VOK_NEEDS(...); }") is said with it.
    needs | awk -F '\t' -v word="\"$2\"" '$1 != "stray" && index($2, word) {
      when = $2; sub(/^[ \t]*/, "", when)
      if (when ~ /^if \(/) { sub(/\) *[{]? *VOK_NEEDS.*/, "", when); sub(/^if \(/, "", when); print $1 " (when " when ")" }
      else print $1
    }'
    python_needs | awk -F '\t' -v word="$2" '$2 == word { print $1 ($3 != "" ? " (" $3 ")" : "") }'
    exit 0 ;;
  --check) needs | awk -F '\t' '$1 == "stray" { print "not a test'"'"'s first line: " $2; bad = 1 } END { exit bad }'; exit ;;
esac

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=
[ "$(id -u)" = 0 ] && root=yes
# The first line a failed probe said, or its status.
said() { local first; first=$(head -n 1 "$scratch/err"); echo "${first:-status $1}"; }

if ! command -v unshare >/dev/null; then echo "namespace: unshare (util-linux) is not installed"
elif [ -z "$root" ]; then echo "namespace: not root"
elif ! unshare -m --propagation private mount -t tmpfs probe "$scratch" 2>"$scratch/err"; then
  echo "namespace: no mount in a namespace of its own: $(said $?)"
fi

if [ -z "$root" ]; then echo "fuse: not root"
elif [ ! -c /dev/fuse ]; then echo "fuse: no /dev/fuse"
elif ! { exec 3<>/dev/fuse; } 2>/dev/null; then echo "fuse: /dev/fuse cannot be opened"
else exec 3>&-
fi

if ! command -v losetup >/dev/null; then echo "loop: losetup (mount) is not installed"
elif [ -z "$root" ]; then echo "loop: not root"
else
  truncate -s 1M "$scratch/probe.img"
  if device=$(losetup -f --show -r "$scratch/probe.img" 2>"$scratch/err"); then
    losetup -d "$device"
  else
    echo "loop: no loop device could be bound to a file: $(said $?)"
  fi
fi

if ! command -v setpriv >/dev/null; then echo "other-user: setpriv (util-linux) is not installed"
elif [ -z "$root" ]; then echo "other-user: not root"
elif ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>"$scratch/err"; then
  echo "other-user: setpriv cannot run a program as nobody: $(said $?)"
fi

[ -r /proc/self/mountinfo ] || echo "proc: /proc is not mounted"
[ -d /sys/dev/block ] || echo "sys: /sys is not mounted"
exit 0
