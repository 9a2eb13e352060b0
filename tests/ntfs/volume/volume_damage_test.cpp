// Damaged boot sectors and $MFT records: every case is refused cleanly or
// read within its bounds (the sanitizers watch for over-reads).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"

namespace {

// Multi-byte fields go in low byte first, as NTFS stores them: 4096 becomes 00 10. The string must
// already reach past the last byte written, since operator[] does not grow it.
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}
void put64(std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = char(v >> (8 * i));
}

constexpr size_t k_mft = 4 * 4096;  // record 0 of plain: $MFT at cluster 4

// Offset of the first attribute of a type in record 0 of the image bytes.
size_t attribute_at(const std::string& img, uint32_t type) {
    const auto* r = reinterpret_cast<const uint8_t*>(img.data() + k_mft);
    size_t at = le::u16(r + 20);
    // Type and length take eight bytes, so the bound keeps both reads inside the 1 KiB record.
    while (at + 8 < 1024) {
        const uint32_t t = le::u32(r + at);
        if (t == type) return k_mft + at;
        // A zero length would hold the walk at the same place forever, so it ends the search as
        // the end mark does.
        if (t == 0xFFFFFFFF || le::u32(r + at + 4) == 0) break;
        at += le::u32(r + at + 4);
    }
    // Zero cannot be mistaken for a hit, as a found attribute lies past k_mft, 16384.
    return 0;
}

// apply edits a private copy of the image in place; validates is what is_valid must say once that
// copy is opened.
struct damage {
    const char* name;
    std::function<void(std::string&)> apply;
    bool validates;
};

TEST(NtfsDamage, BootSectorsAndRecordZero) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    const std::string pristine = vok_test::read_file(img);
    ASSERT_EQ(std::string(pristine.data() + 3, 8), "NTFS    ");
    const size_t data = attribute_at(pristine, 0x80);
    ASSERT_NE(data, 0u);
    // A non-resident attribute holds the offset of its run list at 0x20, counted from the
    // attribute's own start, so pairs is the image offset of the first run's header byte.
    const size_t pairs = data + le::u16(reinterpret_cast<const uint8_t*>(pristine.data() + data + 0x20));

    // A negative byte at 64 is a power of two: 0xF0 is -16, so 2^16 = 64 KiB. The update sequence
    // array holds one entry per 512-byte sector plus one, so a count of 9 stands for 4096 bytes.
    const damage cases[] = {
        {"pristine", [](std::string&) {}, true},
        {"oem id NTFS followed by X", [](std::string& b) { b[10] = 'X'; }, false},
        {"bytes per sector 0", [](std::string& b) { put16(b, 11, 0); }, false},
        {"bytes per sector 256", [](std::string& b) { put16(b, 11, 256); }, false},
        {"bytes per sector 1000", [](std::string& b) { put16(b, 11, 1000); }, false},
        {"bytes per sector 8192", [](std::string& b) { put16(b, 11, 8192); }, false},
        {"bytes per sector 0xFFFF", [](std::string& b) { put16(b, 11, 0xFFFF); }, false},
        {"sectors per cluster 0", [](std::string& b) { b[13] = 0; }, false},
        {"sectors per cluster 3", [](std::string& b) { b[13] = 3; }, false},
        {"sectors per cluster 0xFF", [](std::string& b) { b[13] = char(0xFF); }, false},
        {"clusters per record 0", [](std::string& b) { b[64] = 0; }, false},
        {"clusters per record -32", [](std::string& b) { b[64] = char(0xE0); }, false},
        {"clusters per record 127", [](std::string& b) { b[64] = 0x7F; }, false},
        {"record size 64 KiB against 1 KiB records", [](std::string& b) { b[64] = char(0xF0); }, false},
        {"total sectors 0", [](std::string& b) { put64(b, 40, 0); }, false},
        {"total sectors 7", [](std::string& b) { put64(b, 40, 7); }, false},
        {"mft cluster past the volume", [](std::string& b) { put64(b, 48, 1023); }, false},
        {"mft cluster huge", [](std::string& b) { put64(b, 48, 0x8000000000000000ull); }, false},
        {"record 0 signature", [](std::string& b) { std::memcpy(&b[k_mft], "ABCD", 4); }, false},
        {"record 0 array at 40", [](std::string& b) { put16(b, k_mft + 4, 40); }, false},
        {"record 0 array count 10", [](std::string& b) { put16(b, k_mft + 6, 10); }, false},
        {"record 0 first attribute at 80", [](std::string& b) { put16(b, k_mft + 20, 80); }, false},
        {"record 0 says 4096-byte records", [](std::string& b) { put16(b, k_mft + 6, 9); }, false},
        {"record 0 allocated 2048", [](std::string& b) { put32(b, k_mft + 28, 2048); }, false},
        {"record 0 allocated 0", [](std::string& b) { put32(b, k_mft + 28, 0); }, false},
        // The rest validate (as a volume without a usable $MFT run list) but read nothing foreign.
        {"attribute past the end", [data](std::string& b) { put32(b, data + 4, 0x7FFFFFF0); }, true},
        {"bytes in use past the record", [](std::string& b) { put32(b, k_mft + 24, 0xFFFFFFF0); }, true},
        {"run list without end",
         [data, pairs](std::string& b) {
             // The attribute length is still undamaged here, so the fill covers the run list to
             // its last byte and leaves no zero byte to stop at. Each 0x11 header asks for one
             // length byte and one offset byte.
             const size_t end = data + le::u32(reinterpret_cast<const uint8_t*>(b.data() + data + 4));
             for (size_t i = pairs; i < end; ++i) b[i] = 0x11;
         },
         true},
        {"length nibble 9", [pairs](std::string& b) { b[pairs] = 0x19; }, true},
        {"offset nibble 15", [pairs](std::string& b) { b[pairs] = char(0xF1); }, true},
        {"run far outside the volume",
         [pairs](std::string& b) {
             // Low nibble 1 and high nibble 8 mean one length byte, then eight offset bytes. The
             // length is 16 clusters and the offset 0x7011111111111111, positive because its top
             // bit is clear; multiplied by 4096-byte clusters it no longer fits in 64 bits.
             b[pairs] = 0x81;
             b[pairs + 1] = 0x10;
             for (int i = 0; i < 8; ++i) b[pairs + 2 + i] = char(i == 7 ? 0x70 : 0x11);
             b[pairs + 10] = 0;
         },
         true},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one damage from leaking into the next.
        std::string bytes = pristine;
        c.apply(bytes);
        const std::string path = dir.write("damaged.img", bytes);
        CNtfs v(path, false, false, 33);
        EXPECT_EQ(v.is_valid(), c.validates) << c.name;
        if (!v.is_valid()) {
            EXPECT_EQ(v.get_record_count(), 0u) << c.name;
            continue;
        }
        // Every record either reads as a FILE record of its place or is refused.
        std::vector<uint8_t> rec;
        // The bound does not depend on the volume's own record count, which the damage may have
        // changed.
        for (uint64_t n = 0; n < 300; ++n) {
            uint64_t pos = 0;
            if (!v.read_record_vector(rec, &pos, n)) continue;
            EXPECT_LE(pos + rec.size(), uint64_t(v.m_total_clusters) * uint64_t(v.m_cluster_size)) << c.name;
            uint8_t* b = nullptr;
            uint32_t len = 0;
            // A successful read hands over a new[] buffer that the caller frees; a refusal is
            // accepted here too.
            if (v.read_file_record(n, &b, &pos, &len, true)) delete[] b;
        }
    }
}

}  // namespace
