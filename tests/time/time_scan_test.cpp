// Searches of byte blocks for time values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "time/time_scan.h"

namespace {

// Stores v lowest byte first: byte k takes bits 8k to 8k+7. The vector must already reach to at +
// 8, because operator[] neither grows it nor checks the index.
void put_u64(std::vector<uint8_t>& buf, size_t at, uint64_t v) {
    for (int k = 0; k < 8; ++k) buf[at + k] = (uint8_t)(v >> (8 * k));
}

void put_u32(std::vector<uint8_t>& buf, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) buf[at + k] = (uint8_t)(v >> (8 * k));
}

const uint64_t lo = 121493952000000000ULL;  // 1986-01-01
const uint64_t hi = 157469184000000000ULL;  // 2100-01-01
const uint64_t ft_2024 = 133489386221230000ULL;

}  // namespace

TEST(TimeScan, RefusedArguments) {
    std::vector<uint8_t> buf(64, 0);
    put_u64(buf, 0, ft_2024);
    std::vector<uint64_t> offsets{1, 2, 3};
    // The first pass alone proves that a refused call clears old entries: after stride 12 the
    // vector is already empty for the other strides. Strides 8 and 32 are the ones accepted
    // further down.
    for (int32_t stride : {12, 0, -8, 7}) {
        EXPECT_FALSE(scan_time_values(offsets, buf.data(), 64, 0, lo, hi, stride)) << stride;
        EXPECT_TRUE(offsets.empty()) << stride;
    }
    // Filled again, since the loop left the vector empty and the null case must show the clearing
    // on its own.
    offsets = {1};
    EXPECT_FALSE(scan_time_values(offsets, nullptr, 64, 0, lo, hi, 8));
    EXPECT_TRUE(offsets.empty());
    EXPECT_FALSE(scan_time_values(offsets, buf.data(), 7, 0, lo, hi, 8));
    EXPECT_FALSE(scan_time_values(offsets, buf.data(), -64, 0, lo, hi, 8));
}

TEST(TimeScan, WindowStrideAndBase) {
    std::vector<uint8_t> buf(96, 0);
    put_u64(buf, 0, ft_2024);
    put_u64(buf, 8, ft_2024);
    put_u64(buf, 32, ft_2024);
    std::vector<uint64_t> offsets;
    EXPECT_TRUE(scan_time_values(offsets, buf.data(), 96, 0, lo, hi, 8));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 8, 32}));
    // The match at 8 lies closer than 32 bytes to the one at 0 and drops out; 32 is exactly one
    // stride away and stays.
    EXPECT_TRUE(scan_time_values(offsets, buf.data(), 96, 0, lo, hi, 32));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 32})) << "a match within the stride is skipped";

    std::vector<uint8_t> edges(24, 0);
    put_u64(edges, 8, lo);
    put_u64(edges, 16, hi);
    // The base is added to each reported offset, so the word at 8 comes back as 0x1000 + 8 =
    // 0x1008.
    EXPECT_TRUE(scan_time_values(offsets, edges.data(), 24, 0x1000, lo, hi, 8));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0x1008, 0x1010})) << "both bounds included";
    // One tick outside either bound is no match, and a search without matches returns false here,
    // unlike the unix scans below.
    put_u64(edges, 8, lo - 1);
    put_u64(edges, 16, hi + 1);
    EXPECT_FALSE(scan_time_values(offsets, edges.data(), 24, 0, lo, hi, 8));
    EXPECT_TRUE(offsets.empty());
}

TEST(TimeScan, OnlyWholeWordsAreRead) {
    std::vector<uint8_t> buf(15, 0);
    std::vector<uint64_t> offsets;
    // A match in bytes 7-14 straddles the only word: not a word of its own.
    for (int k = 0; k < 7; ++k) buf[8 + k] = 0xFF;
    put_u64(buf, 0, ft_2024);
    EXPECT_TRUE(scan_time_values(offsets, buf.data(), 15, 0, lo, hi, 8));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0}));
    put_u64(buf, 0, 0);
    // The lower bound makes an overrun visible: bytes 8-14 are 0xFF, so a word read at 8 would be
    // at least 0x00FFFFFFFFFFFFFF whatever followed the buffer.
    EXPECT_FALSE(scan_time_values(offsets, buf.data(), 15, 0, 0x00FFFFFFFFFFFFFFULL, UINT64_MAX, 8));
}

TEST(TimeScan, Unix32EveryPositionUpToTheLastWholeValue) {
    std::vector<uint8_t> twelve(12, 0);
    // The bytes are 00 F1 53 65. Position 5 therefore still reads four zero bytes, while position
    // 6 reads 0xF1000000 and position 7 reads 0x53F10000.
    put_u32(twelve, 8, 1700000000);  // only in the last whole value
    std::vector<qe::time> times;
    std::vector<uint64_t> offsets;
    EXPECT_TRUE(scan_u32_unix_times(twelve.data(), 12, times, offsets));
    // 1700000000 is 0x6553F100: its low byte is zero, so positions 6 to 8
    // hold a non-zero value.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{6, 7, 8}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[2].unix_seconds, 1700000000u);

    // Seven bytes would hold a 32-bit value, and a non-zero one, so the refusal comes from the
    // size alone; eight bytes are accepted next.
    std::vector<uint8_t> seven(7, 0xAA);
    EXPECT_FALSE(scan_u32_unix_times(seven.data(), 7, times, offsets));
    EXPECT_TRUE(times.empty());
    std::vector<uint8_t> zeros(8, 0);
    // True means that the block was examined, not that it held a time.
    EXPECT_TRUE(scan_u32_unix_times(zeros.data(), 8, times, offsets));
    EXPECT_TRUE(times.empty());
    EXPECT_TRUE(offsets.empty());
    EXPECT_FALSE(scan_u32_unix_times(nullptr, 100, times, offsets));
}

TEST(TimeScan, Unix64OrFiletime) {
    std::vector<qe::time> times;
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> buf(8, 0);

    put_u64(buf, 0, 130645440000000000ULL);  // FILETIME of 2015-01-01 00:00
    EXPECT_TRUE(scan_u64_unix_or_filetimes(buf.data(), 8, times, offsets));
    ASSERT_EQ(offsets, (std::vector<uint64_t>{0}));
    EXPECT_EQ(times[0].filetime, 130645440000000000ULL);

    // A FILETIME read as unix seconds lies far past any FILETIME: it is no
    // time at all, not a wrapped year 2596.
    put_u64(buf, 0, 130647240000000000ULL);  // 2015-01-03 02:00
    EXPECT_TRUE(scan_u64_unix_or_filetimes(buf.data(), 8, times, offsets));
    ASSERT_EQ(offsets, (std::vector<uint64_t>{0}));
    EXPECT_EQ(times[0].year(), 2015);

    // Read as a FILETIME this is only 159 seconds into 1601, so the unix reading is the one left.
    put_u64(buf, 0, 1590969600ULL);  // unix 2020-06-01
    EXPECT_TRUE(scan_u64_unix_or_filetimes(buf.data(), 8, times, offsets));
    ASSERT_EQ(offsets, (std::vector<uint64_t>{0}));
    EXPECT_EQ(times[0].filetime, 132354432000000000ULL);

    std::vector<uint8_t> tail(16, 0);
    put_u64(tail, 8, ft_2024);
    // Only the last entry is compared, so matches at earlier positions would not fail the test.
    EXPECT_TRUE(scan_u64_unix_or_filetimes(tail.data(), 16, times, offsets));
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.back(), 8u) << "the last whole value is examined";
    EXPECT_EQ(times.back().filetime, ft_2024);

    // A second call starts from empty vectors.
    std::vector<uint8_t> zeros(16, 0);
    EXPECT_TRUE(scan_u64_unix_or_filetimes(zeros.data(), 16, times, offsets));
    EXPECT_TRUE(times.empty());
    EXPECT_TRUE(offsets.empty());
    EXPECT_FALSE(scan_u64_unix_or_filetimes(zeros.data(), 7, times, offsets));
}
