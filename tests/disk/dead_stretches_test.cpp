#include "disk/dead_stretches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "disk/disk_stretches.h"
#include "disk/raw_disk_io.h"
#include "disk/sequential_reads.h"
#include "disk_image_builder.h"

namespace {

// A device whose reads fail with EIO wherever they meet one of its dead
// stretches, as a disk with bad sectors answers; it counts the reads that
// failed.
class failing_chain : public disk_chain {
public:
    failing_chain(std::vector<uint8_t> bytes, std::vector<std::pair<uint64_t, uint64_t>> dead)
        : bytes_(std::move(bytes)), dead_(std::move(dead)) {}
    bool read(uint8_t* buffer, uint32_t& size, uint64_t offset) override {
        for (const auto& [at, length] : dead_) {
            if (at < offset + size && offset < at + length) {
                ++failed;
                errno = EIO;
                return false;
            }
        }
        const uint64_t n = offset >= bytes_.size() ? 0 : std::min<uint64_t>(size, bytes_.size() - offset);
        if (n) std::memcpy(buffer, bytes_.data() + offset, n);
        size = static_cast<uint32_t>(n);
        return true;
    }
    bool write(const uint8_t*, uint32_t&, uint64_t) override { return false; }
    bool valid() const override { return true; }
    uint64_t failed = 0;

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::pair<uint64_t, uint64_t>> dead_;
};

struct failing_device {
    RAW_DISK_IO device;
    failing_chain* chain = nullptr;
    failing_device(std::vector<uint8_t> bytes, std::vector<std::pair<uint64_t, uint64_t>> dead) {
        const uint64_t size = bytes.size();
        auto c = std::make_unique<failing_chain>(std::move(bytes), std::move(dead));
        chain = c.get();
        device.chain = std::move(c);
        device.kind = RAW_DISK_IO::kind_vmware;
        device.opened = 1;
        device.size_bytes = size;
    }
};

// Bytes that tell their own offset: byte k holds k * 7 + (k >> 9).
std::vector<uint8_t> counted_bytes(uint64_t size) {
    std::vector<uint8_t> b(size);
    for (uint64_t k = 0; k < size; ++k) b[k] = uint8_t(k * 7 + (k >> 9));
    return b;
}

uint32_t log2_of(uint64_t n) {
    uint32_t bits = 0;
    while ((n >>= 1) != 0) ++bits;
    return bits;
}

}  // namespace

// A device read front to back in 16 KiB pieces, as a raw scan reads it,
// over dead stretches of one sector, 8 MiB and 16 MiB (the last one to the
// device's end): each stretch said to the byte, every other byte read as it
// is and the dead ones zeroed; the failed reads of a stretch are a few per
// doubling of its size, not one per sector.
TEST(DeadStretches, EdgesFoundByHalvingWithFewFailedReads) {
    struct case_ {
        const char* name;
        uint64_t size;
        uint64_t at;
        uint64_t length;
    };
    const case_ cases[] = {
        {"one sector", 4 << 20, (1 << 20) + 512, 512},
        {"8 MiB", 24 << 20, (4 << 20) + 512, 8 << 20},
        {"16 MiB to the end", 20 << 20, 4 << 20, 16 << 20},
        {"3 sectors at the start", 1 << 20, 0, 1536},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = counted_bytes(c.size);
        failing_device d(bytes, {{c.at, c.length}});
        std::vector<dead_stretch> dead;
        std::vector<uint8_t> out(c.size, 0xEE);
        constexpr uint32_t piece = 16384;
        for (uint64_t p = 0; p < c.size; p += piece) read_around_dead(d.device, out.data() + p, piece, p, c.size, dead);
        ASSERT_EQ(dead.size(), 1u);
        EXPECT_EQ(dead[0].at, c.at);
        EXPECT_EQ(dead[0].length, c.length);
        EXPECT_EQ(dead[0].error, EIO);
        const uint64_t end = c.at + c.length;
        EXPECT_EQ(std::memcmp(out.data(), bytes.data(), c.at), 0);
        EXPECT_EQ(std::memcmp(out.data() + end, bytes.data() + end, c.size - end), 0);
        EXPECT_TRUE(std::all_of(out.begin() + c.at, out.begin() + end, [](uint8_t v) { return v == 0; }));
        // The piece that meets the stretch first, halved to its first
        // sector (5 halvings of 16 KiB), then the stretch's end: a read a
        // doubling on, and as many halving back.
        const uint64_t bound = 2 + log2_of(piece / 512) + 2 * (log2_of(c.length / 512) + 1);
        EXPECT_LE(d.chain->failed, bound);
        EXPECT_GT(d.chain->failed, 0u);
    }
}

// Two stretches in one read, and one known from an earlier read that lies
// past where this one starts: each filed in order, the one before the known
// stretch ending where its bytes begin; the bytes between them read.
TEST(DeadStretches, SeveralStretchesInOneReadStayInOrder) {
    const uint64_t size = 1 << 20;
    const std::vector<uint8_t> bytes = counted_bytes(size);
    failing_device d(bytes, {{4096, 1024}, {65536, 512}, {200000, 4096}});
    std::vector<dead_stretch> dead = {{200000, 4096, EIO}};
    std::vector<uint8_t> out(size, 0xEE);
    EXPECT_TRUE(read_around_dead(d.device, out.data(), uint32_t(size), 0, size, dead));
    ASSERT_EQ(dead.size(), 3u);
    EXPECT_EQ(dead[0].at, 4096u);
    EXPECT_EQ(dead[0].length, 1024u);
    EXPECT_EQ(dead[1].at, 65536u);
    EXPECT_EQ(dead[1].length, 512u);
    EXPECT_EQ(dead[2].at, 200000u);
    EXPECT_EQ(dead[2].length, 4096u);
    EXPECT_EQ(std::memcmp(out.data() + 5120, bytes.data() + 5120, 65536 - 5120), 0);
    EXPECT_EQ(out[65536 + 511], 0);
    EXPECT_EQ(out[200000 + 4095], 0);
    EXPECT_EQ(out[204096], bytes[204096]);
    EXPECT_TRUE(meets_dead(dead, 0, 65000, 1000));
    EXPECT_FALSE(meets_dead(dead, 0, 66048, 1000));
    EXPECT_EQ(first_dead_reaching(dead, 70000), 2u);
    // A read wholly inside a stretch known reads nothing at all.
    const uint64_t before = d.chain->failed;
    std::vector<uint8_t> inside(1024, 0xEE);
    EXPECT_FALSE(read_around_dead(d.device, inside.data(), 1024, 200000 + 1024, size, dead));
    EXPECT_EQ(d.chain->failed, before);
    EXPECT_EQ(inside, std::vector<uint8_t>(1024, 0));
}

// A disk without a table whose second volume lies past a bad block: the
// search for boot sectors reads on past it, so both volumes are stretches
// of their own.
TEST(DeadStretches, BootSectorSearchReadsPastABadBlock) {
    disk_test::image img(6000 * 512);
    img.ntfs_boot(200 * 512, 999);
    img.ntfs_boot(1199 * 512, 999);
    img.ntfs_boot(3000 * 512, 1999);
    img.ntfs_boot(4999 * 512, 1999);
    failing_device d(img.bytes, {{2000 * 512, 16 * 512}});
    const std::vector<disk_stretch> s = disk_stretches(d.device);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[1].start, 200u * 512);
    EXPECT_TRUE(s[1].volume);
    EXPECT_EQ(s[3].start, 3000u * 512);
    EXPECT_EQ(s[3].end, 5000u * 512);
    EXPECT_TRUE(s[3].volume);
    EXPECT_TRUE(s[3].ntfs);
    uint64_t at = 0, length = 0;
    ASSERT_TRUE(find_ntfs_boot_sector(d.device, 1200 * 512, at, length));
    EXPECT_EQ(at, 3000u * 512);
}

// Blocks that a dead stretch covers whole are handed out unread once the
// reader is told of it: no failed read is spent on them; a block it only
// meets is still read.
TEST(DeadStretches, AReaderPassesOverBlocksInsideAStretch) {
    const uint64_t size = 8 * 65536;
    failing_device d(counted_bytes(size), {{65536 + 512, 5 * 65536}});
    sequential_reader reader(&d.device, 0, size, 65536, 0, false);
    sequential_reader::block b;
    ASSERT_TRUE(reader.next(b));
    EXPECT_TRUE(b.whole);
    ASSERT_TRUE(reader.next(b));
    EXPECT_FALSE(b.whole);
    EXPECT_EQ(d.chain->failed, 1u);
    reader.pass_over(65536 + 512, 6 * 65536 + 512);
    for (int k = 2; k < 6; ++k) {
        ASSERT_TRUE(reader.next(b));
        EXPECT_FALSE(b.whole);
    }
    EXPECT_EQ(d.chain->failed, 1u);
    ASSERT_TRUE(reader.next(b));
    EXPECT_FALSE(b.whole);
    EXPECT_EQ(d.chain->failed, 2u);
    ASSERT_TRUE(reader.next(b));
    EXPECT_TRUE(b.whole);
    EXPECT_FALSE(reader.next(b));
}
