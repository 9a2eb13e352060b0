// Directories of the real Windows volumes among the shared fixtures, against
// the fls -r -p -l listings beside them: every path resolves to its record in
// any letter case, is among the record's paths, and every directory's
// children are the records listed below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "ntfs/dirs_volume.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "support/test_support.h"
#include "util/text/case_trim.h"

namespace {

// Holds the library's path lookup, path listing and folder index readers to an independent listing
// of the same image. Each test fetches an image and hands it with its listing's name to one shared
// checker. That turns the listing into two maps, path to record and folder to child records; the
// second is built from the first, so the first must be complete before it. One pass then checks
// paths, another folders.
struct listed {
    uint64_t record;
    bool is_dir;
};

void check_volume(const std::string& raw, const std::string& listing_name)
{
    const std::string listing = vok_test::fixtures_root() + "/images/oracle/" + listing_name;
    std::ifstream f(listing);
    ASSERT_TRUE(f.good()) << listing;
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    CNtfs volume(raw, uint64_t(0), false, false, ntfs_source_path);
    uint64_t mft = 0;
    ASSERT_TRUE(volume.validate(&mft));

    std::map<std::string, listed> paths;  // allocated, without streams
    std::map<uint64_t, std::set<uint64_t>> children_of;
    for (const auto& l : parse_fls(text)) {
        // Deleted entries, virtual ones and the orphan folder have no live path to resolve.
        if (l.deleted || l.type == "V/V" || l.name.rfind("$OrphanFiles", 0) == 0) continue;
        // A stream's line folds into its file's: "a.txt:s" gives "a.txt", and emplace keeps the
        // first met.
        const std::string base = l.name.substr(0, l.name.find(':'));
        paths.emplace(base, listed{l.record, l.type == "d/d"});
    }
    // The listing has no line for the root, record 5, so it is seeded here.
    children_of[5];
    for (const auto& [path, e] : paths) {
        const auto slash = path.rfind('/');
        // For "a/b/c.txt" the parent is the record of "a/b"; at() throws if that folder was not
        // listed.
        const uint64_t parent = slash == std::string::npos ? 5 : paths.at(path.substr(0, slash)).record;
        children_of[parent].insert(e.record);
        // Gives an empty folder its empty set, so that it is checked too.
        if (e.is_dir) children_of[e.record];
    }
    // Too short a listing would let the loops below pass with little checked.
    ASSERT_GT(paths.size(), 10u);
    size_t resolved = 0;
    for (const auto& [path, e] : paths) {
        std::string win = "\\" + path;
        std::replace(win.begin(), win.end(), '/', '\\');
        std::string upper = win;
        to_upper(upper);
        for (const std::string& p : {win, upper}) {
            uint64_t inode = 0, parent = 0;
            std::string out;
            EXPECT_TRUE(find_inode_by_utf8_path(inode, parent, out, &volume, p, false, nullptr)) << p;
            EXPECT_EQ(inode, e.record) << p;
        }
        std::vector<std::string> all;
        ASSERT_TRUE(get_inode_paths_utf8(&volume, e.record, {}, all)) << path;
        // Paths come back without a leading backslash but with a trailing one: "a/b" is sought as
        // "a\b\".
        std::string rel = path + "/";
        std::replace(rel.begin(), rel.end(), '/', '\\');
        EXPECT_NE(std::find(all.begin(), all.end(), rel), all.end()) << path;
        ++resolved;
    }
    for (const auto& [dir, expected] : children_of) {
        std::set<uint64_t> got;
        EXPECT_TRUE(get_children(&volume, dir, got, false)) << dir;
        // The root's index names the root itself.
        got.erase(dir);
        EXPECT_EQ(got, expected) << "directory " << dir;
        live_entries live;
        slack_entries slack;
        // An empty folder answers false, but the root still has its own "." entry.
        EXPECT_EQ(get_index_entries(&volume, live, slack, dir, 0, true), !expected.empty() || dir == 5) << dir;
        std::set<uint64_t> live_records;
        for (const auto& [key, e] : live)
            if (e.name_namespace() != 2 && e.name != ".") live_records.insert(reference_record(e.file_reference()));
        EXPECT_EQ(live_records, expected) << "directory " << dir;
    }
    EXPECT_EQ(resolved, paths.size());
}

}  // namespace

TEST(DirectoryFixtures, WindowsVolume)
{
    VOK_NEED_RAW_IMAGE(raw, "windows_volume");
    check_volume(raw, "windows_volume.fls.txt");
}

TEST(DirectoryFixtures, ShadowCopyVolume)
{
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    check_volume(raw, "vsstest.fls.txt");
}
