// $Secure of real and made volumes read through the volume: the descriptor
// cache, owners of records, the $SII text maps and the by-volume lookup,
// against $SDS as icat reads it and security ids as istat shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/security/sd_text.h"
#include "ntfs/security/secure_streams.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume_security/secure_load.h"
#include "support/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

// "S-r-a-s1-s2..." of the SID at p, written here from the published layout.
std::string sid_text(const uint8_t* p) {
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = (authority << 8) | p[i];
    std::string s = "S-" + std::to_string(p[0]) + "-" + std::to_string(authority);
    for (unsigned i = 0; i < p[1]; ++i) s += "-" + std::to_string(le(p + 8 + 4 * i, 4));
    return s;
}

struct sds_entry {
    uint64_t offset;
    std::string owner;
};

// Entries of $SDS by security id, the first of an id kept: the header's
// offset field names the entry's own place.
std::map<uint32_t, sds_entry> sds_entries(const bytes& sds) {
    std::map<uint32_t, sds_entry> out;
    for (uint64_t p = 0; p + 20 <= sds.size(); p += 16) {
        const uint8_t* h = sds.data() + p;
        const uint32_t length = uint32_t(le(h + 16, 4));
        if (le(h + 8, 8) != p || length <= 40 || length > sds.size() - p) continue;
        const uint8_t* d = h + 20;
        const uint32_t owner = uint32_t(le(d + 4, 4));
        out.emplace(uint32_t(le(h + 4, 4)), sds_entry{p, owner ? sid_text(d + owner) : std::string()});
        p += ((length + 15) & ~15u) - 16;
    }
    return out;
}

// An attribute of $Secure as icat gives it.
bytes icat_secure(const std::string& image, const std::string& type, const std::string& name) {
    const auto st = vok_test::run_process("istat", {image, "9"});
    const size_t named = st.out.find("Name: " + name);
    if (st.status != 0 || named == std::string::npos) return {};
    const size_t open = st.out.rfind("(" + type + "-", named);
    const std::string address = "9-" + st.out.substr(open + 1, st.out.find(')', open) - open - 1);
    const auto r = vok_test::run_process("icat", {image, address});
    return r.status == 0 ? bytes(r.out.begin(), r.out.end()) : bytes();
}

// The "Security ID: N  (owner)" line of istat's view of a record; the owner is empty where istat
// does not resolve it.
uint32_t istat_security_id(const vok_test::process_result& st, std::string& owner) {
    owner.clear();
    const size_t at = st.out.find("Security ID: ");
    if (at == std::string::npos) return 0;
    const size_t open = st.out.find('(', at), close = st.out.find(')', at);
    if (open != std::string::npos && close != std::string::npos && open < close && close < st.out.find('\n', at))
        owner = st.out.substr(open + 1, close - open - 1);
    return uint32_t(std::stoul(st.out.substr(at + 13)));
}

std::vector<uint64_t> allocated_records(const std::string& image) {
    return ntfs_test::fls_allocated_records(ntfs_test::run_tool("fls", {"-r", image}));
}

// Owners through both record decoders, and the text maps, for one volume.
// istat_owners out: the records whose owner istat resolved too.
void check_volume(const std::string& image, size_t& istat_owners) {
    const bytes sds = icat_secure(image, "128", "$SDS");
    ASSERT_FALSE(sds.empty());
    const auto entries = sds_entries(sds);
    ASSERT_FALSE(entries.empty());

    CNtfs v(image, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    // Validation met $Bitmap's security id and loaded the cache.
    EXPECT_FALSE(v.m_security.empty());
    ASSERT_TRUE(v.load_security());
    for (const auto& [id, e] : entries) {
        if (e.owner.empty()) continue;
        ASSERT_TRUE(v.m_security.count(id)) << id;
        EXPECT_EQ(v.m_security.at(id).owner_sid, e.owner) << id;
        EXPECT_EQ(v.m_security.at(id).sds_offset, e.offset) << id;
    }

    mft_entries_ctx context(&v, false);
    std::vector<uint64_t> records = allocated_records(image);
    for (uint64_t extra : {0ull, 6ull, 9ull}) records.push_back(extra);
    std::vector<std::vector<std::string>> requests;
    for (uint64_t n : records) requests.push_back({"istat", image, std::to_string(n)});
    const auto views = vok_test::run_readers_cached(requests, image);
    size_t owned = 0, at = 0;
    istat_owners = 0;
    for (uint64_t n : records) {
        SCOPED_TRACE("record " + std::to_string(n));
        std::string istat_owner;
        const uint32_t id = istat_security_id(views[at++], istat_owner);
        MFT_metadata m;
        ASSERT_TRUE(read_mft_entry(m, context, n, 0));
        ASSERT_FALSE(m.standard_info.empty());
        EXPECT_EQ(m.standard_info.begin()->second.security_id(), id);

        uint8_t* buffer = nullptr;
        uint64_t position = 0;
        uint32_t length = 0;
        ASSERT_TRUE(v.read_file_record(n, &buffer, &position, &length, true));
        INODE_STATS stats;
        parse_record_inode_stats(v, buffer, length, stats, n, false);
        delete[] buffer;
        const auto e = entries.find(id);
        EXPECT_EQ(stats.owner_sid, id && e != entries.end() ? e->second.owner : std::string());
        if (!istat_owner.empty()) {
            EXPECT_EQ(stats.owner_sid, istat_owner);
            ++istat_owners;
        }
        if (!stats.owner_sid.empty()) ++owned;
    }
    EXPECT_GT(owned, 0u);

    // Every $SII entry names its $SDS entry; each reached text is the
    // descriptor's text block.
    std::map<uint32_t, SII_RECORD> sii;
    std::map<uint64_t, std::string> texts;
    ASSERT_TRUE(load_security_text(&v, sii, texts, nullptr));
    EXPECT_EQ(sii.size(), entries.size());
    for (const auto& [id, e] : entries) {
        ASSERT_TRUE(sii.count(id)) << id;
        EXPECT_EQ(uint64_t(sii.at(id).sds_offset), e.offset);
        EXPECT_EQ(uint32_t(sii.at(id).id_data), id);
        ASSERT_TRUE(texts.count(e.offset));
        std::ostringstream block;
        sd_to_text(block, sds.data() + e.offset + 20, uint32_t(le(sds.data() + e.offset + 16, 4)) - 20, nullptr);
        EXPECT_EQ(texts.at(e.offset), block.str());
        if (!e.owner.empty()) {
            EXPECT_NE(block.str().find("owner sid [" + e.owner + "]\n"), std::string::npos);
        }
        std::ostringstream one;
        ASSERT_TRUE(security_text_by_volume(&v, id, one, nullptr));
        EXPECT_EQ(one.str(), block.str() + "\n");
    }
    std::ostringstream none;
    EXPECT_FALSE(security_text_by_volume(&v, 0xFFFFFF, none, nullptr));
    EXPECT_FALSE(security_text_by_volume(nullptr, entries.begin()->first, none, nullptr));
    EXPECT_EQ(none.str(), "");
}

TEST(SecureVolume, WindowsVolume) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    if (!vok_test::have_program("icat") || !vok_test::have_program("fls"))
        VOK_SKIP() << "sleuthkit is not installed";
    size_t resolved = 0;
    check_volume(raw, resolved);
}

// 44 files with distinct POSIX modes written by ntfs-3g: as many descriptors,
// and an $SII that has grown into an index allocation.
TEST(SecureVolume, MadeVolumeWithManyDescriptors) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "secure", 0);
    if (!vok_test::have_program("icat") || !vok_test::have_program("fls"))
        VOK_SKIP() << "sleuthkit is not installed";
    {
        CNtfs v(img, false, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        std::vector<_test_attribute_stats> items;
        ASSERT_TRUE(collect_attributes(v, 9, items, false));
        size_t allocation = 0;
        for (const auto& a : items)
            if (a.head.key.type == 0xA0 && a.attribute_name == "$SII") ++allocation;
        EXPECT_EQ(allocation, 1u);
        EXPECT_GE(v.m_security.size(), 40u);
    }
    size_t resolved = 0;
    check_volume(img, resolved);
    EXPECT_GE(resolved, 40u);
}

TEST(SecureVolume, MadeVolumeWithAResidentSii) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    if (!vok_test::have_program("icat") || !vok_test::have_program("fls"))
        VOK_SKIP() << "sleuthkit is not installed";
    size_t resolved = 0;
    check_volume(img, resolved);
}

TEST(SecureVolume, TheLookupFollowsTheVolumeAskedAbout) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    CNtfs made(img, false, false, ntfs_source_path);
    CNtfs windows(raw, false, false, ntfs_source_path);
    ASSERT_TRUE(made.is_valid());
    ASSERT_TRUE(windows.is_valid());
    // Id 0x100 exists on both with different descriptors.
    std::ostringstream a, b, c;
    ASSERT_TRUE(security_text_by_volume(&made, 0x100, a, nullptr));
    ASSERT_TRUE(security_text_by_volume(&windows, 0x100, b, nullptr));
    ASSERT_TRUE(security_text_by_volume(&made, 0x100, c, nullptr));
    EXPECT_EQ(a.str(), c.str());
    std::map<uint32_t, SII_RECORD> sii;
    std::map<uint64_t, std::string> texts;
    ASSERT_TRUE(load_security_text(&windows, sii, texts, nullptr));
    EXPECT_EQ(b.str(), texts.at(uint64_t(sii.at(0x100).sds_offset)) + "\n");
    EXPECT_NE(a.str(), b.str());
    // Another volume in the place of a destroyed one is not taken for it.
    std::optional<CNtfs> slot;
    slot.emplace(img, false, false, ntfs_source_path);
    std::ostringstream first, second;
    ASSERT_TRUE(security_text_by_volume(&*slot, 0x100, first, nullptr));
    const CNtfs* place = &*slot;
    slot.emplace(raw, false, false, ntfs_source_path);
    ASSERT_EQ(&*slot, place);
    ASSERT_TRUE(security_text_by_volume(&*slot, 0x100, second, nullptr));
    EXPECT_EQ(first.str(), a.str());
    EXPECT_EQ(second.str(), b.str());
}

// A copy of the volume at img, in dir under name, with record 9's signature
// spoiled; empty when the record is not found.
std::string without_secure(const vok_test::temp_dir& dir, const std::string& img, const std::string& name) {
    CNtfs probe(img, false, false, ntfs_source_path);
    const uint64_t at = probe.is_valid() ? probe.get_record_byte_offset(9) : 0;
    if (at == 0) return "";
    std::string image = vok_test::read_file(img);
    std::memcpy(&image[size_t(at)], "XXXX", 4);
    return dir.write(name, image);
}

// A volume whose $Secure cannot be read keeps an empty cache and stays valid.
TEST(SecureVolume, NoSecureLeavesTheVolumeValid) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    const std::string broken = without_secure(dir, img, "broken.img");
    ASSERT_FALSE(broken.empty());
    CNtfs v(broken, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    EXPECT_TRUE(v.m_security.empty());
    EXPECT_FALSE(v.load_security());
    EXPECT_TRUE(v.is_valid());
    std::map<uint32_t, SII_RECORD> sii;
    std::map<uint64_t, std::string> texts;
    EXPECT_FALSE(load_security_text(&v, sii, texts, nullptr));
    EXPECT_TRUE(sii.empty() && texts.empty());
    // $Bitmap's owner is left empty.
    uint8_t* buffer = nullptr;
    uint64_t position = 0;
    uint32_t length = 0;
    ASSERT_TRUE(v.read_file_record(6, &buffer, &position, &length, true));
    INODE_STATS stats;
    parse_record_inode_stats(v, buffer, length, stats, 6, false);
    delete[] buffer;
    EXPECT_EQ(stats.owner_sid, "");
}

// The owner lookup reads $Secure once per opened volume: one that gave
// nothing is not read again for each record parsed (which made every record
// of a volume with a damaged $Secure cost a whole $SDS read), while a load
// asked for by name still tries.
TEST(SecureVolume, AnUnreadableSecureIsReadOncePerOpen) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    const std::string path = without_secure(dir, img, "mended.img");
    ASSERT_FALSE(path.empty());
    CNtfs v(path, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    ASSERT_TRUE(v.m_security.empty());
    // $Secure mended under the open volume: records parsed now still find
    // the cache as the first lookup left it.
    dir.write("mended.img", vok_test::read_file(img));
    uint8_t* buffer = nullptr;
    uint64_t position = 0;
    uint32_t length = 0;
    for (uint64_t record : {5, 6}) {
        ASSERT_TRUE(v.read_file_record(record, &buffer, &position, &length, true));
        INODE_STATS stats;
        parse_record_inode_stats(v, buffer, length, stats, record, false);
        delete[] buffer;
        EXPECT_EQ(stats.owner_sid, "") << record;
    }
    EXPECT_TRUE(v.m_security.empty());
    EXPECT_TRUE(v.load_security());
    // A new open reads it afresh.
    CNtfs again(path, false, false, ntfs_source_path);
    ASSERT_TRUE(again.is_valid());
    EXPECT_FALSE(again.m_security.empty());
}

// The by-path lookup opens the volume a path names, keeps its maps for the
// same path and replaces them for another.
TEST(SecureVolume, LookupByPath) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(made, dir, "plain", 0);
    NTFS_NEED_IMAGE(many, dir, "secure", 0);
    // Id 0x120 is one of the descriptors only the volume with many holds.
    std::string expected_made, expected_many;
    {
        CNtfs a(made, false, false, ntfs_source_path), b(many, false, false, ntfs_source_path);
        std::ostringstream ta, tb, absent;
        ASSERT_TRUE(security_text_by_volume(&a, 0x100, ta, nullptr));
        ASSERT_FALSE(security_text_by_volume(&a, 0x120, absent, nullptr));
        ASSERT_TRUE(security_text_by_volume(&b, 0x120, tb, nullptr));
        expected_made = ta.str();
        expected_many = tb.str();
    }
    std::ostringstream first, second, third, fourth;
    ASSERT_TRUE(security_text_by_path(made, 0x100, first, nullptr));
    EXPECT_EQ(first.str(), expected_made);
    ASSERT_TRUE(security_text_by_path(many, 0x120, second, nullptr));
    EXPECT_EQ(second.str(), expected_many);
    // Back to the first volume: its maps are read again, without 0x120.
    EXPECT_FALSE(security_text_by_path(made, 0x120, third, nullptr));
    ASSERT_TRUE(security_text_by_path(made, 0x100, fourth, nullptr));
    EXPECT_EQ(fourth.str(), expected_made);
    std::ostringstream none;
    EXPECT_FALSE(security_text_by_path("", 0x100, none, nullptr));
    EXPECT_FALSE(security_text_by_path(dir.path() + "/missing.img", 0x100, none, nullptr));
    EXPECT_EQ(third.str() + none.str(), "");
}

// A resident $SECURITY_DESCRIPTOR keeps its text in the decoded record.
TEST(SecureVolume, ResidentDescriptorText) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
    // Record 64 (the first directory mkntfs leaves after the system files) holds one.
    const auto r = vok_test::run_process("icat", {img, "64-80"});
    ASSERT_EQ(r.status, 0);
    ASSERT_GT(r.out.size(), 20u);
    std::ostringstream expected;
    sd_to_text(expected, reinterpret_cast<const uint8_t*>(r.out.data()), uint32_t(r.out.size()), "  ");
    EXPECT_NE(expected.str().find("  owner sid [S-1-"), std::string::npos) << expected.str();

    CNtfs v(img, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    mft_entries_ctx context(&v, false);
    MFT_metadata m;
    ASSERT_TRUE(read_mft_entry(m, context, 64, 0));
    size_t found = 0;
    for (const auto& [key, e] : m.attributes) {
        if (e.label != "security descr") continue;
        ++found;
        EXPECT_EQ(e.descriptor, expected.str());
    }
    EXPECT_EQ(found, 1u);
}

}  // namespace
