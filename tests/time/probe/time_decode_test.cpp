// The raw-value decoder report: exact lines, which passes run under which
// mask, the varint readings and the block-walker form. Expected lines are
// written from the line layout, not from our own output.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "time/probe/time_decode.h"
#include "time/qe_time.h"

namespace {

// The narrow window does much of the filtering: a FILETIME read one byte off its true position is
// scaled by about 256 and falls outside 2000 to 2030. Calls pass the upper bound before the lower
// one.
constexpr uint64_t ft_2015 = 130645440000000000ULL;  // 2015-01-01 00:00:00 UTC
constexpr int64_t low_2000 = 125911584000000000LL;   // 2000-01-01
constexpr int64_t high_2030 = 135379296000000000LL;  // 2030-01-01

// There is no bounds check, so buf must already hold at least at + 8 bytes.
void put_le64(std::vector<uint8_t>& buf, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) buf[at + i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

TEST(DecodeTimeValue, FiletimeRowByteForByte) {
    std::vector<uint8_t> buf(24, 0);
    put_le64(buf, 16, ft_2015);
    std::ostringstream out;
    // The final argument is the type mask, and 1 selects FILETIME. The scan tries every offset,
    // and the report prints the matching one, 16, in hex as 000010.
    EXPECT_EQ(decode_time_value(out, buf.data(), (int32_t)buf.size(), high_2030, low_2000, 0, 1), 1);
    EXPECT_EQ(out.str(), "000010, LE, filetime  , 2015-01-01 00:00:00.000000000 UTC, 00 80 b9 e2 55 25 d0 01 \n");
}

TEST(DecodeTimeValue, EightBytesOneLineAndHexModeStays) {
    std::vector<uint8_t> buf(8, 0);
    // 1234567 ticks of 100 ns are 0.1234567 s, which the nine-digit column shows as .123456700.
    put_le64(buf, 0, ft_2015 + 1234567);  // .1234567 s
    std::ostringstream out;
    EXPECT_EQ(decode_time_bytes(out, buf, high_2030, low_2000, 0, 1), 1);
    EXPECT_EQ(out.str(), "000000, LE, filetime  , 2015-01-01 00:00:00.123456700 UTC, 87 56 cc e2 55 25 d0 01 \n");
    // The decoder leaves the stream in hex mode, so 255 prints as ff. A caller that goes on to
    // print decimal numbers has to reset it.
    out << 255;
    EXPECT_EQ(out.str().substr(out.str().size() - 2), "ff");
}

TEST(DecodeTimeValue, BaseOffsetsAndBigEndianPass) {
    // The same FILETIME stored big-endian at position 3, base 0x1000.
    std::vector<uint8_t> buf(12, 0);
    // The most significant byte goes in first. The report lists the bytes as they lie in the
    // buffer, so this line starts with 01 d0, and it adds the base 0x1000 to position 3.
    for (int i = 0; i < 8; ++i) buf[3 + i] = (uint8_t)(ft_2015 >> (8 * (7 - i)));
    std::ostringstream out;
    EXPECT_EQ(decode_time_value(out, buf.data(), (int32_t)buf.size(), high_2030, low_2000, 0x1000, 1), 1);
    EXPECT_EQ(out.str(), "001003, BE, filetime  , 2015-01-01 00:00:00.000000000 UTC, 01 d0 25 55 e2 b9 80 00 \n");
}

TEST(DecodeTimeValue, UnixTimeInFourBytes) {
    // Read little-endian this is 0x5E0BE100, or 1577836800 seconds since 1970.
    const std::vector<uint8_t> buf = {0x00, 0xE1, 0x0B, 0x5E};
    std::ostringstream out;
    EXPECT_EQ(decode_time_bytes(out, buf, high_2030, low_2000, 0, 8), 1);
    EXPECT_EQ(out.str(), "000000, LE, unix time , 2020-01-01 00:00:00.000000000 UTC, 00 e1 0b 5e \n");
}

TEST(DecodeTimeValue, DosTimeIsLocal) {
    // Date 2015-01-01 (0x4621), time 12:30:10 (0x63C5), little-endian u32.
    const std::vector<uint8_t> buf = {0xC5, 0x63, 0x21, 0x46};
    // In the date word, 0x4621 >> 9 is 35 years after 1980, with month 1 and day 1 below. The time
    // word splits into 12, 30 and 5, and the last counts two-second steps, hence 10 seconds. DOS
    // times carry no zone, so the line ends in LOC.
    std::ostringstream out;
    EXPECT_EQ(decode_time_bytes(out, buf, high_2030, low_2000, 0, 32), 1);
    EXPECT_EQ(out.str(), "000000, LE, dos time  , 2015-01-01 12:30:10.000000000 LOC, c5 63 21 46 \n");
}

TEST(DecodeTimeValue, NothingToTry) {
    std::vector<uint8_t> buf(32, 0);
    put_le64(buf, 8, ft_2015);
    std::ostringstream out;
    // The buffer does hold a valid time, so only the length of zero or below can be what stops the
    // scan.
    EXPECT_EQ(decode_time_value(out, buf.data(), 0, high_2030, low_2000, 0, 1), 0);
    EXPECT_EQ(decode_time_value(out, buf.data(), -5, high_2030, low_2000, 0, 1), 0);
    // Unix milliseconds are never tried.
    EXPECT_EQ(decode_time_value(out, buf.data(), 32, INT64_MAX, 0, 0, 16), 0);
    EXPECT_EQ(decode_time_bytes(out, {}, high_2030, low_2000, 0, 1), 0);
    EXPECT_EQ(decode_time_bytes_and_varints(out, {}, high_2030, low_2000, 0, 1), 0);
    EXPECT_EQ(out.str(), "");
}

TEST(DecodeTimeValue, OleReadingRunsWithTheSixtyFourBitPass) {
    // 42005.0 is 2015-01-01 as an OLE date.
    const double d = 42005.0;
    std::vector<uint8_t> buf(8);
    std::memcpy(buf.data(), &d, 8);
    const std::string line = "000000, LE, ole       , 2015-01-01 00:00:00.000000000 UTC, 00 00 00 00 a0 82 e4 40 \n";
    // Bit 256 names OLE, but mask 1 must give the same line. Read as a FILETIME these bytes lie
    // far beyond 2030, so the OLE line stands alone under both masks.
    for (uint32_t mask : {1u, 256u}) {
        std::ostringstream out;
        EXPECT_EQ(decode_time_bytes(out, buf, high_2030, low_2000, 0, mask), 1) << mask;
        EXPECT_EQ(out.str(), line) << mask;
    }
}

TEST(DecodeTimeValue, VariableLengthIntegers) {
    // The FILETIME of 2015 as nine varint bytes, least significant group first.
    std::vector<uint8_t> buf(9);
    // Each of the first eight bytes carries seven bits plus the continuation flag 0x80. That
    // covers 56 bits, and the ninth byte holds what remains, 0x01, without the flag.
    for (int i = 0; i < 8; ++i) buf[i] = (uint8_t)(((ft_2015 >> (7 * i)) & 0x7F) | 0x80);
    buf[8] = (uint8_t)(ft_2015 >> 56);
    std::ostringstream out;
    int32_t n = decode_time_bytes_and_varints(out, buf, high_2030, low_2000, 0, 1);
    const std::string le_block =
        "Variable int LE\n000000, LE, filetime  , 2015-01-01 00:00:00.000000000 UTC, 00 80 b9 e2 55 25 d0 01 \n";
    // The search looks for the block anywhere because the ordinary scan writes to the same stream.
    // The printed bytes are the decoded integer's, not the nine encoded ones.
    ASSERT_NE(out.str().find(le_block), std::string::npos) << out.str();
    EXPECT_GE(n, 1);
    std::ostringstream plain;
    // The varint reading adds to the plain scan and does not replace it, so the total is the plain
    // count plus one.
    EXPECT_EQ(decode_time_value(plain, buf.data(), 9, high_2030, low_2000, 0, 1) + 1, n);
}

TEST(DecodeTimeValue, CallbackSumsBlocks) {
    std::vector<uint8_t> block(8, 0);
    put_le64(block, 0, ft_2015);
    std::ostringstream out;
    time_decode_context ctx;
    ctx.out = &out;
    ctx.highest = high_2030;
    ctx.lowest = low_2000;
    ctx.type_mask = 1;
    // A missing context, missing data or a zero size returns -1. Success returns 0 whatever was
    // found, and the hits build up in the context across calls.
    EXPECT_EQ(decode_time_callback(nullptr, nullptr, block.data(), 8, 0, 0), -1);
    EXPECT_EQ(decode_time_callback(nullptr, &ctx, nullptr, 8, 0, 0), -1);
    EXPECT_EQ(decode_time_callback(nullptr, &ctx, block.data(), 0, 0, 0), -1);
    EXPECT_EQ(decode_time_callback(nullptr, &ctx, block.data(), 8, 0, 0), 0);
    // The last argument is the block's base offset, which turns position 0 into 000200 in the
    // report.
    EXPECT_EQ(decode_time_callback(nullptr, &ctx, block.data(), 8, 0, 0x200), 0);
    EXPECT_EQ(ctx.hits, 2u);
    EXPECT_NE(out.str().find("\n000200, LE, filetime  , "), std::string::npos);
}

TEST(DecodeTimeValue, TypeNames) {
    struct row {
        uint32_t code;
        const char* name;
    } rows[] = {{1, "filetime"},  {2, "chrome"},           {4, "firefox3"},       {8, "unix time"},
                {16, "unix millisec time"}, {32, "dos time"}, {64, "ntp"},     {128, "guid"},
                {256, "ole"},     {512, "system time"},      {1024, "system time"}, {2048, "VHD time"},
                {4096, "QPC time"}, {32768, "c# time"},      {0x20000, "snowflake time"},
                {0x40000, "safari time"}, {0x80000, "hfs+ time"}, {8192, ""}};
    for (const auto& r : rows) EXPECT_STREQ(time_type_name(r.code), r.name) << r.code;

    time_stats unknown;
    // A default time_stats is little-endian with no bytes. That gives LE, a blank ten-character
    // name column for the unknown type and nothing after the last comma.
    unknown.offset = 1;
    unknown.filetime = ft_2015;
    unknown.time_type = 8192;
    std::ostringstream out;
    show_time_decodings(unknown, out);
    EXPECT_EQ(out.str(), "000001, LE,           , 2015-01-01 00:00:00.000000000 UTC, \n");
}

// Over real $I records the decoder lists the deletion time the sample's own
// listing shows (the listing was written in UTC).
TEST(DecodeTimeValue, RecycleSampleDeletionTimes) {
    VOK_NEED_FIXTURE(listing_path, "recycle/dir-sample1.txt");
    std::istringstream listing(vok_test::read_file(listing_path));
    std::string line;
    size_t compared = 0;
    while (std::getline(listing, line)) {
        if (line.rfind("$I", 0) != 0) continue;
        size_t tab1 = line.find('\t');
        // If the first tab is missing, tab1 + 1 wraps to 0 and this search finds nothing either,
        // so the one ASSERT below covers both tabs.
        size_t tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos);
        const std::string name = line.substr(0, tab1), deleted = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::string bytes = vok_test::read_file(vok_test::fixture_path("recycle/dir-sample1/" + name));
        if (bytes.size() < 24) continue;
        // Only the 24 header bytes are scanned, which keeps the rest of the record from adding
        // hits.
        std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 24);
        std::ostringstream out;
        EXPECT_GE(decode_time_bytes(out, head, high_2030, low_2000, 0, 1), 1) << name;
        // Two records of the sample are one byte short (the listing shows
        // their size as "???"): their time is found one byte earlier.
        const std::string at = bytes.size() == 544 ? "000010" : "00000f";
        // The listing has whole seconds, so the dot ties the match to the full seconds field and
        // leaves the decoder's fraction open.
        EXPECT_NE(out.str().find(at + ", LE, filetime  , " + deleted + "."), std::string::npos)
            << name << "\n" << out.str();
        ++compared;
    }
    // Rows can be skipped by the continue statements above. The fixed count stops the test from
    // passing when few or no records were compared.
    EXPECT_EQ(compared, 15u);
}
