/*
 * Runs snapshot extraction, verification and the descriptor survey against the vsstest image and
 * checks sizes, contents, refusals and printed text. The extraction tests open a container on the
 * image and write into a temporary folder, closing each output before its file is read back by
 * path. The verify test first looks up a block that store 2 saved, because the snapshot and the
 * live volume differ there. The survey test works on a CNtfs volume directly, without a container.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <sstream>

#include "frame/io/fileio.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "vss/vss_container.h"
#include "vss/vss_survey.h"
#include "vss_image_support.h"

using namespace vss_test;

namespace {

// The first volume block that store 2 saved: snapshot 2 differs from the
// live volume there.
uint64_t first_saved_block(vss_container& c) {
    // at(2) throws when the container has no store 2. An empty index gives 0, which the caller has
    // to take as "nothing saved", as the verify test does with its ASSERT_NE.
    const auto& by = c.stores.at(2).by_block_offset;
    return by.empty() ? 0 : by.begin()->first;
}

std::string capture_stdout(const std::function<void()>& run) {
    // gtest allows one stdout capture at a time, so run must not start another; GetCapturedStdout
    // ends this one.
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(VssExtract, RangesAndRefusals) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vss_container c;
    ASSERT_TRUE(c.open_image(raw, 0, true));
    vok_test::temp_dir dir;
    // Sizes are whole 16384-byte blocks: bytes 100 to 16483 touch two blocks and give 32768, while
    // a single byte still gives 16384. The last row asks for 1 MiB, but one block is left before 1
    // GiB.
    struct {
        uint64_t start, length, size;
    } rows[] = {
        {100, 16384, 32768},                       // two blocks: 0 and 16384
        {16384, 1, 16384},                         // one block
        {(1ull << 30) - 16384, 1ull << 20, 16384},  // cut at the volume's end
    };
    for (const auto& r : rows) {
        // The rounds share one file name, and the second expects 16384 bytes where the first wrote
        // 32768, so opening has to start from an empty file.
        uni::fileio out(dir.file("part"), true, false);
        ASSERT_TRUE(c.extract_snapshot(out, 2, r.start, r.length)) << r.start;
        EXPECT_EQ(out.size(), r.size) << r.start;
        out.close();
    }
    uni::fileio out(dir.file("part"), true, false);
    EXPECT_FALSE(c.extract_snapshot(out, 3, 0, 16384));       // no such snapshot
    EXPECT_FALSE(c.extract_snapshot(out, 2, 1ull << 30, 1));  // starts past the volume
    out.close();
    EXPECT_FALSE(c.extract_snapshot(out, 2, 0, 16384));       // output not open

    // The image itself is never an output.
    uni::fileio self(raw, false, false);
    EXPECT_FALSE(c.extract_snapshot(self, 2, 0, 16384));
    EXPECT_FALSE(c.save_snapshot_file(raw, 35, 2));

    // A saved file is 0644 and holds the data only.
    ASSERT_TRUE(c.save_snapshot_file(dir.file("syslog"), 35, 1));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("syslog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // 1247 is no multiple of 512, so padding to a whole sector or cluster would show here.
    EXPECT_EQ(st.st_size, 1247);
}

TEST(VssExtract, VerifyReportsDifferingBlocks) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vss_container c;
    ASSERT_TRUE(c.open_image(raw, 0, true));
    vok_test::temp_dir dir;
    const uint64_t b = first_saved_block(c);
    ASSERT_NE(b, 0u);

    // Against its own extraction: same output, no report.
    {
        uni::fileio ref(dir.file("ref"), true, false);
        ASSERT_TRUE(c.extract_snapshot(ref, 2, b, 3 * 16384));
        ref.close();
        // The reference is read at volume offsets: lay it out at b.
        std::string bytes = vok_test::read_file(dir.file("ref"));
        {
            uni::fileio laid(dir.file("ref_at"), true, false);
            ASSERT_TRUE(laid.write_at(bytes.data(), bytes.size(), int64_t(b)));
        }
        uni::fileio out(dir.file("out"), true, false);
        std::string text = capture_stdout([&] {
            // EXPECT and not ASSERT: inside the lambda an ASSERT would return from the lambda
            // alone and the test would go on.
            EXPECT_TRUE(c.verify_snapshot(out, 2, b, 3 * 16384, dir.file("ref_at"), 10));
        });
        out.close();
        EXPECT_EQ(text, "");
        // Verifying also writes the snapshot data to out, the same bytes that a plain extraction
        // gives.
        EXPECT_EQ(vok_test::read_file(dir.file("out")), bytes);
    }
    // Against the live volume: the saved block differs and is reported.
    {
        uni::fileio out(dir.file("out2"), true, false);
        std::string text = capture_stdout([&] { EXPECT_TRUE(c.verify_snapshot(out, 2, b, 16384, raw, 10)); });
        out.close();
        char head[64];
        // Pads to at least eight hex digits: b = 0x4000 would give "0x00004000 : ". The search
        // below puts a newline before it, which ties the match to the start of a line.
        std::snprintf(head, sizeof head, "0x%08llx : ", static_cast<unsigned long long>(b));
        // rfind from position 0 can match only at the start, so a result of 0 means that the text
        // begins with this header.
        EXPECT_EQ(text.rfind("\n------------------------------------\n==> LOOK AT THIS ENTRY\noffset: 0x", 0), 0u)
            << text;
        EXPECT_NE(text.find(std::string("\n") + head), std::string::npos) << text;
        EXPECT_NE(text.find("Snap #: 2\n\n"), std::string::npos) << text;
        EXPECT_NE(text.find("base: "), std::string::npos);
        EXPECT_NE(text.find("test: "), std::string::npos);
        // A mismatch limit of 0 stops at the first difference, without a report.
        uni::fileio out3(dir.file("out3"), true, false);
        text = capture_stdout([&] { EXPECT_FALSE(c.verify_snapshot(out3, 2, b, 16384, raw, 0)); });
        EXPECT_EQ(text, "");
    }
    uni::fileio out(dir.file("out4"), true, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.verify_snapshot(out, 2, 0, 16384, dir.file("absent"), 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't open orig image for verify purposes, aborting\n"),
              std::string::npos);
}

TEST(VssSurvey, DescriptorListing) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    CNtfs volume(raw, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    std::vector<uint8_t> id;
    EXPECT_TRUE(has_vss_volume_header(id, &volume));
    std::vector<vss_store_hdr_stub> blocks;
    std::vector<vss_store_blk_descriptor_stub_ex> descriptors;
    store_datarun_map map;
    ASSERT_TRUE(collect_store_descriptors(blocks, descriptors, map, &volume, nullptr));
    EXPECT_EQ(map.size(), descriptors.size());
    // Snapshot numbers follow the catalog's GUID order from 0.
    bool zero = false, one = false;
    // The survey numbers snapshots from 0, while the container calls above use 1 and 2. Both 0 and
    // 1 have to occur, and nothing higher.
    for (const auto& [key, v] : map) {
        zero = zero || v.store_index == 0;
        one = one || v.store_index == 1;
        EXPECT_LT(v.store_index, 2u);
    }
    EXPECT_TRUE(zero && one);

    std::ostringstream out;
    ASSERT_TRUE(dump_store_descriptors(out, &volume, nullptr));
    const std::string text = out.str();
    char first[32];
    // The first offset is printed as ten padded hex digits without 0x; the search for a later
    // entry below expects 0x.
    std::snprintf(first, sizeof first, "offset: %010llx\n", static_cast<unsigned long long>(map.begin()->first));
    EXPECT_EQ(text.rfind(first, 0), 0u);
    EXPECT_NE(text.find("\n\noffset: 0x"), std::string::npos);
    std::ostringstream by_path;
    EXPECT_TRUE(dump_store_descriptors_of_path(by_path, raw, nullptr, false));
    EXPECT_EQ(by_path.str(), text);

    VOK_NEED_RAW_IMAGE(plain, "windows_volume");
    CNtfs other(plain, 0, false, false, ntfs_source_path);
    EXPECT_FALSE(collect_store_descriptors(blocks, descriptors, map, &other, nullptr));

    std::string name = "X/{600F0B69-5BDF-11E3-9D6C-005056C00008}{3808876B-C176-4E48-B7AE-04046E6CC752}";
    // The match is in the second GUID: "X/" takes 2 characters and the first braced GUID 38, so
    // the second brace is at 40 and its first digit at 41. 0 stands for not found.
    EXPECT_EQ(find_vss_identifier(name), 41u);
    std::string none = "nothing";
    EXPECT_EQ(find_vss_identifier(none), 0u);
}
