#include "ntfs/volume/run_reads.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "ntfs/compression/lznt1.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "util/bytes/le_read.h"
#include "util/hexview/hex_view.h"

namespace {


// The run of an LCN_RUN_EX list that holds a VCN; null when none does.
const LCN_RUN_EX* run_for_vcn(const std::vector<LCN_RUN_EX>& runs, uint64_t vcn) {
    for (const auto& r : runs)
        if (vcn >= r.vcn && vcn - r.vcn < r.count) return &r;
    return nullptr;
}

// Whether clusters [lcn, lcn + count) lie inside the volume.
bool clusters_inside(const CNtfs& v, uint64_t lcn, uint64_t count) {
    if (v.m_total_clusters <= 0) return false;
    const uint64_t total = uint64_t(v.m_total_clusters);
    return lcn < total && count <= total - lcn;
}

// Reads bytes of clusters on disk; a piece that fails as a whole is retried
// cluster by cluster so that one bad cluster costs only itself (left zero).
// Returns the bytes read, counting zero-filled failed clusters before the
// last good one; 0 when nothing came back. whole: every byte was read.
uint64_t read_placed(CNtfs& v, uint64_t position, uint8_t* out, uint32_t n, bool& whole) {
    std::memset(out, 0, n);
    uint32_t got = n;
    whole = true;
    if (v.read_device(position, out, &got)) {
        whole = got == n;
        return got;
    }
    const uint64_t cs = uint64_t(v.m_cluster_size);
    uint64_t done = 0, good_end = 0;
    while (done < n) {
        uint32_t piece = uint32_t(cs - (position + done) % cs);
        if (piece > n - done) piece = uint32_t(n - done);
        uint32_t g = piece;
        if (v.read_device(position + done, out + done, &g)) good_end = done + g;
        if (good_end != done + piece) whole = false;
        done += piece;
    }
    return good_end;
}

uint64_t read_placed(CNtfs& v, uint64_t position, uint8_t* out, uint32_t n) {
    bool whole = true;
    return read_placed(v, position, out, n, whole);
}

// Attribute search of the value readers: from the cursor (or the record's
// first attribute) to the first attribute of the type, inside the record.
const uint8_t* find_attribute(const CNtfs& v, const uint8_t* record, uint32_t type, const uint8_t** cursor) {
    const uint32_t record_size = v.get_mft_record_size();
    uint32_t end = le::u32(record + 24);
    if (end > record_size) end = record_size;
    const uint32_t at = cursor && *cursor ? uint32_t(*cursor - record) : le::u16(record + 0x14);
    attribute_cursor attributes(byte_view(record, end), at, attribute_stop_rule{8, 24, UINT32_MAX, true});
    attribute_view attribute;
    // The caller's cursor is left on the attribute the walk stopped at, as
    // long as a header could be read there.
    uint64_t stop = at;
    while (attributes.next(attribute)) {
        const uint8_t* a = record + attributes.offset();
        if (cursor) *cursor = a;
        if (attribute.type() == type) return a;
        stop = attributes.offset() + uint64_t(attribute.length());
    }
    if (cursor && stop + 8 <= end) *cursor = record + stop;
    return nullptr;
}

}  // namespace

bool decode_runlist(CNtfs*, const uint8_t* attribute, uint32_t available, std::vector<DATA_RUN>& runs,
                    uint32_t attribute_type, bool clear_first) {
    if (clear_first) runs.clear();
    std::vector<DATA_RUN> decoded;
    decode_data_runs(attribute, available, decoded);
    size_t taken = 0;
    for (const auto& d : decoded) {
        if (d.entry_bytes.empty()) break;
        const unsigned length_bytes = d.entry_bytes[0] & 0x0F;
        const unsigned offset_bytes = d.entry_bytes[0] >> 4;
        // Fields wider than the numbers they carry are not a run list NTFS writes.
        if (length_bytes > 8 || offset_bytes > 8) break;
        const uint64_t lcn = offset_bytes == 0 ? ~0ull : d.lcn;
        runs.emplace_back(lcn, d.length, attribute_type, d.entry_bytes, std::string());
        ++taken;
    }
    // A list cut by damage still places the clusters of the runs before it.
    return taken > 0;
}

// ---------------------------------------------------------------- stream reads

bool read_runs(CNtfs& v, const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint8_t* buffer, uint32_t* size,
               uint64_t* flags) {
    const bool skip = flags && (*flags & read_runs_skip_sparse);
    uint64_t out_flags = read_runs_done;
    bool placed = false;
    uint64_t placed_end = 0;
    if (buffer && size && *size && v.m_cluster_size > 0 && v.m_Validated && v.get_disk()) {
        const uint64_t cs = uint64_t(v.m_cluster_size);
        const uint64_t want = *size;
        uint64_t pos = 0, cur = offset;
        while (pos < want) {
            const uint64_t vcn = cur / cs, within = cur % cs;
            const LCN_RUN_EX* r = run_for_vcn(runs, vcn);
            if (!r) break;
            const uint64_t run_bytes_left = (r->vcn + r->count - vcn) * cs - within;
            uint64_t n = want - pos;
            if (n > run_bytes_left) n = run_bytes_left;
            if (r->sparse) {
                if (skip) {
                    cur += run_bytes_left;
                    continue;
                }
                std::memset(buffer + pos, 0, size_t(n));
                out_flags |= read_runs_zero_filled;
                placed = true;
                placed_end = pos + n;
            } else {
                const uint64_t lcn = r->lcn + (vcn - r->vcn);
                const uint64_t clusters = (within + n + cs - 1) / cs;
                if (clusters_inside(v, lcn, clusters)) {
                    bool whole = true;
                    const uint64_t got = read_placed(v, lcn * cs + within, buffer + pos, uint32_t(n), whole);
                    if (got) {
                        placed = true;
                        placed_end = pos + got;
                    }
                    if (!whole) out_flags |= read_runs_unread;
                } else {
                    std::memset(buffer + pos, 0, size_t(n));
                    out_flags |= read_runs_unread;
                }
            }
            pos += n;
            cur += n;
        }
    }
    if (placed) *size = uint32_t(placed_end);
    if (skip) out_flags &= ~uint64_t(read_runs_zero_filled);
    if (flags) *flags = out_flags;
    return placed;
}

bool read_runs_simple(CNtfs& v, const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint8_t* buffer,
                      uint32_t* size, bool skip_sparse) {
    if (!buffer || !size || *size == 0 || runs.empty()) return false;
    uint64_t flags = skip_sparse ? uint64_t(read_runs_skip_sparse) : uint64_t(0);
    return read_runs(v, runs, offset, buffer, size, &flags);
}

// ---------------------------------------------------------------- attribute data

bool CNtfs::read_runs_data(const std::vector<DATA_RUN>& runs, uint8_t* out, uint32_t capacity, bool) {
    if (!m_Validated || !get_disk() || runs.empty() || capacity == 0 || !out || m_cluster_size <= 0) return false;
    if (runs.front().resident) {
        uint32_t at = 0;
        for (const auto& r : runs) {
            if (r.resident_data.empty()) continue;
            if (r.resident_data.size() > capacity - at) return false;
            std::memcpy(out + at, r.resident_data.data(), r.resident_data.size());
            at += uint32_t(r.resident_data.size());
        }
        return true;
    }
    const uint64_t cs = uint64_t(m_cluster_size);
    uint64_t at = 0;
    for (const auto& r : runs) {
        if (r.lcn == ~0ull || r.length == 0) continue;  // a gap takes no place
        const uint64_t bytes = uint64_t(r.length) * cs;
        if (bytes > capacity - at) return false;
        if (clusters_inside(*this, r.lcn, r.length)) read_placed(*this, r.lcn * cs, out + at, uint32_t(bytes));
        else std::memset(out + at, 0, size_t(bytes));
        at += bytes;
    }
    return true;
}

bool CNtfs::read_runs_window(const std::vector<DATA_RUN>& runs, uint32_t offset, int32_t length, uint8_t* out,
                             uint32_t* capacity, bool) {
    if (!m_Validated || !get_disk() || runs.empty() || !capacity || *capacity == 0 || !out || length < 0 ||
        *capacity < uint32_t(length) || m_cluster_size <= 0)
        return false;
    std::memset(out, 0, *capacity);
    if (runs.front().resident) {
        const auto& d = runs.front().resident_data;
        if (d.empty() || d.size() <= offset) return true;
        uint64_t n = d.size() - offset;
        if (n > uint64_t(length)) n = uint64_t(length);
        std::memcpy(out, d.data() + offset, size_t(n));
        *capacity = uint32_t(n);
        return true;
    }
    const uint64_t cs = uint64_t(m_cluster_size);
    uint64_t stream = 0, copied = 0;
    const uint64_t want = uint64_t(length), start = offset;
    for (const auto& r : runs) {
        if (copied >= want) break;
        if (r.lcn == ~0ull) continue;
        const uint64_t bytes = uint64_t(r.length) * cs;
        if (stream + bytes > start + copied) {
            const uint64_t from = start + copied - stream;
            uint64_t n = bytes - from;
            if (n > want - copied) n = want - copied;
            if (!clusters_inside(*this, r.lcn, r.length)) return false;
            if (read_placed(*this, r.lcn * cs + from, out + copied, uint32_t(n)) == 0) return false;
            copied += n;
        }
        stream += bytes;
    }
    *capacity = uint32_t(copied);
    return true;
}

// ---------------------------------------------------------------- value readers

namespace {

// The attribute of a type in the record, as a resident value inside the
// attribute or as a decoded run list; false for a missing or malformed one.
struct attribute_value {
    bool resident = false;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    std::vector<DATA_RUN> runs;
    bool compressed = false;
    uint64_t compressed_size = 0;  // 0 when the header does not carry one
};

bool locate_value(CNtfs& v, const uint8_t* record, uint32_t type, const uint8_t** cursor, bool raw,
                  attribute_value& out) {
    const uint8_t* a = find_attribute(v, record, type, cursor);
    if (!a) return false;
    const uint32_t alen = le::u32(a + 4);
    if (a[8] == 0) {
        const uint32_t vlen = le::u32(a + 0x10), voff = le::u16(a + 0x14);
        if ((vlen == 0 && voff == 0) || uint64_t(voff) + vlen > alen) return false;
        out.resident = true;
        out.value = a + voff;
        out.length = vlen;
        return true;
    }
    if (alen < 0x40 || le::u16(a + 0x20) == 0) return false;
    if (!decode_runlist(&v, a, alen, out.runs, type, true)) return false;
    out.compressed = !raw && (le::u16(a + 0x0C) & 1);
    if (alen >= 0x48) out.compressed_size = le::u64(a + 0x40);
    return true;
}

}  // namespace

bool read_attribute_value(CNtfs& v, const uint8_t* record, uint32_t type, uint8_t* buffer, uint32_t size,
                          const uint8_t** cursor, bool raw) {
    attribute_value av;
    if (!record || !buffer || !locate_value(v, record, type, cursor, raw, av)) return false;
    if (av.resident) {
        std::memcpy(buffer, av.value, av.length < size ? av.length : size);
        return true;
    }
    return v.read_runs_data(av.runs, buffer, size, av.compressed);
}

bool read_attribute_range(CNtfs& v, const uint8_t* record, uint32_t type, uint32_t offset, int32_t length,
                          uint8_t* buffer, int32_t* size, const uint8_t** cursor, bool raw) {
    attribute_value av;
    if (!record || !buffer || !size || *size < 0 || !locate_value(v, record, type, cursor, raw, av)) return false;
    if (av.resident) {
        std::memset(buffer, 0, size_t(*size));
        if (av.length <= offset) return true;
        uint64_t n = av.length - offset;
        if (length >= 0 && n > uint64_t(length)) n = uint64_t(length);
        if (n > uint64_t(*size)) n = uint64_t(*size);
        std::memcpy(buffer, av.value + offset, size_t(n));
        *size = int32_t(n);
        return true;
    }
    uint32_t cap = uint32_t(*size);
    if (!v.read_runs_window(av.runs, offset, length, buffer, &cap, av.compressed)) return false;
    *size = int32_t(cap);
    return true;
}

bool write_attribute_value(CNtfs& v, const uint8_t* record, uint32_t type, std::ostream& out, const uint8_t** cursor,
                           bool raw) {
    attribute_value av;
    if (!record || !locate_value(v, record, type, cursor, raw, av)) return false;
    if (av.resident) {
        out.write(reinterpret_cast<const char*>(av.value), std::streamsize(av.length));
        return true;
    }
    // A compressed stream also names its compressed size.
    write_data_runs(v, av.runs, out, av.compressed && av.compressed_size != 0);
    return true;
}

void write_data_runs(CNtfs& v, const std::vector<DATA_RUN>& runs, std::ostream& out, bool compressed) {
    if (!v.m_Validated || !v.get_disk() || runs.empty() || v.m_cluster_size <= 0) return;
    if (runs.front().resident) {
        for (const auto& r : runs)
            out.write(reinterpret_cast<const char*>(r.resident_data.data()), std::streamsize(r.resident_data.size()));
        return;
    }
    const uint64_t cs = uint64_t(v.m_cluster_size);
    const uint64_t piece_clusters = compressed ? 16 : 4;
    std::vector<uint8_t> piece(size_t(piece_clusters * cs));
    const uint64_t held = clusters_on_source(v);
    for (const auto& r : runs) {
        // Sparse runs take no place in the output; a run outside the volume
        // has no clusters to give either.
        if (r.lcn == ~0ull || !clusters_inside(v, r.lcn, r.length)) continue;
        // Clusters past the source's end are left out as failed reads are,
        // without asking the device for each: a forged length would make
        // that billions of reads.
        const uint64_t readable = r.lcn < held ? std::min<uint64_t>(r.length, held - r.lcn) : 0;
        for (uint64_t done = 0; done < readable;) {
            const uint64_t n = std::min<uint64_t>(readable - done, piece_clusters);
            const uint32_t bytes = uint32_t(n * cs);
            // A cluster that cannot be read stays zero, so later clusters
            // keep their places.
            read_placed(v, (r.lcn + done) * cs, piece.data(), bytes);
            done += n;
            if (!compressed) {
                out.write(reinterpret_cast<const char*>(piece.data()), bytes);
                continue;
            }
            // A unit stored in fewer than 16 clusters is compressed; its
            // clusters are decoded as a whole unit whose missing (sparse)
            // clusters are zeros, which is what tells the decoder so.
            std::memset(piece.data() + bytes, 0, piece.size() - bytes);
            uint64_t written = 0;
            if (!lznt1_decompress_unit_to_stream(piece.data(), uint32_t(piece.size()), out, 0xFFFFFFFF, written,
                                                 lznt1_unit_probe_tail) ||
                written == 0)
                break;  // the rest of the run is skipped
        }
    }
}

// ---------------------------------------------------------------- dumps

void dump_sector(const uint8_t* sector, std::ostream& out) {
    if (sector) hex_view_buffer(sector, 512, out, 0, 0);
}

void dump_data_runs(CNtfs& v, const std::vector<DATA_RUN>& runs, std::ostream& out) {
    if (!v.m_Validated || !v.get_disk() || runs.empty() || v.m_cluster_size <= 0) return;
    if (runs.front().resident) {
        for (const auto& r : runs)
            if (!r.resident_data.empty())
                hex_view_buffer(r.resident_data.data(), uint32_t(r.resident_data.size()), out, 0, 0);
        return;
    }
    const uint32_t cs = uint32_t(v.m_cluster_size);
    std::vector<uint8_t> cluster(cs);
    uint64_t total = 0;
    for (const auto& r : runs) {
        const uint32_t l = uint32_t(r.lcn);
        const uint64_t n = r.length;
        total += n;
        out << r.attr_name << "\tLCN (start): 0x" << std::hex << l << ", (" << std::dec << l << ")" << std::endl;
        out << "\tLCN (stop):  0x" << std::hex << uint32_t(l + n - 1) << ", (" << std::dec << uint32_t(l + n - 1)
            << ")" << std::endl;
        out << "\tnum clusters (running total):  0x" << std::hex << total << ", (" << std::dec << total << ")"
            << std::endl;
        if (r.lcn == ~0ull) {
            out << "\tLCN (start/end): SPARSE ENTRY" << std::endl << std::endl;
            continue;
        }
        out << "will try to read the NTFS_DATA starting at LCN 0x" << std::hex << l << ", (" << std::dec << l << ")"
            << std::endl;
        out << "(this LCN translates to file position " << r.lcn * uint64_t(cs) << ")" << std::endl;
        const uint32_t bytes = uint32_t(n * cs);  // the dump's text shows the product's low 32 bits
        if (bytes > cs)
            out << "(since the size of the NTFS_DATA is 0x" << std::hex << bytes << ", will truncate " << std::endl
                << "output to " << std::dec << 64 << " bytes)" << std::endl;
        uint32_t got = cs;
        std::memset(cluster.data(), 0, cs);
        if (clusters_inside(v, r.lcn, 1) && v.read_device(r.lcn * uint64_t(cs), cluster.data(), &got))
            hex_view_buffer(cluster.data(), got < 64 ? got : 64, out, 0, 0);
    }
}
