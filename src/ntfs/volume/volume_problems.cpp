#include "ntfs/volume/volume_problems.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "disk/vmware_disk.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "platform/platform.h"

std::string volume_open_problem(const std::string& path, uint64_t offset) {
    RAW_DISK_IO device(path);
    return volume_open_problem(device, offset);
}

std::string image_missing_line(const std::string& path) {
    platform::file_facts facts;
    if (!path.empty() && platform::stat_path(path, facts)) return std::string();
    return "prob opening image: " + path + ": " + (path.empty() ? "empty path" : std::strerror(errno)) + "\n";
}

std::string volume_open_line(const std::string& path, uint64_t offset) {
    char at[24];
    std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(offset));
    return "prob opening volume: " + path + " at offset " + at + ": " + volume_open_problem(path, offset) + "\n";
}

std::string image_open_line(const std::string& path, uint64_t offset) {
    std::string line = image_missing_line(path);
    return line.empty() ? volume_open_line(path, offset) : line;
}

std::string vmdk_volume_open_problem(const std::vector<std::wstring>& files, uint64_t offset) {
    std::ostringstream messages;
    std::vector<std::wstring> chain;
    if (!vmdk_check_chain(files, messages, chain)) {
        // The check's own lines, without the blank ones, on one line.
        std::string text, line;
        std::istringstream lines(messages.str());
        while (std::getline(lines, line)) {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string::npos) continue;
            text += (text.empty() ? "" : "; ") + line.substr(start);
        }
        return text.empty() ? "the disk chain is not whole" : text;
    }
    RAW_DISK_IO device(files, false, false);
    return volume_open_problem(device, offset);
}

std::string volume_open_problem(RAW_DISK_IO& device, uint64_t offset) {
    if (!device.opened) return open_problem_text(device);
    const uint64_t size = device.disk_size();
    if (size == 0) return "the source is empty";
    if (offset >= size) return "offset lies beyond the end of the source";
    uint8_t boot[512] = {};
    uint32_t got = sizeof boot;
    if (!device.read(boot, got, offset, false) || got < sizeof boot) return "boot sector cannot be read";
    if (!ntfs_boot_sector_valid(boot, sizeof boot)) return "no NTFS boot sector at this offset";
    return "$MFT record 0 cannot be read or is damaged";
}

std::string cut_volume_text(const CNtfs& volume) {
    const RAW_DISK_IO* device = volume.get_disk();
    if (!device || !device->opened) return std::string();
    const uint64_t volume_bytes = volume.get_total_sectors() * volume.get_bytes_per_sector();
    const uint64_t held = bytes_on_source(volume);
    if (held >= volume_bytes) return std::string();
    return "the source holds " + std::to_string(held) + " bytes of the volume's " + std::to_string(volume_bytes) +
           "; read as far as it goes";
}

uint64_t bytes_on_source(const CNtfs& volume) {
    const RAW_DISK_IO* device = volume.get_disk();
    const uint64_t bytes = device ? device->disk_size() : 0, start = volume.get_volume_offset();
    return bytes > start ? bytes - start : 0;
}

uint64_t clusters_on_source(const CNtfs& volume) {
    const uint64_t cluster = uint64_t(volume.m_cluster_size), bytes = bytes_on_source(volume);
    return cluster == 0 ? 0 : (bytes + cluster - 1) / cluster;
}

namespace {

uint64_t walked_record_size(const CNtfs& volume) {
    return volume.m_record_alloc_size > 0 ? uint64_t(volume.m_record_alloc_size) : volume.get_mft_record_size();
}

}  // namespace

uint64_t mft_records_on_source(const CNtfs& volume) {
    if (volume.m_in_memory || volume.m_mft_file) return volume.get_record_count();
    const uint64_t cluster = uint64_t(volume.m_cluster_size), record = walked_record_size(volume);
    const uint64_t held = clusters_on_source(volume);
    if (record == 0 || held == 0) return 0;
    const std::vector<DATA_RUN>& data = volume.mft_inode_stats().data_runs;
    for (const auto& r : data)
        if (r.resident) return volume.get_record_count();
    std::vector<LCN_RUN_EX> runs;
    data_runs_to_lcn_runs(data, runs);
    const uint64_t clusters = lcn_runs_clusters_on_source(runs, held);
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(clusters, cluster, &bytes)) bytes = ~0ull - record;
    // Record 0 is read where the boot sector places it, whatever the runs say.
    return std::max<uint64_t>(1, (bytes + record - 1) / record);
}

uint64_t mft_records_claimed(const CNtfs& volume) {
    if (volume.m_in_memory || volume.m_mft_file) return volume.get_record_count();
    const INODE_STATS& stats = volume.mft_inode_stats();
    const uint64_t record = walked_record_size(volume);
    if (record == 0 || volume.m_cluster_size <= 0) return 0;
    uint64_t span = 0;
    if (__builtin_mul_overflow(stats.data_vcn_end, uint64_t(volume.m_cluster_size), &span)) span = ~0ull;
    return std::min(stats.data_stored_size, span) / record;
}

namespace {

// One past the last of the first `records` records that the $MFT's own
// $BITMAP calls in use; 0 when it calls none so or does not read.
uint64_t records_in_use_end(CNtfs& volume, uint64_t records) {
    // The bitmap of a volume's largest $MFT is a few MiB.
    constexpr uint64_t k_most_bitmap_bytes = uint64_t(1) << 24;
    std::vector<uint8_t> bits;
    if (!read_mft_bitmap(volume, 0, std::min((records + 7) / 8, k_most_bitmap_bytes), bits)) return 0;
    for (size_t i = bits.size(); i-- > 0;)
        if (bits[i]) return std::min<uint64_t>(records, uint64_t(i) * 8 + uint64_t(32 - __builtin_clz(bits[i])));
    return 0;
}

}  // namespace

bool read_mft_bitmap(CNtfs& volume, uint64_t from, uint64_t count, std::vector<uint8_t>& bits) {
    bits.clear();
    const uint32_t record_size = volume.get_mft_record_size();
    const uint64_t size = volume.mft_inode_stats().bitmap_size;
    if (record_size == 0 || from >= size || from > uint64_t(INT32_MAX)) return false;
    const uint64_t wanted = std::min<uint64_t>({count, size - from, uint64_t(INT32_MAX) - from});
    if (wanted == 0) return false;
    std::vector<uint8_t> record(record_size);
    uint8_t* bytes = record.data();
    uint32_t length = record_size;
    if (!volume.read_file_record(0, &bytes, nullptr, &length, false) || length < record_size) return false;
    // The $MFT's bitmap may lie in an extension record its attribute list
    // names, in extents there as any attribute's.
    attribute_reader reader;
    joined_attribute bitmap;
    if (!reader.read(volume, 0, record.data(), length, 0xB0, byte_view(), bitmap)) return false;
    bits.assign(size_t(wanted), 0);
    if (!bitmap.non_resident) {
        if (from >= bitmap.value.size()) return false;
        const size_t n = size_t(std::min<uint64_t>(wanted, bitmap.value.size() - from));
        std::memcpy(bits.data(), bitmap.value.data() + from, n);
        bits.resize(n);
        return true;
    }
    uint32_t got = uint32_t(wanted);
    uint64_t flags = 0;
    if (!read_runs(volume, bitmap.runs, from, bits.data(), &got, &flags) || got == 0) {
        bits.clear();
        return false;
    }
    bits.resize(size_t(got));
    return true;
}

uint64_t mft_records_in_use_past(CNtfs& volume, uint64_t records) {
    // No more records than the volume's clusters could hold, however large
    // the bitmap's size says it is; read a piece at a time.
    const uint64_t record_size = volume.get_mft_record_size();
    if (record_size == 0 || volume.m_cluster_size <= 0 || volume.m_total_clusters <= 0) return 0;
    const uint64_t most = uint64_t(volume.m_total_clusters) * uint64_t(volume.m_cluster_size) / record_size;
    constexpr uint64_t k_piece = 64 * 1024;
    uint64_t past = 0;
    std::vector<uint8_t> bits;
    for (uint64_t byte = records / 8; byte * 8 < most; byte += k_piece) {
        if (!read_mft_bitmap(volume, byte, k_piece, bits)) break;
        for (size_t i = 0; i < bits.size(); ++i) {
            uint8_t b = bits[i];
            if (byte + i == records / 8) b &= uint8_t(0xFF << (records % 8));
            const uint64_t first = (byte + i) * 8;
            if (first + 8 > most) b &= uint8_t((1u << (most > first ? most - first : 0)) - 1);
            past += uint64_t(__builtin_popcount(b));
        }
        if (bits.size() < k_piece) break;
    }
    return past;
}

uint64_t mft_records_in_size(CNtfs& volume) {
    const uint64_t walked = std::max(volume.get_record_count(), mft_records_claimed(volume));
    if (volume.m_in_memory || volume.m_mft_file) return walked;
    // The data size is the $MFT's end: its allocated size only reserves
    // clusters past it, and the slots between its initialised size and its
    // data size read as zeros (free slots). A $DATA that gives no size at
    // VCN 0 caps nothing. Nor does a size the $MFT's own bitmap belies by
    // calling records past it in use: that size is the damaged witness, and
    // the runs place the records (deleted ones past the last in use too).
    const uint64_t size = volume.mft_inode_stats().data_stored_size, record = walked_record_size(volume);
    if (size == 0 || record == 0) return walked;
    const uint64_t in_size = size / record;
    if (in_size >= walked || records_in_use_end(volume, walked) > in_size) return walked;
    return in_size;
}

uint64_t mft_bytes_in_use(CNtfs& volume) {
    if (volume.m_in_memory || volume.m_mft_file) return 0;
    const uint64_t walked = std::max(volume.get_record_count(), mft_records_claimed(volume));
    return records_in_use_end(volume, walked) * walked_record_size(volume);
}
