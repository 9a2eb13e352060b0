// qe::time built from byte vectors, performance-counter readings, doubles
// under a type mask and raw values read by key-name specs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "time/qe_time.h"
#include "util/keyname/keyname_filter.h"

using qtime = qe::time;
namespace tt = qe::time_type;

namespace {

// Counted in 100 ns units from 1601: 1420070400 unix seconds plus the 11644473600 seconds between
// 1601 and 1970, times 10,000,000. The cases divide it by 10 where a format counts microseconds
// from 1601.
constexpr uint64_t ft_2015 = 130645440000000000ULL;  // 2015-01-01 00:00:00 UTC

// Writes the low n bytes of v, least significant first, whatever the byte order of the host. n
// must not exceed 8, since a 64-bit shift by 64 or more is undefined. le(1500, 4) gives DC 05 00
// 00.
std::vector<uint8_t> le(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = (uint8_t)(v >> (8 * i));
    return out;
}
// Appends to its own by-value copy of a, so the caller's vector stays unchanged and the same test
// bytes can be reused behind several prefixes.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copies the bit pattern of d instead of converting its value, so 2.5 arrives as the eight bytes
// of a double and not as the integer 2.
std::vector<uint8_t> dbl(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return le(v, 8);
}
// Formats the broken-down fields and not filetime, so a matching stamp shows that the calendar
// fields were filled along with the raw value.
std::string stamp(const qtime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year(), t.month(), t.day(), t.hour(),
                  t.minute(), t.second(), t.utc.wMilliseconds);
    return buf;
}

TEST(TimeBytes, ValuesByTypeAndSize) {
    // Eight 16-bit words: year, month, day of week, day, hour, minute, second, milliseconds. Both
    // fours are right, as 4 March 2021 was a Thursday, which is weekday 4.
    const auto systemtime = cat(cat(le(2021, 2), le(3, 2)), cat(cat(le(4, 2), le(4, 2)),
                                cat(cat(le(5, 2), le(6, 2)), cat(le(7, 2), le(89, 2)))));
    // A version 1 UUID with its first three fields in little-endian order: 20FC4000, 9149 and
    // 11E4. Without the version digit they form the tick count 1E4914920FC4000, which runs from 15
    // October 1582; less the 5748192000000000 ticks up to 1601 it equals ft_2015.
    const auto uuid = std::vector<uint8_t>{0x00, 0x40, 0xFC, 0x20, 0x49, 0x91, 0xE4, 0x11,
                                           0x9a, 0xbc, 1, 2, 3, 4, 5, 6};
    // Size decides as much as type: unix times are read from 4 or 8 bytes, vhd from 4 only,
    // FILETIME from 8, SYSTEMTIME and UUID from 16. The length is what remains after the offset,
    // so 19 bytes read at offset 4 are one short for a UUID. Type 16384 takes the second eight of
    // 16 bytes and does not fall back to the first eight when the second holds an implausible
    // value.
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t offset;
        uint32_t type;
        const char* expect;  // nullptr: refused
    } cases[] = {
        {"systemtime utc", systemtime, 0, tt::systemtime, "2021-03-04 05:06:07.089"},
        {"systemtime at offset", cat({9, 9, 9}, systemtime), 3, tt::systemtime, "2021-03-04 05:06:07.089"},
        {"systemtime 15 bytes", std::vector<uint8_t>(systemtime.begin(), systemtime.end() - 1), 0, tt::systemtime,
         nullptr},
        {"vhd 4 bytes", le(1, 4), 0, tt::vhd, "2000-01-01 00:00:01.000"},
        {"vhd 8 bytes", le(1, 8), 0, tt::vhd, nullptr},
        {"unix ms 4 bytes", le(1500, 4), 0, tt::unix_ms, "1970-01-01 00:00:01.500"},
        {"unix ms 999", le(999, 4), 0, tt::unix_ms, nullptr},
        {"unix seconds 4 bytes", le(1600000000, 4), 0, tt::unix_seconds, "2020-09-13 12:26:40.000"},
        {"unix seconds 4 zero", le(0, 4), 0, tt::unix_seconds, nullptr},
        {"unix seconds 8 zero", le(0, 8), 0, tt::unix_seconds, nullptr},
        {"unix seconds 8 negative", le((uint64_t)-5, 8), 0, tt::unix_seconds, nullptr},
        {"filetime 4 bytes", le(1, 4), 0, tt::filetime, nullptr},
        {"3 bytes", le(1500, 3), 0, tt::unix_ms, nullptr},
        {"offset at the end", le(1500, 4), 4, tt::unix_ms, nullptr},
        {"offset far beyond", le(1500, 4), 0xFFFFFFF0u, tt::unix_ms, nullptr},
        {"filetime", le(ft_2015, 8), 0, tt::filetime, "2015-01-01 00:00:00.000"},
        {"filetime at offset", cat({1, 2}, le(ft_2015, 8)), 2, tt::filetime, "2015-01-01 00:00:00.000"},
        {"chrome", le(ft_2015 / 10, 8), 0, tt::chrome, "2015-01-01 00:00:00.000"},
        {"firefox", le(1420070400000000ULL, 8), 0, tt::firefox3, "2015-01-01 00:00:00.000"},
        {"unix ms 8 bytes", le(1420070400123ULL, 8), 0, tt::unix_ms, "2015-01-01 00:00:00.123"},
        {".NET ticks", le(ft_2015 + 504911232000000000ULL, 8), 0, tt::dotnet_ticks, "2015-01-01 00:00:00.000"},
        {"snowflake", le(1000ULL << 22, 8), 0, tt::snowflake, "2015-01-01 00:00:01.000"},
        {"ole", dbl(2.5), 0, tt::ole, "1900-01-01 12:00:00.000"},
        {"ole NaN", dbl(std::nan("")), 0, tt::ole, nullptr},
        {"ole huge", dbl(1e300), 0, tt::ole, nullptr},
        {"ole far negative", dbl(-1e300), 0, tt::ole, nullptr},
        // The value at the offset, not at the start of the vector.
        {"ole at offset", cat(dbl(0.0), dbl(2.5)), 8, tt::ole, "1900-01-01 12:00:00.000"},
        {"uuid", uuid, 0, tt::guid, "2015-01-01 00:00:00.000"},
        {"uuid at offset", cat({0, 0, 0}, uuid), 3, tt::guid, "2015-01-01 00:00:00.000"},
        {"uuid 15 bytes after offset", cat({0, 0, 0}, uuid), 4, tt::guid, nullptr},
        {"second half", cat(le(0, 8), le(ft_2015, 8)), 0, 16384, "2015-01-01 00:00:00.000"},
        {"second half at offset", cat({7}, cat(le(0, 8), le(ft_2015, 8))), 1, 16384, "2015-01-01 00:00:00.000"},
        {"second half 15 bytes", cat(le(0, 7), le(ft_2015, 8)), 0, 16384, nullptr},
        {"second half before 1900", cat(le(ft_2015, 8), le(5, 8)), 0, 16384, nullptr},
        {"ntp refused", le(ft_2015, 8), 0, tt::ntp, nullptr},
        {"safari refused", le(ft_2015, 8), 0, tt::safari, nullptr},
        {"hfs refused", le(ft_2015, 8), 0, tt::hfs_plus, nullptr},
        {"counter refused", le(ft_2015, 8), 0, tt::qpc, nullptr},
    };
    // The return value, valid() and filetime have to agree in each row: a refused input must give
    // false, an invalid object and a filetime of 0.
    for (const auto& c : cases) {
        qtime t;
        bool ok = t.set_from_bytes(c.bytes, c.offset, c.type);
        EXPECT_EQ(ok, c.expect != nullptr) << c.what;
        EXPECT_EQ(ok, t.valid()) << c.what;
        if (c.expect)
            EXPECT_EQ(stamp(t), c.expect) << c.what;
        else
            EXPECT_EQ(t.filetime, 0u) << c.what;
    }
}

TEST(TimeBytes, SystemtimeLocalPathAndConstructors) {
    std::vector<uint8_t> st = {0xE5, 0x07, 3, 0, 4, 0, 4, 0, 5, 0, 6, 0, 7, 0, 89, 0};
    qtime utc(st, tt::systemtime);
    EXPECT_EQ(stamp(utc), "2021-03-04 05:06:07.089");
    qtime local(st, 0, tt::systemtime2);
    EXPECT_TRUE(local.valid());  // the fields read as local time
    // Only the milliseconds are compared, because the hour and even the date depend on the time
    // zone of the machine, while a zone shift leaves milliseconds alone.
    EXPECT_EQ(local.utc.wMilliseconds, 89);
    // Offset 1 leaves 15 of the 16 bytes that a SYSTEMTIME needs.
    EXPECT_FALSE(qtime(st, 1, tt::systemtime).valid());
    // A refused read leaves an earlier value behind in no field.
    qtime reused(st, tt::systemtime);
    EXPECT_FALSE(reused.set_from_bytes(st, 0, tt::ntp));
    EXPECT_EQ(reused.filetime, 0u);
    EXPECT_EQ(reused.year(), 0);
}

// The arguments are a base FILETIME, the counter at that base, the counter to convert, the
// frequency and the type. The result is the base plus the elapsed ticks scaled to 100 ns units.
TEST(TimeBytes, PerformanceCounter) {
    const uint64_t base = ft_2015;
    EXPECT_EQ(qtime(base, 0, 10000000, 10000000, tt::qpc).filetime, base + 10000000);
    // Here the frequency counts ticks per microsecond: 10000000 ticks at 10 per microsecond are
    // 1000000 microseconds, again one second.
    EXPECT_EQ(qtime(base, 0, 10000000, 10, tt::perf_counter_us).filetime, base + 10000000);
    EXPECT_EQ(qtime(base, 5000000, 15000000, 10000000, tt::qpc).filetime, base + 10000000);
    // A reading older than the start counter moves the time back by a second, so the difference
    // must be treated as signed and not wrap.
    EXPECT_EQ(qtime(base, 20000000, 10000000, 10000000, tt::qpc).filetime, base - 10000000);
    // With a type that is no counter type the base is returned as it is, and the counters and
    // frequency play no part.
    EXPECT_EQ(qtime(base, 123, 99999, 7, tt::filetime).filetime, base);
    EXPECT_TRUE(qtime(base, 123, 99999, 7, tt::filetime).valid());
    // No frequency or a product beyond 64 bits: an invalid time.
    EXPECT_FALSE(qtime(base, 0, 10, 0, tt::qpc).valid());
    EXPECT_FALSE(qtime(base, 0, 10, 0, tt::perf_counter_us).valid());
    EXPECT_FALSE(qtime(base, 0, UINT64_MAX, 1, tt::qpc).valid());
}

TEST(TimeBytes, DoubleUnderTypeMask) {
    qtime t;
    uint32_t type = 0;
    // The years are the upper and then the lower limit. Mask 0x108 allows two readings of 2.5:
    // seconds from 1970 and OLE days, which fall in 1900. The first fits the limits, so its type
    // is reported.
    ASSERT_TRUE(t.set_from_type_mask(&type, 2100, 1900, 2.5, 0x108));
    EXPECT_EQ(type, tt::unix_seconds);
    EXPECT_EQ(stamp(t), "1970-01-01 00:00:02.500");
    // With 1980 as the lower limit neither 1970 nor 1900 fits. The type output then holds the last
    // reading tried, so it means something only when the call returned true.
    EXPECT_FALSE(t.set_from_type_mask(&type, 2100, 1980, 2.5, 0x108));
    EXPECT_EQ(type, tt::ole);
    EXPECT_FALSE(t.valid());
    EXPECT_EQ(t.filetime, 0u);
    // An empty mask tries nothing, so the caller's 77 survives.
    type = 77;
    EXPECT_FALSE(t.set_from_type_mask(&type, 2100, 1900, 2.5, 0));
    EXPECT_EQ(type, 77u);
    EXPECT_FALSE(t.set_from_type_mask(&type, 2100, 1900, std::nan(""), 0x40118));
}

// Uses EXPECT_TRUE because the ASSERT macros need a function returning void; after a failed parse
// the filter is still returned and the test goes on.
keyname_filter spec(const char* text) {
    keyname_filter f;
    std::string s = text;
    EXPECT_TRUE(f.parse_spec(s)) << text;
    return f;
}

// Zero is judged by format: refused as unix seconds, but accepted under !TH as the start of 1904.
// Under !TAA the value counts seconds from 2001, so 441763200 lands on 2015.
TEST(TimeBytes, KeyNameSpecMarkers) {
    uint64_t half;
    double d = 0.5;
    // Raw values travel as 64-bit integers, so a double is passed as its bit pattern and as_double
    // tells the reader to turn it back.
    std::memcpy(&half, &d, 8);
    struct {
        const char* spec;
        uint64_t raw;
        bool as_double;
        const char* expect;
    } cases[] = {
        {"!TUkey", 1600000000, false, "2020-09-13 12:26:40.000"},
        {"!TUkey", 0, false, nullptr},
        {"!TUkey", (uint64_t)-1, false, nullptr},
        {"!TFkey", ft_2015, false, "2015-01-01 00:00:00.000"},
        {"!TSkey", ft_2015, false, nullptr},  // a SYSTEMTIME needs 16 bytes
        {"key", ft_2015, false, nullptr},
        {"!TAAkey", 441763200, false, "2015-01-01 00:00:00.000"},
        {"!TAAkey", half, true, "2001-01-01 00:00:00.500"},
        {"!TAAkey", UINT64_MAX, false, nullptr},
        {"!THkey", 0, false, "1904-01-01 00:00:00.000"},
        {"!TCkey", ft_2015 / 10, false, "2015-01-01 00:00:00.000"},
        {"!TMZkey", 1420070400000000ULL, false, "2015-01-01 00:00:00.000"},
        // The first marker of the order wins: FILETIME before unix seconds.
        {"!TU!TFkey", ft_2015, false, "2015-01-01 00:00:00.000"},
    };
    for (const auto& c : cases) {
        keyname_filter f = spec(c.spec);
        qtime t(c.raw, f, c.as_double);
        EXPECT_EQ(t.valid(), c.expect != nullptr) << c.spec << " " << c.raw;
        if (c.expect) {
            EXPECT_EQ(stamp(t), c.expect) << c.spec;
            // The free function and the constructor must give the same result for a spec, with 0
            // standing for an invalid time.
            EXPECT_EQ(filetime_from_spec(c.raw, f, c.as_double), t.filetime) << c.spec;
        } else {
            EXPECT_EQ(filetime_from_spec(c.raw, f, c.as_double), 0u) << c.spec;
        }
    }
    // Setting the marker flag by hand is not enough: a filter that never went through parse_spec
    // yields no time, even for a value that !TF accepts.
    keyname_filter unparsed;
    unparsed.m_flags = kn::TF;
    EXPECT_FALSE(qtime(ft_2015, unparsed, false).valid());
    EXPECT_EQ(filetime_from_spec(ft_2015, unparsed, false), 0u);
}

}  // namespace
