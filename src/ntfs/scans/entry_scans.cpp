// The MFT entry scans with callbacks: every record in number order, raw or
// decoded, and the slack scan that hands the cluster holding the end of each
// file's data.
#include <algorithm>
#include <cstring>

#include "frame/console/status_line.h"
#include "frame/options/cmd_params.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "util/bytes/le_read.h"

namespace {

// The status line is rewritten at every this many records.
constexpr uint64_t k_status_step = 53;

constexpr uint32_t k_decoded_types = attribute_type_bit(0x20) | attribute_type_bit(0x30) |
                                     attribute_type_bit(0x80) | attribute_type_bit(0x90) |
                                     attribute_type_bit(0xB0);
constexpr uint32_t k_data_types = attribute_type_bit(0x20) | attribute_type_bit(0x80);

bool progress_on(const cmd_params* options) { return options && options->progress; }

// A reader context over the volume that never owns it, quiet.
void quiet_reader(mft_entries_ctx& reader) {
    reader.parent_cache.clear();
    reader.indx_by_key = 1;
    reader.verbose = 0;
    reader.header_pending = 0;
}

// Size of $MFT's $DATA from record 0: allocated size when non-resident, value
// length when resident; 0 when there is none.
uint64_t mft_data_size(const MFT_metadata& record0) {
    for (const auto& [key, a] : record0.attributes) {
        if (a.raw.empty() || a.type() != 0x80) continue;
        if (a.non_resident()) return a.allocated_size();
        uint32_t n = 0;
        a.value(n);
        return n;
    }
    return 0;
}

}  // namespace

bool for_each_mft_entry(CNtfs* volume, scan_carve_callback callback, cmd_params* options, uint64_t first,
                        uint64_t count, void* context, uint32_t mode, scan_carve_callback alternative,
                        uint64_t user_value, const std::string& label) {
    if (!volume || !options || !volume->is_valid()) {
        clear_status_line_if_enabled(options);
        return false;
    }
    scan_callback_data record;
    record.volume = volume;
    record.context = context;
    record.callback = callback;
    record.user_value = user_value;
    record.label = label;

    mft_entries_ctx reader(volume, false);
    if (!reader.open_source()) {
        clear_status_line_if_enabled(options);
        return false;
    }
    quiet_reader(reader);

    MFT_metadata entry;
    if (!read_mft_entry(entry, reader, 0, 0)) {
        clear_status_line_if_enabled(options);
        return false;
    }
    const uint64_t size = mft_data_size(entry);
    if (size == 0) {
        clear_status_line_if_enabled(options);
        return false;
    }
    const uint64_t record_size = mft_record_size(reader);
    const uint64_t total = size / record_size;
    uint64_t end = count ? first + count : total;
    if (end < first) end = ~0ull;  // a count that wraps reads to the last number
    // Records past the source's end cannot be read: a forged $MFT size on a
    // small volume ends there instead of failing a read for each number.
    end = std::min(end, mft_records_on_source(*volume));

    const scan_carve_callback target = (mode == entry_scan_alternative && alternative) ? alternative : callback;
    std::vector<uint8_t> bytes;
    for (uint64_t i = first; i < end; ++i) {
        if (progress_on(options) && i % k_status_step == 0)
            show_status("analyzing entry %lld of %lld", static_cast<long long>(i), static_cast<long long>(total));
        bool baad = false;
        if (!read_mft_record(bytes, &baad, reader, i) || bytes.empty()) {
            // Past the end of $MFT every read fails: nothing more is there.
            if (i >= total) break;
            continue;
        }
        if (mode == entry_scan_decoded) {
            entry.clear();
            entry.record.swap(bytes);
            if (!baad) decode_record_with_lists(entry, reader, i, 0, k_decoded_types);
            entry.record.swap(bytes);
            if (entry.attributes.empty() || !target) continue;
            record.data = reinterpret_cast<const uint8_t*>(&entry.attributes);
            record.length = uint32_t(entry.attributes.size());
            record.offset = 0;
            record.index = i;
            record.record = bytes.data();
            target(&record);
            continue;
        }
        if (!target) continue;
        record.data = bytes.data();
        record.length = uint32_t(bytes.size());
        // The record's own place through the $MFT runs: records past the
        // first run do not follow record 0 linearly.
        record.offset = volume->get_volume_offset() + volume->get_record_byte_offset(i);
        record.index = i;
        target(&record);
    }
    clear_status_line_if_enabled(options);
    return true;
}

bool for_each_mft_entry_slack(CNtfs* volume, scan_carve_callback callback, cmd_params* options, uint64_t first,
                              uint64_t count, void* context, const std::string& label) {
    if (!volume || !volume->is_valid() || volume->m_cluster_size <= 0) return false;
    std::vector<uint8_t> scratch(size_t(volume->m_cluster_size), 0);
    return for_each_mft_entry(volume, callback, options, first, count, context, entry_scan_alternative,
                              entry_slack_adapter, reinterpret_cast<uint64_t>(&scratch), label);
}

int32_t entry_slack_adapter(scan_callback_data* in) {
    if (!in || !in->callback) return -1;
    auto* volume = static_cast<CNtfs*>(in->volume);
    auto* scratch = reinterpret_cast<std::vector<uint8_t>*>(in->user_value);
    if (!volume || !scratch || volume->m_cluster_size <= 0) return -1;
    const uint64_t cs = uint64_t(volume->m_cluster_size);
    if (scratch->size() < cs) scratch->resize(size_t(cs));

    uint64_t size = 0;
    std::vector<LCN_RUN_EX> runs;
    if (!get_unnamed_data_runs(size, runs, in->data, in->length, in->index, volume) || runs.empty()) return -1;
    const uint32_t tail = uint32_t(size % cs);
    if (tail == 0) return 0;
    // The cluster of the last data byte, found through the runs: a file
    // allocated past its data does not end in the last cluster of its runs.
    const uint64_t vcn = (size - 1) / cs;
    uint64_t lcn = 0;
    bool found = false;
    for (const auto& r : runs) {
        if (vcn >= r.vcn && vcn - r.vcn < r.count) {
            if (r.sparse) return -1;  // no cluster on disk holds it
            lcn = r.lcn + (vcn - r.vcn);
            found = true;
            break;
        }
    }
    if (!found || volume->m_total_clusters <= 0 || lcn >= uint64_t(volume->m_total_clusters)) return -1;
    uint32_t got = uint32_t(cs);
    if (!volume->read_device(lcn * cs, scratch->data(), &got)) return -1;
    if (got < cs) std::memset(scratch->data() + got, 0, size_t(cs - got));

    scan_callback_data out = *in;
    out.data = scratch->data();
    out.length = got;
    out.data_end = std::min(tail, got);
    out.offset = lcn * cs;
    out.callback = nullptr;
    out.user_value = reinterpret_cast<uint64_t>(in);
    in->callback(&out);
    return 0;
}

bool get_unnamed_data_runs(uint64_t& size, std::vector<LCN_RUN_EX>& runs, const uint8_t* record, uint32_t length,
                           uint64_t record_number, CNtfs* volume) {
    size = 0;
    runs.clear();
    if (!record || length < 48 || !volume || !volume->is_valid()) return false;
    if (std::memcmp(record, "FILE", 4) != 0) return false;
    quiet_reader_lease lease(volume);
    mft_entries_ctx& reader = lease.get();
    reader.indx_by_key = 1;
    MFT_metadata& entry = lease.record();
    entry.clear();
    entry.record.assign(record, record + length);
    decode_record_with_lists(entry, reader, record_number, 0, k_data_types);
    for (const auto& [key, a] : entry.attributes) {
        if (!a.is_data || a.named_stream) continue;
        runs = a.runs;
        if (a.raw.empty()) return true;
        if (a.non_resident()) {
            size = a.data_size();
        } else {
            uint32_t n = 0;
            a.value(n);
            size = n;
            runs.clear();
        }
        return true;
    }
    return false;
}
