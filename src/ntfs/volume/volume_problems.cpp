#include "ntfs/volume/volume_problems.h"

#include <algorithm>
#include <sstream>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "disk/vmware_disk.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

std::string volume_open_problem(const std::string& path, uint64_t offset) {
    RAW_DISK_IO device(path);
    return volume_open_problem(device, offset);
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
    if (!device.opened) return "cannot be opened";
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
    const uint32_t record_size = volume.get_mft_record_size();
    // The bitmap of a volume's largest $MFT is a few MiB.
    constexpr uint64_t k_most_bitmap_bytes = uint64_t(1) << 24;
    const uint64_t wanted =
        std::min({volume.mft_inode_stats().bitmap_size, (records + 7) / 8, k_most_bitmap_bytes});
    if (record_size == 0 || wanted == 0) return 0;
    std::vector<uint8_t> record(record_size);
    uint8_t* bytes = record.data();
    uint32_t length = record_size;
    if (!volume.read_file_record(0, &bytes, nullptr, &length, false) || length < record_size) return 0;
    std::vector<uint8_t> bits(size_t(wanted), 0);
    int32_t got = int32_t(wanted);
    if (!read_attribute_range(volume, record.data(), 0xB0, 0, got, bits.data(), &got, nullptr, false)) return 0;
    for (size_t i = size_t(std::max<int32_t>(got, 0)); i-- > 0;)
        if (bits[i]) return std::min<uint64_t>(records, uint64_t(i) * 8 + uint64_t(32 - __builtin_clz(bits[i])));
    return 0;
}

}  // namespace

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
