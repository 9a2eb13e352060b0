/*
 * Checks the wrapper types that copy raw attribute bytes and expose decoded fields. Most inputs
 * come from the record builder and are handed over as a pointer plus a byte count, so whole,
 * shortened and null inputs take the same constructors. The time limit passed in decides which
 * times are marked as future.
 */
#include <gtest/gtest.h>

#include "ntfs/record_builder.h"
#include "ntfs/records/attr_records.h"

TEST(StandardInfoEx, ShortValueAndMarks)
{
    // At 48 bytes the input ends before the field at 52, so bytes 48 to 71 of the copy must be
    // zero.
    const auto v48 = recb::std_info_value(10, 20, 30, 40, 0x20, 48);
    _NTFS_STANDARD_INFO_EX si(v48.data(), k_no_time_limit, 48);
    EXPECT_EQ(si.created(), 10u);
    EXPECT_EQ(si.accessed(), 40u);
    for (uint32_t i = 48; i < 72; ++i) EXPECT_EQ(si.value[i], 0) << i;
    EXPECT_EQ(si.time_warning, 0);

    const auto v = recb::std_info_value(0, 500, 30, 40);
    _NTFS_STANDARD_INFO_EX marked(v.data(), 100, 72);
    EXPECT_EQ(marked.warning, "null");  // null wins over future
    const auto f = recb::std_info_value(10, 500, 30, 40);
    EXPECT_EQ(_NTFS_STANDARD_INFO_EX(f.data(), 100, 72).warning, "future");
    EXPECT_EQ(_NTFS_STANDARD_INFO_EX(nullptr, 100, 72).time_warning, 0);
}

TEST(FileNameEx, FromValue)
{
    recb::record rec;
    const auto value = recb::fn_value((3ull << 48) | 5, u"report.doc", 3);
    const uint32_t at = rec.resident(0x30, 4, u"", value);
    _NTFS_FILE_NAME_EX fn(value.data(), uint32_t(value.size()), rec.b.data() + at, 0, 77);
    EXPECT_EQ(fn.name, L"report.doc");
    EXPECT_EQ(fn.instance, 4);
    EXPECT_EQ(fn.is_dos, 0);
    EXPECT_EQ(fn.tag, 77u);
    EXPECT_EQ(fn.count, 1u);
    EXPECT_EQ(fn.parent(), (3ull << 48) | 5);
    EXPECT_EQ(fn.time_warning, 0);

    // Attribute type 2 in the namespace byte sets is_dos, where 3 above did not. The created time
    // of 0 outranks the later times, which all exceed the limit of 1000.
    auto zero = recb::fn_value(5, u"A", 2, 0x01D0000000000000ull);
    recb::put64(zero, 8, 0);
    recb::put64(zero, 0x10, ~0ull >> 1);
    _NTFS_FILE_NAME_EX marked(zero.data(), uint32_t(zero.size()), rec.b.data() + at, 1000, 1);
    EXPECT_EQ(marked.warning, "null");
    EXPECT_EQ(marked.is_dos, 1);

    // Without the attribute header nothing is taken, even though the value is whole; the tag
    // becomes all ones instead of 5.
    _NTFS_FILE_NAME_EX none(value.data(), uint32_t(value.size()), nullptr, 0, 5);
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(none.tag, ~0ull);
    EXPECT_EQ(none.parent(), 0u);

    // A value cut inside the name keeps only the units that are there.
    _NTFS_FILE_NAME_EX cut(value.data(), 0x42 + 6, rec.b.data() + at, 0, 1);
    // Six bytes after the fixed 0x42 hold three of the ten units.
    EXPECT_EQ(cut.name, L"rep");
}

TEST(AttributeHeaderEx, CopiesBytesAndRuns)
{
    recb::record rec;
    // A 0x18 header plus 5 value bytes is 29, rounded up to 8 gives the 0x20 copied below.
    const uint32_t r = rec.resident(0x80, 1, u"", {1, 2, 3, 4, 5});
    NTFS_ATTRIBUTE_HEADER_EX res(rec.b.data() + r, 1024 - r);
    EXPECT_EQ(res.raw.size(), 0x20u);
    uint32_t n = 0;
    ASSERT_NE(res.value(n), nullptr);
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(res.runs.empty());

    // 0x11 gives one length byte and one offset byte: 4 clusters at 0x20. 0x01 has no offset byte,
    // so its 2 clusters are sparse and start at VCN 4.
    const uint32_t nr = rec.non_resident(0x80, 2, u"", {0x11, 0x04, 0x20, 0x01, 0x02}, 0, 5, 6 * 4096, 20000);
    NTFS_ATTRIBUTE_HEADER_EX non(rec.b.data() + nr, 1024 - nr);
    ASSERT_EQ(non.runs.size(), 2u);
    EXPECT_EQ(non.runs[0].lcn, 0x20u);
    EXPECT_EQ(non.runs[0].count, 4u);
    EXPECT_EQ(non.runs[1].sparse, 1);
    EXPECT_EQ(non.runs[1].vcn, 4u);
    EXPECT_EQ(non.data_size(), 20000u);
    EXPECT_EQ(non.value(n), nullptr);

    // Bytes beyond what is available are not copied.
    NTFS_ATTRIBUTE_HEADER_EX cut(rec.b.data() + r, 16);
    // The value length sits at 0x10, just past these 16 bytes, so no value can be returned.
    EXPECT_EQ(cut.raw.size(), 16u);
    EXPECT_EQ(cut.value(n), nullptr);
    EXPECT_TRUE(NTFS_ATTRIBUTE_HEADER_EX(nullptr, 100).raw.empty());
}
