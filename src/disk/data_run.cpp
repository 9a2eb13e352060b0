/*
 * Decodes the run list of a non-resident NTFS attribute record and works on the result. A record
 * passes the shared header check, then a cursor yields one mapping pair at a time; these become
 * DATA_RUN entries that keep both the raw bytes and the resolved LCN and VCN. From there runs are
 * converted to LCN_RUN or LCN_RUN_EX lists, which can be merged, sorted, searched by VCN, summed
 * or printed. Converters and decoders append to their output vector, while the merge and sort
 * functions rebuild theirs and number the VCNs anew from 0.
 */
#include "disk/data_run.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ios>
#include <map>

#include "util/hexview/hex_view.h"
#include "util/bytes/le_read.h"

namespace {

// Header fields of a non-resident attribute record.
constexpr uint32_t k_off_length = 4;
constexpr uint32_t k_off_first_vcn = 0x10;
constexpr uint32_t k_off_last_vcn = 0x18;
constexpr uint32_t k_off_pairs = 0x20;
// The two-byte list offset is the last header field read here, so a record of at least this many
// bytes covers the fixed offsets above.
constexpr uint32_t k_header_bytes = k_off_pairs + 2;

// Little-endian value of n bytes; bytes beyond the eighth fall off the top.
// Unrolled: every run list of the walk comes here, most fields 1 to 3 bytes.
inline uint64_t le_n(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    // Enters at the highest byte present and falls through to the lowest: n = 2 with bytes 34 12
    // gives 0x1234. With n = 0 nothing is read and the value is 0.
    switch (n < 8 ? n : 8) {
    case 8: v |= uint64_t(p[7]) << 56; [[fallthrough]];
    case 7: v |= uint64_t(p[6]) << 48; [[fallthrough]];
    case 6: v |= uint64_t(p[5]) << 40; [[fallthrough]];
    case 5: v |= uint64_t(p[4]) << 32; [[fallthrough]];
    case 4: v |= uint64_t(p[3]) << 24; [[fallthrough]];
    case 3: v |= uint64_t(p[2]) << 16; [[fallthrough]];
    case 2: v |= uint64_t(p[1]) << 8; [[fallthrough]];
    case 1: v |= uint64_t(p[0]); break;
    default: break;
    }
    return v;
}

// The header checks shared by the decoders: false when the record can not be
// walked at all; list_offset/left describe the mapping pairs otherwise.
bool record_pairs(const uint8_t* record, uint32_t available, uint32_t& record_length, uint32_t& list_offset) {
    if (!record || available < k_header_bytes) return false;
    record_length = le::u32(record + k_off_length);
    // The record's own length becomes the limit of the walk, so it may not reach past the bytes
    // that were handed in.
    if (record_length == 0 || record_length > available) return false;
    list_offset = uint32_t(record[k_off_pairs]) | (uint32_t(record[k_off_pairs + 1]) << 8);
    return true;
}

// A total beyond 64 bits stays at the largest value: wrapped, a hostile run
// list would pass for a small file.
template <typename Run>
uint64_t total_bytes(const std::vector<Run>& runs, uint32_t cluster_size, bool allocated_only) {
    // Clusters are summed first and multiplied once. Runs of 3 and 5 clusters at 4096 bytes give
    // 32768; with allocated_only and the second one sparse, 12288.
    uint64_t clusters = 0;
    for (const auto& r : runs)
        if ((!allocated_only || !r.sparse) && __builtin_add_overflow(clusters, r.count, &clusters)) return ~0ull;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(clusters, uint64_t(cluster_size), &bytes)) return ~0ull;
    return bytes;
}

// Lays the runs end to end from VCN 0 in their present order: counts 4, 2 and 3 get VCNs 0, 4 and
// 6. The VCNs they had before are overwritten, gaps included.
void renumber(std::vector<LCN_RUN_EX>& runs) {
    uint64_t vcn = 0;
    for (auto& r : runs) {
        r.vcn = vcn;
        vcn += r.count;
    }
}

// The map iterates in ascending key order, which is what sorts the runs. The old VCNs serve only
// as keys, since the final renumbering replaces them.
void refill_by_vcn(std::vector<LCN_RUN_EX>& runs, const std::map<uint64_t, LCN_RUN_EX>& by_vcn) {
    runs.clear();
    runs.reserve(by_vcn.size());
    for (const auto& kv : by_vcn) runs.push_back(kv.second);
    renumber(runs);
}

}  // namespace

DATA_RUN::DATA_RUN(uint64_t lcn_, uint64_t lcn_offset_, uint64_t length_, uint64_t vcn_, uint32_t attr_type_,
                   uint64_t entry_position_, const std::vector<uint8_t>& entry_bytes_,
                   const std::vector<uint8_t>& following_bytes_, uint8_t offset_negative_,
                   const std::string& attr_name_)
    : lcn(lcn_), lcn_offset(lcn_offset_), length(length_), vcn(vcn_), offset_negative(offset_negative_),
      attr_type(attr_type_), attr_name(attr_name_), entry_position(entry_position_), entry_bytes(entry_bytes_),
      following_bytes(following_bytes_) {}

DATA_RUN::DATA_RUN(uint64_t lcn_, uint64_t lcn_offset_, uint64_t length_, uint64_t vcn_, uint32_t attr_type_,
                   uint8_t offset_negative_, const std::string& attr_name_)
    : lcn(lcn_), lcn_offset(lcn_offset_), length(length_), vcn(vcn_), offset_negative(offset_negative_),
      attr_type(attr_type_), attr_name(attr_name_) {}

DATA_RUN::DATA_RUN(uint64_t lcn_, uint64_t length_, uint32_t attr_type_, const std::string& attr_name_)
    : lcn(lcn_), length(length_), attr_type(attr_type_), attr_name(attr_name_) {}

DATA_RUN::DATA_RUN(uint64_t lcn_, uint64_t length_, uint32_t attr_type_, const std::vector<uint8_t>& entry_bytes_,
                   const std::string& attr_name_)
    : lcn(lcn_), length(length_), attr_type(attr_type_), attr_name(attr_name_), entry_bytes(entry_bytes_) {}

// resident_size takes the given size even when bytes is null and resident_data stays empty, so
// readers must bound themselves by both, as print_data_run does.
DATA_RUN::DATA_RUN(const uint8_t* bytes, uint32_t size, uint32_t attr_type_, const std::string& attr_name_)
    : resident(1), resident_size(size), attr_type(attr_type_), attr_name(attr_name_) {
    if (bytes && size) resident_data.assign(bytes, bytes + size);
}

void DATA_RUN::clear() {
    resident = 0;
    resident_data.clear();
    resident_size = 0;
    attr_type = 0;
    attr_name.clear();
    entry_position = 0;
    entry_bytes.clear();
    following_bytes.clear();
}

// Splits one entry: the low nibble of the header byte is the width of the length field, the high
// nibble that of the offset field. Bytes 21 18 34 56 give size 4, length 0x18 and raw offset
// 0x5634. A header byte of 0 is accepted as an entry of size 1 and length 0, so recognising the
// end of a list is up to the caller. On false the fields of e are not to be used.
bool read_mapping_pair(const uint8_t* p, int64_t left, mapping_pair& e) {
    if (!p || left < 1) return false;
    e.length_bytes = p[0] & 0x0F;
    e.offset_bytes = p[0] >> 4;
    e.size = 1 + e.length_bytes + e.offset_bytes;
    // Both widths can be up to 15, so an entry can take 31 bytes; this test must come before the
    // fields are read.
    if (int64_t(e.size) > left) return false;
    e.length = le_n(p + 1, e.length_bytes);
    e.raw_offset = le_n(p + 1 + e.length_bytes, e.offset_bytes);
    e.negative = false;
    e.magnitude = 0;
    if (e.offset_bytes > 0) {
        // Top bit of the stored field, bit 15 for two bytes. The modulo keeps the shift below 64
        // for widths over eight, where a larger shift would be undefined.
        unsigned sign_bit = (8 * e.offset_bytes - 1) % 64;
        e.negative = (e.raw_offset >> sign_bit) & 1;
        if (e.negative) {
            // The magnitude is the two's complement distance: a one-byte offset F0 is negative
            // with magnitude 0x100 - 0xF0 = 0x10. From eight bytes on 2^64 does not fit, so span
            // is 0 and the unsigned subtraction wraps to the same result.
            uint64_t span = e.offset_bytes >= 8 ? 0 : (uint64_t(1) << (8 * e.offset_bytes));
            e.magnitude = span - e.raw_offset;  // modulo 2^64
        }
    }
    return true;
}


bool decode_data_runs(const uint8_t* record, uint32_t available, std::vector<DATA_RUN>& runs) {
    bool cut = false;
    return decode_data_runs(record, available, runs, cut);
}

// Appends to runs without clearing it. True means that the header could be walked, not that any
// run was found; whether the walk was cut is reported apart in cut.
bool decode_data_runs(const uint8_t* record, uint32_t available, std::vector<DATA_RUN>& runs, bool& cut) {
    cut = false;
    uint32_t record_length = 0, list_offset = 0;
    if (!record_pairs(record, available, record_length, list_offset)) return false;
    const uint32_t attr_type = le::u32(record);
    // VCNs count from the record's first VCN rather than 0, so an attribute continued in a further
    // record keeps its place in the file.
    mapping_pairs_cursor cursor(record, record_length, list_offset, le::u64(record + k_off_first_vcn));
    mapping_run r;
    while (cursor.next(r)) {
        const mapping_pair& e = r.entry;
        const uint8_t* at = record + r.position;
        std::vector<uint8_t> entry(at, at + e.size);
        std::vector<uint8_t> following;
        // The three bytes after the entry are kept only when all of them lie inside the record;
        // otherwise the vector stays empty. An entry of 4 bytes at 0x40 needs a record length of
        // at least 0x47.
        if (r.position + e.size + 3 <= record_length) following.assign(at + e.size, at + e.size + 3);
        runs.emplace_back(r.lcn, e.stored_offset(), e.length, r.vcn, attr_type, r.position, entry, following,
                          uint8_t(e.negative ? 1 : 0), std::string());
    }
    cut = cursor.cut();
    return true;
}

bool data_runs_to_lcn_runs(const std::vector<DATA_RUN>& runs, std::vector<LCN_RUN_EX>& out) {
    for (size_t i = 0; i < runs.size(); ++i) {
        const DATA_RUN& r = runs[i];
        // A stored offset of 0 does not move the LCN, which marks a run without a place on disk,
        // apart from the first-entry case below.
        bool placed = r.lcn_offset != 0;
        // An explicit offset field of value 0 on the first entry places the
        // run at the start of the volume; later it can only mean sparse.
        if (!placed && i == 0 && !r.entry_bytes.empty() && (r.entry_bytes[0] >> 4) != 0) placed = true;
        if (placed)
            out.emplace_back(r.lcn, r.vcn, r.length, false);
        else
            out.emplace_back(0, r.vcn, r.length, true);
    }
    return true;
}

// Target runs enter the map first and emplace never replaces a key, so on equal VCNs the target's
// run wins. Only the starting VCN is compared; runs that overlap from different starts are both
// kept.
bool merge_lcn_runs(const std::vector<LCN_RUN_EX>& source, std::vector<LCN_RUN_EX>& target) {
    std::map<uint64_t, LCN_RUN_EX> by_vcn;
    for (const auto& r : target) by_vcn.emplace(r.vcn, r);
    for (const auto& r : source) by_vcn.emplace(r.vcn, r);
    refill_by_vcn(target, by_vcn);
    return true;
}

// Of several runs with the same VCN the first in the vector stays and the others are dropped.
bool sort_lcn_runs(std::vector<LCN_RUN_EX>& runs) {
    std::map<uint64_t, LCN_RUN_EX> by_vcn;
    for (const auto& r : runs) by_vcn.emplace(r.vcn, r);
    refill_by_vcn(runs, by_vcn);
    return true;
}

// Since the sparse runs are dropped before renumbering, the new VCNs count placed clusters only.
// Placed runs at VCN 0 (4 clusters) and 6 (3 clusters) around a sparse one at 4 come out at 0 and
// 4.
bool sort_lcn_runs_nonsparse(std::vector<LCN_RUN_EX>& runs) {
    std::map<uint64_t, LCN_RUN_EX> by_vcn;
    for (const auto& r : runs)
        if (!r.sparse) by_vcn.emplace(r.vcn, r);
    refill_by_vcn(runs, by_vcn);
    return true;
}

bool data_runs_to_cluster_list(const std::vector<DATA_RUN>& runs, std::vector<LCN_RUN>& out) {
    for (const auto& r : runs) {
        // One output element per cluster, so memory grows with the file size and not with the
        // number of runs. Three clusters at LCN 100, VCN 5 give 100/5, 101/6 and 102/7.
        for (uint64_t i = 0; i < r.length; ++i) {
            if (r.lcn_offset == 0)
                out.emplace_back(0, r.vcn + i, true);
            else
                out.emplace_back(r.lcn + i, r.vcn + i, false);
        }
    }
    return true;
}

// Finds a VCN straight from the raw record without building a vector. With runs of 8 clusters at
// LCN 100 and 4 at LCN 200 from VCN 0, VCN 9 gives lcn 201 and count 3. A sparse run answers true
// with lcn 0. Use lcn and count only when the result is true.
bool runlist_lookup_vcn(const uint8_t* record, uint32_t available, uint64_t vcn, uint64_t& lcn, uint64_t& count) {
    uint32_t record_length = 0, list_offset = 0;
    if (!record_pairs(record, available, record_length, list_offset)) return false;
    const uint64_t first = le::u64(record + k_off_first_vcn);
    const uint64_t last = le::u64(record + k_off_last_vcn);
    // A record may describe just a part of the attribute, so a VCN outside its first and last is
    // refused before the walk.
    if (vcn < first || vcn > last) return false;
    lcn = 0;
    mapping_pairs_cursor cursor(record, record_length, list_offset, first);
    mapping_run r;
    while (cursor.next(r)) {
        count = r.entry.length;
        if (vcn - r.vcn < r.entry.length) {
            lcn = r.entry.raw_offset != 0 ? r.lcn + (vcn - r.vcn) : 0;
            // The whole distance into the run, in 64 bits: the clusters left
            // from the VCN on.
            count -= vcn - r.vcn;
            return true;
        }
    }
    return false;
}

// Linear search that needs no sorted input; the first run holding the VCN answers. A sparse hit
// returns true with lcn 0, so that value alone does not tell a hole from cluster 0; look at the
// run at index.
bool lcn_runs_vcn_to_lcn(const std::vector<LCN_RUN>& runs, uint64_t vcn, uint32_t& index, uint64_t& lcn) {
    index = 0;
    lcn = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const LCN_RUN& r = runs[i];
        // The first comparison guards the unsigned subtraction, which would wrap for a VCN before
        // the run.
        if (vcn >= r.vcn && vcn - r.vcn < r.count) {
            index = uint32_t(i);
            if (!r.sparse) lcn = vcn + r.lcn - r.vcn;
            return true;
        }
    }
    return false;
}

uint64_t lcn_runs_total_bytes(const std::vector<LCN_RUN>& runs, uint32_t cluster_size, bool allocated_only) {
    return total_bytes(runs, cluster_size, allocated_only);
}

uint64_t lcn_runs_total_bytes(const std::vector<LCN_RUN_EX>& runs, uint32_t cluster_size, bool allocated_only) {
    return total_bytes(runs, cluster_size, allocated_only);
}

// Counts the placed clusters with an LCN below held. With held = 1000 a run of 20 clusters at LCN
// 990 adds 10, and one starting at 1000 adds none. Overlapping runs count twice, but the result is
// capped at held.
uint64_t lcn_runs_clusters_on_source(const std::vector<LCN_RUN_EX>& runs, uint64_t held) {
    uint64_t clusters = 0;
    for (const auto& r : runs) {
        if (r.sparse || r.lcn >= held) continue;
        clusters += std::min(r.count, held - r.lcn);
        if (clusters >= held) return held;
    }
    return clusters;
}

uint64_t data_runs_total_clusters(const std::vector<DATA_RUN>& runs, bool placed_only) {
    uint64_t total = 0;
    // The filter looks at the lcn marker and not at the stored offset, so a run with offset 0
    // still counts unless its lcn is k_not_decoded.
    for (const auto& r : runs)
        if (!placed_only || r.lcn != DATA_RUN::k_not_decoded) total += r.length;
    return total;
}

// Reads the header byte alone and knows no limit: 0x21 gives 1 + 1 + 2 = 4. The caller has to
// check that so many bytes are there.
uint32_t runlist_entry_size(const uint8_t* entry) {
    if (!entry) return 0;
    return 1 + (entry[0] & 0x0F) + (entry[0] >> 4);
}

// An answer of 0 can mean a null entry, one that does not fit in available, or a stored length of
// 0.
uint64_t runlist_entry_length(const uint8_t* entry, uint32_t available) {
    mapping_pair e;
    if (!entry || !read_mapping_pair(entry, available, e)) return 0;
    return e.length;
}

// Gives the offset field without sign extension: for bytes 11 08 F0 the answer is 0xF0, not -16.
uint64_t runlist_entry_offset(const uint8_t* entry, uint32_t available) {
    mapping_pair e;
    if (!entry || !read_mapping_pair(entry, available, e)) return 0;
    return e.raw_offset;
}

// A null buffer and a length of 0 both count as zero. Lengths divisible by 8 are compared a word
// at a time, others byte by byte.
bool buffer_is_zero(const uint8_t* buffer, uint32_t length) {
    if (!buffer) return true;
    if (length % 8 == 0) {
        for (uint32_t i = 0; i < length; i += 8) {
            uint64_t w;
            // memcpy lets the word be loaded from any address, as the buffer need not be aligned
            // to 8.
            std::memcpy(&w, buffer + i, 8);
            if (w) return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < length; ++i)
        if (buffer[i]) return false;
    return true;
}

// ------------------------------------------------------------------ text

namespace {
// Puts the stream's flags and fill character back when the scope ends. Width is left out because
// the formatted output of a number resets it to 0.
struct stream_state {
    explicit stream_state(std::ostream& s) : os(s), flags(s.flags()), fill(s.fill()) {}
    ~stream_state() {
        os.flags(flags);
        os.fill(fill);
    }
    std::ostream& os;
    std::ios_base::fmtflags flags;
    char fill;
};

// Pads to eight hex digits, so 0x1a2b prints as 00001a2b, and leaves the caller's formatting as it
// was.
void hex8(std::ostream& os, uint32_t v) {
    stream_state keep(os);
    os << std::hex << std::right << std::setfill('0');
    os.width(8);
    os << v;
}
}  // namespace

std::ostream& print_lcn_run(std::ostream& os, const LCN_RUN& run) {
    os << "vcn: 0x";
    hex8(os, uint32_t(run.vcn));
    os << ", lcn: 0x";
    hex8(os, uint32_t(run.lcn));
    if (run.sparse) os << " (sparse)";
    return os;
}

std::ostream& print_lcn_runs(std::ostream& os, const std::vector<LCN_RUN_EX>& runs) {
    for (const auto& r : runs) print_lcn_run(os, r) << '\n';
    return os;
}

std::ostream& print_lcn_run_ranges(std::ostream& os, const std::vector<LCN_RUN_EX>& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i) os << ", ";
        // The end is inclusive: LCN 100 with 8 clusters prints 100->107. Numbers appear in
        // whatever base the stream is set to.
        os << runs[i].lcn << "->" << (runs[i].lcn + runs[i].count - 1);
    }
    return os << '\n';
}

std::ostream& print_data_run(std::ostream& os, const DATA_RUN& run) {
    if (run.resident) {
        os << "Data is Resident\n";
        // Takes the smaller of the declared size and the bytes held, so the dump stays within
        // resident_data.
        uint32_t n = run.resident_size < run.resident_data.size() ? run.resident_size
                                                                  : uint32_t(run.resident_data.size());
        if (n) hex_view_buffer(run.resident_data.data(), n, os, 0, 0);
        return os;
    }
    stream_state keep(os);
    // A run past VCN 0 with stored offset 0 is sparse and has no LCN range to show. At VCN 0 the
    // range is printed even with offset 0, as the run may start at cluster 0.
    if (!(run.vcn != 0 && run.lcn_offset == 0)) {
        uint64_t stop = run.lcn + run.length - 1;
        os << "lcn (start):       0x" << std::hex << run.lcn << " (" << std::dec << uint32_t(run.lcn) << ")\n";
        os << "lcn (stop):        0x" << std::hex << stop << " (" << std::dec << uint32_t(stop) << ")\n";
    }
    os << "num_clusters:      0x" << std::hex << run.length << '\n';
    return os;
}

std::ostream& print_data_runs(std::ostream& os, const std::vector<DATA_RUN>& runs) {
    // Fill and hex are set on the stream itself and remain set on return; print_data_run restores
    // this state after each non-resident run.
    os.fill('0');
    os << std::right << std::hex;
    for (const auto& r : runs) {
        print_data_run(os, r);
        if (r.lcn_offset == 0) os << "sparse cluster doesn't add to the LCN's but adds to the VCN\n";
        os << '\n';
    }
    return os;
}

bool _cluster_run::_generate_lcn_list(const std::vector<_cluster_run>& runs, std::vector<LCN_RUN_EX>& out) {
    for (const _cluster_run& r : runs) {
        // Here offset 0 alone decides that a run is sparse. It goes out with LCN 0 but keeps its
        // VCN and length, so the runs after it still line up with the file.
        if (r.offset == 0) {
            out.emplace_back(0, r.vcn, r.length, true);
        } else {
            out.emplace_back(static_cast<uint64_t>(r.lcn), r.vcn, r.length, false);
        }
    }
    return true;
}
