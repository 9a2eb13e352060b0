/*
 * Checks the shadow-copy catalog reader against what vshadowinfo printed for the same volume, and
 * checks that loading fails where it must. The saved listing is parsed into one key/value map per
 * store, and these maps are walked in step with the loaded snapshot map, so listing order and map
 * order have to agree. The same comparison serves the plain image and a copy with space in front
 * of the volume. The last test rewrites the run list in the catalog's own MFT record so that the
 * reader has to refuse it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "time/time_convert.h"
#include "util/text/number_text.h"
#include "vss/vss_catalog.h"
#include "vss_image_support.h"

using namespace vss_test;

namespace {

// One store of the vshadowinfo listing: "Key : value" lines below "Store: N".
using store_fields = std::map<std::string, std::string>;

std::vector<store_fields> vshadowinfo_stores(const std::string& text) {
    std::vector<store_fields> stores;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Store: ", 0) == 0) {
            stores.emplace_back();
            continue;
        }
        // The first colon splits the line, so a value with colons of its own, such as a time of
        // 06:35:09, stays whole. Lines above the first store have no map to go into and are
        // dropped.
        const size_t colon = line.find(':');
        if (stores.empty() || colon == std::string::npos) continue;
        auto trim = [](std::string s) {
            const size_t a = s.find_first_not_of(" \t");
            const size_t b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        stores.back()[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    return stores;
}

// "Dec 03, 2013 06:35:09.736378700 UTC", the form vshadowinfo writes.
std::string listing_time(uint64_t filetime) {
    SYSTEMTIME st{};
    if (!filetime_to_systemtime(filetime, &st)) return "";
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // SYSTEMTIME stops at milliseconds, so the fraction comes from the FILETIME itself. That
    // counts 100 ns units, so the remainder of 10,000,000 has seven digits, and the literal 00
    // fills up to nanoseconds: 7363787 prints as .736378700.
    std::snprintf(text, sizeof text, "%s %02u, %04u %02u:%02u:%02u.%07llu00 UTC", months[st.wMonth - 1], st.wDay,
                  st.wYear, st.wHour, st.wMinute, st.wSecond,
                  static_cast<unsigned long long>(filetime % 10000000ULL));
    return text;
}

void expect_catalog_matches_listing(const std::string& image, uint64_t offset) {
    VOK_NEED_FIXTURE(listing_path, "images/oracle/vsstest.vshadowinfo.txt");
    const auto listing = vshadowinfo_stores(vok_test::read_file(listing_path));
    ASSERT_EQ(listing.size(), 2u);
    CNtfs volume(image, offset, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    vss_catalog_header header;
    vss_snapshot_map snapshots;
    ASSERT_TRUE(load_vss_catalog(header, snapshots, &volume, nullptr));
    EXPECT_TRUE(is_vss_identifier(header.bytes));
    ASSERT_EQ(snapshots.size(), 2u);
    size_t i = 0;
    for (const auto& [key, e] : snapshots) {
        // From here on i is the store number counted from 1: the first entry is compared with
        // listing[0] and must have store index 1.
        const store_fields& want = listing[i++];
        EXPECT_EQ(key, want.at("Identifier"));
        EXPECT_EQ(guid_to_string(e.store_guid), want.at("Identifier"));
        EXPECT_EQ(guid_to_string(e.info.snapshot_id), want.at("Shadow copy ID"));
        EXPECT_EQ(guid_to_string(e.info.snapshot_set_id), want.at("Shadow copy set ID"));
        EXPECT_EQ(listing_time(e.creation_time), want.at("Creation time"));
        // The listing gives the size in bytes inside parentheses after a rounded one. Searching
        // with the opening parenthesis keeps a number from matching the tail of a longer one.
        EXPECT_NE(want.at("Volume size").find("(" + std::to_string(e.volume_size) + " bytes)"), std::string::npos);
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%08x", e.info.attribute_flags);
        EXPECT_EQ(flags, want.at("Attribute flags"));
        EXPECT_TRUE(e.has_type2 && e.has_type3 && e.store_info_loaded);
        EXPECT_EQ(e.store_index, i);
        // The store files of the fls listing: records 37 and 40.
        EXPECT_EQ(e.store_file_reference & 0xFFFFFFFFFFFFULL, i == 1 ? 37u : 40u);
    }
}

}  // namespace

TEST(VssCatalogImage, MatchesVshadowinfoListing) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    expect_catalog_matches_listing(raw, 0);
}

// The listing describes the volume and not its place in the image, so the expected values stay the
// same at this offset.
TEST(VssCatalogImage, SameBehindOneMebibyte) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    std::string why;
    const std::string lead = lead_image(raw, &why);
    if (lead.empty()) VOK_SKIP() << why;
    expect_catalog_matches_listing(lead, kLead);
}

TEST(VssCatalogImage, VolumeWithoutShadowCopies) {
    VOK_NEED_RAW_IMAGE(raw, "windows_volume");
    CNtfs volume(raw, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    vss_catalog_header header;
    vss_snapshot_map snapshots;
    // The entry put in beforehand shows that a failed load empties the map and does not just leave
    // it alone.
    snapshots["x"] = vss_snap_catalog_entry();
    EXPECT_FALSE(load_vss_catalog(header, snapshots, &volume, nullptr));
    EXPECT_TRUE(snapshots.empty());
    EXPECT_FALSE(load_vss_catalog(header, snapshots, nullptr, nullptr));
}

namespace {

// A copy of the vsstest volume whose catalog (record 38) keeps its runs, or
// has them replaced by `runs` (mapping pairs and their end).
std::string catalog_copy(const std::string& raw, const vok_test::temp_dir& dir, const std::vector<uint8_t>& runs,
                         std::string* why) {
    const std::string out = dir.file(runs.empty() ? "intact.raw" : "forged.raw");
    if (!vok_test::copy_behind_lead(raw, out, 0, 0, why)) return "";
    if (runs.empty()) return out;
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t boot[512] = {};
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    uint64_t mft_lcn = 0;
    // In an NTFS boot sector the 8 bytes at 0x30 are the first cluster of the MFT, stored
    // little-endian.
    std::memcpy(&mft_lcn, boot + 0x30, 8);
    // Holds for 4096-byte clusters and 1024-byte records: record 38 starts 38912 bytes into the
    // MFT, which must be contiguous that far.
    const uint64_t at = mft_lcn * 4096 + 38 * 1024;
    std::vector<uint8_t> record(1024);
    f.seekg(std::streamoff(at));
    f.read(reinterpret_cast<char*>(record.data()), std::streamsize(record.size()));
    // The walk starts at the first attribute and steps by each attribute's length until it meets
    // type 0x80 with the non-resident flag. It stays in the first 512 bytes; a + 0x22 is the end
    // of the run list offset field that is read afterwards.
    uint32_t a = record[0x14] | record[0x15] << 8;
    while (a + 0x22 < 512 && !(record[a] == 0x80 && record[a + 8] == 1)) a += record[a + 4] | record[a + 5] << 8;
    if (a + 0x22 >= 512) {
        *why = "no non-resident $DATA in the first sector of record 38";
        return "";
    }
    // The run list offset counts from the start of the attribute, hence the sum of three. A file
    // stream also needs this seek to go from reading to writing. Only run bytes are replaced; the
    // sizes in the attribute header stay as they were.
    f.seekp(std::streamoff(at + a + (record[a + 0x20] | record[a + 0x21] << 8)));
    f.write(reinterpret_cast<const char*>(runs.data()), std::streamsize(runs.size()));
    return f ? out : "";
}

}  // namespace

// A catalog whose runs claim more than the volume holds is refused before a
// byte of it is read; the sound catalog reads whole, 16 clusters of it.
TEST(VssCatalogImage, ACatalogClaimingMoreThanTheVolumeIsNotRead) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    const struct {
        const char* what;
        // Empty keeps the catalog as it is. In the other case 0x04 announces four length bytes and
        // no offset bytes, which makes the run sparse; 00 00 08 00 is 0x80000, or 524288 clusters,
        // and the last 00 ends the list.
        std::vector<uint8_t> runs;
        bool read;
        size_t bytes;
        std::string err;
    } cases[] = {
        {"intact", {}, true, 65536, ""},
        // One sparse run of 2^19 clusters (2 GiB) on a volume of 262143.
        {"a sparse claim of 2 GiB",
         {0x04, 0x00, 0x00, 0x08, 0x00, 0x00},
         false,
         0,
         "shadow-copy catalog (record 38) claims more than the volume's 1073737728 bytes: not read\n"},
    };
    for (const auto& c : cases) {
        vok_test::temp_dir dir;
        std::string why;
        const std::string image = catalog_copy(raw, dir, c.runs, &why);
        ASSERT_FALSE(image.empty()) << c.what << ": " << why;
        CNtfs volume(image, uint64_t(0), false, false, ntfs_source_path);
        ASSERT_TRUE(volume.is_valid()) << c.what;
        // Filled beforehand, so the size of 0 expected after a refusal proves that old content is
        // cleared.
        std::string bytes = "left over";
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_vss_catalog_bytes(&volume, 38, bytes, nullptr), c.read) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(bytes.size(), c.bytes) << c.what;
        vss_catalog_header header;
        vss_snapshot_map snapshots;
        // The full load must print the same message exactly once, and nothing at all for the
        // intact catalog.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_vss_catalog(header, snapshots, &volume, nullptr), c.read) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(snapshots.size(), c.read ? 2u : 0u) << c.what;
    }
}
