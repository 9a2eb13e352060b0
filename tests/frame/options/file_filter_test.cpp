// File-name filters and the start/stop time window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

struct filter_case {
    const char* list;
    const char* path;
    bool pass;
};

TEST(FileFilter, ListTimesPath) {
    // A list is split at commas if it has one, and otherwise at '|': "a,b|c" holds the entries a
    // and b|c, while "a|b" holds a and b. A star counts only at either end of a name, so a*b fits
    // ab but not axb. A path entry must end at a folder boundary; in /users/user10/users/user1 the
    // first hit is followed by 0, and the search goes on to the second. Case and the kind of slash
    // do not matter.
    const filter_case cases[] = {
        {"*.txt", "/d/a.TXT", true},
        {"*.txt", "/d/a.txt.bak", false},
        {"*.txt", "/d/a.txt.txt", true},  // the end of the name counts
        {"*.txt", "/d/txt", false},
        {"*mid*", "/d/amidst.doc", true},
        {"*mid*", "/d/mi.d", false},
        {"report*", "/d/Report-2015.pdf", true},
        {"report*", "/d/old-report", false},
        {"name.doc", "/d/name.doc", true},
        {"name.doc", "/d/name.docx", false},
        {"name.doc", "/d/xname.doc", false},
        {"a,b|c", "/d/b|c", true},
        {"a,b|c", "/d/b", false},
        {"a|b", "/d/b", true},
        {"x,*", "/d/anything", true},
        {"*", "/d/anything", true},
        {"/users/user1", "/users/user1/f.txt", true},
        {"/users/user1", "/users/user1/deep/f.txt", true},
        {"/users/user1", "/USERS/User1/f.txt", true},
        {"/users/user1", "/users/user10/f.txt", false},
        {"/users/user1", "/users/user10/users/user1/f.txt", true},
        {"/users/user1", "C:\\Users\\user1\\f.txt", true},
        {"/users/user1", "C:\\Users\\user10\\f.txt", false},
        {"*.txt,*.doc", "/d/a.doc", true},
        {"a*b", "/d/ab", true},
        {"a*b", "/d/axb", false},
        {" a.txt , b.txt ", "/d/b.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " x " + c.path);
        std::vector<filename_filter> filters;
        // Needs a string of its own, because the builder lower-cases the list in place.
        std::string list = c.list;
        ASSERT_TRUE(build_filename_filters(filters, list));
        // Starts as true so that the check below proves the call clears it, not merely that it
        // leaves it alone.
        bool unreadable = true;
        EXPECT_EQ(file_passes_filters(nullptr, &unreadable, std::string(c.path), filters, nullptr, false),
                  c.pass);
        EXPECT_FALSE(unreadable);
    }
}

TEST(FileFilter, BuildSetsFlagsAndParts) {
    std::vector<filename_filter> f;
    // One entry for each form. The item keeps the whole pattern while name loses its stars, so
    // *.txt is stored as .txt with name_wild_start set. After a colon, a bare star sets any_colon,
    // and zone* is stored as zone with colon_wild_end set.
    std::string list = "*.TXT,Report*,*mid*,a:*,b:zone*,/Users/x";
    ASSERT_TRUE(build_filename_filters(f, list));
    EXPECT_EQ(list, "*.txt,report*,*mid*,a:*,b:zone*,/users/x");  // lower-cased in place
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0].item, L"*.txt");
    EXPECT_EQ(f[0].name, L".txt");
    EXPECT_EQ(f[0].name_wild_start, 1);
    EXPECT_EQ(f[0].name_wild_end, 0);
    EXPECT_EQ(f[1].name, L"report");
    EXPECT_EQ(f[1].name_wild_end, 1);
    EXPECT_EQ(f[2].name_wild_start, 1);
    EXPECT_EQ(f[2].name_wild_end, 1);
    EXPECT_EQ(f[3].has_colon, 1);
    EXPECT_EQ(f[3].any_colon, 1);
    EXPECT_EQ(f[3].name, L"a");
    EXPECT_EQ(f[4].colon, L"zone");
    EXPECT_EQ(f[4].colon_wild_end, 1);
    EXPECT_EQ(f[5].is_path, 1);
    EXPECT_EQ(f[5].name, L"/users/x");
}

TEST(FileFilter, StarCutsTheListToOneEntry) {
    std::vector<filename_filter> f;
    // A bare star lets every name through, which makes its neighbours pointless, so the builder
    // keeps that entry alone wherever it stands in the list.
    std::string list = "a,b,*,c";
    build_filename_filters(f, list);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].any_name, 1);
    EXPECT_EQ(f[0].item, L"*");
}

TEST(FileFilter, WithPathSkipsStarEntries) {
    std::vector<filename_filter> f;
    // The folder is stored in lower case with its length, 5 for /docs. An entry whose name part is
    // a bare star, as in *:x, gets no folder. A pattern such as *.doc is still bound to its
    // folder, as the InDirectoryForm test shows.
    std::string list = "a.txt|*:x";
    build_filename_filters_with_path(f, list, "/Docs");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].path, L"/docs");
    EXPECT_EQ(f[0].path_len, 5u);
    EXPECT_EQ(f[1].path, L"");
}

TEST(FileFilter, DefaultEntryAndCopies) {
    filename_filter d;
    EXPECT_EQ(d.path_len, 0u);
    EXPECT_TRUE(d.signature.empty());
    EXPECT_EQ(d.sig_offset, 0u);
    EXPECT_EQ(d.is_path + d.any_name + d.name_wild_start + d.name_wild_end + d.has_colon + d.any_colon +
                  d.colon_wild_start + d.colon_wild_end,
              0);
    filename_filter e;
    e.item = L"x";
    e.signature = {1, 2};
    filename_filter copy(e);
    filename_filter assigned;
    assigned = e;
    EXPECT_EQ(copy, e);
    EXPECT_EQ(assigned, e);
}

TEST(FileFilter, EmptyPathAlwaysFailsEmptyListPasses) {
    std::vector<filename_filter> none;
    // An empty path is refused before the list matters, in the narrow and the wide form alike; any
    // real path passes an empty list.
    EXPECT_FALSE(file_passes_filters(nullptr, nullptr, std::string(), none, nullptr, false));
    EXPECT_FALSE(file_passes_filters(nullptr, nullptr, std::wstring(), none, nullptr, false));
    EXPECT_TRUE(file_passes_filters(nullptr, nullptr, std::string("/x/y"), none, nullptr, false));
}

TEST(FileFilter, ColonParts) {
    struct colon_case {
        const char* list;
        const char* path;
        bool pass;
    };
    // The part after the colon is matched apart from the name. An entry without a colon refuses a
    // path that has such a part, and zone* refuses a path that lacks it, but a bare star after the
    // colon also accepts a path with none: a.txt:* passes /d/a.txt.
    const colon_case cases[] = {
        {"a.txt:zone*", "/d/a.txt:Zone.Identifier", true},
        {"a.txt:zone*", "/d/a.txt", false},
        {"a.txt:*", "/d/a.txt", true},
        {"a.txt", "/d/a.txt:stream", false},
        {"*:*stream", "/d/x:mystream", true},
        {"*.txt:s", "/d/b.txt:s", true},
        {"*.txt:s", "/d/b.txt:t", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " x " + c.path);
        std::vector<filename_filter> f;
        std::string list = c.list;
        build_filename_filters(f, list);
        EXPECT_EQ(file_passes_filters(nullptr, nullptr, std::string(c.path), f, nullptr, true), c.pass);
    }
}

TEST(FileFilter, SignatureEntries) {
    vok_test::temp_dir dir;
    // The explicit length keeps the zero byte and what follows; without it the string would end
    // after the third byte.
    const std::string mz = dir.write("a.exe", std::string("MZ\x90\x00rest", 7));
    const std::string short_file = dir.write("b.exe", "M");
    const std::string late = dir.write("c.bin", "xxMZ");
    // The entry has no name pattern, so the file's bytes at sig_offset alone decide.
    std::vector<filename_filter> f(1);
    f[0].signature = {0x4d, 0x5a};
    bool unreadable = false;
    EXPECT_TRUE(file_passes_filters(nullptr, &unreadable, mz, f, nullptr, false));
    // A file shorter than the signature simply does not match. It could be read, so unreadable
    // stays false; only the missing file further down sets it.
    EXPECT_FALSE(file_passes_filters(nullptr, &unreadable, short_file, f, nullptr, false));
    EXPECT_FALSE(file_passes_filters(nullptr, &unreadable, late, f, nullptr, false));
    EXPECT_FALSE(unreadable);
    // The signature is compared at this one offset and not searched for: in xxMZ it starts at byte
    // 2, so offset 0 fails and offset 2 passes.
    f[0].sig_offset = 2;
    EXPECT_TRUE(file_passes_filters(nullptr, &unreadable, late, f, nullptr, false));
    EXPECT_FALSE(file_passes_filters(nullptr, &unreadable, dir.path() + "/missing", f, nullptr, false));
    EXPECT_TRUE(unreadable);
}

TEST(FileFilter, SignatureOnAFifoIsUnreadable) {
    vok_test::temp_dir dir;
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The test
    // ends only if the filter gives up on such a file without waiting.
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<filename_filter> f(1);
    f[0].signature = {0x4d};
    bool unreadable = false;
    EXPECT_FALSE(file_passes_filters(nullptr, &unreadable, fifo, f, nullptr, false));
    EXPECT_TRUE(unreadable);
}

// A file whose modify and access times are set; its birth time is when the
// test made it.
std::string file_with_mtime(const vok_test::temp_dir& dir, const std::string& name, int64_t mtime) {
    const std::string path = dir.write(name, "x");
    // utimes takes the access time first and the modify time second. It cannot set the birth time,
    // which stays at the moment of the test, and the window tests rely on that gap.
    struct timeval tv[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    ::utimes(path.c_str(), tv);
    return path;
}

constexpr int64_t y2015 = 1420070400;  // 2015-01-01
constexpr int64_t y2016 = 1451606400;  // 2016-01-01

TEST(FileFilter, TimeWindow) {
    vok_test::temp_dir dir;
    const std::string old_file = file_with_mtime(dir, "old", y2015);
    // Taken after the file is made, so its birth time is at or just before now. The hour added or
    // taken off below is far more than the test's running time.
    const int64_t now = ::time(nullptr);
    cmd_params o(0, false);
    std::vector<filename_filter> none;

    // Start only (stop open): the old file's birth time is recent, so it
    // is not entirely before the start and passes.
    o.start_set = 1;
    o.start_unix = static_cast<uint32_t>(y2016);
    o.stop_set = 1;
    o.stop_unix = 0xFFFFFFFFu;
    file_stats st;
    EXPECT_TRUE(file_passes_filters(&o, nullptr, old_file, none, &st, false));
    EXPECT_EQ(st.time_type, 8u);
    EXPECT_EQ(st.mtime, static_cast<uint64_t>(y2015));

    // A stop before now: the birth time lies after it.
    o.stop_unix = static_cast<uint32_t>(now - 3600);
    // The record is loaded from the file only while mtime is 0; otherwise its present values are
    // judged. Setting it back forces a fresh load for the next check.
    st.mtime = 0;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, old_file, none, &st, false));

    // Modify and birth both before the start.
    o.start_unix = static_cast<uint32_t>(now + 3600);
    o.stop_unix = 0xFFFFFFFFu;
    st.mtime = 0;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, old_file, none, &st, false));

    // Without stats the window is not tested.
    EXPECT_TRUE(file_passes_filters(&o, nullptr, old_file, none, nullptr, false));

    // A file that cannot be stat'ed fails the window.
    st.mtime = 0;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, dir.path() + "/gone", none, &st, false));
}

TEST(FileFilter, TimeWindowAppliesWithAFilterList) {
    vok_test::temp_dir dir;
    const std::string a = file_with_mtime(dir, "a.txt", y2015);
    cmd_params o(0, false);
    o.start_set = 1;
    o.start_unix = static_cast<uint32_t>(::time(nullptr) + 3600);
    o.stop_set = 1;
    o.stop_unix = 0xFFFFFFFFu;
    std::vector<filename_filter> f;
    std::string list = "*.txt";
    build_filename_filters(f, list);
    file_stats st;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, a, f, &st, false));
    st.mtime = 0;
    // Ten seconds before the file's modify time, so the window no longer refuses it. The name
    // matched both times, which shows that name and window must both pass.
    o.start_unix = static_cast<uint32_t>(y2015 - 10);
    EXPECT_TRUE(file_passes_filters(&o, nullptr, a, f, &st, false));
}

TEST(FileFilter, TimeTypeMustMatchTheBounds) {
    cmd_params o(0, false);
    o.start_set = 1;
    o.start_filetime = 1;
    file_stats st;
    // A non-zero mtime marks the record as already filled, so /x need not exist. With both times
    // at 5, a start of 1 lets the file through and a start of 10 refuses it.
    st.mtime = 5;
    st.btime = 5;
    st.time_type = 16;  // unix milliseconds: no bound of that kind
    std::vector<filename_filter> none;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, std::string("/x"), none, &st, false));
    st.time_type = 1;  // FILETIMEs against the FILETIME bound
    EXPECT_TRUE(file_passes_filters(&o, nullptr, std::string("/x"), none, &st, false));
    o.start_filetime = 10;
    EXPECT_FALSE(file_passes_filters(&o, nullptr, std::string("/x"), none, &st, false));
}

TEST(FileFilter, WalkTestKeepsPassingAndUnreadableFiles) {
    vok_test::temp_dir dir;
    const std::string mz = dir.write("a.exe", "MZrest");
    const std::string other = dir.write("b.exe", "PK");
    std::vector<filename_filter> f(1);
    f[0].signature = {0x4d, 0x5a};
    file_stats scratch;
    // Unlike file_passes_filters, this form keeps a file it could not read, and drops one only
    // when its bytes were read and do not match, or when the path is empty.
    EXPECT_TRUE(file_kept_by_filters(nullptr, uni::to_wide(mz), f, scratch));
    EXPECT_FALSE(file_kept_by_filters(nullptr, uni::to_wide(other), f, scratch));
    // A file the signature entry cannot open stays for a later look.
    EXPECT_TRUE(file_kept_by_filters(nullptr, uni::to_wide(dir.path() + "/gone"), f, scratch));
    EXPECT_FALSE(file_kept_by_filters(nullptr, L"", f, scratch));

    // With options the window applies, and the scratch record is reloaded
    // for each path whatever it held.
    const std::string old_file = file_with_mtime(dir, "old", y2015);
    cmd_params o(0, false);
    o.start_set = 1;
    o.start_unix = static_cast<uint32_t>(::time(nullptr) + 3600);
    o.stop_set = 1;
    o.stop_unix = 0xFFFFFFFFu;
    std::vector<filename_filter> none;
    // A stale time two hours ahead, later than the start one hour ahead. If the record were reused
    // the file would pass; its real times both lie before the start, so the refusal proves the
    // reload.
    scratch.mtime = static_cast<uint64_t>(::time(nullptr) + 7200);
    scratch.time_type = 8;
    EXPECT_FALSE(file_kept_by_filters(&o, uni::to_wide(old_file), none, scratch));
    EXPECT_EQ(scratch.mtime, static_cast<uint64_t>(y2015));
    o.start_unix = static_cast<uint32_t>(y2015 - 10);
    EXPECT_TRUE(file_kept_by_filters(&o, uni::to_wide(old_file), none, scratch));
}

TEST(FileFilter, NameFiltersWithoutWindow) {
    std::vector<filename_filter> f;
    std::string list = "*.lnk";
    build_filename_filters(f, list);
    EXPECT_TRUE(file_passes_name_filters(nullptr, L"/r/a.LNK", f, false));
    EXPECT_FALSE(file_passes_name_filters(nullptr, L"/r/a.lnk2", f, false));
}

TEST(FileFilter, InDirectoryForm) {
    std::vector<filename_filter> f;
    std::string list = "*.doc";
    build_filename_filters_with_path(f, list, "/Users/a");
    // The entry's folder is looked for inside the directory argument, in any case and with deeper
    // folders allowed after it, while the pattern is held against the name argument. Both must
    // fit: the next two calls break one each.
    EXPECT_TRUE(file_passes_filters_in_dir(nullptr, nullptr, L"/data/USERS/A/docs", L"x.DOC", f, nullptr, false));
    EXPECT_FALSE(file_passes_filters_in_dir(nullptr, nullptr, L"/data/users/b", L"x.doc", f, nullptr, false));
    EXPECT_FALSE(file_passes_filters_in_dir(nullptr, nullptr, L"/data/users/a", L"x.txt", f, nullptr, false));
    std::vector<filename_filter> plain;
    std::string l2 = "x.doc";
    build_filename_filters(plain, l2);
    // The name argument may itself carry a path; only its last part, x.doc, is compared with an
    // entry that has no folder.
    EXPECT_TRUE(file_passes_filters_in_dir(nullptr, nullptr, L"", L"/q/x.doc", plain, nullptr, false));
}

TEST(FileStats, FreshAndLoaded) {
    file_stats s;
    EXPECT_EQ(s.time_type, 0u);
    EXPECT_EQ(s.inode + s.size + s.mtime + s.btime + s.ctime + s.atime + s.mode, 0u);
    vok_test::temp_dir dir;
    const std::string p = file_with_mtime(dir, "f", y2015);
    // Widens byte by byte, which is right only while the path is plain ASCII; uni::to_wide is the
    // general way.
    ASSERT_TRUE(s.load(std::wstring(p.begin(), p.end())));
    EXPECT_EQ(s.time_type, 8u);
    EXPECT_EQ(s.size, 1u);
    EXPECT_EQ(s.mtime, static_cast<uint64_t>(y2015));
    EXPECT_EQ(s.is_dir, 0);
    // A failed load also wipes what the record held, so the size of 1 from before does not linger.
    EXPECT_FALSE(s.load(L""));
    EXPECT_EQ(s.size, 0u);
}

TEST(LogRecord, LoadAndSet) {
    vok_test::temp_dir dir;
    log_record r;
    ASSERT_TRUE(r.load(dir.path(), "note"));
    EXPECT_EQ(r.path, dir.path());
    // The kind is a set of flags: a folder loaded from the file system carries both the directory
    // and the Unix-times flag, and no other.
    EXPECT_EQ(r.kind, uint64_t(log_record::kind_directory | log_record::kind_unix_times));
    EXPECT_EQ(r.note, "note");
    r.list1.push_back("x");
    r.reset();
    EXPECT_TRUE(r.list1.empty());
    EXPECT_EQ(r.kind, 0u);
    EXPECT_FALSE(r.set(std::string(), nullptr, ""));
    EXPECT_FALSE(r.load(dir.path() + "/none", ""));
}

}  // namespace
