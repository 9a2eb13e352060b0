// Compression units as ntfs-3g wrote them decode to the bytes icat reads.
#include <gtest/gtest.h>

#include <fstream>

#include "ntfs/compression/lznt1.h"
#include "ntfs/stream_images.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

// Columns of a row: MD5 of the decoded bytes, their count, the comma-separated LCNs of the stored
// clusters, and a label for the trace.
TEST(Lznt1Ntfs3g, StoredUnitsDecodeToTheOriginalBytes) {
    VOK_NEED_STREAM_VOLUME(image);
    std::ifstream in(image, std::ios::binary);
    const auto rows = stream_images::table("lznt1_units.txt");
    ASSERT_GE(rows.size(), 5u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.back());
        ASSERT_EQ(row.size(), 4u);
        // The stored clusters, then the sparse rest of the unit as zeros.
        std::vector<uint8_t> unit;
        // Without a further comma, end is the column's size, so end + 1 stops the loop after the
        // last LCN.
        size_t at = 0;
        while (at < row[2].size()) {
            size_t end = row[2].find(',', at);
            if (end == std::string::npos) end = row[2].size();
            const uint64_t lcn = std::stoull(row[2].substr(at, end - at));
            std::vector<uint8_t> cluster(4096);
            // The volume starts at byte 0 of the image, so LCN 10 lies at byte 40960.
            in.seekg(std::streamoff(lcn * 4096));
            in.read(reinterpret_cast<char*>(cluster.data()), 4096);
            unit.insert(unit.end(), cluster.begin(), cluster.end());
            at = end + 1;
        }
        // A unit is 16 clusters of 4096 bytes, so at most 15 may be stored.
        ASSERT_LT(unit.size(), 65536u) << "a unit ntfs-3g kept compressed frees clusters";
        unit.resize(65536, 0);
        std::vector<uint8_t> out;
        // The wanted size is passed in, and the output must have exactly that many bytes.
        ASSERT_TRUE(lznt1_decompress_unit_to_vector(unit.data(), uint32_t(unit.size()), out, std::stoull(row[1]),
                                                    lznt1_unit_from_runs | lznt1_unit_sparse));
        ASSERT_EQ(out.size(), std::stoull(row[1]));
        uint8_t digest[16];
        authlib::md5_buffer(out.data(), uint32_t(out.size()), digest);
        std::string hex;
        bytes_to_hex(hex, digest, 16, false);
        EXPECT_EQ(hex, row[0]);
    }
}
