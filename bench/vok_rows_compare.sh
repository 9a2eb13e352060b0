#!/usr/bin/env bash
# The rows of two builds of vok compared byte for byte, with what each says on
# standard error and its status, over every input the project has at hand:
# the committed volume images (tests/data, unpacked here), the real samples
# (../shared/fixtures: INFO2 files, $I folders, the Windows-made volumes),
# the made recycle folder of samples/, and any further image given. Each
# image is read by -image in the table, CSV and log2timeline forms, by
# -rawscan, and with the free-cluster and shadow-copy passes; each index
# file by -file, each folder by -enumdir and by -pipe.
#
#   bench/vok_rows_compare.sh <baseline vok> <vok> [image ...]
#
# VOK_COMPARE_FOLDERS names further recycle folders (a benchmark's, kept
# outside the repository), separated by ':', read as the others are.
#
# Prints one line per run that differs and a count; status 1 when any does.
# VOK_BENCH_TMP is the folder the images are unpacked in (default
# /tmp/vok_rows_compare), results files go to /dev/shm; nothing here is
# committed.
set -euo pipefail

base=$(readlink -f "${1:?baseline vok binary}")
vok=$(readlink -f "${2:?vok binary}")
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
fixtures="$root/../shared/fixtures"
work=${VOK_BENCH_TMP:-/tmp/vok_rows_compare}
rm -rf "$work"
mkdir -p "$work/img" "$work/a" "$work/b"
# Results files go to a file system no run reads (vok refuses the others).
results=$(mktemp -d /dev/shm/vok_rows_compare.XXXXXX)
trap 'rm -rf "$work" "$results"' EXIT

images=("$@")
for xz in "$root"/tests/data/*/*.img.xz; do
  name=$(basename "$(dirname "$xz")")_$(basename "$xz" .xz)
  xz -d -c "$xz" >"$work/img/$name"
  images+=("$work/img/$name")
done
if [ -f "$root/tests/data/vok_disks/disks.tar.xz" ]; then
  mkdir -p "$work/img/disks"
  tar -xJf "$root/tests/data/vok_disks/disks.tar.xz" -C "$work/img/disks"
  while IFS= read -r f; do images+=("$f"); done < <(find "$work/img/disks" -type f | sort)
fi
if [ -d "$fixtures/images" ] && command -v qemu-img >/dev/null; then
  for q in "$fixtures"/images/*.qcow2; do
    qemu-img convert -O raw "$q" "$work/img/$(basename "$q" .qcow2).raw"
    images+=("$work/img/$(basename "$q" .qcow2).raw")
  done
fi

runs=0
differ=0
# One command run by both builds in the same folder, its standard input
# given; standard output, standard error, the results file (where an
# argument is @OUT@) and status compared. The binary's and the results
# file's names, which the banner and messages hold, are left out.
compare() {
  local dir=$1 input=$2
  shift 2
  local sa=0 sb=0 side
  for side in a b; do
    local bin=$base status=0
    [ $side = b ] && bin=$vok
    rm -f "$results/$side"
    (cd "$dir" && "$bin" "${@//@OUT@/$results/$side}" <"$input" >"$work/$side/out" 2>"$work/$side/err") || status=$?
    [ -f "$results/$side" ] && mv "$results/$side" "$work/$side/rows" || : >"$work/$side/rows"
    for f in out err rows; do sed -i "s|$bin|VOK|g; s|$results/$side|ROWS|g" "$work/$side/$f"; done
    [ $side = a ] && sa=$status || sb=$status
  done
  runs=$((runs + 1))
  if [ "$sa" != "$sb" ] || ! cmp -s "$work/a/out" "$work/b/out" || ! cmp -s "$work/a/err" "$work/b/err" ||
     ! cmp -s "$work/a/rows" "$work/b/rows"; then
    differ=$((differ + 1))
    echo "differs (status $sa / $sb): (in $dir) vok $*"
  fi
}

for img in "${images[@]}"; do
  for form in "" -csv -csvl2t; do
    compare "$work" /dev/null -image "$img" $form
  done
  compare "$work" /dev/null -image "$img" -csv -rawscan
  # The carving passes run only with a results file.
  compare "$work" /dev/null -image "$img" -csv -rawscan -out @OUT@
  compare "$work" /dev/null -image "$img" -csv -include_unalloc_clusters -out @OUT@
  compare "$work" /dev/null -image "$img" -csv -include_vss_clusters -out @OUT@
  compare "$work" /dev/null -image "$img" -csvl2t -include_unalloc_clusters -include_vss_clusters -out @OUT@
done

if [ -d "$fixtures/recycle" ]; then
  for f in "$fixtures"/recycle/INFO*; do
    case $f in *.txt) continue ;; esac
    for form in "" -csv -csvl2t; do compare "$work" /dev/null -file "$f" $form; done
  done
fi
folders=("$root/samples/recycle")
for d in "$fixtures"/recycle/dir-*; do [ -d "$d" ] && folders+=("$d"); done
IFS=: read -r -a more_folders <<<"${VOK_COMPARE_FOLDERS:-}"
for d in "${more_folders[@]}"; do [ -d "$d" ] && folders+=("$(readlink -f "$d")"); done
for d in "${folders[@]}"; do
  for form in "" -csv -csvl2t; do compare "$d" /dev/null -enumdir . -num_subdirs 2 $form; done
  (cd "$d" && find . -print0) >"$work/list"
  compare "$d" "$work/list" -pipe -csv
done

echo "$runs runs, $differ differ"
[ "$differ" = 0 ]
