#!/usr/bin/env bash
# The whole damage sweep, as a script (the CI runs fixed samples of it): vok's
# volume roads over damaged copies of every volume (tests/vok_damage_sweep_test.py)
# and the lister and the walker over generated damage of every volume
# (scripts/ntfs_field_sweep.py), each family including images cut short.
#
#   scripts/whole_sweep.sh BUILD OUT [VOK_SAMPLE [FIELD_SAMPLE [JOBS]]]
#
# BUILD holds src/app/vok, lister_driver and walker_driver (a Release build:
# the sweeps are tens of thousands of runs). OUT gets vok.md (vok's catalogue
# by family and road), vok_fails.txt, vok.log, field.json, field.log.
# VOK_SAMPLE copies are drawn over vok's volumes and families (default 4000;
# 0 runs every copy, millions on the big-folder volumes), FIELD_SAMPLE copies
# of each family of each image (default 150; 0: every copy). The fixture
# volumes (../shared/fixtures) are skipped with a message when absent. The
# two sweeps run side by side, JOBS runs at once each (default 2). Exits 1
# when either finds a run that breaks its rule.
set -u
build=${1:?usage: whole_sweep.sh BUILD OUT [VOK_SAMPLE [FIELD_SAMPLE [JOBS]]]}
out=${2:?usage: whole_sweep.sh BUILD OUT [VOK_SAMPLE [FIELD_SAMPLE [JOBS]]]}
vok_sample=${3:-4000}
field_sample=${4:-150}
jobs=${5:-2}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixtures=$repo/../shared/fixtures/images
mkdir -p "$out"
export TZ=UTC PYTHONUNBUFFERED=1

sample() { [ "$1" = 0 ] || echo "--sample $1"; }

images=("$repo/tests/data/walker/acceptance.img.xz" "$repo/tests/data/vok_volume/volume.img.xz"
        "$repo/tests/data/vok_big_folders/folders.img.xz" "$repo/tests/data/vok_big_folders/killed.img.xz"
        "$repo/tests/data/vok_big_folders/mft_list.img.xz")
for f in windows_volume.qcow2 vsstest.qcow2; do
    if [ -f "$fixtures/$f" ]; then images+=("$fixtures/$f"); else echo "SKIPPED $f: $fixtures is absent"; fi
done

python3 "$repo/tests/vok_damage_sweep_test.py" "$build/src/app/vok" \
    --volumes made,winvol,vsstest,bigfolders,mftlist,killed $(sample "$vok_sample") -j "$jobs" \
    --report "$out/vok.md" --fail-list "$out/vok_fails.txt" > "$out/vok.log" 2>&1 &
vok=$!
# shellcheck disable=SC2046
python3 "$repo/scripts/ntfs_field_sweep.py" $(sample "$field_sample") -j "$jobs" --bin "$build" \
    --json "$out/field.json" "${images[@]}" > "$out/field.log" 2>&1 &
field=$!
status=0
wait "$vok" || status=1
wait "$field" || status=1
tail -n 25 "$out/vok.log"
grep -E '^(all|[^ ].*copies made)' "$out/field.log"
exit $status
