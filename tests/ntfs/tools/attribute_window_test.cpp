// Attribute data windows (resident and through runs) and signature tests.
#include "ntfs/tools/attribute_window.h"

#include <gtest/gtest.h>

#include "ntfs/stream_images.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// The $DATA item of a record read from its base record.
bool data_item(CNtfs& v, uint64_t record, const std::string& name, _test_attribute_stats& out) {
    std::vector<_test_attribute_stats> items;
    if (!collect_attributes(v, record, items, false)) return false;
    for (auto& a : items)
        if (a.head.key.type == 0x80 && a.attribute_name == name) {
            out = a;
            return true;
        }
    return false;
}

filename_filter signature_filter(const std::string& bytes, uint64_t offset) {
    filename_filter f;
    f.signature.assign(bytes.begin(), bytes.end());
    f.sig_offset = offset;
    return f;
}

}  // namespace

TEST(AttributeWindow, ResidentAndNonResidentWindows) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    _test_attribute_stats res;
    ASSERT_TRUE(data_item(v, 66, "", res));  // "resident data of a small file\n"
    ASSERT_TRUE(read_attribute_window(res, &v, 9, 4));
    EXPECT_EQ(std::string(res.window_bytes.begin(), res.window_bytes.end()), "data");
    EXPECT_EQ(res.window_start, 9u);
    ASSERT_TRUE(read_attribute_window(res, &v, 26, 100));  // cut at the value's end
    EXPECT_EQ(std::string(res.window_bytes.begin(), res.window_bytes.end()), "ile\n");
    EXPECT_FALSE(read_attribute_window(res, &v, 31, 1));
    EXPECT_FALSE(read_attribute_window(res, &v, 0, 0));
    EXPECT_FALSE(read_attribute_window(res, nullptr, 0, 4));

    _test_attribute_stats nr;
    ASSERT_TRUE(data_item(v, 67, "", nr));  // 25 stamped blocks and "tail"
    ASSERT_TRUE(read_attribute_window(nr, &v, 4096 * 3, 16));
    EXPECT_EQ(std::string(nr.window_bytes.begin(), nr.window_bytes.end()), "nonres         3");
    // Covered by the window already: nothing read, same window.
    ASSERT_TRUE(read_attribute_window(nr, &v, 4096 * 3 + 2, 4));
    EXPECT_EQ(+nr.window_start, 4096u * 3);
    ASSERT_TRUE(read_attribute_window(nr, &v, 25 * 4096, 100));
    EXPECT_EQ(std::string(nr.window_bytes.begin(), nr.window_bytes.end()), "tail");

    const std::vector<filename_filter> none = {filename_filter{}};
    EXPECT_TRUE(verify_attribute_ranges(nr, &v, none));
    EXPECT_TRUE(verify_attribute_ranges(nr, &v, {signature_filter("XX", 0), signature_filter("res", 4096 * 2 + 3)}));
    EXPECT_FALSE(verify_attribute_ranges(nr, &v, {signature_filter("XX", 0)}));
    EXPECT_FALSE(verify_attribute_ranges(nr, nullptr, none));
    EXPECT_TRUE(verify_attribute_ranges(res, &v, {signature_filter("resident", 0)}));
}

TEST(AttributeWindow, CompressedStreamsAreMatchedOnTheirDecompressedData) {
    VOK_NEED_STREAM_VOLUME(image);
    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    _test_attribute_stats text, mixed, holes;
    ASSERT_TRUE(data_item(v, 70, "", text));   // numbered lines of sample 2, 3 units and 1,234 bytes
    ASSERT_TRUE(data_item(v, 72, "", mixed));  // a raw unit of blocks "mx0", then lines of sample 3
    ASSERT_TRUE(data_item(v, 73, "", holes));  // lines of sample 5, a hole, lines of sample 6 at unit 6, a hole
    const std::string zeros(4, '\0');
    struct case_ {
        _test_attribute_stats* stream;
        std::string signature;
        uint64_t offset;
        bool matches;
    };
    const case_ cases[] = {
        {&text, "line 00000000 of sample 2", 0, true},
        // The clusters a compressed unit leaves unused read as zeros; its data there is text.
        {&text, zeros, 60000, false},
        {&text, "l", 3 * 65536 + 1234, false},  // past the end
        {&mixed, "   mx0         0", 0, true},
        {&mixed, "line 00000000 of sample 3", 65536, true},
        {&holes, "line 00000000 of sample 6", 6 * 65536, true},
        {&holes, zeros, 70000, true},            // the rest of a unit partly written
        {&holes, zeros, 3 * 65536, true},        // a hole
        {&holes, zeros, 10 * 65536 + 50, true},  // the hole that ends the file
        {&holes, zeros, 0, false},
    };
    for (const case_& c : cases)
        EXPECT_EQ(verify_attribute_ranges(*c.stream, &v, {signature_filter(c.signature, c.offset)}), c.matches)
            << c.signature.size() << " bytes at " << c.offset;
}
