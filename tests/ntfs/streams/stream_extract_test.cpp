// Streams brought out by record number through the record decoder: every
// stream of the ntfs-3g volume and every file stream of a Windows volume,
// compared with icat; the value writers of the volume code against icat -s.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/stream_images.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace {

using stream_images::md5_of;

std::string icat(const std::vector<std::string>& args) {
    const auto r = vok_test::run_process("icat", args);
    return r.status == 0 ? r.out : std::string();
}

// The collected $DATA item of a record by attribute id; null when none.
_test_attribute_stats* data_by_id(std::vector<_test_attribute_stats>& items, uint32_t id) {
    for (auto& a : items)
        if (a.head.key.type == 0x80 && a.head.key.id == id) return &a;
    return nullptr;
}

TEST(StreamExtract, EveryStreamOfTheMadeVolumeByRecordNumber) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    for (const auto& t : stream_images::table("manifest.txt")) {
        const std::string md5 = t[0], stream = t[2] == "-" ? "" : t[2];
        const uint64_t record = std::stoull(t[1]);
        SCOPED_TRACE(t[3]);
        if (stream.empty()) {
            std::ostringstream out;
            ASSERT_TRUE(extract_inode_data(&v, record, out, false, false, nullptr));
            EXPECT_EQ(md5_of(out.str()), md5);
            // The byte sum of the allocated data counts every byte of it.
            uni::fileio_stats stats;
            ASSERT_TRUE(sum_inode_data(&v, stats, record));
        }
        std::vector<_test_attribute_stats> items;
        ASSERT_TRUE(collect_attributes(v, record, items, false));
        bool found = false;
        for (auto& a : items) {
            if (a.head.key.type != 0x80 || a.attribute_name != stream) continue;
            found = true;
            std::ostringstream out, second;
            std::string digest;
            ASSERT_TRUE(copy_attribute_data(&v, a, out, second, false, false, false, true, digest, nullptr));
            EXPECT_EQ(digest, md5);
        }
        EXPECT_TRUE(found);
    }
    // A directory has no unnamed $DATA; a record past the $MFT cannot be read.
    std::ostringstream none;
    EXPECT_FALSE(extract_inode_data(&v, 5, none, false, false, nullptr));
    EXPECT_FALSE(extract_inode_data(&v, v.get_record_count() + 10, none, false, false, nullptr));
    EXPECT_FALSE(extract_inode_data(nullptr, 0, none, false, false, nullptr));
    EXPECT_EQ(none.str(), "");
}

// The byte sum of a file named by its path is that of its record.
TEST(StreamExtract, SumByPath) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    uni::fileio_stats by_record, by_path;
    ASSERT_TRUE(sum_inode_data(&v, by_record, 67));
    uint64_t record = 0;
    ASSERT_TRUE(sum_path_data(&v, by_path, record, L"\\plain\\nonresident.bin"));
    EXPECT_EQ(record, 67u);
    EXPECT_EQ(by_path.sum, by_record.sum);
    EXPECT_NE(by_path.sum, 0u);
    uni::fileio_stats none;
    EXPECT_FALSE(sum_path_data(&v, none, record, L"\\plain\\absent.bin"));
    EXPECT_EQ(none.sum, 0u);
    EXPECT_FALSE(sum_path_data(nullptr, none, record, L"\\plain\\nonresident.bin"));
}

// Every non-empty file stream fls lists on a volume Windows wrote.
TEST(StreamExtract, WindowsVolumeStreamsEqualIcat) {
    VOK_NEED_RAW_IMAGE(raw, "windows_volume");
    if (!vok_test::have_program("fls") || !vok_test::have_program("icat"))
        VOK_SKIP() << "sleuthkit is not installed";
    CNtfs v(raw, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    const auto listing = vok_test::run_process("fls", {"-r", "-p", raw});
    ASSERT_EQ(listing.status, 0);
    std::istringstream lines(listing.out);
    std::string line;
    size_t compared = 0;
    while (std::getline(lines, line)) {
        // "r/r 67-128-2:\tpath": allocated file streams only.
        if (line.rfind("r/r ", 0) != 0 || line.find(" * ") != std::string::npos) continue;
        const std::string address = line.substr(4, line.find(':') - 4);
        const size_t d1 = address.find('-'), d2 = address.rfind('-');
        if (address.substr(d1 + 1, d2 - d1 - 1) != "128") continue;
        SCOPED_TRACE(line);
        const std::string expected = icat({raw, address});
        if (expected.empty()) continue;
        const uint64_t record = std::stoull(address.substr(0, d1));
        std::vector<_test_attribute_stats> items;
        ASSERT_TRUE(collect_attributes(v, record, items, false));
        _test_attribute_stats* a = data_by_id(items, uint32_t(std::stoul(address.substr(d2 + 1))));
        ASSERT_NE(a, nullptr);
        std::ostringstream out, second;
        std::string digest;
        ASSERT_TRUE(copy_attribute_data(&v, *a, out, second, false, false, false, true, digest, nullptr));
        EXPECT_EQ(digest, md5_of(expected));
        EXPECT_EQ(out.str().size(), expected.size());
        ++compared;
    }
    EXPECT_GE(compared, 10u);
}

// The value writers of the volume code: resident values whole, run lists
// cluster by cluster (what icat -s gives), sparse runs left out.
TEST(StreamExtract, AttributeValueWriters) {
    VOK_NEED_STREAM_VOLUME(image);
    if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    struct row {
        const char* path;
        uint64_t record;
    };
    // plain/resident.txt, plain/nonresident.bin, plain/fragmented.bin
    for (const row r : {row{"resident", 66}, row{"non-resident", 67}, row{"fragmented", 74}}) {
        SCOPED_TRACE(r.path);
        uint8_t* record = nullptr;
        uint64_t position = 0;
        uint32_t length = 0;
        ASSERT_TRUE(v.read_file_record(r.record, &record, &position, &length, true));
        std::ostringstream out;
        const uint8_t* cursor = nullptr;
        EXPECT_TRUE(write_attribute_value(v, record, 0x80, out, &cursor, false));
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor[0], 0x80);
        const std::string whole = icat({"-s", image, std::to_string(r.record)});
        EXPECT_EQ(md5_of(out.str()), md5_of(whole));
        // No such attribute: false, nothing written.
        std::ostringstream none;
        EXPECT_FALSE(write_attribute_value(v, record, 0xE0, none, nullptr, false));
        EXPECT_EQ(none.str(), "");
        delete[] record;
    }
    // packed/text.txt: each compression unit decoded on its own, so the file's
    // bytes come first; raw, the stored (compressed) clusters come out.
    {
        uint8_t* rec = nullptr;
        uint64_t pos = 0;
        uint32_t len = 0;
        ASSERT_TRUE(v.read_file_record(70, &rec, &pos, &len, true));
        std::ostringstream decoded, stored;
        EXPECT_TRUE(write_attribute_value(v, rec, 0x80, decoded, nullptr, false));
        EXPECT_TRUE(write_attribute_value(v, rec, 0x80, stored, nullptr, true));
        delete[] rec;
        const std::string file = icat({image, "70"});
        ASSERT_FALSE(file.empty());
        ASSERT_GE(decoded.str().size(), file.size());
        EXPECT_EQ(md5_of(decoded.str().substr(0, file.size())), md5_of(file));
        EXPECT_LT(stored.str().size(), file.size());
    }
    // plain/sparse.bin: the holes are left out, so the output is the data
    // clusters alone.
    uint8_t* record = nullptr;
    uint64_t position = 0;
    uint32_t length = 0;
    ASSERT_TRUE(v.read_file_record(68, &record, &position, &length, true));
    std::ostringstream out;
    EXPECT_TRUE(write_attribute_value(v, record, 0x80, out, nullptr, false));
    delete[] record;
    std::vector<_test_attribute_stats> items;
    ASSERT_TRUE(collect_attributes(v, 68, items, false));
    std::string stored;
    uint64_t held = 0;
    for (auto& a : items) {
        if (a.head.key.type != 0x80 || !a.attribute_name.empty()) continue;
        for (const auto& run : a.runs) {
            if (run.sparse) continue;
            held += run.count;
            const auto r = vok_test::run_process(
                "dd", {"if=" + image, "bs=" + std::to_string(v.m_cluster_size), "skip=" + std::to_string(run.lcn),
                       "count=" + std::to_string(run.count), "status=none"});
            stored += r.out;
        }
    }
    EXPECT_GT(held, 0u);
    EXPECT_EQ(out.str().size(), held * uint64_t(v.m_cluster_size));
    EXPECT_EQ(md5_of(out.str()), md5_of(stored));
}

}  // namespace
