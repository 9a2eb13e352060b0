#pragma once
// NTFS run lists: decoding the mapping pairs of a non-resident attribute
// record into DATA_RUN records, the compact LCN_RUN / LCN_RUN_EX forms that
// run mappings and carvers pass around, the _cluster_run entries of the inode
// walks, and merging, sorting, lookups, totals and text forms over them.
//
// Every decoder takes the number of bytes available at the record and never
// reads past it: a record or mapping-pairs entry that claims more bytes than
// are there is an error, not a read past the buffer.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One decoded run, with the raw bytes of its mapping-pairs entry.
struct DATA_RUN {
    static constexpr uint64_t k_not_decoded = ~0ull;  // stored offset of a run not read from an entry

    uint64_t lcn = 0;          // absolute first LCN (for a sparse entry: the LCN reached so far)
    uint64_t lcn_offset = k_not_decoded;  // offset field as stored: magnitude, 0 sparse
    uint64_t length = 0;       // clusters
    uint64_t vcn = 0;          // start VCN
    uint8_t offset_negative = 0;
    uint8_t resident = 0;
    std::vector<uint8_t> resident_data;
    uint32_t resident_size = 0;
    uint32_t attr_type = 0;
    std::string attr_name;
    uint64_t entry_position = 0;          // from the start of the attribute record
    std::vector<uint8_t> entry_bytes;     // header, length and offset bytes
    std::vector<uint8_t> following_bytes; // the three bytes after the entry, when the record has them

    DATA_RUN() = default;
    // A decoded entry.
    DATA_RUN(uint64_t lcn, uint64_t lcn_offset, uint64_t length, uint64_t vcn, uint32_t attr_type,
             uint64_t entry_position, const std::vector<uint8_t>& entry_bytes,
             const std::vector<uint8_t>& following_bytes, uint8_t offset_negative, const std::string& attr_name);
    // Decoded numbers without entry bytes.
    DATA_RUN(uint64_t lcn, uint64_t lcn_offset, uint64_t length, uint64_t vcn, uint32_t attr_type,
             uint8_t offset_negative, const std::string& attr_name);
    // A placed run not read from an entry.
    DATA_RUN(uint64_t lcn, uint64_t length, uint32_t attr_type, const std::string& attr_name);
    DATA_RUN(uint64_t lcn, uint64_t length, uint32_t attr_type, const std::vector<uint8_t>& entry_bytes,
             const std::string& attr_name);
    // Resident data standing in for a run.
    DATA_RUN(const uint8_t* bytes, uint32_t size, uint32_t attr_type, const std::string& attr_name);

    // Empties the descriptive fields; the run numbers stay.
    void clear();
};

// The compact run. A per-cluster element (three-value constructor) stands for
// exactly one cluster.
struct LCN_RUN {
    uint64_t lcn = 0;  // 0 for a sparse run
    uint64_t vcn = 0;
    uint8_t sparse = 0;
    uint64_t count = 0;

    LCN_RUN() = default;
    LCN_RUN(uint64_t lcn_, uint64_t vcn_, uint64_t count_, bool sparse_)
        : lcn(lcn_), vcn(vcn_), sparse(sparse_ ? 1 : 0), count(count_) {}
    LCN_RUN(uint64_t lcn_, uint64_t vcn_, bool sparse_) : lcn(lcn_), vcn(vcn_), sparse(sparse_ ? 1 : 0), count(1) {}
    bool operator==(const LCN_RUN&) const = default;
};

// Element of converted, merged and sorted run lists and of run mappings.
struct LCN_RUN_EX : LCN_RUN {
    using LCN_RUN::LCN_RUN;
};

// One decoded run of an attribute's mapping pairs.
struct _cluster_run {
    int64_t lcn = 0;       // running sum of the signed offsets
    uint64_t offset = 0;   // stored offset magnitude; 0 marks a sparse run
    uint64_t length = 0;   // clusters
    uint64_t vcn = 0;      // first virtual cluster of the run
    uint8_t negative = 0;  // the stored offset was negative

    // Appends one LCN_RUN_EX per run to `out` (not cleared first): a run with
    // stored offset 0 is sparse at LCN 0. Always true.
    static bool _generate_lcn_list(const std::vector<_cluster_run>& runs, std::vector<LCN_RUN_EX>& out);
};

// One mapping-pairs entry as stored: field widths from the header byte, the
// length, and the LCN offset with its sign.
struct mapping_pair {
    uint32_t size = 0;  // bytes of the entry, header byte included
    unsigned length_bytes = 0;
    unsigned offset_bytes = 0;
    uint64_t length = 0;
    uint64_t raw_offset = 0;
    bool negative = false;
    uint64_t magnitude = 0;  // of a negative offset
    uint64_t delta() const { return negative ? uint64_t(0) - magnitude : raw_offset; }
    uint64_t stored_offset() const { return negative ? magnitude : raw_offset; }
};

// Reads the entry at p when all of it lies within `left` bytes; fields wider
// than 8 bytes keep their low 8 bytes. False for an entry that does not fit.
bool read_mapping_pair(const uint8_t* p, int64_t left, mapping_pair& entry);

// Bytes of `clusters` clusters of `cluster_size` bytes; the largest value
// when that passes 2^64: no source holds so much, and a product wrapped
// would pass a forged run for a short one.
inline uint64_t run_byte_count(uint64_t clusters, uint64_t cluster_size) {
    uint64_t bytes = 0;
    return __builtin_mul_overflow(clusters, cluster_size, &bytes) ? ~0ull : bytes;
}

// One run of a mapping-pairs list as the list places it.
struct mapping_run {
    mapping_pair entry;         // as stored
    uint64_t lcn = 0;           // running LCN, modulo 2^64 (for a sparse entry: the LCN reached so far)
    bool lcn_signed_ok = true;  // the running LCN never left the signed 64-bit range on the way here
    uint64_t vcn = 0;           // first VCN of the run
    uint64_t position = 0;      // of the entry, from the start of the record
};

// The one decoder of mapping pairs: every reader of a run list takes its
// runs from here, lengths and LCNs in 64 bits. The list ends at a header
// byte of 0 or at the record's end; an entry that does not fit in the
// record, or one whose run would carry the VCNs past 2^64, ends it too and
// marks it cut. The caller checks the record header it hands over.
class mapping_pairs_cursor {
public:
    // The list at byte `list_offset` of a record of `record_length` bytes,
    // its first run at VCN `first_vcn`.
    mapping_pairs_cursor(const uint8_t* record, uint32_t record_length, uint32_t list_offset, uint64_t first_vcn)
        : m_record(record), m_left(int64_t(record_length) - int64_t(list_offset)), m_pos(list_offset),
          m_vcn(first_vcn) {}
    inline bool next(mapping_run& run);
    bool cut() const { return m_cut; }

private:
    const uint8_t* m_record;
    int64_t m_left;
    uint64_t m_pos;
    uint64_t m_vcn;
    uint64_t m_lcn = 0;
    int64_t m_signed_lcn = 0;
    bool m_signed_ok = true;
    bool m_cut = false;
};

inline bool mapping_pairs_cursor::next(mapping_run& run) {
    if (m_left <= 0 || m_record[m_pos] == 0) return false;
    mapping_pair e;
    uint64_t next_vcn = 0;
    // An entry that claims bytes the record lacks ends the list, and so do
    // runs that would carry the VCNs past 2^64, which place nothing a file
    // can hold; the runs before them still place their clusters.
    if (!read_mapping_pair(m_record + m_pos, m_left, e) || __builtin_add_overflow(m_vcn, e.length, &next_vcn)) {
        m_cut = true;
        m_left = 0;
        return false;
    }
    m_lcn += e.delta();
    if (m_signed_ok) {
        m_signed_ok = e.negative ? !__builtin_sub_overflow(m_signed_lcn, e.magnitude, &m_signed_lcn)
                                 : !__builtin_add_overflow(m_signed_lcn, e.raw_offset, &m_signed_lcn);
    }
    run.entry = e;
    run.lcn = m_lcn;
    run.lcn_signed_ok = m_signed_ok;
    run.vcn = m_vcn;
    run.position = m_pos;
    m_pos += e.size;
    m_left -= e.size;
    m_vcn = next_vcn;
    return true;
}

// False only for a missing record or one whose length field is 0 or beyond
// `available`. An entry running past the record's end ends the list: the runs
// before it are kept, and `cut` tells a caller that must know.
bool decode_data_runs(const uint8_t* record, uint32_t available, std::vector<DATA_RUN>& runs);
bool decode_data_runs(const uint8_t* record, uint32_t available, std::vector<DATA_RUN>& runs, bool& cut);
bool data_runs_to_lcn_runs(const std::vector<DATA_RUN>& runs, std::vector<LCN_RUN_EX>& out);
bool merge_lcn_runs(const std::vector<LCN_RUN_EX>& source, std::vector<LCN_RUN_EX>& target);
bool sort_lcn_runs(std::vector<LCN_RUN_EX>& runs);
bool sort_lcn_runs_nonsparse(std::vector<LCN_RUN_EX>& runs);
bool data_runs_to_cluster_list(const std::vector<DATA_RUN>& runs, std::vector<LCN_RUN>& out);
// count out: the clusters left in the run from the VCN on.
bool runlist_lookup_vcn(const uint8_t* record, uint32_t available, uint64_t vcn, uint64_t& lcn, uint64_t& count);
bool lcn_runs_vcn_to_lcn(const std::vector<LCN_RUN>& runs, uint64_t vcn, uint32_t& index, uint64_t& lcn);

uint64_t lcn_runs_total_bytes(const std::vector<LCN_RUN>& runs, uint32_t cluster_size, bool allocated_only);
uint64_t lcn_runs_total_bytes(const std::vector<LCN_RUN_EX>& runs, uint32_t cluster_size, bool allocated_only);
// Clusters of a run list that a walk over its VCN space may visit when the
// source holds `held` clusters: each run counts with its part on the source
// only (a sparse run, or one placed past the source, counts nothing), and
// the sum never passes `held`. However long a forged run, a walk bounded so
// reads no more than the source holds.
uint64_t lcn_runs_clusters_on_source(const std::vector<LCN_RUN_EX>& runs, uint64_t held);
uint64_t data_runs_total_clusters(const std::vector<DATA_RUN>& runs, bool placed_only);

// Accessors on a mapping-pairs entry; 0 for a null pointer or an entry that
// does not fit in the bytes available.
uint32_t runlist_entry_size(const uint8_t* entry);
uint64_t runlist_entry_length(const uint8_t* entry, uint32_t available);
uint64_t runlist_entry_offset(const uint8_t* entry, uint32_t available);

bool buffer_is_zero(const uint8_t* buffer, uint32_t length);

std::ostream& print_lcn_run(std::ostream& os, const LCN_RUN& run);
std::ostream& print_lcn_runs(std::ostream& os, const std::vector<LCN_RUN_EX>& runs);
std::ostream& print_lcn_run_ranges(std::ostream& os, const std::vector<LCN_RUN_EX>& runs);
std::ostream& print_data_run(std::ostream& os, const DATA_RUN& run);
std::ostream& print_data_runs(std::ostream& os, const std::vector<DATA_RUN>& runs);
