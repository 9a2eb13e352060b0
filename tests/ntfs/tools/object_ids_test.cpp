// The $O index of a volume where ntfs-3g set 100 object ids (the index
// spills into INDX blocks): every entry loaded, every file found as ifind
// finds it, birth object ids matched, unknown ids not.
#include "ntfs/tools/object_ids.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>

#include "ntfs/tools/tools_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/stream_images.h"
#include "support/test_support.h"

namespace {

// Two digits make one byte: "0aff" gives 0x0a and 0xff. An odd last digit is dropped, and
// std::stoul throws when a pair does not start with a number.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct objid_row {
    std::vector<uint8_t> object_id, birth_id;
    std::string path;
};

// Columns are fixed: 32 hex digits, a separator, 32 more, a separator, then the path from column
// 66 (32 + 1 + 32 + 1). Shorter lines, such as blank ones, give no row.
std::vector<objid_row> rows() {
    std::vector<objid_row> out;
    const std::string text = vok_test::read_file(vok_test::source_path("tests/data/ntfs_tools/objids.txt"));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 66) continue;
        out.push_back({from_hex(line.substr(0, 32)), from_hex(line.substr(33, 32)), line.substr(66)});
    }
    return out;
}

}  // namespace

TEST(ObjectIds, LoadsEveryEntryAndFindsEveryFileAsIfindDoes) {
    VOK_NEED_OBJID_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    const auto expected = rows();
    ASSERT_EQ(expected.size(), 100u);

    std::vector<_O_INDEX_ENTRY_WITHOUT_BASE> entries;
    ASSERT_TRUE(load_object_id_index(entries, &v, nullptr));
    // The count alone would not show a wrong entry, so the ids are also checked one by one below.
    EXPECT_EQ(entries.size(), 100u);
    // Fixed-size keys: g++ reads the vector comparison's memcmp as unbounded (-Wstringop-overread).
    using object_id = std::array<uint8_t, 16>;
    std::set<object_id> loaded;
    for (const auto& e : entries) {
        object_id id{};
        std::memcpy(id.data(), e.object_id, id.size());
        loaded.insert(id);
    }
    for (const auto& r : expected) {
        ASSERT_EQ(r.object_id.size(), 16u) << r.path;
        object_id id{};
        std::memcpy(id.data(), r.object_id.data(), id.size());
        EXPECT_TRUE(loaded.count(id)) << r.path;
    }

    const bool have_ifind = vok_test::comparison_tool("ifind");
    std::vector<std::vector<std::string>> lookups;
    // Built in the order of the rows, so that result number n belongs to row n in the loop below.
    for (const auto& r : expected) lookups.push_back({"ifind", "-n", "/" + r.path, image});
    const auto found = have_ifind ? vok_test::run_readers_cached(lookups, image) : std::vector<vok_test::process_result>();
    size_t at = 0;
    for (const auto& r : expected) {
        // Null without ifind, and then only the index lookups are checked; the counter moves on
        // only when there are results to read.
        const vok_test::process_result* lookup = have_ifind ? &found[at++] : nullptr;
        uint64_t record = 0;
        uint16_t sequence = 0;
        ASSERT_TRUE(find_object_id(&v, r.object_id.data(), &record, &sequence, nullptr)) << r.path;
        EXPECT_NE(sequence, 0u);
        if (lookup) {
            EXPECT_EQ(lookup->status, 0) << r.path;
            // ifind prints the record number and a newline, so the newline is added before
            // comparing.
            EXPECT_EQ(std::to_string(record) + "\n", lookup->out) << r.path;
        }
        uint64_t by_birth = 0;
        // The birth id must lead to the same record as the object id. The sequence is not wanted
        // here, so null is passed for it.
        ASSERT_TRUE(find_object_id(&v, r.birth_id.data(), &by_birth, nullptr, nullptr));
        EXPECT_EQ(by_birth, record);
    }
    const std::vector<uint8_t> unknown(16, 0xEE);
    // Both start at 1 so that the zeros expected after the failed lookup show that the outputs
    // were cleared and not just left alone.
    uint64_t record = 1;
    uint16_t sequence = 1;
    EXPECT_FALSE(find_object_id(&v, unknown.data(), &record, &sequence, nullptr));
    EXPECT_EQ(record, 0u);
    EXPECT_EQ(sequence, 0u);
    // The vector still holds the 100 entries loaded above. A failed load must empty it, so a
    // caller cannot mistake old entries for new ones.
    EXPECT_FALSE(load_object_id_index(entries, nullptr, nullptr));
    EXPECT_TRUE(entries.empty());
}

TEST(ObjectIds, VolumeWithoutObjectIds) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    std::vector<_O_INDEX_ENTRY_WITHOUT_BASE> entries;
    // A missing index is a failure, not a success with no entries.
    EXPECT_FALSE(load_object_id_index(entries, &v, nullptr));
    const std::vector<uint8_t> id(16, 1);
    uint64_t record = 0;
    EXPECT_FALSE(find_object_id(&v, id.data(), &record, nullptr, nullptr));
}
