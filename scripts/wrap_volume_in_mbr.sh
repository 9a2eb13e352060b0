#!/usr/bin/env bash
# Puts a bare NTFS volume image into the disk forms the volume readers take,
# in OUTDIR:
#   disk.img     an MBR disk, one NTFS partition (type 07) at 1 MiB holding the
#                volume byte for byte, 1 MiB free after it
#   disk.vmdk    disk.img as a VMware monolithic sparse disk (qemu-img convert)
#   delta.vmdk   an empty VMware delta over disk.vmdk (reads as disk.img)
# The volume's boot sector is left as it is (its hidden-sector count stays 0),
# so that every reading of the volume equals the bare image's.
#
# Usage: scripts/wrap_volume_in_mbr.sh VOLUME(.img or .img.xz) OUTDIR
# Output: made at test time (e.g. from tests/data/walker/acceptance.img.xz); not committed.
# Needs sfdisk, qemu-img and xz.
set -euo pipefail
volume=${1:?usage: wrap_volume_in_mbr.sh VOLUME OUTDIR}
out=${2:?usage: wrap_volume_in_mbr.sh VOLUME OUTDIR}
mkdir -p "$out"
disk="$out/disk.img"
rm -f "$disk" "$out/disk.vmdk" "$out/delta.vmdk"
if [ "${volume%.xz}" != "$volume" ]; then
    xz -dc "$volume" > "$out/volume.img"
    volume="$out/volume.img"
fi
bytes=$(stat -c %s "$volume")
if [ $((bytes % 512)) -ne 0 ] || [ "$bytes" -eq 0 ]; then
    echo "$volume: not a whole number of sectors" >&2
    exit 1
fi
truncate -s $((2 * 1048576 + bytes)) "$disk"
sfdisk -q "$disk" <<T
label: dos
label-id: 0x766f6b31
start=2048, size=$((bytes / 512)), type=7
T
dd if="$volume" of="$disk" bs=1M seek=1 conv=notrunc status=none
rm -f "$out/volume.img"
qemu-img convert -f raw -O vmdk "$disk" "$out/disk.vmdk"
(cd "$out" && qemu-img create -q -f vmdk -b disk.vmdk -F vmdk delta.vmdk)
