// A stretch of an image read front to back in blocks: every block holds the
// device's bytes at its offset, read in the caller's thread or ahead by one
// or several others, into a buffer that starts on a page boundary; blocks
// past the device's end say they are not whole.
#include "disk/sequential_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131) ^ (i >> 9));
    return b;
}

struct walked {
    uint64_t at;
    uint32_t length;
    bool whole;
};

}  // namespace

TEST(SequentialReads, BlocksHoldTheDeviceBytesInOrder) {
    vok_test::temp_dir dir;
    const std::vector<uint8_t> bytes = pattern(100000);
    const std::string path = dir.write("image.bin", bytes);
    struct case_ {
        uint64_t first, end;
        uint32_t block, overlap;
        std::vector<walked> want;
    };
    const std::vector<case_> cases = {
        // Whole blocks and a short last one; the overlap reaches into the next block.
        {0, 100000, 32768, 0, {{0, 32768, true}, {32768, 32768, true}, {65536, 32768, true}, {98304, 1696, true}}},
        {1000, 100000, 32768, 512,
         {{1000, 33280, true}, {33768, 33280, true}, {66536, 33280, true}, {99304, 696, true}}},
        // One block: nothing to read ahead.
        {4096, 8192, 65536, 1024, {{4096, 4096, true}}},
        // Past the end of the device: the last blocks come back short or not at all.
        {65536, 140000, 32768, 0, {{65536, 32768, true}, {98304, 32768, false}, {131072, 8928, false}}},
        // Nothing to read.
        {5000, 5000, 4096, 0, {}},
        {5000, 4000, 4096, 0, {}},
    };
    for (const uint32_t readers : {0u, 1u, 3u}) {
        for (const case_& c : cases) {
            const bool ahead = readers > 0;
            SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end) + " read by " +
                         std::to_string(readers));
            RAW_DISK_IO device(path);
            ASSERT_TRUE(device.opened);
            sequential_reader reader(&device, c.first, c.end, c.block, c.overlap, ahead, 4, {}, readers);
            EXPECT_EQ(reader.reads_ahead(), ahead && c.want.size() > 1);
            // No more threads than blocks to read.
            EXPECT_EQ(reader.readers(), ahead && c.want.size() > 1 ? std::min<size_t>(readers, c.want.size()) : 0u);
            std::vector<walked> got;
            sequential_reader::block b;
            while (reader.next(b)) {
                got.push_back({b.at, b.length, b.whole});
                // The system copies into a buffer off a page boundary several times slower.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(b.bytes) % sequential_reader::buffer_alignment, 0u) << b.at;
                const uint64_t held = b.at < bytes.size() ? std::min<uint64_t>(b.length, bytes.size() - b.at) : 0;
                if (b.whole) {
                    ASSERT_EQ(held, b.length);
                }
                if (held && b.whole) {
                    EXPECT_EQ(std::memcmp(b.bytes, bytes.data() + b.at, held), 0) << b.at;
                }
            }
            EXPECT_FALSE(reader.next(b));
            ASSERT_EQ(got.size(), c.want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].at, c.want[i].at) << i;
                EXPECT_EQ(got[i].length, c.want[i].length) << i;
                EXPECT_EQ(got[i].whole, c.want[i].whole) << i;
            }
        }
    }
}

// Many blocks, each written over by the caller while the next ones are read
// ahead: the reads never land in a block the caller still holds.
TEST(SequentialReads, ReadingAheadLeavesTheHeldBlockAlone) {
    vok_test::temp_dir dir;
    const std::vector<uint8_t> bytes = pattern(4096 * 200 + 100);
    RAW_DISK_IO device(dir.write("image.bin", bytes));
    for (const uint32_t readers : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(readers) + " reading");
        sequential_reader reader(&device, 0, bytes.size(), 4096, 100, true, 4, {}, readers);
        ASSERT_EQ(reader.readers(), readers);
        sequential_reader::block b;
        uint64_t blocks = 0;
        while (reader.next(b)) {
            ASSERT_TRUE(b.whole);
            ASSERT_EQ(std::memcmp(b.bytes, bytes.data() + b.at, b.length), 0) << b.at;
            std::memset(b.bytes, 0xEE, b.length);
            std::this_thread::yield();
            for (uint32_t i = 0; i < b.length; ++i) ASSERT_EQ(b.bytes[i], 0xEE) << b.at + i;
            ++blocks;
        }
        EXPECT_EQ(blocks, 201u);
    }
}

// The hook sees every block once, right after its read and before the caller
// gets it, in the buffer the caller then gets it in; in block order when one
// thread reads. Each reading thread needs a buffer of its own besides the
// caller's, so fewer buffers mean fewer threads.
TEST(SequentialReads, HookSeesEachBlockBeforeTheCaller) {
    vok_test::temp_dir dir;
    const std::vector<uint8_t> bytes = pattern(4096 * 97 + 5);
    RAW_DISK_IO device(dir.write("image.bin", bytes));
    struct case_ {
        bool ahead;
        uint32_t depth, readers, want_buffers, want_readers;
    };
    const std::vector<case_> cases = {
        {false, 5, 1, 1, 0},  {true, 2, 1, 2, 1},  {true, 5, 1, 5, 1},
        {true, 64, 1, sequential_reader::max_depth, 1},
        {true, 8, 3, 8, 3},   {true, 3, 3, 3, 2},  {true, 2, 4, 2, 1},
        {true, 16, 9, 16, sequential_reader::max_readers},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " buffers, " + std::to_string(c.readers) + " readers" +
                     (c.ahead ? " ahead" : " inline"));
        // One place per block, each written by the thread that read it before
        // the block is handed over, read by this one after.
        std::vector<uint32_t> calls(98, 0);
        std::vector<uint32_t> buffer(98, ~0u);
        std::vector<uint8_t> first(98, 0);
        // The hook's call number per block: counted only where one thread reads.
        uint64_t count = 0;
        std::vector<uint64_t> order(98, 0);
        const bool one_thread = c.want_readers <= 1;
        sequential_reader reader(&device, 0, bytes.size(), 4096, 0, c.ahead, c.depth,
                                 [&](const sequential_reader::block& b) {
                                     ++calls.at(b.at / 4096);
                                     buffer.at(b.at / 4096) = b.buffer;
                                     first.at(b.at / 4096) = b.bytes[0];
                                     if (one_thread) order.at(b.at / 4096) = ++count;
                                 }, c.readers);
        EXPECT_EQ(reader.reads_ahead(), c.ahead);
        EXPECT_EQ(reader.readers(), c.want_readers);
        EXPECT_EQ(reader.buffers(), c.want_buffers);
        sequential_reader::block b;
        uint64_t k = 0;
        while (reader.next(b)) {
            ASSERT_LT(b.buffer, reader.buffers());
            ASSERT_EQ(b.at, k * 4096);
            EXPECT_EQ(calls[k], 1u) << k;
            EXPECT_EQ(buffer[k], b.buffer) << k;
            EXPECT_EQ(first[k], bytes[b.at]) << k;
            if (one_thread) {
                EXPECT_EQ(order[k], k + 1) << k;
            }
            EXPECT_EQ(std::memcmp(b.bytes, bytes.data() + b.at, b.length), 0) << b.at;
            ++k;
        }
        EXPECT_EQ(k, 98u);
    }
}

// A reader given up before its last block ends its second thread; a device
// that is not open gives no block.
TEST(SequentialReads, GivenUpEarlyOrWithoutADevice) {
    vok_test::temp_dir dir;
    const std::vector<uint8_t> bytes = pattern(4096 * 64);
    RAW_DISK_IO device(dir.write("image.bin", bytes));
    {
        sequential_reader reader(&device, 0, bytes.size(), 4096, 0);
        sequential_reader::block b;
        ASSERT_TRUE(reader.next(b));
        EXPECT_EQ(std::memcmp(b.bytes, bytes.data(), 4096), 0);
    }
    RAW_DISK_IO closed;
    sequential_reader none(&closed, 0, 8192, 4096, 0);
    sequential_reader::block b;
    EXPECT_FALSE(none.next(b));
    sequential_reader missing(nullptr, 0, 8192, 4096, 0);
    EXPECT_FALSE(missing.next(b));
}

// A reader made after another has gone takes over its buffer (of an odd
// size no other reader here asks for), and its blocks hold its own device's
// bytes, never the bytes the buffer held before.
TEST(SequentialReads, ALaterReaderReusesABufferWithItsOwnBytes) {
    vok_test::temp_dir dir;
    const size_t size = 12345;
    const std::vector<uint8_t> first = pattern(size);
    std::vector<uint8_t> second(size);
    for (size_t i = 0; i < size; ++i) second[i] = uint8_t(i % 7);
    RAW_DISK_IO a(dir.write("a.bin", first));
    RAW_DISK_IO b(dir.write("b.bin", second));
    const uint8_t* held = nullptr;
    {
        sequential_reader reader(&a, 0, size, uint32_t(size), 0, false);
        sequential_reader::block piece;
        ASSERT_TRUE(reader.next(piece));
        held = piece.bytes;
    }
    sequential_reader reader(&b, 0, size, uint32_t(size), 0, false);
    sequential_reader::block piece;
    ASSERT_TRUE(reader.next(piece));
    EXPECT_EQ(piece.bytes, held);
    ASSERT_TRUE(piece.whole);
    ASSERT_EQ(piece.length, size);
    EXPECT_EQ(std::memcmp(piece.bytes, second.data(), size), 0);
    EXPECT_FALSE(reader.next(piece));
}
