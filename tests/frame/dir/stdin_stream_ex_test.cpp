// File lists from standard input and from a depth-limited enumeration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dir_test_tree.h"
#include "support/deep_tree.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/dir/stdin_stream_ex.h"
#include "frame/options/file_filter.h"
#include "util/text/uni.h"

using namespace dir_test;

namespace {

// A pipe holding bytes, read end as a FILE. The bytes must fit the pipe.
FILE* pipe_with(const std::string& bytes) {
    // The whole text is written before anyone reads, so text beyond the pipe's capacity would
    // block here for good. Returns null when no pipe can be made. Otherwise the caller owns the
    // FILE and must close it, which closes the read end too.
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    size_t done = 0;
    // A write may take only part of the bytes, so the loop continues from where the last one
    // stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    return ::fdopen(fds[0], "r");
}

// Swaps a pipe onto descriptor 0 for the life of the object.
class stdin_from_pipe {
public:
    // Keeps a copy of the real descriptor 0 and puts the read end of the pipe in its place. With
    // the write end closed, the reader meets the end of the input after the last byte. As in
    // pipe_with, the bytes must fit the pipe.
    explicit stdin_from_pipe(const std::string& bytes) {
        saved_ = ::dup(0);
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::write(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        // An end-of-file mark left on stdin by an earlier reader would otherwise stop the new
        // input at once.
        std::clearerr(stdin);
    }
    ~stdin_from_pipe() {
        ::dup2(saved_, 0);
        ::close(saved_);
        // The test has read the pipe to its end, and that mark must not carry over to the restored
        // input.
        std::clearerr(stdin);
    }

private:
    // Copy of the original descriptor 0, owned by this object until the destructor puts it back.
    int saved_ = -1;
};

// Collects items with line ends stripped until a read fails. An empty string is an item like any
// other and does not end the loop.
std::vector<std::string> drain(qeportdir::stdin_stream_ex& in) {
    std::vector<std::string> out;
    std::string item;
    while (in.read(item, true)) out.push_back(item);
    return out;
}


}  // namespace

TEST(StdinStreamEx, LinesOfAPipeWithStripping) {
    // The blank line between a and b must come out as an empty item, not be skipped.
    FILE* src = pipe_with("a\r\n\r\nb\n");
    ASSERT_NE(src, nullptr);
    {
        // The inner scope destroys the reader before its source is closed.
        qeportdir::stdin_stream_ex in(nullptr, src);
        EXPECT_EQ(drain(in), (std::vector<std::string>{"a", "", "b"}));
        // A further read after the end keeps failing.
        std::string again = "stale";
        EXPECT_FALSE(in.read(again, true));
    }
    std::fclose(src);
}

// Items are taken by their byte count: a NUL ends one as a line end does,
// and never joins the text after it to the text before.
TEST(StdinStreamEx, NulEndsAnItemAsALineEndDoes) {
    using S = std::string;
    const std::string long_part(5000, 'p');
    struct row {
        const char* what;
        std::string input;
        std::vector<std::string> items;
    };
    // Each length is given explicitly, since a string built from the literal alone would stop at
    // its first NUL. In the second row 7 characters, a NUL, 4 bytes for the middle line and 9 for
    // the last one make 21. In the third row the NUL ends a, and the CR LF after it then makes an
    // empty item of its own.
    const std::vector<row> rows = {
        {"find -print0", S("/r/$IA.txt\0/r/$IB.txt\0/r/$IC.txt\0", 33),
         {"/r/$IA.txt", "/r/$IB.txt", "/r/$IC.txt"}},
        {"NUL inside a line", S("/r/$IAB\0zzz\nCDEF.txt\n", 21), {"/r/$IAB", "zzz", "CDEF.txt"}},
        {"NUL then CR LF", S("a\0\r\nb", 5), {"a", "", "b"}},
        {"NUL past a long part", long_part + S("\0tail", 5), {long_part, "tail"}},
        {"NUL alone", S("\0", 1), {""}},
    };
    for (const row& r : rows) {
        FILE* src = pipe_with(r.input);
        ASSERT_NE(src, nullptr) << r.what;
        {
            qeportdir::stdin_stream_ex in(nullptr, src);
            EXPECT_EQ(drain(in), r.items) << r.what;
        }
        std::fclose(src);
    }
}

TEST(StdinStreamEx, ProcessStandardInputEmptyLineLongLineAndNoFinalLineEnd) {
    const std::string long_line(10000, 'L');
    const std::string input = "first\n\n" + long_line + "\nlast-without-end";
    // Declared before the reader, so that it outlives it. The input is 10,024 bytes, which has to
    // fit the pipe because nothing is read until it is all written.
    stdin_from_pipe redirect(input);
    // Without a source argument the reader takes the standard input of the process.
    qeportdir::stdin_stream_ex in(nullptr);
    EXPECT_EQ(drain(in), (std::vector<std::string>{"first", "", long_line, "last-without-end"}));
}

TEST(StdinStreamEx, WideReadsWithoutStripping) {
    FILE* src = pipe_with("x\r\n\xc3\xa9\n");
    ASSERT_NE(src, nullptr);
    {
        qeportdir::stdin_stream_ex in(nullptr, src);
        std::wstring w;
        // Stripping is chosen for each read: this one keeps the CR LF, the next removes its line
        // end. The bytes c3 a9 are decoded into one wide character.
        ASSERT_TRUE(in.read(w, false));
        EXPECT_EQ(w, L"x\r\n");
        ASSERT_TRUE(in.read(w, true));
        EXPECT_EQ(w, L"\u00e9");
        EXPECT_FALSE(in.read(w, true));
    }
    std::fclose(src);
}

TEST(StdinStreamEx, FilesOfOneFolderComeInTheReverseOfTheirListing) {
    vok_test::temp_dir t;
    for (const char* f : {"f1", "f2", "f3"}) make_file(t.file(f));
    // The files of a folder are handed out from the back of its listing, so the expected order is
    // that listing turned round.
    std::vector<std::string> expected = listed_files(t.path());
    std::reverse(expected.begin(), expected.end());

    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // An empty filter list lets every file through.
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 3, {}));
    EXPECT_EQ(drain(in), expected);
    std::string after;
    EXPECT_FALSE(in.read(after, true));
}

TEST(StdinStreamEx, DepthLimitCountsFolderLevelsBelowTheStart) {
    vok_test::temp_dir t;
    make_file(t.file("top"));
    make_dir(t.file("l1"));
    make_file(t.file("l1/one"));
    make_dir(t.file("l1/l2"));
    make_file(t.file("l1/l2/two"));
    make_dir(t.file("l1/l2/l3"));
    make_file(t.file("l1/l2/l3/three"));

    // Depth 0 covers the starting folder alone, and each further level admits one more folder
    // below it. At depth 2 the file in l1/l2 comes, but not the one in l3. A depth of 9 exceeds
    // the tree and simply delivers everything.
    struct row {
        uint32_t depth;
        std::vector<std::string> files;
    } rows[] = {
        {0, {t.file("top")}},
        {1, {t.file("top"), t.file("l1/one")}},
        {2, {t.file("top"), t.file("l1/one"), t.file("l1/l2/two")}},
        {9, {t.file("top"), t.file("l1/one"), t.file("l1/l2/two"), t.file("l1/l2/l3/three")}},
    };
    for (const auto& r : rows) {
        qeportdir::stdin_stream_ex in(nullptr, nullptr);
        ASSERT_TRUE(in.init_to_enumdir(uni::to_wide(t.path()), r.depth, {}));
        // One file per folder: the order is fixed whatever the file system.
        EXPECT_EQ(drain(in), r.files) << "depth " << r.depth;
    }
}

TEST(StdinStreamEx, EveryFileOfAFolderBeforeTheNextFolderIsListed) {
    vok_test::temp_dir t;
    make_file(t.file("a"));
    make_file(t.file("b"));
    make_dir(t.file("s1"));
    make_file(t.file("s1/x"));
    make_dir(t.file("s2"));
    make_file(t.file("s2/y"));

    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 5, {}));
    const std::vector<std::string> got = drain(in);
    ASSERT_EQ(got.size(), 4u);
    // The two files of the starting folder may come in either order, but both must come before
    // anything from s1 or s2.
    EXPECT_EQ(sorted({got[0], got[1]}), sorted({t.file("a"), t.file("b")}));

    std::vector<qeportdir::subdir_node> dirs;
    // Lists the two subfolders without the files beside them, to learn the order the file system
    // gives them in. The walk is then compared with that order instead of a fixed one.
    qeportdir::list_directory(t.path() + "/", dirs, 0, true, true);
    ASSERT_EQ(dirs.size(), 2u);
    // The last-listed subfolder is walked first.
    const std::string first_dir = dirs[1].path;
    const std::string second_dir = dirs[0].path;
    // The folder path ends in a slash, so the prefix can only match files inside that folder.
    EXPECT_EQ(got[2].substr(0, first_dir.size()), first_dir);
    EXPECT_EQ(got[3].substr(0, second_dir.size()), second_dir);
}

TEST(StdinStreamEx, FilterListAndUnreadableSignatureFiles) {
    vok_test::temp_dir t;
    make_file(t.file("keep.TXT"));
    make_file(t.file("drop.doc"));
    make_file(t.file("no.txt.bak"));
    make_dir(t.file("sub"));
    make_file(t.file("sub/deep.txt"));

    std::vector<filename_filter> filters;
    // The pattern is matched against the whole name, ignoring case: keep.TXT passes and no.txt.bak
    // does not. Folders are not subject to it, so sub is entered although its name does not match.
    std::string list = "*.txt";
    build_filename_filters(filters, list);
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 1, filters));
    EXPECT_EQ(sorted(drain(in)), sorted({t.file("keep.TXT"), t.file("sub/deep.txt")}));

    // A signature entry: a file that cannot be opened (a FIFO is refused) is
    // kept for the caller's own look, a short regular file is not.
    vok_test::temp_dir s;
    ASSERT_EQ(::mkfifo(s.file("fifo").c_str(), 0600), 0);
    make_file(s.file("short"), "M");
    make_file(s.file("exe"), "MZ rest");
    filename_filter sig;
    // The two bytes are the letters M and Z. The file exe begins with both, while short has only
    // the first and so cannot match.
    sig.signature = {0x4D, 0x5A};
    qeportdir::stdin_stream_ex sin(nullptr, nullptr);
    ASSERT_TRUE(sin.init_to_enumdir(s.path(), 0, {sig}));
    EXPECT_EQ(sorted(drain(sin)), sorted({s.file("fifo"), s.file("exe")}));
}

TEST(StdinStreamEx, EmptyDirectoryTextAndUnlistableFolders) {
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // An empty folder text is refused, and the reader does not switch to enumeration.
    EXPECT_FALSE(in.init_to_enumdir(std::string(), 1, {}));
    EXPECT_FALSE(in.enumerating);

    vok_test::temp_dir t;
    // A folder that cannot be listed is not noticed at this point. The start succeeds, and the
    // first read then simply finds nothing.
    ASSERT_TRUE(in.init_to_enumdir(t.path() + "/missing", 4, {}));
    // At the end of the input the wide read empties its argument, while the narrow read leaves the
    // old text in place. Callers must go by the return value.
    std::wstring w = L"stale";
    EXPECT_FALSE(in.read(w, true));
    EXPECT_TRUE(w.empty());
    std::string n = "kept";
    EXPECT_FALSE(in.read(n, true));
    EXPECT_EQ(n, "kept");
}

TEST(StdinStreamEx, ClearAfterAPartialEnumerationReturnsToStandardInput) {
    vok_test::temp_dir t;
    for (const char* f : {"f1", "f2", "f3"}) make_file(t.file(f));
    FILE* src = pipe_with("line-one\nline-two\n");
    ASSERT_NE(src, nullptr);
    {
        qeportdir::stdin_stream_ex in(nullptr, src);
        ASSERT_TRUE(in.init_to_enumdir(t.path(), 1, {}));
        std::string item;
        // One of three files is taken, so the others are still queued when the reader is cleared.
        ASSERT_TRUE(in.read(item, true));
        EXPECT_EQ(item.substr(0, t.path().size()), t.path());
        in.clear();
        EXPECT_TRUE(in.files.empty());
        EXPECT_TRUE(in.folders.empty());
        EXPECT_EQ(in.depth_limit, 1u);
        // The enumeration has not touched the pipe, so the first read after clearing starts with
        // its first line.
        ASSERT_TRUE(in.read(item, true));
        EXPECT_EQ(item, "line-one");
    }
    std::fclose(src);
}

TEST(StdinStreamEx, ConstructionForgetsNothingButInitForgetsTheOptions) {
    // The address is only compared and must not be dereferenced, as there is no object behind it.
    cmd_params* fake = reinterpret_cast<cmd_params*>(0x1000);
    qeportdir::stdin_stream_ex in(fake, nullptr);
    EXPECT_EQ(in.options, fake);
    EXPECT_EQ(in.depth_limit, 1u);
    vok_test::temp_dir t;
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 7, {}));
    // Starting an enumeration drops the options given to the constructor, so code that needs them
    // afterwards has to set them again.
    EXPECT_EQ(in.options, nullptr);
    EXPECT_EQ(in.depth_limit, 7u);
    EXPECT_TRUE(in.open);
}

TEST(StdinStreamEx, FixupRemovesOnlyLongPathPrefixes) {
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // The device path of 50 characters keeps its prefix, while the drive path of 53 loses it, so
    // length alone does not decide. A share path and a plain absolute path do not begin with the
    // long-path prefix and pass unchanged.
    struct row {
        std::wstring in, out;
    } rows[] = {
        {L"\\\\?\\C:\\short\\name.txt", L"C:\\short\\name.txt"},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy12\\f",
         L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy12\\f"},
        {L"\\\\?\\C:\\Users\\someone\\Documents\\a_longer_file_name.txt",
         L"C:\\Users\\someone\\Documents\\a_longer_file_name.txt"},
        {L"\\\\host\\share\\f.txt", L"\\\\host\\share\\f.txt"},
        {L"/tmp/x", L"/tmp/x"},
    };
    for (auto& r : rows) {
        std::wstring p = r.in;
        // No filter has been set on this reader yet, so the result is true for each row and only
        // the changed text matters.
        EXPECT_TRUE(in.fixup_directory_or_file(p, true));
        EXPECT_EQ(p, r.out) << uni::to_utf8(r.in);
    }
    std::vector<filename_filter> filters;
    std::string list = "*.txt";
    build_filename_filters(filters, list);
    vok_test::temp_dir t;
    // The filters reach the reader through this call. The folder itself is empty, and nothing is
    // read from it.
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 0, filters));
    std::wstring doc = L"/x/y.doc";
    EXPECT_FALSE(in.fixup_directory_or_file(doc, false));
    std::wstring txt = L"/x/y.txt";
    EXPECT_TRUE(in.fixup_directory_or_file(txt, false));
}

// The enumeration's own fixup works on the host's bytes and judges them as
// their wide form would be: the long-path rule counts characters (a path of
// 46 characters in 47 bytes loses its prefix, one of 47 keeps it), and a
// filter sees a name that is not UTF-8 as the wide listing carries it.
TEST(StdinStreamEx, FixupOfHostBytesAsOfTheirWideForm) {
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // This is 23 characters in 24 bytes, because the last letter takes two bytes. Adding 23 or 24
    // letters puts the total on either side of the limit of the long-path rule, which a count of
    // bytes would place one letter too early.
    const std::string global = "\\\\?\\GLOBALROOT\\Device\\\xc3\xa9";
    struct row {
        std::string in, out;
    } rows[] = {
        {global + std::string(23, 'x'), global.substr(4) + std::string(23, 'x')},
        {global + std::string(24, 'x'), global + std::string(24, 'x')},
        {"\\\\?\\C:\\short\\name.txt", "C:\\short\\name.txt"},
        {"\\\\host\\share\\f.txt", "\\\\host\\share\\f.txt"},
        {"/tmp/x", "/tmp/x"},
    };
    for (const row& r : rows) {
        std::string p = r.in;
        EXPECT_TRUE(in.fixup_directory_or_file(p, true));
        EXPECT_EQ(p, r.out) << r.in;
    }
    std::vector<filename_filter> filters;
    std::string list = "*.txt";
    build_filename_filters(filters, list);
    vok_test::temp_dir t;
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 0, filters));
    // The byte ff cannot occur in UTF-8. The name must still be judged by its ending, and the .doc
    // name with the same byte must still be rejected.
    for (const char* kept : {"/x/\xff.txt", "/x/y.TXT"}) {
        std::string p = kept;
        EXPECT_TRUE(in.fixup_directory_or_file(p, false)) << kept;
    }
    std::string doc = "/x/\xff.doc";
    EXPECT_FALSE(in.fixup_directory_or_file(doc, false));
}

// Links below the folder enumerated are entries as themselves, said as
// links; a folder link is never entered. The folder named may be a link.
TEST(StdinStreamEx, LinksAreListedAsThemselvesAndNeverEntered) {
    vok_test::temp_dir t;
    make_dir(t.file("tree"));
    make_file(t.file("tree/f"));
    make_dir(t.file("outside"));
    make_file(t.file("outside/secret"));
    // One link leads to a folder outside the tree and one to a file there. If the first were
    // followed, the file secret would turn up in the result.
    ASSERT_EQ(::symlink(t.file("outside").c_str(), t.file("tree/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(t.file("outside/secret").c_str(), t.file("tree/filelink").c_str()), 0);
    ASSERT_EQ(::symlink(t.file("tree").c_str(), t.file("named").c_str()), 0);

    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // The starting folder is itself a link and is followed. The paths delivered keep the name it
    // was given by, so they begin with named and not with tree.
    ASSERT_TRUE(in.init_to_enumdir(t.file("named") + "/", 9, {}));
    // Each item is stored together with last_link at once, since that flag describes only the item
    // just read.
    std::vector<std::pair<std::string, bool>> got;
    std::string item;
    while (in.read(item, true)) got.emplace_back(item, in.last_link);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, bool>> expected = {
        {t.file("named/dirlink"), true}, {t.file("named/f"), false}, {t.file("named/filelink"), true}};
    EXPECT_EQ(got, expected);
}

// With yield_folders, each folder of a folder listed comes too, after the
// files beside it and before its own, whatever the depth limit.
TEST(StdinStreamEx, FoldersAreYieldedAheadOfTheirFilesWhenAsked) {
    vok_test::temp_dir t;
    make_file(t.file("a"));
    make_dir(t.file("$RDIR01"));
    make_file(t.file("$RDIR01/x"));
    make_dir(t.file("$RDIR01/sub"));
    make_file(t.file("$RDIR01/sub/y"));
    struct row {
        uint32_t depth;
        std::vector<std::string> items;
    };
    // At depth 0 the folder $RDIR01 is delivered although its files are not. At depth 1 its file x
    // and its subfolder sub come, but not y inside sub. Every folder holds at most one file and
    // one subfolder, so the order does not depend on the file system.
    const std::vector<row> rows = {
        {0, {t.file("a"), t.file("$RDIR01")}},
        {1, {t.file("a"), t.file("$RDIR01"), t.file("$RDIR01/x"), t.file("$RDIR01/sub")}},
        {3,
         {t.file("a"), t.file("$RDIR01"), t.file("$RDIR01/x"), t.file("$RDIR01/sub"), t.file("$RDIR01/sub/y")}},
    };
    for (const row& r : rows) {
        qeportdir::stdin_stream_ex in(nullptr, nullptr);
        ASSERT_TRUE(in.init_to_enumdir(t.path(), r.depth, {}));
        // This only adds folders to the items delivered. How deep the walk goes is still set by
        // the depth limit.
        in.yield_folders = true;
        EXPECT_EQ(drain(in), r.items) << "depth " << r.depth;
    }
}

// A folder swapped for a link after its parent was listed, before it is
// listed itself: said to the problems' hook as a link (ELOOP), nothing of
// where it leads delivered.
TEST(StdinStreamEx, AFolderSwappedForALinkAfterListingIsSaidAndNotEntered) {
    vok_test::temp_dir t;
    make_dir(t.file("bin"));
    make_file(t.file("bin/top"));
    make_dir(t.file("bin/S-1-5-21-1-1001"));
    make_file(t.file("bin/S-1-5-21-1-1001/$IABC"));
    make_dir(t.file("outside"));
    make_file(t.file("outside/$IOWN"));
    // Collects each folder reported with its error number. The callback captures nothing and
    // reaches this list through the context pointer.
    struct said_list {
        std::vector<std::pair<std::string, int>> said;
    } said;
    const qeportdir::unlisted_folders problems{
        [](const std::string& folder, int error, void* context) {
            static_cast<said_list*>(context)->said.emplace_back(folder, error);
        },
        &said};
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    // The reader keeps only a pointer, so the hook must outlive it. It is set before the
    // enumeration starts and is still in force afterwards, unlike the options.
    in.problems = &problems;
    ASSERT_TRUE(in.init_to_enumdir(t.file("bin"), 5, {}));
    std::string item;
    // Reading the first file forces the listing of bin, which also queues its subfolder. The swap
    // below therefore falls between the listing of the parent and that of the folder itself.
    ASSERT_TRUE(in.read(item, true));
    EXPECT_EQ(item, t.file("bin/top"));
    // The SID folder is queued, not listed yet: the swap.
    ASSERT_EQ(::rename(t.file("bin/S-1-5-21-1-1001").c_str(), t.file("old").c_str()), 0);
    // The link takes the exact name that is already queued, so the reader can only notice the
    // change when it opens the folder.
    ASSERT_EQ(::symlink(t.file("outside").c_str(), t.file("bin/S-1-5-21-1-1001").c_str()), 0);
    // Neither $IOWN behind the link nor $IABC in the folder moved away may be delivered.
    EXPECT_EQ(drain(in), std::vector<std::string>());
    ASSERT_EQ(said.said.size(), 1u);
    // The folder is reported with its trailing slash, in the form it was queued in.
    EXPECT_EQ(said.said[0].first, t.file("bin/S-1-5-21-1-1001/"));
    EXPECT_EQ(said.said[0].second, ELOOP);
}

// Depth is not bounded by PATH_MAX: a file 5,000 bytes down is delivered.
TEST(StdinStreamEx, FilesPastPathMaxAreDelivered) {
    vok_test::temp_dir t;
    // Folder names of 50 letters reach 5,000 bytes after roughly a hundred levels, well within the
    // depth limit of 1000 used below. Only the length of the path is put to the test.
    vok_test::deep_tree deep(t.path(), std::string(50, 'd'), 5000, "$IDEEP", "x");
    ASSERT_TRUE(deep.made());
    qeportdir::stdin_stream_ex in(nullptr, nullptr);
    ASSERT_TRUE(in.init_to_enumdir(t.path(), 1000, {}));
    EXPECT_EQ(drain(in), std::vector<std::string>{deep.path() + "/$IDEEP"});
}
