#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "disk/data_run.h"
#include "frame/io/fileio.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "util/text/utf16_text.h"
#include "vss/vss_container.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t k_type_standard_information = 0x10;
constexpr uint32_t k_type_attribute_list = 0x20;
constexpr uint32_t k_type_file_name = 0x30;
constexpr uint32_t k_type_data = 0x80;
constexpr uint32_t k_type_index_allocation = 0xA0;
constexpr uint32_t k_type_end = 0xFFFFFFFF;
constexpr uint32_t k_list_entry_min = 26;
constexpr uint64_t k_list_limit = 256 * 1024;
constexpr uint32_t k_list_depth_limit = 8;

// Record length from a FILE header: (count - 1) × 512 when the header is
// sound and that length lies inside the bytes at hand; else 0.
uint32_t record_length_by_header(const uint8_t* record, uint32_t available) {
    if (!record || available < 24 || std::memcmp(record, "FILE", 4) != 0) return 0;
    const uint32_t usa_offset = le::u16(record + 4);
    const uint32_t count = le::u16(record + 6);
    const uint32_t first = le::u16(record + 20);
    if (usa_offset != 48 || count >= 10 || count < 2 || first >= 73) return 0;
    const uint32_t length = count * 512 - 512;
    return length <= available ? length : 0;
}

// Mapping pairs of a non-resident attribute as decoded runs.
bool decode_runs(const uint8_t* attribute, uint32_t available, std::vector<_cluster_run>& out) {
    std::vector<DATA_RUN> runs;
    if (!decode_data_runs(attribute, available, runs)) return false;
    for (const DATA_RUN& r : runs) {
        _cluster_run c;
        c.lcn = int64_t(r.lcn);
        c.offset = r.lcn_offset == DATA_RUN::k_not_decoded ? 0 : r.lcn_offset;
        c.length = r.length;
        c.vcn = r.vcn;
        c.negative = r.offset_negative;
        out.push_back(c);
    }
    return true;
}

// Volume offset of byte `p` of the file the runs place (clusters counted
// from 0 across the runs); false when no run holds it.
bool locate_in_runs(const std::vector<_cluster_run>& runs, uint64_t cluster, uint64_t p, uint64_t& out) {
    const uint64_t c = uint32_t(p / cluster);
    uint64_t before = 0;
    for (const _cluster_run& run : runs) {
        const uint64_t length = uint32_t(run.length);
        if (c < before + length) {
            out = (uint64_t(run.lcn) + c - before) * cluster + p % cluster;
            return true;
        }
        before += length;
    }
    return false;
}

}  // namespace

bool vss_file_offset_to_volume_offset(const vss_container& container, uint64_t& volume_offset, uint64_t record,
                                      const std::vector<_cluster_run>& runs) {
    volume_offset = 0;
    if (runs.empty() || !container.volume || container.volume->m_cluster_size <= 0) return false;
    return locate_in_runs(runs, uint64_t(container.volume->m_cluster_size),
                          record * container.volume->get_mft_record_size(), volume_offset);
}

bool vss_container::read_snapshot_mft_record(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t record,
                                             uint32_t snapshot) {
    count = 0;
    std::vector<_cluster_run> runs;
    if (!find_store_runs(snapshot, snapshot, runs) || runs.empty()) return false;
    uint64_t at = 0;
    if (!vss_file_offset_to_volume_offset(*this, at, record, runs)) return false;
    return read_data_raw(buffer, count, snapshot, at, true);
}

bool vss_container::read_snapshot_inode(_inode_attributes& entry, uint64_t record, uint32_t snapshot) {
    entry = _inode_attributes();
    if (!has_valid_volume()) return false;
    std::vector<_cluster_run> runs;
    if (!find_store_runs(snapshot, snapshot, runs) || runs.empty()) return false;
    uint64_t at = 0;
    if (!vss_file_offset_to_volume_offset(*this, at, record, runs)) return false;
    std::vector<uint8_t> buffer;
    uint32_t count = 0;
    if (!read_data_raw(buffer, count, snapshot, at, true)) return false;
    entry.parse_flags = parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;
    const uint32_t available = std::min<uint32_t>(count, uint32_t(buffer.size()));
    m_data_sizes.erase(record);
    return parse_snapshot_file_record(entry, snapshot, buffer.data(), record_length_by_header(buffer.data(), available),
                                      volume->get_mft_record_size(), false);
}

bool vss_container::parse_snapshot_file_record(_inode_attributes& entry, uint32_t snapshot, uint8_t* record,
                                               uint32_t length, uint32_t record_size, bool extension) {
    if (!record || length == 0 || length < record_size || length < 1024) return false;
    if (std::memcmp(record, "FILE", 4) != 0 || le::u16(record + 4) != 48 || le::u16(record + 6) > 9 ||
        le::u16(record + 20) > 72)
        return false;
    uint32_t kind = 0;
    if (!apply_fixups(kind, record, int32_t(length), 512)) return false;
    const uint64_t own = le::u32(record + 44);
    const uint64_t base_ref = le::u64(record + 32);
    const uint16_t header_flags = le::u16(record + 22);
    if (!extension) {
        entry.inode = own;
        entry.sequence = le::u16(record + 16);
        entry.lsn = le::u64(record + 8);
        entry.record_flags = header_flags;
        entry.is_dir = (header_flags & 2) ? 1 : 0;
        entry.in_use = (header_flags & 1) ? 1 : 0;
        if (base_ref == 0) {
            entry.is_base = 1;
        } else {
            entry.is_base = 0;
            entry.related_records.insert(reference_record(base_ref));
        }
    } else if (base_ref != 0) {
        // An extension merges once, and only into the entry its base names.
        if (reference_record(base_ref) != entry.inode) return true;
        if (!entry.related_records.insert(own).second) return true;
    } else {
        return true;
    }

    uint32_t pos = le::u16(record + 20);
    while (pos + 16 <= length) {
        const uint8_t* a = record + pos;
        const uint32_t type = le::u32(a);
        if (type == k_type_end) break;
        const uint32_t alen = le::u32(a + 4);
        if (alen < 16 || alen > length - pos) break;
        const bool resident = a[8] == 0;
        const uint32_t name_units = a[9];
        const uint32_t name_offset = le::u16(a + 10);
        uint32_t value_length = 0, value_offset = 0;
        bool value_ok = false;
        if (resident && alen >= 24) {
            value_length = le::u32(a + 16);
            value_offset = le::u16(a + 20);
            value_ok = value_length != 0 && value_offset != 0 && uint64_t(value_offset) + value_length <= alen;
        }
        const uint8_t* value = value_ok ? a + value_offset : nullptr;
        switch (type) {
            case k_type_standard_information:
                if (value && value_length >= 36) {
                    entry.si_times.stamp_b = le::u64(value);
                    entry.si_times.stamp_m = le::u64(value + 8);
                    entry.si_times.stamp_c = le::u64(value + 16);
                    entry.si_times.stamp_a = le::u64(value + 24);
                    entry.file_attributes = le::u32(value + 32);
                    if (value_length >= 72) entry.usn = le::u64(value + 64);
                }
                break;
            case k_type_attribute_list:
                if (value)
                    merge_snapshot_attribute_list_entries(entry, value, int32_t(value_length), own, snapshot);
                else if (!resident)
                    read_snapshot_attribute_list(entry, a, length - pos, own, snapshot);
                break;
            case k_type_file_name:
                if (value && value_length >= 66) {
                    entry.parents.insert(le::u64(value));
                    const uint32_t units = value[64];
                    if (value[65] != 2 && 66 + 2 * units <= value_length) {
                        utf16_to_string(value + 66, entry.name, int32_t(2 * units), false);
                        entry.filename_times.stamp_b = le::u64(value + 8);
                        entry.filename_times.stamp_m = le::u64(value + 16);
                        entry.filename_times.stamp_c = le::u64(value + 24);
                        entry.filename_times.stamp_a = le::u64(value + 32);
                        if (entry.alloc_size == 0) entry.alloc_size = le::u64(value + 40);
                        if (entry.data_size == 0) entry.data_size = le::u64(value + 48);
                    }
                }
                break;
            case k_type_data: {
                const bool named = name_units != 0 && name_offset != 0;
                if (resident) {
                    if (!named && alen >= 24 && le::u32(a + 16) == 0) m_data_sizes[entry.inode] = {0, 0};
                    if (!(entry.parse_flags & parse_bits::resident_data) || !value) break;
                    if (named) break;  // named streams are not taken by this reader
                    if (!(entry.parse_flags & (parse_bits::small_file_data | parse_bits::data_runs))) break;
                    if (entry.alloc_size == 0) entry.alloc_size = value_length;
                    if (entry.data_size == 0) entry.data_size = value_length;
                    if (entry.parse_flags & parse_bits::small_file_data) entry.file_data.assign(value, value + value_length);
                    m_data_sizes[entry.inode] = {value_length, value_length};
                } else {
                    if (!(entry.parse_flags & parse_bits::data_runs) || named || alen < 64) break;
                    if (entry.alloc_size == 0) entry.alloc_size = le::u64(a + 40);
                    if (entry.data_size == 0) entry.data_size = le::u64(a + 48);
                    if (le::u64(a + 16) == 0) m_data_sizes[entry.inode] = {le::u64(a + 48), le::u64(a + 56)};
                    if (!entry.name.empty() || entry.tag.empty()) decode_runs(a, alen, entry.data_runs);
                }
                break;
            }
            case k_type_index_allocation:
                if (!resident && (entry.parse_flags & parse_bits::index_runs)) {
                    std::vector<_cluster_run> runs;
                    decode_runs(a, alen, runs);
                    for (const auto& r : runs) entry.index_runs.push_back(r);
                }
                break;
            default:
                break;
        }
        pos += alen;
    }
    return !entry.parents.empty() || !entry.related_records.empty();
}

bool vss_container::read_snapshot_attribute_list(_inode_attributes& entry, const uint8_t* attribute,
                                                 uint32_t bytes_left, uint64_t own_record, uint32_t snapshot) {
    if (!attribute || bytes_left < 16 || bytes_left < le::u32(attribute + 4) || !has_valid_volume()) return false;
    const uint32_t alen = le::u32(attribute + 4);
    if (attribute[8] == 0) {
        if (alen < 24) return false;
        const uint32_t vlen = le::u32(attribute + 16);
        const uint32_t voff = le::u16(attribute + 20);
        if (vlen == 0) return true;
        if (uint64_t(voff) + vlen > alen) return false;
        return merge_snapshot_attribute_list_entries(entry, attribute + voff, int32_t(vlen), own_record, snapshot);
    }
    if (alen < 64) return false;
    const uint64_t valid = le::u64(attribute + 56);
    if (valid == 0) return true;
    std::vector<_cluster_run> runs;
    if (!decode_runs(attribute, alen, runs)) return true;
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    // The list is sized from its valid data, never from the run lengths alone.
    const uint64_t size = std::min(valid, k_list_limit);
    std::vector<uint8_t> list(size, 0);
    uint64_t at = 0;
    std::vector<uint8_t> buffer;
    for (const _cluster_run& run : runs) {
        for (uint64_t k = uint64_t(run.lcn); k < uint64_t(run.lcn) + uint32_t(run.length) && at < size; ++k) {
            uint32_t count = 0;
            if (!read_data_raw(buffer, count, snapshot, k * cluster, true)) break;
            const uint64_t n = std::min<uint64_t>({cluster, count, size - at});
            std::memcpy(list.data() + at, buffer.data(), size_t(n));
            at += n;
        }
        if (at >= size) break;
    }
    return merge_snapshot_attribute_list_entries(entry, list.data(), int32_t(size), own_record, snapshot);
}

bool vss_container::merge_snapshot_attribute_list_entries(_inode_attributes& entry, const uint8_t* list,
                                                          int32_t length, uint64_t own_record, uint32_t snapshot) {
    if (!list) return false;
    // Lists inside extension records nest; a chain deeper than real files
    // ever need is cut instead of growing the stack.
    if (m_list_depth >= k_list_depth_limit) return true;
    struct depth_guard {
        uint32_t& d;
        explicit depth_guard(uint32_t& v) : d(v) { ++d; }
        ~depth_guard() { --d; }
    } guard(m_list_depth);
    int64_t left = length;
    const uint8_t* p = list;
    std::vector<uint8_t> buffer;
    while (left >= k_list_entry_min) {
        if (le::u32(p) == k_type_end) break;
        const uint32_t elen = le::u16(p + 4);
        if (elen == 0 || elen < k_list_entry_min || elen > left) break;
        const uint64_t ref = reference_record(le::u64(p + 16));
        if (ref != 0 && ref != entry.inode && ref != own_record && !entry.related_records.get().count(ref)) {
            uint32_t count = 0;
            if (!read_snapshot_mft_record(buffer, count, ref, snapshot)) return true;
            const uint32_t available = std::min<uint32_t>(count, uint32_t(buffer.size()));
            const uint32_t rlen = record_length_by_header(buffer.data(), available);
            if (rlen != 0) parse_snapshot_file_record(entry, snapshot, buffer.data(), rlen, rlen, true);
        }
        p += elen;
        left -= elen;
    }
    return true;
}

bool vss_container::write_snapshot_file_data(std::ostream& out, uint64_t record, uint32_t snapshot) {
    _inode_attributes entry;
    if (!read_snapshot_inode(entry, record, snapshot)) return false;
    const auto sizes = m_data_sizes.find(record);
    if (!entry.file_data.empty()) {
        out.write(reinterpret_cast<const char*>(entry.file_data.data()), std::streamsize(entry.file_data.size()));
        return bool(out);
    }
    if (sizes == m_data_sizes.end()) return false;
    const uint64_t size = sizes->second.first;
    const uint64_t valid = std::min(sizes->second.second, size);
    if (size == 0) return true;
    // No file of a volume is larger than the volume: a record that says so is
    // damaged, and its size is not written out.
    RAW_DISK_IO* disk = volume->get_disk();
    const uint64_t device = disk && disk->disk_size() > volume_offset ? disk->disk_size() - volume_offset : 0;
    const uint64_t volume_size = snapshot ? volume_size_for_snapshot(snapshot) : device;
    if (size > std::max(volume_size, device)) {
        std::fprintf(stderr, "snapshot %u: record %" PRIu64 " gives a data size of %" PRIu64
                     " bytes, more than the volume holds\n", snapshot, record, size);
        return false;
    }
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    std::vector<_cluster_run> runs = entry.data_runs;
    std::sort(runs.begin(), runs.end(), [](const _cluster_run& a, const _cluster_run& b) { return a.vcn < b.vcn; });
    bool result = true;
    uint64_t written = 0;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> zeros(vss_block_size, 0);
    auto put = [&](const uint8_t* bytes, uint64_t n) {
        // Bytes past the valid data read as zeros.
        while (n > 0 && written < size) {
            const uint64_t take = std::min(n, size - written);
            const uint64_t real = written < valid ? std::min(take, valid - written) : 0;
            out.write(reinterpret_cast<const char*>(bytes), std::streamsize(real));
            for (uint64_t z = real; z < take;) {
                const uint64_t piece = std::min<uint64_t>(take - z, zeros.size());
                out.write(reinterpret_cast<const char*>(zeros.data()), std::streamsize(piece));
                z += piece;
            }
            written += take;
            bytes += take;
            n -= take;
        }
    };
    for (const _cluster_run& run : runs) {
        if (written >= size) break;
        if (run.vcn * cluster > written) {
            // A gap in the run list reads as zeros.
            uint64_t gap = std::min(run.vcn * cluster, size) - written;
            while (gap > 0) {
                const uint64_t piece = std::min<uint64_t>(gap, zeros.size());
                put(zeros.data(), piece);
                gap -= piece;
            }
        }
        uint64_t remaining = uint64_t(uint32_t(run.length)) * cluster;
        uint64_t position = uint64_t(run.lcn) * cluster;
        while (remaining > 0 && written < size) {
            if (run.offset == 0) {
                const uint64_t piece = std::min<uint64_t>(remaining, zeros.size());
                put(zeros.data(), piece);
                remaining -= piece;
                continue;
            }
            uint32_t count = 0;
            if (!read_data_raw(buffer, count, snapshot, position, true) || count == 0) {
                std::fprintf(stderr, "snapshot %u: data of record %" PRIu64 " at 0x%08" PRIx64 " could not be read\n",
                             snapshot, record, position);
                result = false;
                buffer.assign(vss_block_size, 0);
                count = uint32_t(vss_block_size - position % vss_block_size);
            }
            const uint64_t m = std::min<uint64_t>(count, remaining);
            put(buffer.data(), m);
            position += m;
            remaining -= m;
        }
    }
    while (written < size) put(zeros.data(), std::min<uint64_t>(size - written, zeros.size()));
    return result && bool(out);
}

bool vss_container::save_snapshot_file(const std::string& path, uint64_t record, uint32_t snapshot) {
    if (path.empty()) return false;
    platform::file_facts target, image;
    if (platform::stat_path(path, target) && platform::stat_path(image_path, image) && target.dev == image.dev &&
        target.ino == image.ino) {
        std::fprintf(stderr, "output file is the image being read, refused\n");
        return false;
    }
    uni::fileio file(path, true, false);
    if (!file.is_open()) return false;
    file.chmod("644");
    std::ostream* out = file.get_ostream();
    if (!out) return false;
    const bool ok = write_snapshot_file_data(*out, record, snapshot);
    return file.close_checked() && ok;
}

bool vss_container::map_runs_on_device(uint64_t key) {
    if (key == mapped_run_key && key != 0 && has_valid_volume() && volume->get_disk()->mapping.active) return true;
    if (!has_valid_volume()) return false;
    auto found = store_runs.find(key);
    if (found == store_runs.end()) return false;
    std::vector<LCN_RUN_EX> list;
    uint64_t clusters = 0;
    for (const _cluster_run& r : found->second) {
        const bool sparse = r.offset == 0;
        list.emplace_back(sparse ? 0 : uint64_t(r.lcn), r.vcn, uint32_t(r.length), sparse);
        if (!sparse) clusters += uint32_t(r.length);
    }
    const uint32_t cluster = uint32_t(volume->m_cluster_size);
    volume->get_disk()->set_run_mapping(cluster, list, clusters * cluster,
                                        volume->get_disk_start_offset() + volume_offset);
    mapped_run_key = key;
    return true;
}

bool vss_container::map_live_mft_on_device() { return has_valid_volume() && map_runs_on_device(0); }

bool vss_container::read_run_data(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t key, uint64_t position) {
    count = 0;
    if (!has_valid_volume()) return false;
    if (buffer.size() < vss_block_size) buffer.resize(vss_block_size);
    if ((key & 0xFFFFFFFFULL) == 0) {
        if (!map_runs_on_device(key) || !volume->get_disk()->mapping.active) return false;
        uint32_t n = vss_block_size;
        if (!volume->get_disk()->read(buffer.data(), n, position, true)) return false;
        count = n;
        return true;
    }
    auto found = store_runs.find(key);
    if (found == store_runs.end()) return false;
    const std::vector<_cluster_run>& runs = found->second;
    if (runs.empty() || volume->m_cluster_size <= 0) return false;
    uint64_t at = 0;
    if (!locate_in_runs(runs, uint64_t(volume->m_cluster_size), position, at)) return false;
    return read_data_raw(buffer, count, uint32_t(key >> 32), at, true);
}
