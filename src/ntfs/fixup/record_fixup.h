#pragma once
// Multi-sector records (FILE, INDX, BAAD): recognising them by signature,
// undoing the update-sequence protection of their sector tails, and a quick
// look at the few facts of one FILE record that a name lookup needs.
//
// Every function reads only inside the length it is given: an update-sequence
// array or attribute that lies outside the bytes is refused, never followed.
#include <cstdint>
#include <string>

#include "disk/file_reference.h"

// Record kinds as apply_fixups reports them.
enum : uint32_t {
    record_kind_none = 0,
    record_kind_file = 1,
    record_kind_indx = 2,
    record_kind_baad = 3,
};

// The update-sequence fix-up is applied every 512 bytes whatever the volume's
// sector size: Windows and mkntfs protect 512-byte strides also on 4096-byte
// sectors (a 4096-byte record carries 9 entries).
inline constexpr int32_t fixup_stride = 512;

// Header fields of a multi-sector record.
inline uint16_t record_usa_offset(const uint8_t* r) { return uint16_t(r[4] | (r[5] << 8)); }
inline uint16_t record_usa_count(const uint8_t* r) { return uint16_t(r[6] | (r[7] << 8)); }

// "FILE" at 0, update-sequence offset 48, count at most 9 and the first
// attribute at most at 72; needs 24 bytes.
bool file_header_ok(const uint8_t* record, uint32_t length);

// The update sequence covers the record: one entry per stride-sized sector
// of the `length` bytes (the record's size) plus the sequence number, the
// array inside the bytes. A count that covers fewer sectors (0 and 1 cover
// none) would leave sector tails, the sequence number, to be read as data;
// one that covers more names sectors the record does not have.
inline bool update_sequence_fits(const uint8_t* record, uint32_t length, uint32_t stride) {
    if (!record || stride < 2 || length < 8) return false;
    // Every reader but a test asks for the one stride of NTFS.
    const uint32_t sectors = stride == uint32_t(fixup_stride) ? length >> 9 : length / stride;
    return sectors != 0 && record_usa_count(record) == sectors + 1 &&
           record_usa_offset(record) + 2ull * (sectors + 1) <= length;
}

// Replaces the last u16 of every stride-sized sector of `length` bytes (the
// record's whole size) with the next update-sequence entry. Refuses (false,
// nothing changed) a record whose update sequence does not fit it, as
// update_sequence_fits says. Sector tails are not compared with the update
// sequence number: a torn record is fixed up like a sound one.
bool fixup_sectors(uint8_t* record, uint32_t length, uint32_t stride);

// The first sector (from 0) of a FILE record's `length` bytes whose last
// two bytes are not the record's update sequence number; -1 when every
// sector ends with it, or when the record is no FILE record or its update
// sequence does not fit it (damage said otherwise). Windows, mkntfs and
// ntfs-3g write the number into every sector of a record, past its bytes in
// use too: a sector without it was not written with the rest of the record,
// or lost its bytes since. Read before the fix-up, which overwrites the ends.
int32_t torn_sector(const uint8_t* record, uint32_t length, uint32_t stride);
// The same for a block of any signature (an INDX block's sectors carry the
// number alike).
int32_t torn_block_sector(const uint8_t* record, uint32_t length, uint32_t stride);

// Classifies the buffer (kind out) and fixes it up at the stride given.
// Needs at least 1024 bytes. FILE: header as file_header_ok; INDX: any array
// inside the buffer; BAAD: count at most 10. Anything else is kind 0 and false.
bool apply_fixups(uint32_t& kind, uint8_t* record, int32_t length, int32_t stride);
inline bool apply_fixups(uint32_t& kind, uint16_t* record, int32_t length, int32_t stride) {
    return apply_fixups(kind, reinterpret_cast<uint8_t*>(record), length, stride);
}

// Fix-up of a FILE record at a 512-byte stride; count at most 8 (records of
// up to 4096 bytes).
bool fixup_file_record_512(uint8_t* record, int32_t length);
inline bool fixup_file_record_512(uint16_t* record, int32_t length) {
    return fixup_file_record_512(reinterpret_cast<uint8_t*>(record), length);
}

// Low 48 bits the record number, high 16 bits the sequence.
void set_segment_reference(NTFS_MFT_SEGMENT_REFERENCE& ref, uint64_t record, uint16_t sequence);

// Name, parent, resident $DATA value and the first 72 bytes of
// $STANDARD_INFORMATION of one FILE record (fixed up here at a 512-byte
// stride, so the buffer changes). Every output is cleared first; the value
// pointer points into the record. With data_required the result needs both
// a name and a resident $DATA value, otherwise a name.
bool quick_parse_file_record(std::string& name, uint64_t& parent, const uint8_t*& data, uint32_t& data_length,
                             uint8_t std_info[72], uint8_t* record, uint32_t length, bool data_required);
