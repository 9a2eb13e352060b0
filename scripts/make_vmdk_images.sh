#!/usr/bin/env bash
# Makes VMware disks in the folder given (default: ./vmdk_images), each with
# the raw conversion qemu-img makes of it (NAME.raw):
#   base.vmdk        monolithic sparse, an MBR disk with one NTFS partition at 1 MiB
#   child.vmdk       delta on base.vmdk, with writes
#   grandchild.vmdk  delta on child.vmdk, with writes over some of the child's
#   stream.vmdk      base.raw as a streamOptimized disk (compressed grains)
#   zbase.vmdk       an MBR disk with NTFS from 1 to 7 MiB and a pattern after it
#   zchild.vmdk      delta on zbase.vmdk with the zeroed-grain flag, zeroing
#                    whole grains (entries of 1) and parts of grains
#   gbase.vmdk       a GPT disk with NTFS at 1 MiB in grains of 1024 sectors,
#                    written by write_vmdk_sparse.py
#   gchild.vmdk      delta on gbase.vmdk in grains of 16 sectors: files added
#                    to the volume, and the disk grown by 1 MiB with a pattern
#
# Usage: scripts/make_vmdk_images.sh [out_dir [disk MiB]]
# Output: made at test time (tests/disk/vmware_disk_test.cpp, tests/ntfs/context/vmdk_volume_test.cpp); not committed.
# Needs qemu-img, qemu-io, sfdisk, mkntfs, ntfscp, faketime and python3.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-vmdk_images}
size_mib=${2:-8}
mkdir -p "$out"
cd "$out"
rm -f ./*.vmdk ./*.raw

# ntfs_disk FILE MIB LABEL VOLUME_MIB: a disk with one NTFS volume at 1 MiB.
ntfs_disk() {
    truncate -s "$2M" "$1"
    vol_sectors=$(( $4 * 2048 ))
    printf 'label: %s\nstart=2048, size=%d, type=%s\n' "$3" "$vol_sectors" \
        "$( [ "$3" = gpt ] && echo EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 || echo 7 )" | sfdisk -q "$1"
    truncate -s $(( vol_sectors * 512 )) vol.raw
    faketime -f '2024-01-02 03:04:05' mkntfs -q -F -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 \
        -L vmdkvol -T vol.raw >/dev/null 2>&1
}
# put_volume DISK: the volume back into the disk at 1 MiB.
put_volume() {
    dd if=vol.raw of="$1" bs=1M seek=1 conv=notrunc status=none
}
# add_file NAME BYTES SEED: a file of bytes made from the seed, copied into vol.raw.
add_file() {
    python3 -c 'import sys,random; r=random.Random(int(sys.argv[2])); sys.stdout.buffer.write(bytes(r.getrandbits(8) for _ in range(int(sys.argv[1]))))' \
        "$2" "$3" > payload.bin
    faketime -f '2024-01-02 03:04:05' ntfscp -f -q vol.raw payload.bin "$1" >/dev/null
    rm -f payload.bin
}

ntfs_disk disk.raw "$size_mib" dos $(( size_mib - 1 ))
put_volume disk.raw
rm -f vol.raw

qemu-img convert -q -f raw -O vmdk disk.raw base.vmdk
rm -f disk.raw

qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk
qemu-io -f vmdk -c 'write -P 0x5a 2M 64k' -c 'write -P 0x33 3100k 8k' -c 'write -P 0x11 4k 512' child.vmdk >/dev/null

qemu-img create -q -f vmdk -b child.vmdk -F vmdk grandchild.vmdk
qemu-io -f vmdk -c 'write -P 0x77 2M 4k' -c 'write -P 0x66 5M 100k' grandchild.vmdk >/dev/null

qemu-img convert -q -f vmdk -O raw base.vmdk base.raw
qemu-img convert -q -f raw -O vmdk -o subformat=streamOptimized base.raw stream.vmdk

# Zeroed grains over a patterned base.
ntfs_disk disk.raw 10 dos 6
add_file zfile.bin 70000 1
put_volume disk.raw
rm -f vol.raw
qemu-img convert -q -f raw -O vmdk disk.raw zbase.vmdk
rm -f disk.raw
qemu-io -f vmdk -c 'write -P 0xa5 7M 3M' zbase.vmdk >/dev/null
qemu-img create -q -f vmdk -o zeroed_grain=on -b zbase.vmdk -F vmdk zchild.vmdk
qemu-io -f vmdk -c 'write -z 7M 128k' -c 'write -z 7616k 64k' -c 'write -z 8M 1000' \
    -c 'write -z 8452k 3k' -c 'write -P 0x3c 9M 64k' -c 'write -z 9M 64k' -c 'write -P 0x4d 9472k 64k' \
    -c 'write -z 9476k 1k' zchild.vmdk >/dev/null

# Grains of 1024 sectors under grains of 16 on a GPT disk that the child grows.
ntfs_disk gbefore.raw 12 gpt 8
add_file first.bin 300000 2
add_file second.bin 5000 3
put_volume gbefore.raw
add_file third.bin 123457 4
add_file second.bin 9000 5
cp gbefore.raw gafter.raw
put_volume gafter.raw
rm -f vol.raw
truncate -s 13M gafter.raw
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) & 255 for i in range(600000)))' |
    dd of=gafter.raw bs=1k seek=12400 conv=notrunc status=none
python3 "$here/write_vmdk_sparse.py" --grain 1024 --cid 1a2b3c4d gbefore.raw gbase.vmdk
python3 "$here/write_vmdk_sparse.py" --grain 16 --cid 5e6f7a8b --parent-cid 1a2b3c4d \
    --parent-hint gbase.vmdk --delta-of gbefore.raw gafter.raw gchild.vmdk
rm -f gbefore.raw gafter.raw

for top in child grandchild zbase zchild gbase gchild; do
    qemu-img convert -q -f vmdk -O raw "$top.vmdk" "$top.raw"
done
