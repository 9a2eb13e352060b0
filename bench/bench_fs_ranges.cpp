// Copying and hashing a fragmented 1 GiB file of a FAT32 and of an ext4
// volume through its cluster ranges, against The Sleuth Kit's icat reading
// the same file (to a file, and into sha256sum), in the same run. For ext4,
// where icat can not read files whose extent tree has index nodes, debugfs
// "cat" is the peer as well.
//
// The volumes come from bench/fs_ranges_bench.sh, which also passes their
// paths and the ext4 inode number:
//   VOK_BENCH_FAT32=<image> VOK_BENCH_FAT32_INODE=<fls number>
//   VOK_BENCH_EXT4=<image> VOK_BENCH_EXT4_INODE=<inode>
// Each case runs once; compare the real times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disk/boot_geometry.h"
#include "disk/cluster_range_list.h"
#include "disk/ext_reader.h"
#include "disk/fat_reader.h"
#include "disk/raw_disk_io.h"
#include "frame/io/fileio.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What one volume gives to its benchmarks: the ranges of the big file, its size and the open
// device. It is filled once by fat32_target or ext4_target. The list and the device are to be used
// only when ok is true; dev stays null when no image is named.
struct target {
    std::string image;
    std::string inode;  // for icat
    cluster_range_list list;
    uint64_t size = 0;
    std::unique_ptr<RAW_DISK_IO> dev;
    bool ok = false;
};

// BIG.BIN in the FAT32 root directory.
target& fat32_target() {
    // The lambda runs on the first call only, and the benchmarks sharing the volume then use the
    // same result. Each early return leaves ok false, which makes them skip.
    static target t = [] {
        target t;
        t.image = env("VOK_BENCH_FAT32");
        t.inode = env("VOK_BENCH_FAT32_INODE");
        if (t.image.empty()) return t;
        t.dev = std::make_unique<RAW_DISK_IO>(t.image);
        uint8_t bs[512];
        std::vector<uint8_t> fat;
        if (!read_fat32_boot_sector(bs, t.dev.get(), 0) || !read_fat32_fat(bs, fat, t.dev.get(), 0, 1)) return t;
        // Points into fat's storage, with four bytes per cluster, so fat must stay alive and
        // unresized as long as table is used.
        const auto* table = reinterpret_cast<const uint32_t*>(fat.data());
        uint32_t root;
        // Offset 44 of a FAT32 boot sector holds the first cluster of the root directory.
        std::memcpy(&root, bs + 44, 4);
        cluster_range_list dir;
        std::vector<uint8_t> bytes;
        // The root directory is a cluster chain like a file, but no entry records its size, so 0
        // goes in where the file below passes its real size, and the whole list is read.
        if (!fat32_chain_to_ranges(bs, dir, root, 0, table, uint32_t(fat.size()), 0) ||
            !read_cluster_range_to_buffer(dir, bytes, t.dev.get(), 0, k_whole_list))
            return t;
        // Directory entries are 32 bytes long; the bound keeps a partial entry at the end from
        // being read.
        for (size_t off = 0; off + 32 <= bytes.size(); off += 32) {
            // A short name is stored as eight characters and three more, padded with spaces and
            // without the dot: "BIG", five spaces, "BIN" make the 11 bytes compared.
            if (std::memcmp(&bytes[off], "BIG     BIN", 11) != 0) continue;
            uint16_t hi, lo;
            uint32_t size;
            // The first cluster is split in the entry, its upper half at offset 20 and its lower
            // half at 26: 0x0001 and 0x0002 join to cluster 0x00010002. The size is at 28.
            std::memcpy(&hi, &bytes[off + 20], 2);
            std::memcpy(&lo, &bytes[off + 26], 2);
            std::memcpy(&size, &bytes[off + 28], 4);
            t.size = size;
            t.ok = fat32_chain_to_ranges(bs, t.list, uint32_t(hi) << 16 | lo, size, table, uint32_t(fat.size()), 0);
        }
        return t;
    }();
    return t;
}

target& ext4_target() {
    static target t = [] {
        target t;
        t.image = env("VOK_BENCH_EXT4");
        t.inode = env("VOK_BENCH_EXT4_INODE");
        // The inode number has to be there as well, because std::stoull throws on an empty string.
        if (t.image.empty() || t.inode.empty()) return t;
        t.dev = std::make_unique<RAW_DISK_IO>(t.image);
        std::vector<uint8_t> sb(1024);
        uint32_t n = 1024;
        // The ext superblock lies 1024 bytes into the volume whatever the block size, so it can be
        // read before the block size is known.
        if (!t.dev->read_checked(sb.data(), n, 1024)) return t;
        uint32_t block = ext_block_size(sb.data()), per_group, first_data;
        uint16_t inode_size, desc_size = 32;
        uint32_t incompat;
        // Superblock fields: inodes per group at 40, first data block at 20, inode size at 88 and
        // incompatible features at 96.
        std::memcpy(&per_group, &sb[40], 4);
        std::memcpy(&first_data, &sb[20], 4);
        std::memcpy(&inode_size, &sb[88], 2);
        std::memcpy(&incompat, &sb[96], 4);
        // Bit 0x80 marks a volume with the 64bit feature, and only then does the superblock give
        // the descriptor size; otherwise it stays at 32.
        if (incompat & 0x80) std::memcpy(&desc_size, &sb[254], 2);
        uint64_t number = std::stoull(t.inode);
        // Inode numbers start at 1, hence the subtraction: with 8192 inodes per group, inode 8193
        // is index 0 of group 1.
        uint64_t group = (number - 1) / per_group, index = (number - 1) % per_group;
        std::vector<uint8_t> desc(desc_size), inode(inode_size);
        n = desc_size;
        // The group descriptors begin in the block after the superblock's. With 1 KiB blocks
        // first_data is 1, so they start at byte 2048; with 4 KiB blocks it is 0 and they start at
        // 4096.
        t.dev->read_checked(desc.data(), n, uint64_t(first_data + 1) * block + group * desc_size);
        uint32_t table;
        // Offset 8 of a descriptor holds the low 32 bits of the block where the group's inode
        // table starts.
        std::memcpy(&table, &desc[8], 4);
        n = inode_size;
        t.dev->read_checked(inode.data(), n, uint64_t(table) * block + index * inode_size);
        t.size = ext_inode_size(inode.data());
        t.ok = ext_inode_to_ranges(inode.data(), t.list, t.dev.get(), 0, sb.data());
        return t;
    }();
    return t;
}

// The peers' copies go to this path too, so both sides write to the same file system.
const std::string out_file = "/tmp/vok_bench_fs_ranges.out";

void copy_ranges(benchmark::State& state, target& t) {
    if (!t.ok) return state.SkipWithError("no volume (run bench/fs_ranges_bench.sh)");
    for (auto _ : state) {
        uni::fileio f;
        if (!f.open(out_file, true, false, true) || !copy_cluster_range_to_file(t.list, f, t.dev.get(), 0, t.size))
            state.SkipWithError("copy failed");
        // Closed inside the loop, so that the time of closing counts in the copy.
        f.close();
    }
    // Shows how fragmented the file is, which the throughput has to be read against.
    state.counters["fragments"] = double(t.list.ranges.size());
    state.SetBytesProcessed(int64_t(state.iterations() * t.size));
}

// One request per range (up to 256 MiB) instead of 64-cluster chunks.
void copy_ranges_whole(benchmark::State& state, target& t) {
    if (!t.ok) return state.SkipWithError("no volume (run bench/fs_ranges_bench.sh)");
    // Only there to fill the buffer parameter; the data goes to the file.
    std::vector<uint8_t> unused;
    for (auto _ : state) {
        uni::fileio f;
        if (!f.open(out_file, true, false, true) ||
            !read_cluster_range_data_whole(t.list, &f, unused, t.dev.get(), 0, t.size))
            state.SkipWithError("copy failed");
        f.close();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * t.size));
}

void hash_ranges(benchmark::State& state, target& t) {
    if (!t.ok) return state.SkipWithError("no volume (run bench/fs_ranges_bench.sh)");
    for (auto _ : state) {
        uint8_t md5[16];
        std::vector<uint8_t> sha1, sha256;
        // The flag names SHA-256 alone, to match the sha256sum peers; the MD5 and SHA-1 outputs
        // only fill their parameters.
        if (!hash_cluster_range_data(t.list, md5, sha1, sha256, k_hash_sha256, t.dev.get(), t.size))
            state.SkipWithError("hash failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * t.size));
}

// The peers don't use the ranges, but they skip without a good target too, since the throughput is
// worked out from its size.
void run_peer(benchmark::State& state, target& t, const std::string& cmd) {
    if (!t.ok) return state.SkipWithError("no volume (run bench/fs_ranges_bench.sh)");
    // A failing reader inside a pipe fails the case.
    const std::string line = "bash -o pipefail -c '" + cmd + "'";
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) state.SkipWithError("peer failed");
    state.SetBytesProcessed(int64_t(state.iterations() * t.size));
}

// The sink is the tail of a shell command, a redirection or a pipe. The image is in double quotes
// because run_peer puts the whole command between single quotes.
void icat(benchmark::State& state, target& t, const std::string& sink) {
    run_peer(state, t, "icat \"" + t.image + "\" " + t.inode + sink);
}

void debugfs_cat(benchmark::State& state, target& t, const std::string& sink) {
    // The error stream is dropped before the sink is added, so with a pipe this silences debugfs
    // but not sha256sum.
    run_peer(state, t, "debugfs -R \"cat BIG.BIN\" \"" + t.image + "\" 2>/dev/null" + sink);
}

// In each of these wrappers the target is made while the argument is evaluated, before the timed
// loop starts, so reading the volume's structures isn't timed.
void BM_fat32_copy_ranges(benchmark::State& s) { copy_ranges(s, fat32_target()); }
void BM_fat32_copy_ranges_whole(benchmark::State& s) { copy_ranges_whole(s, fat32_target()); }
void BM_fat32_icat_copy(benchmark::State& s) { icat(s, fat32_target(), " > " + out_file); }
void BM_fat32_sha256_ranges(benchmark::State& s) { hash_ranges(s, fat32_target()); }
void BM_fat32_icat_sha256sum(benchmark::State& s) { icat(s, fat32_target(), " | sha256sum > /dev/null"); }
void BM_ext4_copy_ranges(benchmark::State& s) { copy_ranges(s, ext4_target()); }
void BM_ext4_copy_ranges_whole(benchmark::State& s) { copy_ranges_whole(s, ext4_target()); }
void BM_ext4_icat_copy(benchmark::State& s) { icat(s, ext4_target(), " > " + out_file); }
void BM_ext4_debugfs_copy(benchmark::State& s) { debugfs_cat(s, ext4_target(), " > " + out_file); }
void BM_ext4_debugfs_sha256sum(benchmark::State& s) { debugfs_cat(s, ext4_target(), " | sha256sum > /dev/null"); }
void BM_ext4_sha256_ranges(benchmark::State& s) { hash_ranges(s, ext4_target()); }
void BM_ext4_icat_sha256sum(benchmark::State& s) { icat(s, ext4_target(), " | sha256sum > /dev/null"); }

}  // namespace

// The peers work in child processes, whose CPU time isn't counted for this one, so the rows can be
// compared only by real time.
BENCHMARK(BM_fat32_copy_ranges)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fat32_copy_ranges_whole)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fat32_icat_copy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fat32_sha256_ranges)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fat32_icat_sha256sum)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_copy_ranges)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_copy_ranges_whole)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_icat_copy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_debugfs_copy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_sha256_ranges)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_icat_sha256sum)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ext4_debugfs_sha256sum)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
