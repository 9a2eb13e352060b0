// Time probes: which readings each probe tries, in which order, how the
// window bounds count and which bytes a hit keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "time/probe/time_probe.h"
#include "time/qe_time.h"
#include "time/time_format.h"

namespace {

// Most expected times are this value or a fixed distance from it, in ticks of 100 ns since 1601.
constexpr uint64_t ft_2015 = 130645440000000000ULL;  // 2015-01-01 00:00:00 UTC
constexpr int64_t widest_high = INT64_MAX;
// These bounds let through any non-negative FILETIME, so a miss under them comes from the reading
// itself and not from the window.
constexpr int64_t widest_low = 0;

// Taking ints spares the callers a cast per literal; only the low eight bits of each are kept.
std::vector<uint8_t> bytes_of(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back((uint8_t)b);
    return v;
}

// Gives whole seconds only, so a comparison through this text does not check fractions.
std::string utc_text(uint64_t ft) {
    std::string date, clock;
    format_custom_date_time(date, clock, qe::time(ft, qe::time_type::filetime), "yyyy-mm-dd", "hh:mm:ss");
    return date + " " + clock;
}

// Iteration follows the offset keys, and hits that share an offset come out in the order they were
// added. The order checks below rely on this.
std::vector<time_stats> all_hits(const time_hit_table& hits) {
    std::vector<time_stats> v;
    for (const auto& e : hits) v.push_back(e.second);
    return v;
}

}  // namespace

TEST(TimeStats, DefaultAndByteOrder) {
    time_stats empty;
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(empty.little_endian, 1);
    EXPECT_EQ(empty.width, 0u);

    const uint8_t raw[4] = {1, 2, 3, 4};
    time_stats le(raw, 7, 9, 8, true, 4);
    EXPECT_EQ(le.bytes, bytes_of({1, 2, 3, 4}));
    // With the little-endian flag off, the constructor stores the bytes reversed, so 1 2 3 4
    // becomes 4 3 2 1.
    time_stats be(raw, 7, 9, 8, false, 4);
    EXPECT_EQ(be.bytes, bytes_of({4, 3, 2, 1}));
    EXPECT_EQ(be.little_endian, 0);
    // clear() restores the defaults, which for the byte order means 1 and not 0.
    be.clear();
    EXPECT_TRUE(be.bytes.empty());
    EXPECT_EQ(be.little_endian, 1);
    EXPECT_EQ(be.time_type, 0u);
}

TEST(ProbeIntegerTime, FiletimeOnlyUnderItsBit) {
    time_hit_table hits;
    // After the window come the offset, the little-endian flag, the flag to clear the table first,
    // and the type mask. The offset is both the key and a field of the hit.
    EXPECT_TRUE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 0x10, true, true, 1));
    ASSERT_EQ(hits.size(), 1u);
    const time_stats& h = hits.begin()->second;
    EXPECT_EQ(hits.begin()->first, 0x10u);
    EXPECT_EQ(h.offset, 0x10u);
    EXPECT_EQ(h.filetime, ft_2015);
    EXPECT_EQ(h.time_type, 1u);
    EXPECT_EQ(h.width, 8u);
    EXPECT_EQ(h.bytes, bytes_of({0x00, 0x80, 0xb9, 0xe2, 0x55, 0x25, 0xd0, 0x01}));

    // Its unix readings are no valid times.
    EXPECT_FALSE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 0, true, true, 8));
    EXPECT_FALSE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 0, true, true, 16));
    EXPECT_TRUE(hits.empty());
}

TEST(ProbeIntegerTime, ThirtyTwoBitReadingsInOrder) {
    time_hit_table hits;
    // One value read against three epochs: 1500000000 seconds reach 2017 from 1970, 1951 from 1904
    // and 2048 from 2001. The hits come in that order, not by mask bit, since 0x80000 precedes
    // 0x40000. A value that fits 32 bits is recorded with width 4.
    EXPECT_TRUE(probe_integer_time(hits, 1500000000, widest_high, widest_low, 4, true, true, 8 | 0x80000 | 0x40000));
    std::vector<time_stats> v = all_hits(hits);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].time_type, 8u);
    EXPECT_EQ(utc_text(v[0].filetime), "2017-07-14 02:40:00");
    EXPECT_EQ(v[1].time_type, 0x80000u);
    EXPECT_EQ(utc_text(v[1].filetime), "1951-07-14 02:40:00");
    EXPECT_EQ(v[2].time_type, 0x40000u);
    EXPECT_EQ(utc_text(v[2].filetime), "2048-07-14 02:40:00");
    for (const auto& h : v) {
        EXPECT_EQ(h.width, 4u);
        EXPECT_EQ(h.offset, 4u);
    }
}

TEST(ProbeIntegerTime, MaskBitsWithoutAReadingHere) {
    time_hit_table hits;
    // The 8-byte encodings are tried only above 0xFFFFFFFF.
    EXPECT_FALSE(probe_integer_time(hits, 1500000000, widest_high, widest_low, 0, true, true, 1 | 2 | 4 | 64 | 32768 | 0x20000));
    // UUIDs, OLE dates and SYSTEMTIMEs have probes of their own.
    for (uint32_t bit : {128u, 256u, 512u, 1024u, 2048u, 4096u}) {
        EXPECT_FALSE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 0, true, true, bit)) << bit;
        EXPECT_FALSE(probe_integer_time(hits, 1500000000, widest_high, widest_low, 0, true, true, bit)) << bit;
    }
    EXPECT_TRUE(hits.empty());
}

TEST(ProbeIntegerTime, BytesFollowTheDeclaredOrder) {
    time_hit_table hits;
    // The value is passed in already decoded, and the flag only decides how its bytes are written
    // out again. 1577836800 is 0x5E0BE100, so big-endian gives 5E 0B E1 00, and both calls give
    // the same time.
    ASSERT_TRUE(probe_integer_time(hits, 1577836800, widest_high, widest_low, 0, false, true, 8));
    const time_stats& be = hits.begin()->second;
    EXPECT_EQ(be.little_endian, 0);
    EXPECT_EQ(be.width, 4u);
    EXPECT_EQ(be.bytes, bytes_of({0x5E, 0x0B, 0xE1, 0x00}));
    EXPECT_EQ(utc_text(be.filetime), "2020-01-01 00:00:00");

    ASSERT_TRUE(probe_integer_time(hits, 1577836800, widest_high, widest_low, 0, true, true, 8));
    EXPECT_EQ(hits.begin()->second.bytes, bytes_of({0x00, 0xE1, 0x0B, 0x5E}));
    EXPECT_EQ(hits.begin()->second.little_endian, 1);
}

TEST(ProbeIntegerTime, WindowBoundsBothIncluded) {
    const int64_t ft = (int64_t)ft_2015;
    struct row {
        int64_t highest, lowest;
        bool hit;
    } rows[] = {
        {ft, ft, true}, {ft + 1, ft, true}, {ft, ft - 1, true}, {ft - 1, ft - 2, false}, {ft + 2, ft + 1, false},
    };
    for (const auto& r : rows) {
        time_hit_table hits;
        EXPECT_EQ(probe_integer_time(hits, ft_2015, r.highest, r.lowest, 0, true, true, 1), r.hit)
            << r.highest - ft << " " << r.lowest - ft;
    }
}

TEST(ProbeIntegerTime, ClearFirstAndAppendAtOneOffset) {
    time_hit_table hits;
    ASSERT_TRUE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 8, true, true, 1));
    // Clearing is off for this call and the next, so three hits gather. Offset 0 is added last yet
    // sorts first, while the two at offset 8 keep their order of arrival.
    ASSERT_TRUE(probe_integer_time(hits, 1500000000, widest_high, widest_low, 8, true, false, 8));
    ASSERT_TRUE(probe_integer_time(hits, 1500000000, widest_high, widest_low, 0, true, false, 8));
    std::vector<time_stats> v = all_hits(hits);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].offset, 0u);
    EXPECT_EQ(v[1].time_type, 1u);  // offset 8, found first
    EXPECT_EQ(v[2].time_type, 8u);
    // With clearing back on, this call drops all three earlier hits, including the one at another
    // offset.
    ASSERT_TRUE(probe_integer_time(hits, ft_2015, widest_high, widest_low, 8, true, true, 1));
    EXPECT_EQ(hits.size(), 1u);
}

TEST(ProbeIntegerTime, NtpDosDotnetAndChrome) {
    // NTP stamp of 2015-01-01 00:00:00.5 as it lies in memory: seconds
    // 0xD84F0C80 then fraction 0x80000000, both big-endian.
    const uint8_t ntp_bytes[8] = {0xD8, 0x4F, 0x0C, 0x80, 0x80, 0x00, 0x00, 0x00};
    uint64_t ntp_value;
    // Copying keeps the bytes in memory order, so the probe receives the stamp as a little-endian
    // load from a buffer would see it, not as a byte-swapped number.
    std::memcpy(&ntp_value, ntp_bytes, 8);
    // DOS date 2015-01-01 (0x4621) in the high word, 12:30:10 (0x63C5) in the low.
    const uint64_t dos_value = 0x462163C5;
    // Each row undoes one encoding. The NTP half second is 5000000 ticks, and the DOS clock time
    // 12:30:10 is 45010 seconds. .NET ticks start at year 1, which is 504911232000000000 ticks
    // before 1601. Chrome counts microseconds from 1601, a tenth of the FILETIME.
    struct row {
        uint64_t value;
        uint32_t mask;
        uint64_t filetime;
    } rows[] = {
        {ntp_value, 64, ft_2015 + 5000000},
        {dos_value, 32, ft_2015 + (12 * 3600 + 30 * 60 + 10) * 10000000ULL},
        {ft_2015 + 504911232000000000ULL, 32768, ft_2015},
        {ft_2015 / 10, 2, ft_2015},
    };
    for (const auto& r : rows) {
        time_hit_table hits;
        ASSERT_TRUE(probe_integer_time(hits, r.value, widest_high, widest_low, 0, true, true, r.mask)) << r.mask;
        ASSERT_EQ(hits.size(), 1u) << r.mask;
        EXPECT_EQ(hits.begin()->second.filetime, r.filetime) << r.mask;
        EXPECT_EQ(hits.begin()->second.time_type, r.mask);
    }
}

TEST(ProbeGuidTime, VersionOneOrSecondHalfFiletime) {
    time_hit_table hits;
    // Version 1, time 2015-01-01 00:00:00 (20fc4000-9149-11e4-9234-0a0b0c0d0e0f).
    std::vector<uint8_t> v1 = bytes_of({0x00, 0x40, 0xfc, 0x20, 0x49, 0x91, 0xe4, 0x11,
                                        0x92, 0x34, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
    // A version 1 UUID spreads its tick count, which starts in 1582, over three little-endian
    // fields. Here they join to 0x1E4914920FC4000 once the version digit is taken off. The hit
    // keeps all 16 bytes.
    ASSERT_TRUE(probe_guid_time(hits, v1.data(), widest_high, widest_low, 3, true));
    const time_stats& h = hits.begin()->second;
    EXPECT_EQ(h.filetime, ft_2015);
    EXPECT_EQ(h.time_type, 128u);
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.bytes, v1);

    // Version 4 whose second half is no valid FILETIME.
    std::vector<uint8_t> v4 = bytes_of({1, 2, 3, 4, 5, 6, 7, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(probe_guid_time(hits, v4.data(), widest_high, widest_low, 0, true));
    EXPECT_TRUE(hits.empty());

    std::vector<uint8_t> half = bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80, 0xb9, 0xe2, 0x55, 0x25, 0xd0, 0x01});
    // Byte 7 carries no version 1 mark, so the last eight bytes are read as a FILETIME. The hit is
    // still filed under type 128, so the type alone does not tell the two readings apart.
    ASSERT_TRUE(probe_guid_time(hits, half.data(), widest_high, widest_low, 0, true));
    EXPECT_EQ(hits.begin()->second.filetime, ft_2015);
    EXPECT_EQ(hits.begin()->second.time_type, 128u);
    // Outside the window: nothing.
    EXPECT_FALSE(probe_guid_time(hits, half.data(), (int64_t)ft_2015 - 1, 0, 0, true));
}

TEST(ProbeSnowflakeAndOle, ReadingsAndBytes) {
    time_hit_table hits;
    const uint64_t one_day_ms = 86400000;
    // The milliseconds sit above 22 low bits and count from the start of 2015. One day is 86400000
    // ms, or 864000000000 ticks.
    uint64_t v = one_day_ms << 22;
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    ASSERT_TRUE(probe_snowflake_time(hits, raw, widest_high, widest_low, 0, true));
    EXPECT_EQ(hits.begin()->second.filetime, ft_2015 + 864000000000ULL);
    EXPECT_EQ(hits.begin()->second.time_type, 0x20000u);
    EXPECT_EQ(hits.begin()->second.bytes, std::vector<uint8_t>(raw, raw + 8));

    // The double comes before the table here, unlike in the other probes. 42005 is the number of
    // days from 1899-12-30 to 2015-01-01.
    ASSERT_TRUE(probe_ole_time(42005.0, hits, widest_high, widest_low, 0, true));
    EXPECT_EQ(hits.begin()->second.filetime, ft_2015);
    EXPECT_EQ(hits.begin()->second.time_type, 256u);
    // The kept bytes are the double's own memory image, not those of the resulting FILETIME.
    const double d = 42005.0;
    uint8_t dbytes[8];
    std::memcpy(dbytes, &d, 8);
    EXPECT_EQ(hits.begin()->second.bytes, std::vector<uint8_t>(dbytes, dbytes + 8));
    EXPECT_FALSE(probe_ole_time(42005.0, hits, (int64_t)ft_2015 - 1, 0, 0, true));
}

TEST(ProbeSystemTime, ForwardAndReversedReadingsKeepEightBytes) {
    // 2015-03-04 (Wednesday) 05:06:07.008
    std::vector<uint8_t> st = bytes_of({0xDF, 0x07, 3, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0});
    // The window keeps out what the bytes read as in the other order (the
    // month field 0x0700 carries into a year past 2100).
    const int64_t high_2016 = 130960800000000000LL, low_2015 = (int64_t)ft_2015;
    time_hit_table hits;
    ASSERT_TRUE(probe_system_time(hits, st.data(), high_2016, low_2015, 2, true));
    ASSERT_EQ(hits.size(), 1u);
    const time_stats& h = hits.begin()->second;
    EXPECT_EQ(h.time_type, 512u);
    // All 16 bytes are needed for the reading, but the hit keeps only the first eight, year to
    // day.
    EXPECT_EQ(h.width, 8u);
    EXPECT_EQ(h.little_endian, 1);
    EXPECT_EQ(h.bytes, bytes_of({0xDF, 0x07, 3, 0, 3, 0, 4, 0}));
    EXPECT_EQ(utc_text(h.filetime), "2015-03-04 05:06:07");

    // Reversing the whole structure must lead to the same hit: the bytes are stored turned back
    // into forward order and the flag stays at 1, so the hit does not show that the input was
    // reversed.
    std::vector<uint8_t> reversed(st.rbegin(), st.rend());
    ASSERT_TRUE(probe_system_time(hits, reversed.data(), high_2016, low_2015, 2, true));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.begin()->second.bytes, bytes_of({0xDF, 0x07, 3, 0, 3, 0, 4, 0}));
    EXPECT_EQ(hits.begin()->second.little_endian, 1);

    // Without that window both readings count, the forward one first.
    ASSERT_TRUE(probe_system_time(hits, st.data(), widest_high, widest_low, 2, true));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.begin()->second.bytes, bytes_of({0xDF, 0x07, 3, 0, 3, 0, 4, 0}));
    // This is the start of the input read backwards: milliseconds 8, seconds 7, minutes 6 and
    // hours 5, each with its high byte first.
    EXPECT_EQ(std::next(hits.begin())->second.bytes, bytes_of({0, 8, 0, 7, 0, 6, 0, 5}));
}

TEST(FindTimeInYearRange, RefusesSmallValuesAndFindsBothOrders) {
    // Nonzero start values make the checks below prove that a refusal resets both outputs.
    uint64_t ft = 1;
    uint32_t type = 1;
    EXPECT_FALSE(find_time_in_year_range(ft, type, 0xFFFFFF, 2020, 2000));
    EXPECT_EQ(ft, 0u);
    EXPECT_EQ(type, 0u);

    const uint64_t june_2010 = 129198240000000000ULL;  // 2010-06-01 00:00 UTC
    // The later year comes first, as with the tick bounds of the other probes.
    ASSERT_TRUE(find_time_in_year_range(ft, type, june_2010, 2020, 2000));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(ft, june_2010);

    // Byte-reversed, the value is read again in the other order (the window
    // keeps out what the reversed bytes themselves read as).
    ASSERT_TRUE(find_time_in_year_range(ft, type, __builtin_bswap64(june_2010), 2011, 2010));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(ft, june_2010);

    // This form reports the time without its type. The value is too small for a FILETIME of these
    // years and is taken as Unix seconds.
    ASSERT_TRUE(find_filetime_in_year_range(ft, 1500000000, 2020, 2000));
    EXPECT_EQ(utc_text(ft), "2017-07-14 02:40:00");
    EXPECT_FALSE(find_filetime_in_year_range(ft, june_2010, 2009, 2006));
}
