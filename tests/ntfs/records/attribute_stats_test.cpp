/*
 * Checks the code that finds attributes in a record or an attribute list, decodes one into a stats
 * entry, and packs its key. The searches report their match through a cursor, and the list search
 * also updates the count of bytes remaining. Decoding takes a pointer to one attribute and the
 * bytes left in the record, and fills key, names, times and runs. The cluster runs of the unnamed
 * $DATA are then picked from a vector of such entries.
 */
#include <gtest/gtest.h>

#include "ntfs/record_builder.h"
#include "ntfs/records/attribute_stats.h"
#include "util/text/utf16_text.h"

namespace {
// Builds the wanted name as 16-bit units for the searches; an empty vector there asks for the
// unnamed attribute.
std::vector<uint16_t> units(const char* s)
{
    std::vector<uint16_t> u;
    ascii_to_utf16z(u, s);
    return u;
}
}  // namespace

TEST(AttributeKey, CompactAndFull)
{
    _test_attribute_stats s;
    s.head.key.type = 0x80;
    s.head.key.id = 3;
    s.head.key.flags = 0x0001;
    s.head.key.non_resident = 1;
    s.head.key.segment_reference = 0x0005000000000010ull;
    std::vector<uint8_t> out;
    EXPECT_EQ(encode_attribute_key(s, out, true), 4u);
    ASSERT_EQ(out.size(), 4u);
    uint32_t word = 0;
    std::memcpy(&word, out.data(), 4);
    // The low byte 0x08 is the type 0x80 divided by 16, and the 3 in bits 8 and 9 is the id. Bits
    // 14 and 30 are left for the flag and the non-resident mark. The segment reference has no
    // place in these four bytes.
    EXPECT_EQ(word, 0x40004308u);
    _test_attribute_stats back;
    // Preset to a non-zero value so that the check for 0 below proves the compact decoder resets
    // the field.
    back.head.key.segment_reference = 99;
    EXPECT_EQ(decode_attribute_key(back, out.data(), true), 4u);
    // The unary plus hands the macro a promoted copy, so its reference parameter never binds to
    // the field itself.
    EXPECT_EQ(+back.head.key.type, 0x80u);
    EXPECT_EQ(+back.head.key.id, 3);
    EXPECT_EQ(+back.head.key.flags, 1);
    EXPECT_EQ(+back.head.key.non_resident, 1);
    EXPECT_EQ(+back.head.key.segment_reference, 0u);

    out.clear();
    EXPECT_EQ(encode_attribute_key(s, out, false), 17u);
    // Little-endian, in order: type in 4 bytes, id in 2, flags in 2, segment reference in 8 and
    // the non-resident mark in 1, which makes 17. The 5 near the end is the top 16 bits of the
    // reference.
    const std::vector<uint8_t> want = {0x80, 0, 0, 0, 3, 0, 1, 0, 0x10, 0, 0, 0, 0, 0, 5, 0, 1};
    EXPECT_EQ(out, want);
    _test_attribute_stats full;
    EXPECT_EQ(decode_attribute_key(full, out.data(), false), 17u);
    EXPECT_EQ(+full.head.key.segment_reference, 0x0005000000000010ull);
}

TEST(FindAttribute, NamesMatchOnTheirWholeLength)
{
    recb::record rec;
    // This name starts with the wanted $I30 and comes first, so a prefix comparison would stop
    // here. The attribute is 0x30 bytes long, which also exceeds the limit of 0x20 used further
    // down, although the unnamed $DATA itself takes just 0x20.
    rec.resident(0x90, 1, u"$I30x", {1, 2, 3, 4});
    const uint32_t named = rec.resident(0x90, 2, u"$I30", {1, 2, 3, 4});
    const uint32_t unnamed_data = rec.resident(0x80, 3, u"", {9});
    rec.resident(0x80, 4, u"$SDS", {8});
    const uint8_t* cursor = nullptr;
    ASSERT_TRUE(find_attribute(rec.b.data(), 1024, 0x90, &cursor, units("$I30"), 1024));
    EXPECT_EQ(cursor, rec.b.data() + named);
    ASSERT_TRUE(find_attribute(rec.b.data(), 1024, 0x80, &cursor, {}, 1024));
    EXPECT_EQ(cursor, rec.b.data() + unnamed_data);
    EXPECT_FALSE(find_attribute(rec.b.data(), 1024, 0xA0, &cursor, units("$I30"), 1024));
    // An attribute longer than the limit, or than the record, stops the search.
    EXPECT_FALSE(find_attribute(rec.b.data(), 1024, 0x80, &cursor, {}, 0x20));
    // A length of 5000 passes the limit of 8192 but not the 1024 bytes of the record, so the $DATA
    // attributes behind it must stay unreached.
    recb::put32(rec.b, named + 4, 5000);
    EXPECT_FALSE(find_attribute(rec.b.data(), 1024, 0x80, &cursor, {}, 8192));
}

TEST(FindAttributeListEntry, WalksAndStops)
{
    // Three list entries: $DATA "ads", unnamed $DATA, then one of length 0.
    std::vector<uint8_t> list(32 * 3, 0);
    // Writes type at 0, entry length at 4, name length in units at 6, name offset at 7 and the
    // name at 26. With "ads" the entry is exactly 26 + 6 = 32 bytes.
    auto entry = [&](size_t at, uint32_t type, uint16_t len, const std::u16string& name) {
        recb::put32(list, at, type);
        recb::put16(list, at + 4, len);
        list[at + 6] = uint8_t(name.size());
        list[at + 7] = 26;
        const auto n = recb::utf16(name);
        if (!n.empty()) std::memcpy(list.data() + at + 26, n.data(), n.size());
    };
    entry(0, 0x80, 32, u"ads");
    entry(32, 0x80, 32, u"");
    entry(64, 0x90, 0, u"");
    const uint8_t* c = list.data();
    int32_t remaining = int32_t(list.size());
    ASSERT_TRUE(find_attribute_list_entry(&c, &remaining, 0x80, {}));
    EXPECT_EQ(c, list.data() + 32);
    // The remaining count includes the matched entry: 96 bytes less the 32 skipped.
    EXPECT_EQ(remaining, 64);
    c = list.data();
    remaining = int32_t(list.size());
    ASSERT_TRUE(find_attribute_list_entry(&c, &remaining, 0x80, units("ads")));
    EXPECT_EQ(c, list.data());
    // A match leaves the cursor on its entry, so this search looks at "ads" again and must not
    // accept the shorter "ad".
    EXPECT_FALSE(find_attribute_list_entry(&c, &remaining, 0x80, units("ad")));
    c = list.data();
    remaining = int32_t(list.size());
    EXPECT_FALSE(find_attribute_list_entry(&c, &remaining, 0xB0, {}));
    // The walk passes two entries and meets the one of length 0, where 32 bytes are still left;
    // the count is set to 0 so that a caller's loop ends.
    EXPECT_EQ(remaining, 0);
    // An entry claiming more bytes than remain is not followed.
    recb::put16(list, 0, 500);
    c = list.data();
    remaining = int32_t(list.size());
    EXPECT_FALSE(find_attribute_list_entry(&c, &remaining, 0xB0, {}));
    // An entry of length 0 is damage, not a match, even of the type and name
    // asked for; the search ends on it.
    recb::put32(list, 0, 0x80);
    c = list.data();
    remaining = int32_t(list.size());
    EXPECT_FALSE(find_attribute_list_entry(&c, &remaining, 0x90, {}));
    // The cursor stays on the damaged entry, after two entries of 32 bytes.
    EXPECT_EQ(c, list.data() + 64);
    EXPECT_EQ(remaining, 0);
}

// Each time of a $FILE_NAME value lands in its own field: created at 8,
// modified at 16, MFT changed at 24, accessed at 32.
TEST(AttributeStatsFromHeader, FileNameTimesAndACutName)
{
    recb::record rec(31);
    // With a base time of 100 the builder writes 100, 101, 102 and 103, so two swapped fields
    // would show.
    auto value = recb::fn_value(7, u"name.txt", 1, 100, 9);
    const uint32_t whole = rec.resident(0x30, 1, u"", value);
    value[0x40] = 40;  // a name of 40 units reaches past the value
    // The first attribute already holds its own copy of the value, so the changed length byte
    // affects this one alone. Its name would need 80 bytes where 16 are present.
    const uint32_t cut = rec.resident(0x30, 2, u"", value);
    _test_attribute_stats e;
    ASSERT_TRUE(attribute_stats_from_header(e, 31, 31, rec.b.data() + whole, 1024 - whole));
    EXPECT_EQ(+e.head.fn.created, 100u);
    EXPECT_EQ(+e.head.fn.modified, 101u);
    EXPECT_EQ(+e.head.fn.mft_changed, 102u);
    EXPECT_EQ(+e.head.fn.accessed, 103u);
    EXPECT_EQ(+e.head.fn.file_attributes_low, 0x20);
    EXPECT_EQ(e.file_name, "name.txt");
    // Drops "name.txt", so the empty name below cannot be hidden by the earlier result. A name
    // that does not fit is left out, while the call still succeeds and the fixed fields are
    // filled.
    e.clear();
    ASSERT_TRUE(attribute_stats_from_header(e, 31, 31, rec.b.data() + cut, 1024 - cut));
    EXPECT_EQ(+e.head.fn.parent, 7u);
    EXPECT_EQ(+e.head.fn.accessed, 103u);
    EXPECT_TRUE(e.file_name.empty());
}

TEST(AttributeStatsFromHeader, ByKind)
{
    recb::record rec(30);
    const uint32_t si = rec.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4, 0x21));
    const uint32_t fn = rec.resident(0x30, 2, u"", recb::fn_value(5, u"a.txt", 1, 100, 77), 1);
    // 0x21 means one length byte and two offset bytes: 8 clusters at 0x0100, stored low byte
    // first. The 0 ends the list.
    const uint32_t sds = rec.non_resident(0x80, 3, u"$SDS", {0x21, 0x08, 0x00, 0x01, 0x00}, 0, 7, 8 * 4096, 30000);
    const uint32_t data = rec.non_resident(0x80, 4, u"", {0x11, 0x02, 0x40, 0x00}, 0, 1, 8192, 5000);
    const uint32_t vn = rec.resident(0x60, 5, u"", recb::utf16(u"VOL"));
    _test_attribute_stats e;
    ASSERT_TRUE(attribute_stats_from_header(e, 30, 30, rec.b.data() + si, 1024 - si));
    EXPECT_EQ(+e.head.si.created, 1u);
    EXPECT_EQ(+e.head.si.modified, 2u);
    EXPECT_EQ(+e.head.si.mft_changed, 3u);
    EXPECT_EQ(+e.head.si.accessed, 4u);
    EXPECT_EQ(+e.head.si.file_attributes, 0x21u);
    EXPECT_EQ(+e.head.si.security_id, 0x101u);
    ASSERT_TRUE(attribute_stats_from_header(e, 30, 30, rec.b.data() + fn, 1024 - fn));
    EXPECT_EQ(e.file_name, "a.txt");
    EXPECT_EQ(+e.head.fn.parent, 5u);
    EXPECT_EQ(+e.head.fn.real_size, 77u);
    EXPECT_EQ(+e.head.fn.indexed, 1);
    EXPECT_EQ(+e.head.key.id, 2);
    // The third argument is what comes back as base_record; 12 differs from 30 so that the two
    // numbers cannot be confused.
    ASSERT_TRUE(attribute_stats_from_header(e, 30, 12, rec.b.data() + sds, 1024 - sds));
    EXPECT_EQ(e.attribute_name, "$SDS");
    EXPECT_EQ(+e.head.key.non_resident, 1);
    EXPECT_EQ(+e.head.nr.base_record, 12u);
    EXPECT_EQ(+e.head.nr.data_size, 30000u);
    ASSERT_EQ(e.runs.size(), 1u);
    EXPECT_EQ(e.runs[0].lcn, 0x100u);
    ASSERT_TRUE(attribute_stats_from_header(e, 30, 12, rec.b.data() + vn, 1024 - vn));
    // The entry is reused without clear(), so "$SDS" from the previous call must be gone. The text
    // "VOL" is the attribute's value, not its name.
    EXPECT_TRUE(e.attribute_name.empty());

    // The named $SDS stream stands first and is also of type 0x80, so the runs must be chosen by
    // the missing name and not by type alone.
    std::vector<_test_attribute_stats> all(2);
    attribute_stats_from_header(all[0], 30, 30, rec.b.data() + sds, 1024 - sds);
    attribute_stats_from_header(all[1], 30, 30, rec.b.data() + data, 1024 - data);
    std::vector<_cluster_run> runs;
    ASSERT_TRUE(get_unnamed_data_cluster_runs(all, runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].lcn, 0x40);
    EXPECT_EQ(runs[0].length, 2u);
    EXPECT_EQ(runs[0].offset, ~0ull);
    // Only $SDS is left, and its runs must not be returned in place of the unnamed stream's.
    all.pop_back();
    EXPECT_FALSE(get_unnamed_data_cluster_runs(all, runs));

    // Clears the length in the attribute header; an attribute of length 0 is refused even though
    // its value is intact.
    recb::put32(rec.b, si + 4, 0);
    EXPECT_FALSE(attribute_stats_from_header(e, 30, 30, rec.b.data() + si, 1024 - si));
}
