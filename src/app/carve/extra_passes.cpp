// The passes that feed the carvers: every cluster of every shadow-copy store
// of a volume, and (over the NTFS library's scans) every MFT record and every
// free cluster.
#include <algorithm>
#include <vector>

#include "app/carve/carving.h"
#include "app/options/trash_options.h"
#include "frame/console/status_line.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/paths/path_lookup.h"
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
// Bytes carved at each store cluster on a volume of smaller clusters.
constexpr uint32_t store_carve_bytes = 4096;

bool progress_on(const trash_options* options) { return options && options->progress; }

// Bytes of a store file from the absolute volume position `offset` on, through
// its placed runs in file order while they follow one another; length in:
// asked, out: delivered.
bool read_store_on(const std::vector<LCN_RUN_EX>& runs, RAW_DISK_IO* disk, uint64_t cluster, uint64_t base,
                   uint64_t offset, uint8_t* out, uint32_t& length) {
    if (!disk || cluster == 0 || offset < base) return false;
    const uint64_t lcn = (offset - base) / cluster, within = (offset - base) % cluster;
    size_t r = 0;
    while (r < runs.size() && (runs[r].sparse || lcn < runs[r].lcn || lcn - runs[r].lcn >= runs[r].count)) ++r;
    if (r == runs.size()) return false;
    uint64_t vcn = runs[r].vcn + (lcn - runs[r].lcn);
    uint32_t done = 0;
    uint64_t skip = within;
    while (done < length && r < runs.size()) {
        const LCN_RUN_EX& run = runs[r];
        if (run.sparse || run.lcn == 0 || vcn < run.vcn || vcn - run.vcn >= run.count) break;
        const uint64_t k = vcn - run.vcn;
        const uint64_t left = (run.count - k) * cluster - skip;
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, length - done));
        uint64_t at = 0;
        if (__builtin_mul_overflow(run.lcn + k, cluster, &at)) break;
        uint32_t got = want;
        if (!read_volume_bytes(disk, base, at + skip, out + done, &got)) break;
        done += got;
        if (got < want) break;
        vcn += (skip + got) / cluster;
        skip = 0;
        if (vcn - run.vcn >= run.count) {
            ++r;
            if (r < runs.size() && runs[r].vcn != vcn) break;
        }
    }
    length = done;
    return done > 0;
}

// An INFO2 found by the carver in a pass over a volume is read on from the
// volume's clusters behind it, for the length of the pass.
class read_on_volume {
public:
    read_on_volume(CNtfs* volume, trash_options* options) : options_(options) {
        RAW_DISK_IO* disk = volume->get_disk();
        options_->m_carve_read_on = [disk](uint64_t offset, uint8_t* out, uint32_t& length) {
            return read_volume_bytes(disk, 0, offset, out, &length);
        };
    }
    ~read_on_volume() { options_->m_carve_read_on = nullptr; }
    read_on_volume(const read_on_volume&) = delete;
    read_on_volume& operator=(const read_on_volume&) = delete;

private:
    trash_options* options_;
};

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

// The store file's placed clusters, read in batches. Each cluster is carved
// with the store's bytes from it on: 4096 of them on a volume of smaller
// clusters (an INFO2 needs 816), the whole cluster on larger ones, and never
// past the store's end or a cluster that could not be read.
class store_reader {
public:
    store_reader(CNtfs* volume, trash_options* options, carve_context& context)
        : volume_(volume), options_(options), context_(context),
          cluster_(static_cast<uint32_t>(volume->m_cluster_size)), base_(volume->get_volume_offset()),
          span_(std::max(cluster_, store_carve_bytes)),
          per_read_(std::max<uint32_t>(1, store_read_bytes / cluster_)),
          ahead_((span_ - cluster_ + cluster_ - 1) / cluster_),
          buffer_(uint64_t(per_read_ + ahead_) * cluster_, 0), got_(per_read_ + ahead_, 0),
          lcn_(per_read_ + ahead_, 0), vcn_(per_read_ + ahead_, 0) {}

    // Every cluster of the runs; returns the clusters carved.
    uint64_t carve(const std::vector<LCN_RUN_EX>& runs) {
        uint64_t carved = 0;
        // A sparse run holds no store bytes and LCN 0 is the boot sector: the
        // bytes behind a cluster run on only through placed runs that follow
        // it in the file.
        for (size_t first = 0; first < runs.size();) {
            size_t last = first;
            if (placed(runs[first])) {
                while (last + 1 < runs.size() && placed(runs[last + 1]) &&
                       runs[last + 1].vcn == runs[last].vcn + runs[last].count)
                    ++last;
                carved += carve_stretch(runs, first, last);
            }
            first = last + 1;
        }
        return carved;
    }

private:
    static bool placed(const LCN_RUN_EX& run) { return !run.sparse && run.lcn != 0 && run.count != 0; }

    uint64_t carve_stretch(const std::vector<LCN_RUN_EX>& runs, size_t first, size_t last) {
        uint64_t total = 0;
        for (size_t r = first; r <= last; ++r) total += runs[r].count;
        uint64_t carved = 0;
        for (uint64_t at = 0; at < total; at += per_read_) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per_read_, total - at));
            const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(n) + ahead_, total - at));
            fill(runs, first, last, at, m);
            for (uint32_t j = 0; j < n; ++j) {
                if (got_[j] == 0) continue;
                // The bytes from this cluster on, up to the span, through the
                // clusters read whole after it.
                uint32_t have = got_[j];
                for (uint32_t t = j + 1; t < m && have < span_ && got_[t - 1] == cluster_ && got_[t] != 0; ++t)
                    have += got_[t];
                have = std::min(have, span_);
                options_->m_source_path.clear();
                if (progress_on(options_) && vcn_[j] % 53 == 0)
                    show_status("analyzing entry %lld", static_cast<long long>(vcn_[j]));
                context_.data = buffer_.data() + uint64_t(j) * cluster_;
                context_.length = have;
                context_.offset = lcn_[j] * cluster_ + base_;
                context_.index = lcn_[j];
                carve_from_cluster(&context_);
                ++carved;
            }
        }
        return carved;
    }

    // Reads the stretch's clusters [at, at + m) into the buffer: each piece
    // that lies in one run at once, and when that comes back short, cluster
    // by cluster. got_ holds the bytes read per cluster (0: not read).
    void fill(const std::vector<LCN_RUN_EX>& runs, size_t first, size_t last, uint64_t at, uint32_t m) {
        RAW_DISK_IO* disk = volume_->get_disk();
        std::fill(got_.begin(), got_.begin() + m, 0);
        uint64_t skipped = 0;  // clusters of the stretch before run r
        uint32_t slot = 0;
        for (size_t r = first; r <= last && slot < m; skipped += runs[r].count, ++r) {
            const LCN_RUN_EX& run = runs[r];
            if (at + slot >= skipped + run.count) continue;
            const uint64_t k = at + slot - skipped;
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(run.count - k, m - slot));
            for (uint32_t i = 0; i < count; ++i) {
                lcn_[slot + i] = run.lcn + k + i;
                vcn_[slot + i] = run.vcn + k + i;
            }
            uint64_t position = 0;
            if (run.lcn + k < run.lcn || __builtin_mul_overflow(run.lcn + k, uint64_t(cluster_), &position) ||
                !disk) {
                slot += count;
                continue;
            }
            uint8_t* into = buffer_.data() + uint64_t(slot) * cluster_;
            uint32_t got = count * cluster_;
            if (!read_volume_bytes(disk, base_, position, into, &got)) got = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (uint64_t(i + 1) * cluster_ <= got) {
                    got_[slot + i] = cluster_;
                } else if (count == 1 || uint64_t(i) * cluster_ < got) {
                    // The end of the device, or a cluster read on its own.
                    got_[slot + i] = got > uint64_t(i) * cluster_ ? got - i * cluster_ : 0;
                } else {
                    // The read of several clusters came back short: this one
                    // is read again on its own.
                    uint32_t one = cluster_;
                    if (!read_volume_bytes(disk, base_, position + uint64_t(i) * cluster_, into + uint64_t(i) * cluster_,
                                           &one))
                        one = 0;
                    got_[slot + i] = one;
                }
            }
            slot += count;
        }
    }

    CNtfs* volume_;
    trash_options* options_;
    carve_context& context_;
    const uint32_t cluster_;
    const uint64_t base_;
    const uint32_t span_;
    const uint32_t per_read_;
    const uint32_t ahead_;
    std::vector<uint8_t> buffer_;
    std::vector<uint32_t> got_;
    std::vector<uint64_t> lcn_;
    std::vector<uint64_t> vcn_;
};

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
    for (const vss_damaged_slot& slot : header.damaged) {
        print_error("prob reading shadow-copy catalog: the entry at 0x%x (store %s) has the unknown type 0x%llx, "
                    "its shadow copy is not searched\n",
                    slot.offset, slot.key.c_str(), static_cast<ull>(slot.type));
        ++options->m_unsearched_copies;
    }
    for (const auto& [key, entry] : snapshots) {
        if (!entry.has_type3) continue;
        mft_entries_ctx records(volume, false);
        if (!records.open_source()) break;
        MFT_metadata record;
        const uint64_t store_record = entry.store_file_reference & 0xFFFFFFFFFFFFull;
        if (!read_mft_entry(record, records, store_record, 0)) {
            options->debug_trace("shadow copy %s: store file record 0x%llx cannot be read", key.c_str(),
                                 static_cast<ull>(store_record));
            continue;
        }
        size_t head = 0;
        const std::string label = store_label(key, entry, *options, head);
        if (progress_on(options)) print_error("analyzing: %s\n", label.substr(0, head).c_str());
        options->m_source_label = label;
        options->m_label_from_pass = 1;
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
        const uint64_t carved = carve_store_clusters(volume, options, data->runs);
        options->debug_trace("shadow copy %s: 0x%llx store clusters carved", key.c_str(), static_cast<ull>(carved));
    }
    return finish(true);
}

uint64_t carve_store_clusters(CNtfs* volume, trash_options* options, const std::vector<LCN_RUN_EX>& runs) {
    if (!volume || !options || volume->m_cluster_size <= 0) return 0;
    carve_context context{};
    context.volume = volume;
    context.context = options;
    // A database in the store runs on through the store's own clusters.
    RAW_DISK_IO* disk = volume->get_disk();
    const uint64_t cluster = uint64_t(volume->m_cluster_size), base = volume->get_volume_offset();
    options->m_carve_read_on = [&runs, disk, cluster, base](uint64_t offset, uint8_t* out, uint32_t& length) {
        return read_store_on(runs, disk, cluster, base, offset, out, length);
    };
    struct clear_reader {
        trash_options* o;
        ~clear_reader() { o->m_carve_read_on = nullptr; }
    } const clearing{options};
    store_reader reader(volume, options, context);
    return reader.carve(runs);
}

bool volume_has_vss_catalog(CNtfs* volume) {
    if (!volume || !volume->is_valid()) return false;
    // The root folder is record 5 on every NTFS volume.
    uint64_t folder = 0, catalog = 0;
    return find_child_by_name(5, "system volume information", folder, volume) &&
           find_child_by_name(folder, "{" + vss_identifier_text + "}", catalog, volume);
}

bool scan_mft_and_unalloc(CNtfs* volume, trash_options* options) {
    if (!volume || !volume->is_valid() || !options) return false;
    if (options->mftscan) {
        if (progress_on(options)) print_error("analyzing $MFT\n");
        options->m_source_label = "$mft scan";
        options->m_label_from_pass = 1;
        for_each_mft_entry(volume, carve_mft_record, options, 0, 0, options, entry_scan_raw, nullptr, 0, "");
    }
    if (!options->include_unalloc) return true;
    if (progress_on(options)) print_error("analyzing unalloc clusters\n");
    options->m_source_label = "unalloc scan";
    options->m_label_from_pass = 1;
    const read_on_volume reading_on(volume, options);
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
