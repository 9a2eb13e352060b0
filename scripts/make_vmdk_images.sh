#!/usr/bin/env bash
# Makes a VMware snapshot chain in the folder given (default: ./vmdk_images):
#   base.vmdk        monolithic sparse, an MBR disk with one NTFS partition at 1 MiB
#   child.vmdk       delta on base.vmdk, with writes
#   grandchild.vmdk  delta on child.vmdk, with writes over some of the child's
# and the raw conversion of each top (base.raw, child.raw, grandchild.raw).
#
# Usage: scripts/make_vmdk_images.sh [out_dir [disk MiB]]
# Output: made at test time (tests/disk/vmware_disk_test.cpp); not committed.
# Needs qemu-img, qemu-io, sfdisk, mkntfs and faketime.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
out=${1:-vmdk_images}
size_mib=${2:-8}
mkdir -p "$out"
cd "$out"
rm -f disk.raw vol.raw base.vmdk child.vmdk grandchild.vmdk base.raw child.raw grandchild.raw

truncate -s "${size_mib}M" disk.raw
printf 'label: dos\nlabel-id: 0x1234abcd\nstart=2048, type=7\n' | sfdisk -q disk.raw
vol_sectors=$(( size_mib * 2048 - 2048 ))
truncate -s $(( vol_sectors * 512 )) vol.raw
make_ntfs '2024-01-02 03:04:05' vol.raw -q -F -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L vmdkvol -T
dd if=vol.raw of=disk.raw bs=1M seek=1 conv=notrunc status=none
rm -f vol.raw

qemu-img convert -q -f raw -O vmdk disk.raw base.vmdk
rm -f disk.raw

qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk
qemu-io -f vmdk -c 'write -P 0x5a 2M 64k' -c 'write -P 0x33 3100k 8k' -c 'write -P 0x11 4k 512' child.vmdk >/dev/null

qemu-img create -q -f vmdk -b child.vmdk -F vmdk grandchild.vmdk
qemu-io -f vmdk -c 'write -P 0x77 2M 4k' -c 'write -P 0x66 5M 100k' grandchild.vmdk >/dev/null

for top in base child grandchild; do
    qemu-img convert -q -f vmdk -O raw "$top.vmdk" "$top.raw"
done
