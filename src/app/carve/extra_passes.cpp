// The passes that feed the carvers: every cluster of every shadow-copy store
// of a volume, and (over the NTFS library's scans) every MFT record and every
// free cluster.
#include <algorithm>
#include <vector>

#include "app/carve/carving.h"
#include "app/options/trash_options.h"
#include "frame/console/status_line.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/text/number_text.h"
#include "vss/vss_catalog.h"

namespace {

using ull = unsigned long long;

constexpr uint32_t attribute_data = 0x80;
// Store clusters read at once (a piece that stays in the processor's cache);
// each is still carved on its own.
constexpr uint32_t store_read_bytes = 256u << 10;

bool progress_on(const trash_options* options) { return options && options->progress; }

// "VSS Store":"<key>", with the snapshot id and the creation time behind it.
std::string store_label(const std::string& key, const vss_snap_catalog_entry& entry, const trash_options& options,
                        size_t& head_length) {
    std::string label = "\"VSS Store\":\"" + key + "\"";
    head_length = label.size();
    label += ";\"SnapID\":\"" + guid_to_string(entry.info.snapshot_id) + "\"";
    if (entry.creation_time != 0) {
        std::string date, time;
        format_custom_date_time(date, time, qe::time(entry.creation_time, qe::time_type::filetime),
                                options.date_format, options.time_format);
        label += ";\"Create date\":\"" + date + " " + time + " UTC\"";
    }
    return label;
}

// The store file's unnamed $DATA: the first $DATA attribute of the record.
const NTFS_ATTRIBUTE_HEADER_EX* first_data_attribute(const MFT_metadata& record) {
    for (const auto& item : record.attributes) {
        if (!item.second.raw.empty() && item.second.type() == attribute_data) return &item.second;
    }
    return nullptr;
}

// Carves every cluster of the runs, a cluster per call; returns the clusters carved.
uint64_t carve_store_runs(CNtfs* volume, trash_options* options, const std::vector<LCN_RUN_EX>& runs,
                          std::vector<uint8_t>& buffer, carve_context& context) {
    RAW_DISK_IO* disk = volume->get_disk();
    const uint32_t cluster = static_cast<uint32_t>(volume->m_cluster_size);
    const uint64_t base = volume->get_volume_offset();
    const uint32_t per_read = static_cast<uint32_t>(buffer.size() / cluster);
    uint64_t carved = 0;
    for (const LCN_RUN_EX& run : runs) {
        // A sparse run holds no store bytes; LCN 0 is the boot sector.
        if (run.sparse || run.lcn == 0) continue;
        for (uint64_t k = 0; k < run.count;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per_read, run.count - k));
            uint64_t position = 0;
            if (__builtin_mul_overflow(run.lcn + k, uint64_t(cluster), &position) || run.lcn + k < run.lcn) break;
            uint32_t got = n * cluster;
            if (!disk || !read_volume_bytes(disk, base, position, buffer.data(), &got)) got = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const uint64_t running = run.vcn + k + j;
                uint32_t have = 0;
                const uint8_t* bytes = buffer.data() + uint64_t(j) * cluster;
                if (uint64_t(j) * cluster < got) {
                    have = std::min<uint32_t>(cluster, got - j * cluster);
                } else if (n > 1) {
                    // The read of several clusters came back short: this
                    // one is read again on its own.
                    have = cluster;
                    if (!read_volume_bytes(disk, base, position + uint64_t(j) * cluster, buffer.data(), &have)) have = 0;
                    bytes = buffer.data();
                    got = 0;  // the buffer now holds this cluster only
                }
                if (have == 0) continue;
                options->m_source_path.clear();
                if (progress_on(options) && running % 53 == 0) show_status("analyzing entry %lld", static_cast<long long>(running));
                context.data = bytes;
                context.length = have;
                context.offset = position + uint64_t(j) * cluster + base;
                context.index = run.lcn + k + j;
                carve_from_cluster(&context);
                ++carved;
            }
            k += n;
        }
    }
    return carved;
}

}  // namespace

bool scan_vss_stores(CNtfs* volume, trash_options* options) {
    auto finish = [options](bool result) {
        if (progress_on(options)) clear_status_line();
        return result;
    };
    if (!volume || !volume->is_valid() || !options) return finish(false);
    vss_catalog_header header;
    vss_snapshot_map snapshots;
    if (!load_vss_catalog(header, snapshots, volume, options)) return finish(false);
    if (volume->m_cluster_size <= 0) return finish(false);
    const uint32_t cluster = static_cast<uint32_t>(volume->m_cluster_size);
    // One buffer for the whole pass: whole clusters, at least one.
    std::vector<uint8_t> buffer(std::max(cluster, store_read_bytes / cluster * cluster), 0);
    carve_context context{};
    context.volume = volume;
    context.context = options;
    for (const auto& [key, entry] : snapshots) {
        if (!entry.has_type3) continue;
        mft_entries_ctx reader(volume, false);
        if (!reader.open_source()) break;
        MFT_metadata record;
        const uint64_t store_record = entry.store_file_reference & 0xFFFFFFFFFFFFull;
        if (!read_mft_entry(record, reader, store_record, 0)) {
            options->debug_trace("shadow copy %s: store file record 0x%llx cannot be read", key.c_str(),
                                 static_cast<ull>(store_record));
            continue;
        }
        size_t head = 0;
        const std::string label = store_label(key, entry, *options, head);
        if (progress_on(options)) print_error("analyzing: %s\n", label.substr(0, head).c_str());
        options->m_source_label = label;
        const NTFS_ATTRIBUTE_HEADER_EX* data = first_data_attribute(record);
        uint64_t size = 0;
        if (data && data->non_resident()) {
            size = data->allocated_size();
        } else if (data) {
            uint32_t value_length = 0;
            data->value(value_length);
            size = value_length;
        }
        if (!data || size == 0 || data->runs.empty()) {
            options->debug_trace("shadow copy %s: store file record 0x%llx has no $DATA to scan", key.c_str(),
                                 static_cast<ull>(store_record));
            continue;
        }
        const uint64_t carved = carve_store_runs(volume, options, data->runs, buffer, context);
        options->debug_trace("shadow copy %s: 0x%llx store clusters carved", key.c_str(), static_cast<ull>(carved));
    }
    return finish(true);
}

bool scan_mft_and_unalloc(CNtfs* volume, trash_options* options) {
    if (!volume || !volume->is_valid() || !options) return false;
    if (options->mftscan) {
        if (progress_on(options)) print_error("analyzing $MFT\n");
        options->m_source_label = "$mft scan";
        for_each_mft_entry(volume, carve_mft_record, options, 0, 0, options, entry_scan_raw, nullptr, 0, "");
    }
    if (!options->include_unalloc) return true;
    if (progress_on(options)) print_error("analyzing unalloc clusters\n");
    options->m_source_label = "unalloc scan";
    // A $Bitmap that cannot be read whole fails the pass (the walk says why).
    return for_each_unalloc_cluster(volume, carve_from_cluster, options, options, unalloc_scan_read, nullptr, 0, "");
}

namespace {

// The source type of the option object's road: partition or image.
bool path_source_type(const trash_options& options, uint32_t& type) {
    if (options.partition_mode) {
        type = ntfs_source_partition;
    } else if (options.image_mode) {
        type = ntfs_source_path;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool scan_volume_by_path(const std::string& path, trash_options* options) {
    uint32_t type = 0;
    if (!options || !path_source_type(*options, type)) return false;
    CNtfs volume(path, 0, false, false, type);
    if (!volume.is_valid()) return false;
    return scan_mft_and_unalloc(&volume, options);
}

bool scan_vss_by_path(const std::string& path, trash_options* options) {
    uint32_t type = 0;
    if (!options || !path_source_type(*options, type)) return false;
    if (!options->m_results_stream) return false;
    CNtfs volume(path, 0, false, false, type);
    if (!volume.is_valid()) return false;
    return scan_vss_stores(&volume, options);
}
