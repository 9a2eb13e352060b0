#!/usr/bin/env bash
# Makes a FAT32 and an ext4 volume, each holding a fragmented 1 GiB file
# BIG.BIN, and runs bench_fs_ranges on them: copy and SHA-256 through the
# file's cluster ranges against icat (to a file, and into sha256sum).
#
#   bash bench/fs_ranges_bench.sh [bench_fs_ranges binary] [work dir]
# Without a binary the release build is made in build/bench-release. The
# volumes (about 3.4 GiB, sparse where possible) are kept in the work dir
# (default /tmp/vok_fs_bench) for later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-}"
work="${2:-/tmp/vok_fs_bench}"
if [ -z "$bin" ]; then
  cmake -S "$here" -B "$here/build/bench-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=OFF -DVOK_BENCH=ON >/dev/null
  cmake --build "$here/build/bench-release" -j3 --target bench_fs_ranges >/dev/null
  bin="$here/build/bench-release/bench/bench_fs_ranges"
fi
export TZ=UTC MTOOLS_SKIP_CHECK=1
mkdir -p "$work"
src="$work/src"
mkdir -p "$src"
if [ ! -f "$src/big.bin" ]; then
  head -c $((1 << 30)) /dev/urandom > "$src/big.bin"
  head -c $((1 << 20)) /dev/urandom > "$src/piece"
  for i in $(seq -w 0 1023); do ln -f "$src/piece" "$src/p$i"; done
fi

# Pieces of 1 MiB, every other one removed; the big file fills the gaps.
if [ ! -f "$work/fat32.img" ]; then
  truncate -s 1700M "$work/fat32.tmp"
  mkfs.fat -F 32 -s 8 "$work/fat32.tmp" >/dev/null
  mcopy -i "$work/fat32.tmp" "$src"/p[0-9]* ::/
  mdel -i "$work/fat32.tmp" $(for i in $(seq -w 1 2 1023); do echo "::/P$i"; done)
  # Unknown next-free hint: the allocation starts at the front again.
  fsinfo=$(od -An -tu2 -j48 -N2 "$work/fat32.tmp" | tr -d ' ')
  printf '\xff\xff\xff\xff' | dd of="$work/fat32.tmp" bs=1 seek=$((fsinfo * 512 + 492)) conv=notrunc status=none
  mcopy -i "$work/fat32.tmp" "$src/big.bin" ::/BIG.BIN
  mv "$work/fat32.tmp" "$work/fat32.img"
fi
if [ ! -f "$work/ext4.img" ]; then
  truncate -s 1700M "$work/ext4.tmp"
  mke2fs -q -F -t ext4 -b 4096 "$work/ext4.tmp"
  {
    for i in $(seq -w 0 1023); do echo "write $src/p$i p$i"; done
    for i in $(seq -w 1 2 1023); do echo "rm p$i"; done
    echo "write $src/big.bin BIG.BIN"
  } > "$work/cmds"
  debugfs -w -f "$work/cmds" "$work/ext4.tmp" >/dev/null 2>&1
  mv "$work/ext4.tmp" "$work/ext4.img"
fi
fat_inode=$(fls "$work/fat32.img" | awk -F'[ :\t]+' '/BIG.BIN/ {print $2}')
ext_inode=$(fls "$work/ext4.img" | awk -F'[ :\t]+' '/BIG.BIN/ {print $2}')
echo "fat32 fragments: $(istat "$work/fat32.img" "$fat_inode" | sed -n '/Sectors:/,$p' | tr ' ' '\n' | grep -c . || true) sectors listed"
debugfs -R "ex BIG.BIN" "$work/ext4.img" 2>/dev/null | tail -1
# Warm the page cache so that both readers see the same cached bytes.
cat "$work/fat32.img" "$work/ext4.img" > /dev/null
VOK_BENCH_FAT32="$work/fat32.img" VOK_BENCH_FAT32_INODE="$fat_inode" \
VOK_BENCH_EXT4="$work/ext4.img" VOK_BENCH_EXT4_INODE="$ext_inode" "$bin"
