/*
 * Checks the update sequence fix-up of NTFS records, and the quick record parser, on byte buffers
 * built in memory, so no volume is needed. NTFS overwrites the last two bytes of each sector with
 * a sequence number and keeps the displaced bytes in an array in the header; the fix-up puts them
 * back. protected_record builds such a record with a chosen array place and count, and the fix-up
 * tests vary these or damage sector ends. file_record fills that frame with attributes made by
 * resident and file_name_value, which the parser tests then read back or corrupt.
 */
#include "ntfs/fixup/record_fixup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/bytes/le_read.h"

namespace {

// Little-endian as on disk: 0x1101 is stored as 01 11. There is no bounds check, so at + 1 must
// lie inside the record.
void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) {
    r[at] = uint8_t(v);
    r[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
}

// A multi-sector record: every 512-byte sector ends with the update sequence
// number 0x4242, the array holds the original tails 0x1100 + i.
std::vector<uint8_t> protected_record(const char* sig, size_t length, uint16_t usa_offset, uint16_t count,
                                      uint16_t first_attribute = 56) {
    std::vector<uint8_t> r(length, 0xAB);
    std::memcpy(r.data(), sig, 4);
    put16(r, 4, usa_offset);
    put16(r, 6, count);
    put16(r, 20, first_attribute);
    // An array that would run past the end is only claimed in the header, not written: at 4090
    // with 9 entries it would end at 4108 in a 4096-byte record.
    if (usa_offset + 2u * count <= length) {
        put16(r, usa_offset, 0x4242);
        // Entry 0 is the sequence number, so entry i belongs to sector i counted from 1.
        for (uint16_t i = 1; i < count; ++i) put16(r, usa_offset + 2 * i, uint16_t(0x1100 + i));
    }
    // Written after the array, so where the two overlap the sequence number wins. A partial last
    // sector gets none: a 600-byte record is marked at byte 510 only.
    for (size_t s = 512; s <= length; s += 512) put16(r, s - 2, 0x4242);
    return r;
}

TEST(ApplyFixups, KindsAndTails) {
    struct row {
        const char* name;
        const char* sig;
        size_t length;
        uint16_t usa_offset, count, first;
        int32_t stride;
        bool ok;
        // 1, 2 and 3 are told for FILE, INDX and BAAD, also when the count then fails to fit the
        // length. 0 means the header itself was not accepted, as with a FILE array at 42.
        uint32_t kind;
        int replaced;  // sector tails replaced
    };
    // In the rows that succeed the count is length / stride + 1: 3 for 1024 bytes, 9 for 4096 and
    // 10 for 4608. With a stride of 4096 the same record would need 2 entries, so its 9 are
    // refused.
    const row rows[] = {
        {"file 1024 count 3", "FILE", 1024, 48, 3, 56, 512, true, 1, 2},
        // A count that covers fewer sectors than the record has would leave
        // the sequence number in a sector tail, to be read as data.
        {"file count 1 covers no sector", "FILE", 1024, 48, 1, 56, 512, false, 1, 0},
        {"file count 0 covers no sector", "FILE", 1024, 48, 0, 56, 512, false, 1, 0},
        {"file count 2 covers one of two", "FILE", 1024, 48, 2, 56, 512, false, 1, 0},
        {"file 4096 count 3", "FILE", 4096, 48, 3, 56, 512, false, 1, 0},
        {"indx count 8 covers seven of eight", "INDX", 4096, 40, 8, 0, 512, false, 2, 0},
        {"indx count 0", "INDX", 4096, 40, 0, 0, 512, false, 2, 0},
        {"file 4096 count 9", "FILE", 4096, 48, 9, 56, 512, true, 1, 8},
        {"file 4096 stride 4096", "FILE", 4096, 48, 9, 56, 4096, false, 1, 0},
        {"file usa at 42 is no FILE", "FILE", 1024, 42, 3, 56, 512, false, 0, 0},
        {"file count 10", "FILE", 1024, 48, 10, 56, 512, false, 0, 0},
        {"file first attribute 80", "FILE", 1024, 48, 3, 80, 512, false, 0, 0},
        {"indx any offset", "INDX", 4096, 40, 9, 0, 512, true, 2, 8},
        {"indx count 9 in 4095", "INDX", 4095, 40, 9, 0, 512, false, 2, 0},
        {"indx array outside", "INDX", 4096, 4090, 9, 0, 512, false, 2, 0},
        {"baad count 10", "BAAD", 4608, 64, 10, 0, 512, true, 3, 9},
        {"baad count 11", "BAAD", 8192, 64, 11, 0, 512, false, 0, 0},
        {"unknown", "ABCD", 1024, 48, 3, 56, 512, false, 0, 0},
        {"too short", "FILE", 1023, 48, 2, 56, 512, false, 0, 0},
    };
    for (const auto& r : rows) {
        auto rec = protected_record(r.sig, r.length, r.usa_offset, r.count, r.first);
        const auto before = rec;
        // A value that no row expects, so a call that returned without setting the kind would be
        // noticed.
        uint32_t kind = 77;
        EXPECT_EQ(apply_fixups(kind, rec.data(), int32_t(rec.size()), r.stride), r.ok) << r.name;
        EXPECT_EQ(kind, r.kind) << r.name;
        int replaced = 0;
        // Counts the sector ends that no longer hold the sequence number. This works because the
        // array entries, 0x1101 and up, never equal 0x4242 here.
        for (size_t s = 512; s <= rec.size(); s += 512) replaced += le::u16(rec.data() + s - 2) != 0x4242;
        EXPECT_EQ(replaced, r.replaced) << r.name;
        if (!r.ok) {
            EXPECT_EQ(rec, before) << r.name << ": a refused record is left as it was";
        }
    }
}

TEST(ApplyFixups, BaadArrayAtZeroOverlapsTheHeader) {
    std::vector<uint8_t> rec(1024, 0);
    std::memcpy(rec.data(), "BAAD", 4);
    // With the array at 0, entry 0 is "BA", entry 1 is "AD" and entry 2 is bytes 4 and 5, the
    // offset just written. The sector ends are 0 and not "BA", yet they are replaced.
    put16(rec, 4, 0);
    put16(rec, 6, 3);
    uint32_t kind = 0;
    ASSERT_TRUE(apply_fixups(kind, rec.data(), 1024, 512));
    EXPECT_EQ(kind, 3u);
    EXPECT_EQ(le::u16(rec.data() + 510), le::u16(reinterpret_cast<const uint8_t*>("AD")));
    EXPECT_EQ(le::u16(rec.data() + 1022), 0x0000u);  // entry 2 is the offset field itself
}

// The table above only counts replaced ends; this checks which entry goes where.
TEST(ApplyFixups, TailsGetTheirArrayEntriesInOrder) {
    auto rec = protected_record("FILE", 1024, 48, 3);
    uint32_t kind = 0;
    ASSERT_TRUE(apply_fixups(kind, rec.data(), 1024, 512));
    EXPECT_EQ(le::u16(rec.data() + 510), 0x1101);
    EXPECT_EQ(le::u16(rec.data() + 1022), 0x1102);
}

TEST(FixupSectors, PartialLengthAndTornRecords) {
    // 600 bytes present of a 1024-byte record: only the first tail.
    auto rec = protected_record("FILE", 1024, 48, 3);
    // The header still announces 3 entries, but 600 bytes hold one whole sector, which calls for
    // 2.
    rec.resize(600);
    put16(rec, 510, 0x9999);  // torn: not the sequence number, replaced all the same
    EXPECT_FALSE(fixup_sectors(rec.data(), 600, 512));  // two sectors do not fit in 600 bytes
    auto whole = protected_record("FILE", 1024, 48, 3);
    put16(whole, 510, 0x9999);
    EXPECT_TRUE(fixup_sectors(whole.data(), 1024, 512));
    EXPECT_EQ(le::u16(whole.data() + 510), 0x1101);
    // Too short to hold the header fields at all.
    EXPECT_FALSE(fixup_sectors(whole.data(), 5, 512));
    // Less than one sector: nothing the update sequence could protect.
    auto small = protected_record("FILE", 256, 48, 1);
    // The count of 1 would agree with 256 / 512 + 1, so it is the missing whole sector that makes
    // this fail.
    EXPECT_FALSE(fixup_sectors(small.data(), 256, 512));
}

TEST(TornSector, FirstSectorWhoseEndIsNotTheSequenceNumber) {
    // A 4096-byte record has eight sectors: the first torn one is told,
    // counted from 0, whichever side of the bytes in use it lies.
    struct row {
        size_t length;
        uint16_t count;
        std::vector<size_t> torn;  // sectors whose end is overwritten
        // The index of the first torn sector, or -1 when every end still holds the sequence
        // number.
        int32_t expected;
    } rows[] = {
        {1024, 3, {}, -1},
        {1024, 3, {1}, 1},
        {1024, 3, {0}, 0},
        {1024, 3, {0, 1}, 0},
        {4096, 9, {7}, 7},
        {4096, 9, {3, 5}, 3},
    };
    for (const row& r : rows) {
        auto rec = protected_record("FILE", r.length, 48, r.count);
        // Sector k ends at (k + 1) * 512, so k = 1 changes bytes 1022 and 1023. The zero differs
        // from 0x4242, which is all that makes a sector torn.
        for (size_t k : r.torn) put16(rec, (k + 1) * 512 - 2, 0);
        EXPECT_EQ(torn_sector(rec.data(), uint32_t(r.length), 512), r.expected) << r.length << " " << r.torn.size();
        // Read before the fix-up: the fix-up itself still replaces every end.
        EXPECT_TRUE(fixup_sectors(rec.data(), uint32_t(r.length), 512));
        EXPECT_EQ(le::u16(rec.data() + 510), 0x1101);
    }
    // Not told for what is not a FILE record whose sequence fits it: that
    // damage is said otherwise.
    auto indx = protected_record("INDX", 4096, 40, 9);
    put16(indx, 1022, 0);
    EXPECT_EQ(torn_sector(indx.data(), 4096, 512), -1);
    // Two entries cover only one of the two sectors, so the damaged second end is not reported as
    // torn.
    auto unfit = protected_record("FILE", 1024, 48, 2);
    put16(unfit, 1022, 0);
    EXPECT_EQ(torn_sector(unfit.data(), 1024, 512), -1);
    EXPECT_EQ(torn_sector(nullptr, 1024, 512), -1);
}

TEST(UpdateSequenceFits, OneEntryPerSectorPlusTheSequenceNumber) {
    struct row {
        size_t length;
        uint16_t usa_offset, count;
        bool fits;
    };
    // Besides the count, the array must end inside the record: three entries take 6 bytes, so from
    // 1018 they end exactly at 1024 and from 1020 they would reach 1026. For 600 bytes only the
    // one whole sector counts, giving 2.
    const row rows[] = {
        {512, 48, 2, true},     {1024, 48, 3, true},  {2048, 48, 5, true},    {4096, 48, 9, true},
        {1024, 48, 0, false},   {1024, 48, 1, false}, {1024, 48, 2, false},   {1024, 48, 4, false},
        {1024, 48, 0xFFFF, false}, {1024, 1020, 3, false}, {1024, 1018, 3, true}, {600, 48, 2, true},
    };
    for (const row& r : rows) {
        const auto rec = protected_record("FILE", r.length, r.usa_offset, r.count);
        EXPECT_EQ(update_sequence_fits(rec.data(), uint32_t(r.length), 512), r.fits)
            << r.length << " bytes, array at " << r.usa_offset << ", count " << r.count;
    }
    EXPECT_FALSE(update_sequence_fits(nullptr, 1024, 512));
}

TEST(FixupFileRecord512, RefusesNineEntries) {
    auto ok = protected_record("FILE", 2048, 48, 5);
    EXPECT_TRUE(fixup_file_record_512(ok.data(), 2048));
    // Eight entries cover seven of a 4096-byte record's sectors.
    auto eight = protected_record("FILE", 4096, 48, 8);
    EXPECT_FALSE(fixup_file_record_512(eight.data(), 4096));
    // Nine entries are the right number for 4096 bytes, and apply_fixups takes them, but this
    // function refuses them. Records of that size need the other call.
    auto nine = protected_record("FILE", 4096, 48, 9);
    EXPECT_FALSE(fixup_file_record_512(nine.data(), 4096));
    EXPECT_FALSE(fixup_file_record_512(static_cast<uint8_t*>(nullptr), 4096));
    EXPECT_FALSE(fixup_file_record_512(ok.data(), 0));
}

TEST(SegmentReference, PacksRecordAndSequence) {
    // All bits are set beforehand, so any part of the reference that the call did not write would
    // show.
    NTFS_MFT_SEGMENT_REFERENCE ref = ~0ull;
    set_segment_reference(ref, 0x123456789ABCull, 0x0102);
    EXPECT_EQ(ref, 0x0102123456789ABCull);
    // The record number has 48 bits. What lies above is cut off and does not leak into the
    // sequence number in the top 16 bits.
    set_segment_reference(ref, 0xFFFF000000000005ull, 7);
    EXPECT_EQ(ref, 0x0007000000000005ull);
}

// A FILE record of 1024 bytes with the given attributes after the header.
std::vector<uint8_t> file_record(const std::vector<std::vector<uint8_t>>& attributes) {
    auto r = protected_record("FILE", 1024, 48, 3, 56);
    // Clears the filler and the array, which is then rebuilt with zero entries. A fix-up therefore
    // puts zeros at the sector ends, so attributes must end before byte 510 to keep their content.
    std::fill(r.begin() + 8, r.end() - 2, 0);
    put16(r, 48, 0x4242);
    put16(r, 50, 0);
    put16(r, 52, 0);
    put16(r, 20, 56);
    put16(r, 22, 1);
    size_t at = 56;
    for (const auto& a : attributes) {
        std::memcpy(r.data() + at, a.data(), a.size());
        at += a.size();
    }
    put32(r, at, 0xFFFFFFFF);
    // The bytes in use include the end marker and the 4 bytes after it: attributes that end at 288
    // give 296. The field after it is the allocated size.
    put32(r, 24, uint32_t(at + 8));
    put32(r, 28, 1024);
    return r;
}

std::vector<uint8_t> resident(uint32_t type, const std::vector<uint8_t>& value) {
    // The value is padded to a multiple of 8 after the 24-byte header. For "data" the attribute is
    // 32 bytes long while the value length stays 4, so a reader must take the latter for the
    // content.
    std::vector<uint8_t> a(24 + ((value.size() + 7) & ~size_t(7)), 0);
    put32(a, 0, type);
    put32(a, 4, uint32_t(a.size()));
    put32(a, 16, uint32_t(value.size()));
    put16(a, 20, 24);
    std::memcpy(a.data() + 24, value.data(), value.size());
    return a;
}

std::vector<uint8_t> file_name_value(uint64_t parent, const std::string& name, uint8_t name_space) {
    // 66 fixed bytes come before the name, which takes two bytes a character: "INFO2" makes 76.
    // Only the low byte of each character is written, so this suits ASCII names, and the one-byte
    // length at 64 allows at most 255 characters.
    std::vector<uint8_t> v(66 + 2 * name.size(), 0);
    for (int i = 0; i < 8; ++i) v[i] = uint8_t(parent >> (8 * i));
    v[64] = uint8_t(name.size());
    v[65] = name_space;
    for (size_t i = 0; i < name.size(); ++i) v[66 + 2 * i] = uint8_t(name[i]);
    return v;
}

TEST(QuickParse, NameParentDataAndStandardInformation) {
    std::vector<uint8_t> si(72);
    // Every byte is different, so a copy that is shifted or cut short fails the comparison.
    for (size_t i = 0; i < si.size(); ++i) si[i] = uint8_t(i + 1);
    auto rec = file_record({resident(0x10, si), resident(0x30, file_name_value(0x0005000000000023ull, "INFO2", 1)),
                            resident(0x80, {'d', 'a', 't', 'a'})});
    std::string name;
    uint64_t parent = 9;
    const uint8_t* data = nullptr;
    uint32_t len = 0;
    uint8_t std_info[72];
    ASSERT_TRUE(quick_parse_file_record(name, parent, data, len, std_info, rec.data(), 1024, true));
    EXPECT_EQ(name, "INFO2");
    // Only the record number is given back: the sequence number 5 in the top 16 bits of the parent
    // reference is removed.
    EXPECT_EQ(parent, 0x23u);
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "data");
    EXPECT_EQ(0, std::memcmp(std_info, si.data(), 72));
}

TEST(QuickParse, DosNameOnlyGivesNoName) {
    // Name space 2 marks a DOS short name. The parser passes over it, and without another name the
    // record counts as not parsed.
    auto rec = file_record({resident(0x30, file_name_value(5, "INFO2~1", 2))});
    std::string name;
    uint64_t parent = 0;
    const uint8_t* data = nullptr;
    uint32_t len = 0;
    uint8_t std_info[72];
    EXPECT_FALSE(quick_parse_file_record(name, parent, data, len, std_info, rec.data(), 1024, false));
    EXPECT_TRUE(name.empty());
}

TEST(QuickParse, ShortStandardInformationAndHostileLengths) {
    // A 48-byte $STANDARD_INFORMATION: 48 bytes copied, the rest zero.
    std::vector<uint8_t> si(48, 0x77);
    auto rec = file_record({resident(0x10, si), resident(0x30, file_name_value(5, "a", 1))});
    std::string name;
    uint64_t parent = 0;
    const uint8_t* data = nullptr;
    uint32_t len = 0;
    uint8_t std_info[72];
    EXPECT_TRUE(quick_parse_file_record(name, parent, data, len, std_info, rec.data(), 1024, false));
    // Bytes 47 and 48 are the two sides of the border. std_info is not initialised here, so the
    // zero must come from the call.
    EXPECT_EQ(std_info[47], 0x77);
    EXPECT_EQ(std_info[48], 0);

    // A name length that reaches past its attribute is not read.
    auto bad = file_record({resident(0x30, file_name_value(5, "abc", 1))});
    // The attribute starts at 56, its value 24 bytes later, and the name length is byte 64 of
    // that. 200 characters would need 400 bytes, but the value has 72 in all.
    bad[56 + 24 + 64] = 200;
    EXPECT_FALSE(quick_parse_file_record(name, parent, data, len, std_info, bad.data(), 1024, false));
    // An attribute longer than the record ends the walk.
    auto huge = file_record({resident(0x30, file_name_value(5, "abc", 1))});
    // Overwrites the length of the first attribute with 65536, far beyond the 1024 bytes of the
    // record. The walk stops before it takes the name, so the parse fails.
    put32(huge, 56 + 4, 0x10000);
    EXPECT_FALSE(quick_parse_file_record(name, parent, data, len, std_info, huge.data(), 1024, false));
}

}  // namespace
