// Volume writes.
#include "ntfs/tools/volume_writes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/bytes/le_read.h"

namespace {

// "FILE" alone is not enough: the header test must pass too, otherwise protect_update_sequence
// leaves the buffer as it is and reports success. The comparisons read four bytes, which the
// caller's length test covers.
bool protected_signature(const uint8_t* r, uint32_t length) {
    if (std::memcmp(r, "FILE", 4) == 0) return file_header_ok(r, length);
    return std::memcmp(r, "INDX", 4) == 0 || std::memcmp(r, "RCRD", 4) == 0 || std::memcmp(r, "RSTR", 4) == 0;
}

// Stores the low byte first, whatever the byte order of the host.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

bool protect_update_sequence(uint8_t* r, uint32_t length, uint32_t stride) {
    if (!r || length < 8) return false;
    if (!protected_signature(r, length)) return true;
    const uint32_t offset = record_usa_offset(r);
    const uint32_t count = record_usa_count(r);
    // The count includes the slot of the number itself, hence count - 1 strides: 1024 bytes at
    // stride 512 need a count of 3, since (3 - 1) x 512 = 1024. Zero is ruled out first because
    // count - 1 would wrap. All tests come before the first store, so a refusal changes nothing.
    if (stride == 0 || count == 0 || uint64_t(count - 1) * stride != length) return false;
    if (uint64_t(offset) + 2ull * count > length) return false;
    if (count < 2) return true;
    const uint16_t usn = uint16_t(le::u16(r + offset) + 1);
    put16(r + offset, usn);
    // Slot 0 holds the number, slot i the saved tail of stride i. With a stride of 512, i = 1
    // saves the bytes at 510 and i = 2 those at 1022. The save must come before put16, or the
    // original tail bytes would be lost.
    for (uint32_t i = 1; i < count; ++i) {
        uint8_t* tail = r + uint64_t(i) * stride - 2;
        // At strides of a few bytes a tail can overlap its own slot.
        std::memmove(r + offset + 2 * i, tail, 2);
        put16(tail, usn);
    }
    return true;
}

bool write_volume_bytes(RAW_DISK_IO* device, int64_t base, int64_t offset, const uint8_t* buffer, uint32_t* length) {
    if (!device || !device->writable || !buffer || !length || base < 0 || offset < 0) return false;
    int64_t at = 0;
    // Both parts are non-negative here, so the sum can fail only by exceeding int64_t; it is
    // refused before the device is reached.
    if (__builtin_add_overflow(base, offset, &at)) return false;
    uint32_t size = *length;
    const bool ok = device->write(buffer, size, uint64_t(at));
    *length = ok ? size : 0;
    // A size of zero counts as failure even if the device accepts it.
    return ok && size > 0;
}

bool CNtfs::write_clusters(uint64_t lcn, const uint8_t* buffer, uint32_t* length) {
    if (!buffer || !length || !m_Validated || !is_disk_writable() || m_cluster_size <= 0) return false;
    const uint64_t cs = uint64_t(m_cluster_size);
    // Whole clusters only, and not cluster 0, where an NTFS volume keeps its boot sector.
    if (*length == 0 || *length % cs != 0 || lcn == 0) return false;
    const uint64_t count = *length / cs;
    // Compares with the clusters left after lcn instead of adding lcn + count, which could wrap.
    // With 1000 clusters, a write of 4 at lcn 998 is refused because 4 > 2.
    if (m_total_clusters <= 0 || lcn >= uint64_t(m_total_clusters) || count > uint64_t(m_total_clusters) - lcn)
        return false;
    // Emptied before the attempt, so the window holds no old bytes even when the write fails part
    // way.
    m_window.length = 0;
    return write_volume_bytes(m_disk, int64_t(m_volume_offset), int64_t(lcn * cs), buffer, length);
}

// Position is relative to the volume; m_volume_offset is added on the way to the device. With
// protect set, the caller's buffer itself is changed: its sector tails hold the update sequence
// number afterwards, also when the device write fails, so it must be fixed up again before its
// contents are parsed.
bool CNtfs::write_record_protected(uint64_t position, uint8_t* record, uint32_t* length, bool protect) {
    if (!record || !length || *length == 0 || !is_disk_writable()) return false;
    if (protect && !protect_update_sequence(record, *length, uint32_t(fixup_stride))) return false;
    // Records read afterwards must come from the device, not the read-ahead window.
    m_window.length = 0;
    return write_volume_bytes(m_disk, int64_t(m_volume_offset), int64_t(position), record, length);
}

namespace {

// Position and length of a record's slot; false when no $MFT run holds it.
bool record_slot(const CNtfs& v, uint64_t record, uint64_t& position, uint32_t& length) {
    // Record 0 is placed by m_mft_file_pos rather than through get_record_byte_offset, and ahead
    // of the m_Validated test, so its slot can be found on a volume not yet validated.
    if (record == 0) {
        position = uint64_t(v.m_mft_file_pos);
        length = v.get_mft_record_size();
        return v.m_mft_file_pos > 0;
    }
    if (!v.m_Validated) return false;
    length = v.m_record_alloc_size > 0 ? uint32_t(v.m_record_alloc_size) : v.get_mft_record_size();
    position = v.get_record_byte_offset(record);
    // Position 0 stands for "not found"; it must not reach a writer, as it is the start of the
    // volume.
    return position != 0;
}

}  // namespace

bool CNtfs::write_file_record(uint64_t record, uint8_t* buffer, uint32_t* length) {
    if (!buffer || !length) return false;
    // The same choice of size as in record_slot, so the slot length put into *length below cannot
    // exceed the buffer the caller announced. On return *length is the bytes written, 0 when the
    // device write fails.
    const uint32_t need = record == 0 ? get_mft_record_size()
                                      : (m_record_alloc_size > 0 ? uint32_t(m_record_alloc_size) : get_mft_record_size());
    if (*length < need) return false;
    uint64_t position = 0;
    uint32_t slot = 0;
    if (!record_slot(*this, record, position, slot)) return false;
    *length = slot;
    return write_record_protected(position, buffer, length, true);
}

bool CNtfs::rewrite_file_record(uint64_t record) {
    if (!is_disk_writable()) return false;
    uint8_t* buffer = nullptr;
    uint32_t got = 0;
    uint64_t read_at = 0;
    // Passing a null buffer makes the read supply one, which this method then owns and frees with
    // delete[].
    if (!read_file_record(record, &buffer, &read_at, &got, true) || !buffer) return false;
    std::unique_ptr<uint8_t[]> owned(buffer);
    uint64_t position = 0;
    uint32_t slot = 0;
    // A slot longer than the bytes read would send memory past the buffer to the disk.
    if (!record_slot(*this, record, position, slot) || slot > got) return false;
    return write_record_protected(position, buffer, &slot, true);
}

namespace {

// Writes into the clusters the runs place, from byte `offset` of the data.
bool write_through_runs(CNtfs& v, const std::vector<LCN_RUN>& runs, const uint8_t* data, uint32_t* length,
                        uint32_t offset) {
    if (runs.empty() || !data || !length || *length == 0) return false;
    if (!v.is_disk_writable() || !v.m_Validated || v.m_cluster_size <= 0 || v.m_total_clusters <= 0) return false;
    const uint32_t cs = uint32_t(v.m_cluster_size);
    uint64_t clusters = 0;
    for (const auto& r : runs) clusters += r.count;
    // Offset 10000 with clusters of 4096 gives index 2 and inside 1808. Writing 5000 bytes from
    // there puts 2288 into that cluster and the remaining 2712 at the start of the next.
    uint64_t index = offset / cs;
    uint32_t inside = offset % cs;
    if (index >= clusters) return false;
    std::vector<uint8_t> cluster(cs);
    // Locate the run holding the start cluster.
    size_t run = 0;
    // Clusters are counted from the start of the run list, not by the runs' VCNs: run_first is the
    // number of clusters in the runs before the current one.
    uint64_t run_first = 0;
    while (run < runs.size() && index >= run_first + runs[run].count) run_first += runs[run++].count;
    const uint8_t* from = data;
    // *length counts down the bytes still to be taken from data, unlike the other writers, where
    // it ends as the bytes written. If the runs end first, the loop stops with the rest in *length
    // and the result is still true.
    while (run < runs.size() && *length > 0) {
        const LCN_RUN& r = runs[run];
        const uint64_t lcn = r.lcn + (index - run_first);
        // Checked cluster by cluster, so clusters ahead of a sparse or out-of-range one have
        // already been written when this returns false.
        if (r.sparse || lcn == 0 || lcn >= uint64_t(v.m_total_clusters)) return false;
        // Each cluster is read, patched and written back whole, which keeps the bytes before the
        // first and after the last position written.
        uint32_t got = cs;
        if (!v.read_device(lcn * cs, cluster.data(), &got) || got != cs) return false;
        const uint32_t n = std::min(*length, cs - inside);
        std::memcpy(cluster.data() + inside, from, n);
        *length -= n;
        from += n;
        uint32_t put = cs;
        if (!write_volume_bytes(v.m_disk, int64_t(v.m_volume_offset), int64_t(lcn * cs), cluster.data(), &put))
            return false;
        inside = 0;
        // Steps over one run at most, which relies on the callers having dropped empty runs: an
        // empty one would be entered here and its lcn written to.
        if (++index >= run_first + r.count) run_first += runs[run++].count;
    }
    return true;
}

}  // namespace

bool CNtfs::write_runs_data(const std::vector<DATA_RUN>& runs, const uint8_t* data, uint32_t* length,
                            uint32_t offset) {
    std::vector<LCN_RUN> compact;
    compact.reserve(runs.size());
    // A zero lcn_offset marks a hole. It becomes a sparse run at LCN 0, which write_through_runs
    // refuses, but it stays in the list so that later runs keep their place.
    for (const auto& r : runs)
        if (r.length) compact.emplace_back(r.lcn_offset == 0 ? 0 : r.lcn, r.vcn, r.length, r.lcn_offset == 0);
    m_window.length = 0;
    return write_through_runs(*this, compact, data, length, offset);
}

bool CNtfs::write_lcn_runs_data(const std::vector<LCN_RUN>& runs, const uint8_t* data, uint32_t* length,
                                uint32_t offset) {
    std::vector<LCN_RUN> compact;
    compact.reserve(runs.size());
    for (const auto& r : runs)
        if (r.count) compact.push_back(r);
    m_window.length = 0;
    return write_through_runs(*this, compact, data, length, offset);
}

bool CNtfs::write_file_data(uint64_t record, const uint8_t* data, uint32_t* length, uint32_t offset) {
    if (!data || !length || *length == 0 || !is_disk_writable()) return false;
    uint8_t* buffer = nullptr;
    uint32_t got = 0;
    uint64_t read_at = 0;
    if (!read_file_record(record, &buffer, &read_at, &got, true) || !buffer) return false;
    std::unique_ptr<uint8_t[]> owned(buffer);
    // The attribute walk is bounded by both the bytes read and the record size, so a damaged
    // attribute length cannot lead it outside the buffer.
    const uint32_t limit = std::min(got, get_mft_record_size());
    attribute_cursor attributes(byte_view(buffer, limit), le::u16(buffer + 20));
    attribute_view attribute;
    const uint8_t* a = nullptr;
    while (attributes.next(attribute))
        if (attribute.type() == ntfs_attr::data) {
            a = attribute.bytes().data();
            break;
        }
    if (!a) return false;
    // Position of the found attribute inside the record; the resident branch adds the value offset
    // to it to patch the buffer.
    const uint64_t at = attributes.offset();
    const uint32_t alen = attribute.length();
    // Non-resident data goes straight to its clusters. The record is not written back, so the
    // sizes it states stay as they are and the runs alone bound the write.
    if (a[8]) {
        std::vector<DATA_RUN> runs;
        bool cut = false;
        // A damaged list does not say where the file's clusters end: no write.
        if (!decode_data_runs(a, alen, runs, cut) || cut) return false;
        return write_runs_data(runs, data, length, offset);
    }
    if (alen < 24) return false;
    const uint32_t vlen = le::u32(a + 16);
    const uint32_t voff = le::u16(a + 20);
    if ((vlen == 0 && voff == 0) || vlen <= offset || uint64_t(voff) + vlen > alen) return false;
    // A resident value is never grown. With a value of 100 bytes and offset 40, a request for 80
    // is cut to 60, and *length tells the caller so.
    if (*length > vlen - offset) *length = vlen - offset;
    std::memcpy(buffer + at + voff + offset, data, *length);
    uint64_t position = 0;
    uint32_t slot = 0;
    if (!record_slot(*this, record, position, slot) || slot > got) return false;
    return write_record_protected(position, buffer, &slot, true);
}
