// Host files taken as themselves: a link's own facts, a link in an index
// file's place said and not read, a file swapped for a link between its
// folder's listing and its reading said; nothing outside the folder named
// is read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "app/report/trash_report.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/dir/stdin_stream_ex.h"
#include "frame/io/results_guard.h"
#include "frame/options/file_filter.h"
#include "support/test_support.h"

using app_test::make_i_v2;

namespace {

const std::string sid = "S-1-5-21-1-1001";

class HostLinks : public ::testing::Test {
protected:
    void SetUp() override {
        reset_trash_process_state();
        reset_trash_columns();
    }
    void TearDown() override { host_files_below(std::string()); }
};

// A recycle folder below `root` with an index file and its payload, and
// outside it a file of our own, larger than any payload, with an index
// file's shape.
struct bin_tree {
    vok_test::temp_dir tmp;
    std::string bin, folder, own, own_index;
    bin_tree() {
        bin = tmp.file("drive/$Recycle.Bin");
        folder = bin + "/" + sid;
        tmp.write("drive/$Recycle.Bin/" + sid + "/$IAAA.txt", make_i_v2("C:\\a.txt", 5));
        tmp.write("drive/$Recycle.Bin/" + sid + "/$RAAA.txt", "hello");
        tmp.write("drive/$Recycle.Bin/" + sid + "/$ILNK.txt", make_i_v2("C:\\lnk.txt", 7));
        own = tmp.write("outside/own.bin", std::string(12345, 'o'));
        own_index = tmp.write("outside/$IOWN.txt", make_i_v2("C:\\examiner\\own\\file.txt", 99));
    }
    void link(const std::string& target, const std::string& name) const {
        EXPECT_EQ(::symlink(target.c_str(), (folder + "/" + name).c_str()), 0) << name;
    }
    // `name` of the SID folder replaced by a link to `target`.
    void swap(const std::string& name, const std::string& target) const {
        EXPECT_EQ(::rename((folder + "/" + name).c_str(), tmp.file(name + ".old").c_str()), 0) << name;
        link(target, name);
    }
};

// What the collection keeps of a host file, wherever it keeps it (index
// files and payloads are kept apart from the entries).
struct kept_file {
    std::string name;
    std::string full_path;
    std::vector<uint8_t> file_data;
    uint64_t data_size = 0;
    uint64_t stamp_m = 0;
};

std::vector<kept_file> kept_files(const trash_options& o) {
    std::vector<kept_file> kept;
    for (const _inode_attributes& e : o.m_entries)
        kept.push_back({e.name, e.full_path, e.file_data, e.data_size, e.si_times.stamp_m});
    for (const auto& f : o.m_host_index_files)
        kept.push_back({f->full_path.substr(f->name_at), f->full_path, f->file_data, 0, 0});
    for (const auto& p : o.m_host_payloads) kept.push_back({p->name, p->full_path, {}, p->data_size, p->si_times.stamp_m});
    return kept;
}

std::optional<kept_file> entry_named(const trash_options& o, const std::string& name) {
    for (kept_file& f : kept_files(o))
        if (f.name == name) return f;
    return std::nullopt;
}

}  // namespace

// Links that were links when listed: a payload's row has the link's own
// times and no size, an index file is skipped with its reason; nothing of
// what they name is read. Files that were listed as files and are links when
// read: said as put there since, as problems.
TEST_F(HostLinks, ListedLinksAndFilesSwappedForLinksOnTheListRoad) {
    bin_tree t;
    t.link(t.own, "$RLNK.txt");
    t.link(t.own_index, "$IOWN.txt");
    qeportdir::stdin_stream_ex reader(nullptr, nullptr);
    ASSERT_TRUE(reader.init_to_enumdir(t.bin, 5, {}));
    std::vector<std::pair<std::string, bool>> listed;
    std::string item;
    while (reader.read(item, true)) listed.emplace_back(item, reader.last_link);
    ASSERT_EQ(listed.size(), 5u);
    // Between the listing and the reading a second process swaps two files.
    t.swap("$IAAA.txt", t.own_index);
    t.swap("$RAAA.txt", t.own);

    trash_options o;
    host_files_below(t.bin);
    testing::internal::CaptureStderr();
    {
        host_file_batch batch(o);
        for (auto& [path, link] : listed) batch.add(std::string(path), &o, link ? host_listed::link : host_listed::file);
        batch.load();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string in = t.folder + "/";
    EXPECT_NE(err.find("prob reading index file: " + in + "$IOWN.txt: a symbolic link, skipped\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("prob reading file: " + in + "$IAAA.txt: a symbolic link since its folder was listed, not "
                       "followed\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("prob reading file: " + in + "$RAAA.txt: a symbolic link since its folder was listed, not "
                       "followed\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_EQ(o.m_skipped_index_files, 1u);
    EXPECT_EQ(o.m_unread_files, 2u);
    for (const char* name : {"$RLNK.txt", "$RAAA.txt"}) {
        SCOPED_TRACE(name);
        const std::optional<kept_file> e = entry_named(o, name);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->data_size, 0u);
        EXPECT_NE(e->stamp_m, 0u);
    }
    for (const char* name : {"$IOWN.txt", "$IAAA.txt"}) {
        const std::optional<kept_file> e = entry_named(o, name);
        ASSERT_TRUE(e.has_value()) << name;
        EXPECT_TRUE(e->file_data.empty()) << name;
    }
    ASSERT_TRUE(entry_named(o, "$ILNK.txt").has_value());
    EXPECT_FALSE(entry_named(o, "$ILNK.txt")->file_data.empty());
}

// The folder walk hands each file on right after listing its folder; a file
// swapped for a link in that moment is said, not followed.
TEST_F(HostLinks, AFileSwappedForALinkDuringTheWalkIsSaid) {
    bin_tree t;
    struct racer {
        const bin_tree* tree;
        _trash_inodes* collection;
    } r{&t, nullptr};
    trash_options o;
    r.collection = &o;
    host_files_below(t.bin + "/");
    const auto swapping = [](const std::wstring& path, bool is_dir, void* context, cmd_params* options) -> int {
        auto* who = static_cast<racer*>(context);
        const std::string p = qeportdir::host_path_bytes(path);
        if (!is_dir && p.size() > 9 && p.compare(p.size() - 9, 9, "$RAAA.txt") == 0) who->tree->swap("$RAAA.txt", who->tree->own);
        return trash_file_callback(path, is_dir, who->collection, options);
    };
    std::vector<filename_filter> none;
    testing::internal::CaptureStderr();
    qeportdir::walk_tree(t.bin + "/", &none, swapping, &r, &o, 20);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "prob reading file: " + t.folder + "/$RAAA.txt: a symbolic link since its folder was listed, not "
                   "followed\n");
    EXPECT_EQ(o.m_unread_files, 1u);
    const std::optional<kept_file> e = entry_named(o, "$RAAA.txt");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->data_size, 0u);
    ASSERT_TRUE(entry_named(o, "$IAAA.txt").has_value());
    EXPECT_FALSE(entry_named(o, "$IAAA.txt")->file_data.empty());
}

// The SID folder swapped for a link to a folder of the same shape after it
// was listed: none of the files read from there, each one said.
TEST_F(HostLinks, ASidFolderSwappedForALinkAfterListingIsNotRead) {
    bin_tree t;
    t.tmp.write("outside-sid/$IAAA.txt", make_i_v2("C:\\examiner\\own\\file.txt", 99));
    t.tmp.write("outside-sid/$RAAA.txt", std::string(12345, 'o'));
    t.tmp.write("outside-sid/$ILNK.txt", make_i_v2("C:\\examiner\\own\\other.txt", 99));
    qeportdir::stdin_stream_ex reader(nullptr, nullptr);
    ASSERT_TRUE(reader.init_to_enumdir(t.bin, 5, {}));
    std::vector<std::string> listed;
    std::string item;
    while (reader.read(item, true)) listed.push_back(item);
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(::rename(t.folder.c_str(), t.tmp.file("old-sid").c_str()), 0);
    ASSERT_EQ(::symlink(t.tmp.file("outside-sid").c_str(), t.folder.c_str()), 0);

    trash_options o;
    host_files_below(t.bin);
    testing::internal::CaptureStderr();
    {
        host_file_batch batch(o);
        for (std::string& path : listed) batch.add(std::move(path), &o, host_listed::file);
        batch.load();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* name : {"$IAAA.txt", "$RAAA.txt", "$ILNK.txt"})
        EXPECT_NE(err.find("prob reading file: " + t.folder + "/" + name +
                           ": a folder on its path is a symbolic link, not followed\n"),
                  std::string::npos)
            << name << "\n" << err;
    EXPECT_EQ(o.m_unread_files, 3u);
    const std::vector<kept_file> kept = kept_files(o);
    EXPECT_EQ(kept.size(), 3u);  // every name listed, none read through the link
    for (const kept_file& e : kept) {
        EXPECT_TRUE(e.file_data.empty()) << e.full_path;
        EXPECT_NE(e.data_size, 12345u) << e.full_path;
    }
}

// A list's names are asked once, before anything is read, and the reader
// takes what that call found: a payload's times come from it. What changed
// since is still said when the reading meets it: an index file swapped for
// a link, or for a FIFO, or gone. A name whose folder now lies on another
// file system than it was judged on is asked again.
TEST_F(HostLinks, ListedNamesAreReadAsTheyWereJudged) {
    bin_tree t;
    t.tmp.write("drive/$Recycle.Bin/" + sid + "/$IGONE.txt", make_i_v2("C:\\gone.txt", 3));
    t.tmp.write("drive/$Recycle.Bin/" + sid + "/$RBBB.txt", "payload");
    const std::string in = t.folder + "/";
    std::vector<std::string> listed = {in + "$IAAA.txt", in + "$RAAA.txt", in + "$ILNK.txt", in + "$IGONE.txt",
                                       in + "$RBBB.txt"};
    std::vector<listed_facts> known = listed_facts_of(listed);
    ASSERT_EQ(known.size(), listed.size());
    for (const listed_facts& k : known) ASSERT_TRUE(k.there);
    // Times the judgement saw, told apart from the file's own; the last
    // name as if judged on another file system.
    known[1].mtime_sec = known[4].mtime_sec = 1234567890;
    known[1].mtime_nsec = known[4].mtime_nsec = 0;
    known[4].dev ^= 1;
    t.swap("$IAAA.txt", t.own_index);
    ASSERT_EQ(::rename((in + "$ILNK.txt").c_str(), t.tmp.file("lnk.old").c_str()), 0);
    ASSERT_EQ(::mkfifo((in + "$ILNK.txt").c_str(), 0600), 0);
    ASSERT_EQ(::rename((in + "$IGONE.txt").c_str(), t.tmp.file("gone.old").c_str()), 0);

    trash_options o;
    host_files_below(std::string());
    testing::internal::CaptureStderr();
    {
        host_file_batch batch(o);
        for (size_t i = 0; i < listed.size(); ++i)
            batch.add(std::string(listed[i]), &o, host_listed::unknown, &known[i]);
        batch.load();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "prob reading index file: " + in + "$IAAA.txt: a symbolic link, skipped\n" +
                       "prob reading file: " + in + "$ILNK.txt: not a regular file\n" +
                       "prob reading file: " + in + "$IGONE.txt: No such file or directory\n");
    EXPECT_EQ(o.m_skipped_index_files, 1u);
    EXPECT_EQ(o.m_unread_files, 2u);
    const uint64_t judged = 1234567890ULL * 10000000ULL + 116444736000000000ULL;
    const std::optional<kept_file> r = entry_named(o, "$RAAA.txt");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->stamp_m, judged);
    EXPECT_EQ(r->data_size, 5u);
    const std::optional<kept_file> other = entry_named(o, "$RBBB.txt");
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->stamp_m, judged);
    EXPECT_NE(other->stamp_m, 0u);
    EXPECT_EQ(other->data_size, 7u);
    for (const char* name : {"$IAAA.txt", "$ILNK.txt", "$IGONE.txt"}) {
        const std::optional<kept_file> e = entry_named(o, name);
        ASSERT_TRUE(e.has_value()) << name;
        EXPECT_TRUE(e->file_data.empty()) << name;
    }
}
