#pragma once
// NTFS file references (record number and sequence number in one value), as
// FILE records, index entries and change-journal records store them.
#include <cstdint>

// Record number in the low 48 bits, sequence number in the high 16 bits.
// Sets of references order by the whole 64-bit value.
using NTFS_MFT_SEGMENT_REFERENCE = uint64_t;

inline constexpr uint64_t mft_record_mask = 0x0000FFFFFFFFFFFFULL;

inline uint64_t reference_record(NTFS_MFT_SEGMENT_REFERENCE ref) { return ref & mft_record_mask; }
inline uint16_t reference_sequence(NTFS_MFT_SEGMENT_REFERENCE ref) { return static_cast<uint16_t>(ref >> 48); }

// A file reference as a map key: ordered by record number, then sequence.
struct mft_inode_t {
    uint64_t value = 0;

    mft_inode_t() = default;
    explicit mft_inode_t(uint64_t ref) : value(ref) {}
    mft_inode_t(uint16_t sequence, uint64_t record)
        : value((static_cast<uint64_t>(sequence) << 48) | (record & mft_record_mask)) {}

    uint64_t record() const { return value & mft_record_mask; }
    uint16_t sequence() const { return static_cast<uint16_t>(value >> 48); }

    bool operator<(const mft_inode_t& o) const {
        if (record() != o.record()) return record() < o.record();
        return sequence() < o.sequence();
    }
    bool operator==(const mft_inode_t& o) const { return value == o.value; }
};
