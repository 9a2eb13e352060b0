// The NTFS volume inside each VMware chain that scripts/make_vmdk_images.sh
// makes, opened at "the first partition" and compared with fls and icat on
// qemu-img's raw conversion of the same chain.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/dirs_volume.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/ntfs_images.h"
#include "support/test_support.h"

namespace {

class VmdkVolume : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* p : {"qemu-img", "qemu-io", "sfdisk", "mkntfs", "ntfscp", "faketime", "python3", "fls",
                              "icat"})
            if (!vok_test::have_program(p)) {
                missing = std::string(p) + " absent";
                return;
            }
        dir = new vok_test::temp_dir();
        auto r = vok_test::made_once("scripts/make_vmdk_images.sh", dir->path());
        if (r.status != 0) missing = "make_vmdk_images.sh failed: " + r.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!missing.empty()) VOK_SKIP() << missing;
    }
    static std::string f(const std::string& name) { return dir->file(name); }
    static vok_test::temp_dir* dir;
    static std::string missing;
};

vok_test::temp_dir* VmdkVolume::dir = nullptr;
std::string VmdkVolume::missing;

bool in_use(CNtfs* v, uint64_t record) {
    std::vector<uint8_t> r;
    return read_record_fixed_up(v, r, record) && r.size() > 23 && (r[22] & 1);
}

const struct {
    std::vector<std::string> files;  // in any order
    const char* raw;                 // qemu-img's conversion of the top
} k_chains[] = {
    {{"base.vmdk"}, "base.raw"},
    {{"child.vmdk", "base.vmdk"}, "child.raw"},
    {{"base.vmdk", "child.vmdk", "grandchild.vmdk"}, "grandchild.raw"},
    {{"zbase.vmdk"}, "zbase.raw"},
    {{"zchild.vmdk", "zbase.vmdk"}, "zchild.raw"},
    {{"gbase.vmdk"}, "gbase.raw"},
    {{"gbase.vmdk", "gchild.vmdk"}, "gchild.raw"},
};

}  // namespace

// Every in-use record's paths are those fls prints for it, and every
// unnamed $DATA fls lists reads as icat reads it (the empty ones included).
TEST_F(VmdkVolume, PathsAndFilesEqualFlsAndIcatOnTheConversion) {
    for (const auto& c : k_chains) {
        SCOPED_TRACE(c.raw);
        std::vector<std::string> files;
        for (const auto& n : c.files) files.push_back(f(n));
        CNtfs* opened = nullptr;
        // 0: the first partition, an MBR's or behind a protective MBR a GPT's.
        ASSERT_TRUE(open_ntfs_vmdk(files, 0, &opened, false, false));
        std::unique_ptr<CNtfs> v(opened);
        EXPECT_EQ(v->m_volume_offset, 1048576u);
        const std::string raw = f(c.raw);

        std::map<uint64_t, std::set<std::string>> fls;
        std::set<uint64_t> data_records;
        const std::string listing = ntfs_test::run_tool("fls", {"-r", "-p", "-o", "2048", raw});
        ASSERT_FALSE(listing.empty());
        for (const auto& l : parse_fls(listing)) {
            if (l.deleted || l.type == "V/V" || l.name.rfind("$OrphanFiles", 0) == 0) continue;
            // A file with named streams only ($Secure, $Quota) is listed by them.
            const size_t colon = l.name.find(':');
            fls[l.record].insert(l.name.substr(0, colon));
            if (l.type == "r/r" && colon == std::string::npos) data_records.insert(l.record);
        }

        size_t compared = 0;
        for (uint64_t record = 0; record < v->get_record_count(); ++record) {
            if (!in_use(v.get(), record)) continue;
            std::vector<std::string> paths;
            get_inode_paths_utf8(v.get(), record, {}, paths);
            std::set<std::string> ours;
            for (std::string p : paths) {
                for (char& ch : p)
                    if (ch == '\\') ch = '/';
                if (!p.empty() && p.back() == '/') p.pop_back();
                if (!p.empty()) ours.insert(p);  // the root has no path of its own in fls
            }
            const auto it = fls.find(record);
            EXPECT_EQ(ours, it == fls.end() ? std::set<std::string>{} : it->second) << record;
            ++compared;
        }
        EXPECT_GT(compared, 15u);

        std::vector<std::vector<std::string>> reads;
        for (uint64_t record : data_records) reads.push_back({"icat", "-o", "2048", raw, std::to_string(record)});
        const auto icats = vok_test::run_readers_cached(reads, raw);
        size_t at = 0;
        for (uint64_t record : data_records) {
            std::ostringstream out;
            EXPECT_TRUE(extract_inode_data(v.get(), record, out, false, false, nullptr)) << record;
            const auto& read = icats[at++];
            const std::string icat = read.status == 0 ? read.out : std::string();
            EXPECT_TRUE(out.str() == icat) << record << ": " << out.str().size() << " bytes, icat " << icat.size();
        }
        EXPECT_GE(data_records.size(), 9u);
    }
}

// An offset given is taken as given; a list that does not open opens nothing.
TEST_F(VmdkVolume, GivenOffsetsAndRefusedLists) {
    CNtfs* v = nullptr;
    ASSERT_TRUE(open_ntfs_vmdk(std::vector<std::string>{f("gbase.vmdk")}, 1048576, &v, false, false));
    delete v;
    v = reinterpret_cast<CNtfs*>(1);
    EXPECT_FALSE(open_ntfs_vmdk(std::vector<std::string>{f("gbase.vmdk")}, 4096, &v, false, false));
    EXPECT_EQ(v, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open_ntfs_vmdk(std::vector<std::string>{f("stream.vmdk")}, 0, &v, false, false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(f("stream.vmdk") + ": its grains are compressed"),
              std::string::npos);
    EXPECT_EQ(v, nullptr);
}
