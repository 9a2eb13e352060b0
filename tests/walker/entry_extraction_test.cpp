// Extraction of entry data into the results tree: folders, names, limits
// and failures, with the data streamed by a stand-in that writes the
// resident value and its MD5.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <functional>

#include "frame/console/std_capture.h"
#include "frame/dir/file_ops.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/uni.h"
#include "walker/entry_extraction.h"
#include "walker/mft_builder.h"

using walker_test::record_builder;
using walker_test::ref;

namespace {

// Counted in 100-nanosecond steps from 1601, the NTFS time unit. The expected file names carry it
// as 2020_03_04_00_00_00.
constexpr uint64_t T = 132277536000000000ull;  // 2020-03-04 00:00:00 UTC
// The digest of the five bytes of the unnamed stream. It is written out rather than computed, so
// the names that hold it also check the digest itself.
const std::string k_hello_md5 = "5d41402abc4b2a76b9719d911017c592";

std::string g_temporary_seen;  // the temporary file the stand-in found while writing
// A path up to and including the start of the file name. While it is empty, resident_stream does
// not look for a temporary file, and g_temporary_seen stays as it was.
std::string g_temporary_expected;

// The path of a file below `folder` whose name begins as `prefix` does.
std::string file_beginning(const std::string& prefix)
{
    // The prefix must hold a '/': the part before the last one is the folder to read, the part
    // after it the start of the name. "/t/out/a__temp__." gives "/t/out" and "a__temp__.".
    const std::string folder = prefix.substr(0, prefix.rfind('/'));
    const std::string start = prefix.substr(prefix.rfind('/') + 1);
    std::string found;
    if (DIR* d = ::opendir(folder.c_str())) {
        // rfind with position 0 tests for a prefix. With several matches the last one read wins,
        // and a folder that does not open or holds no match gives an empty string.
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(start, 0) == 0) found = folder + "/" + e->d_name;
        ::closedir(d);
    }
    return found;
}

// Writes the resident value in one piece and leaves its MD5 in the entry, from where it gets into
// the name of the finished copy. An attribute without a resident value is reported as unreadable.
bool resident_stream(std::ostream& out, MFT_metadata& entry, mft_entries_ctx&, const NTFS_ATTRIBUTE_HEADER_EX* a)
{
    uint32_t length = 0;
    const uint8_t* value = a->value(length);
    if (!value) return false;
    // The look comes before the write, while the copy still has its temporary name. After the
    // function returns, the file is renamed or gone and could not be seen.
    if (!g_temporary_expected.empty()) g_temporary_seen = file_beginning(g_temporary_expected);
    out.write(reinterpret_cast<const char*>(value), length);
    authlib::md5_buffer(value, length, entry.md5_digest);
    entry.digests_set = 1;
    return true;
}

// Writes nothing and leaves the digest alone, so that the caller has an open but empty temporary
// file to get rid of.
bool failing_stream(std::ostream&, MFT_metadata&, mft_entries_ctx&, const NTFS_ATTRIBUTE_HEADER_EX*) { return false; }

// Gives sorted paths relative to root. Folders are not listed themselves, so an empty result means
// no files and says nothing about folders left behind.
std::vector<std::string> files_below(const std::string& root)
{
    std::vector<std::string> out;
    // Held in a std::function because the lambda calls itself; a lambda stored with auto could not
    // name itself in its own body.
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                           const std::string& rel) {
        DIR* d = ::opendir(dir.c_str());
        // A folder that does not open adds nothing, so an absent root and an empty one give the
        // same result.
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // d_type describes the directory entry itself. A symbolic link to a folder is
            // therefore listed like a file and not entered, which keeps the walk inside root when
            // links are planted there.
            if (e->d_type == DT_DIR)
                walk(dir + "/" + name, rel + name + "/");
            else
                out.push_back(rel + name);
        }
        ::closedir(d);
    };
    walk(root, "");
    // readdir promises no order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Holds record 40 with three data streams. The three pointers refer to elements of
// entry.attributes, so a test that assigns to entry must not count on them afterwards.
struct extraction : ::testing::Test {
    // Declared before context and thus destroyed after it, so the folder outlives the context that
    // has the MFT file in it open.
    vok_test::temp_dir dir;
    mft_entries_ctx context;
    MFT_metadata entry;
    const NTFS_ATTRIBUTE_HEADER_EX* unnamed = nullptr;
    const NTFS_ATTRIBUTE_HEADER_EX* zone = nullptr;
    const NTFS_ATTRIBUTE_HEADER_EX* empty = nullptr;

    void SetUp() override
    {
        std::map<uint32_t, std::vector<uint8_t>> r;
        // Records 0 and 5 are $MFT and the root folder. The root names itself as its parent, which
        // is where a walk up the parents ends.
        r[0] = record_builder(0, 1, 1).standard_info(T).file_name(ref(5, 5), u"$MFT", T).done();
        r[5] = record_builder(5, 5, 3).standard_info(T).file_name(ref(5, 5), u".", T).done();
        r[40] = record_builder(40, 1, 1)
                    .standard_info(T)
                    .file_name(ref(5, 5), u"report.docx", T)
                    .data("hello")
                    .data("[ZoneTransfer]", u"Zone.Identifier")
                    .data("", u"empty")
                    .done();
        // The path must be in the context before open_source is called, and record 40 can be read
        // only after that.
        context.mft_file_path = uni::to_wide(dir.write("MFT", walker_test::mft_image(r)));
        ASSERT_TRUE(context.open_source());
        ASSERT_TRUE(read_mft_entry(entry, context, 40, 1));
        for (const auto& [key, a] : entry.attributes) {
            // 0x80 is the NTFS type of $DATA. The record has other attributes too, and those
            // without a name would otherwise be taken for the unnamed stream.
            if (a.type() != 0x80) continue;
            if (a.name.empty()) unnamed = &a;
            if (a.name == L"Zone.Identifier") zone = &a;
            if (a.name == L"empty") empty = &a;
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // three pointers without a check of their own.
        ASSERT_TRUE(unnamed && zone && empty);
        context.copy_dir = uni::to_wide(dir.file("out"));
        ASSERT_TRUE(make_directory(context.copy_dir));
        // These two are globals and outlive the fixture; without the reset a prefix set by one
        // test would stay on in the next.
        g_temporary_seen.clear();
        g_temporary_expected.clear();
    }

    // Takes the first standard information of the entry. There must be one, as begin() of an empty
    // container may not be dereferenced.
    const _NTFS_STANDARD_INFO_EX* si() const { return &entry.standard_info.begin()->second; }

    bool copy(const NTFS_ATTRIBUTE_HEADER_EX* a, const std::wstring& display = L"report.docx",
              entry_stream_fn stream = resident_stream)
    {
        // copied_path goes in as the display name and comes out as the path of the finished copy.
        // It has to be set again before each call, or a second copy would take the first one's
        // full path for its name.
        context.copied_path = display;
        return copy_entry_data(entry, context, si(), a, stream);
    }
};

}  // namespace

TEST_F(extraction, UnnamedStreamOfAFileInUse)
{
    ASSERT_TRUE(copy(unnamed));
    // The parts in order: "valid" for a record in use, "catchall" because no filter matched, the
    // time, the MD5, the display name, and ".bin" added at the end.
    const std::string name = "valid/catchall/2020_03_04_00_00_00_" + k_hello_md5 + "_report.docx.bin";
    EXPECT_EQ(files_below(dir.file("out")), std::vector<std::string>{name});
    EXPECT_EQ(vok_test::read_file(dir.file("out/" + name)), "hello");
    EXPECT_EQ(context.copied_path, uni::to_wide(dir.file("out/" + name)));
}

TEST_F(extraction, OriginalExtensionAndCpuInstance)
{
    context.use_orig_ext = 1;
    context.cpu_instance = 10;
    // The temporary file carries the instance number and a part of its own.
    g_temporary_expected = dir.file("out/a__temp__.");
    ASSERT_TRUE(copy(unnamed));
    // Instance 10 is expected as the single letter a before "__temp__.". What follows the dot is
    // left open, so only the beginning is compared.
    EXPECT_EQ(g_temporary_seen.rfind(g_temporary_expected, 0), 0u) << g_temporary_seen;
    // The temporary file ends in ".bin" even with use_orig_ext set; the option shows in the final
    // name alone, which ends in ".docx".
    EXPECT_EQ(g_temporary_seen.substr(g_temporary_seen.size() - 4), ".bin");
    EXPECT_EQ(files_below(dir.file("out")),
              std::vector<std::string>{"valid/catchall/2020_03_04_00_00_00_" + k_hello_md5 + "_report.docx"});
}

TEST_F(extraction, NamedStreamOfARecordNotInUse)
{
    // The state folder follows this context flag: with it set the copy goes below "deleted-mft",
    // although record 40 itself is marked as in use.
    context.entry_unallocated = 1;
    ASSERT_TRUE(copy(zone));
    std::string md5;
    uint8_t digest[16];
    // 14 is the length of the text without its closing NUL. The digest must cover just the bytes
    // of the stream, or the expected name would differ.
    authlib::md5_buffer(reinterpret_cast<const uint8_t*>("[ZoneTransfer]"), 14, digest);
    // Two lowercase digits for each byte, the high half first: 0x5d becomes "5d".
    for (uint8_t b : digest) {
        static const char* hex = "0123456789abcdef";
        md5 += hex[b >> 4];
        md5 += hex[b & 15];
    }
    // A named stream adds a dot, its own name and "_ads" after the display name, so it cannot be
    // confused with the unnamed stream of the same file.
    EXPECT_EQ(files_below(dir.file("out")),
              std::vector<std::string>{"deleted-mft/catchall/2020_03_04_00_00_00_" + md5 +
                                       "_report.docx.Zone.Identifier_ads.bin"});
}

TEST_F(extraction, CategoryFolders)
{
    struct category_case {
        const char* name;
        std::function<void(MFT_metadata&)> set;
        std::string folder;
    };
    // The directory text shows the rules for characters: "[root]" goes in front, both kinds of
    // slash become '-', a space becomes '_' and the colon is dropped. In the name filters "../.."
    // turns into ".._.." and ".." into "__", so neither can lead up out of the state folder.
    const std::vector<category_case> cases = {
        {"name filter", [](MFT_metadata& e) { e.name_match = 1, e.name_match_text = L"report"; }, "report"},
        {"extension", [](MFT_metadata& e) { e.ext_match = 1, e.ext_match_text = L"docx"; }, "docx"},
        {"directory text",
         [](MFT_metadata& e) { e.dir_match = 1, e.dir_match_text = L"\\Users\\bob smith\\C:x/y"; },
         "[root]-Users-bob_smith-Cx-y"},
        {"byte signature", [](MFT_metadata& e) { e.wildcard_match = 1; }, "wildcard"},
        {"record filter", [](MFT_metadata& e) { e.inode_match = 1; }, "inodes"},
        // Evidence-made texts stay one folder inside the results tree.
        {"name filter that climbs", [](MFT_metadata& e) { e.name_match = 1, e.name_match_text = L"../.."; },
         ".._.."},
        {"name filter of two dots", [](MFT_metadata& e) { e.name_match = 1, e.name_match_text = L".."; }, "__"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The match flags live in the entry. Putting the saved entry back keeps the match of one
        // case from choosing the folder of the next.
        MFT_metadata saved = entry;
        k.set(entry);
        EXPECT_EQ(extraction_folder(entry, context), uni::to_utf8(context.copy_dir) + "/valid/" + k.folder + "/");
        entry = saved;
    }
}

TEST_F(extraction, FolderThatCannotBeMadeFallsBackToCatchall)
{
    vok_test::temp_dir other;
    // A plain file takes the name of the category folder, so that folder cannot be made while
    // "valid" itself is usable.
    other.write("valid/blocked", "a file where the folder would go");
    context.copy_dir = uni::to_wide(other.path());
    entry.ext_match = 1;
    entry.ext_match_text = L"blocked";
    // The fallback stays below the same state folder; only the category is replaced.
    EXPECT_EQ(extraction_folder(entry, context), other.path() + "/valid/catchall/");
}

TEST_F(extraction, NamesAreOneComponentOfAtMost255Bytes)
{
    // A '/' in the display name makes no folder, and a NUL does not cut it.
    ASSERT_TRUE(copy(unnamed, L"a/b"));
    EXPECT_EQ(files_below(dir.file("out")),
              std::vector<std::string>{"valid/catchall/2020_03_04_00_00_00_" + k_hello_md5 + "_a_b.bin"});
    // The length 3 is needed, since a wstring built from the literal alone would end at the NUL
    // and hold just "a".
    EXPECT_EQ(extraction_safe_name(std::wstring(L"a\0b", 3)), L"a_b");
    EXPECT_EQ(extraction_safe_name(L".."), L"__");

    // 100 CJK letters (300 bytes) are cut at a letter boundary.
    const std::wstring cjk(100, L'\u4e2d');
    // The expected prefix has the MD5 of "hello" because the copy above left it in the entry; this
    // call reads no data. Prefix and ".bin" take 53 + 4 bytes, which leaves 198 of 255, room for
    // 66 letters of three bytes.
    const std::string cut = extracted_file_name(entry, context, T, cjk, *unnamed);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_GT(cut.size(), 250u);
    const std::string prefix = "2020_03_04_00_00_00_" + k_hello_md5 + "_";
    ASSERT_EQ(cut.substr(0, prefix.size()), prefix);
    ASSERT_EQ(cut.substr(cut.size() - 4), ".bin");
    // A cut inside a letter would leave one or two bytes over. Decoding the middle part below then
    // shows that the letters themselves are intact.
    EXPECT_EQ((cut.size() - prefix.size() - 4) % 3, 0u);
    EXPECT_EQ(uni::to_wide(cut.substr(prefix.size(), cut.size() - prefix.size() - 4)),
              std::wstring((cut.size() - prefix.size() - 4) / 3, L'\u4e2d'));

    // A long display name takes the cut before the stream name does.
    const std::string with_stream = extracted_file_name(entry, context, T, std::wstring(300, L'n'), *zone);
    // 53 bytes of prefix and 24 of stream ending leave 178 of the 300 letters, which fills the
    // limit exactly.
    EXPECT_EQ(with_stream.size(), 255u);
    EXPECT_EQ(with_stream.substr(with_stream.size() - 24), ".Zone.Identifier_ads.bin");
}

TEST_F(extraction, Failures)
{
    // Empty data, no attribute, no standard information: nothing is made.
    EXPECT_FALSE(copy(empty));
    EXPECT_FALSE(copy(nullptr));
    // copy() is bypassed here because it always passes si(), so the display name has to be set by
    // hand.
    context.copied_path = L"report.docx";
    EXPECT_FALSE(copy_entry_data(entry, context, nullptr, unnamed, resident_stream));
    // Unreadable data: the temporary file goes again.
    EXPECT_FALSE(copy(unnamed, L"report.docx", failing_stream));
    // One look covers the four refusals above: none of them left a file, temporary or final.
    EXPECT_TRUE(files_below(dir.file("out")).empty());
    // A results folder that cannot be made: a file stands on its way.
    dir.write("plain", "a file");
    // The parent of this folder is a plain file, so it cannot be created; the file must also come
    // through unchanged.
    context.copy_dir = uni::to_wide(dir.file("plain/copies"));
    EXPECT_FALSE(copy(unnamed));
    EXPECT_EQ(vok_test::read_file(dir.file("plain")), "a file");
}

// The copy folder and the folders missing above it are made by the first
// copy, and the copy's path is given in the folder's plain spelling.
TEST_F(extraction, MissingCopyFolderIsMadeByTheFirstCopy)
{
    // Neither "late" nor "deeper" exists yet. The "." and the doubled slash at the end must be
    // gone from copied_path, which is expected below "late/deeper/".
    context.copy_dir = uni::to_wide(dir.file("late/./deeper//"));
    ASSERT_TRUE(copy(unnamed));
    const std::string name = "valid/catchall/2020_03_04_00_00_00_" + k_hello_md5 + "_report.docx.bin";
    EXPECT_EQ(files_below(dir.file("late/deeper")), std::vector<std::string>{name});
    EXPECT_EQ(context.copied_path, uni::to_wide(dir.file("late/deeper/" + name)));
}

TEST_F(extraction, SameNameTwiceIsOneFile)
{
    ASSERT_TRUE(copy(unnamed));
    // Time, digest and name are the same, so both copies want the same final path. The second
    // finds its own bytes there and succeeds without adding a file.
    ASSERT_TRUE(copy(unnamed));
    EXPECT_EQ(files_below(dir.file("out")).size(), 1u);
}

namespace {

// Writes 64 KiB, more than a file may grow under the limit below.
bool large_stream(std::ostream& out, MFT_metadata& entry, mft_entries_ctx&, const NTFS_ATTRIBUTE_HEADER_EX*)
{
    const std::string block(65536, 'x');
    // 65536 bytes are sixteen times the limit of 4096 the test sets. The function returns true
    // without checking the stream, so the failed write has to be noticed by copy_entry_data.
    out.write(block.data(), std::streamsize(block.size()));
    entry.md5_digest[0] = 1;
    return true;
}

// Files may grow to `bytes` while it lives, as on a disk that is full past
// them; a write beyond fails with EFBIG instead of ending the process.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit is lowered. By default SIGXFSZ ends the process; ignored, it
        // lets the write return EFBIG.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes. The hard one stays, so the destructor can raise the soft
        // limit again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The handler comes back after the limit, so the low limit is never in force together with
        // the default action.
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// Returns void because ASSERT_NE needs that. A failure there leaves this function only, not the
// test that called it. The folder of the path must exist already.
void put(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string tree_text(const std::string& root)
{
    std::string text;
    // One line per file with its content, such as "watched.txt=watched", so a single comparison
    // shows an added, lost or changed file.
    for (const auto& name : files_below(root)) text += name + "=" + vok_test::read_file(root + "/" + name) + "\n";
    return text;
}

}  // namespace

// Links planted in the results tree: no write goes through them, the source
// stays as it was, the copy that cannot be made is said and counted.
TEST_F(extraction, LinksPlantedInTheResultsTreeAreNeverFollowed)
{
    const std::string name = "2020_03_04_00_00_00_" + k_hello_md5 + "_report.docx.bin";
    struct link_case {
        const char* what;
        std::function<void(const std::string& out, const std::string& outside, const std::string& source)> plant;
        bool placed;
        std::string why;  // the end of the message
    };
    // ELOOP is the error for a symbolic link met where none is followed. The two folder cases
    // expect it at different depths, and the second shows that falling back to catchall does not
    // get round a linked catchall.
    const std::vector<link_case> cases = {
        {"state folder linked outside",
         [](const std::string& out, const std::string& outside, const std::string&) {
             ASSERT_EQ(::symlink(outside.c_str(), (out + "/valid").c_str()), 0);
         },
         false, std::strerror(ELOOP)},
        {"category and catchall linked outside",
         [](const std::string& out, const std::string& outside, const std::string&) {
             ASSERT_TRUE(make_directory(out + "/valid"));
             ASSERT_EQ(::symlink(outside.c_str(), (out + "/valid/catchall").c_str()), 0);
         },
         false, std::strerror(ELOOP)},
        {"final name linked to a file outside",
         [name](const std::string& out, const std::string& outside, const std::string&) {
             ASSERT_TRUE(make_directory(out + "/valid") && make_directory(out + "/valid/catchall"));
             // The link leads to a file with known text, so a write through it would show up in
             // tree_text(outside).
             ASSERT_EQ(::symlink((outside + "/watched.txt").c_str(), (out + "/valid/catchall/" + name).c_str()), 0);
         },
         false, "another file has its name: " + name},
        {"final name a hard link of the source",
         [name](const std::string& out, const std::string&, const std::string& source) {
             ASSERT_TRUE(make_directory(out + "/valid") && make_directory(out + "/valid/catchall"));
             // A hard link looks like an ordinary file, so a test for symbolic links does not find
             // it; writing into it would change the source.
             ASSERT_EQ(::link(source.c_str(), (out + "/valid/catchall/" + name).c_str()), 0);
         },
         false, "another file has its name: " + name},
        {"final name a file of the same size and other bytes",
         [name](const std::string& out, const std::string&, const std::string&) {
             ASSERT_TRUE(make_directory(out + "/valid") && make_directory(out + "/valid/catchall"));
             // Five bytes like "hello", so comparing sizes is not enough to tell the two apart.
             put(out + "/valid/catchall/" + name, "hellO");
         },
         false, "another file has its name: " + name},
        {"final name a copy made before",
         [name](const std::string& out, const std::string&, const std::string&) {
             ASSERT_TRUE(make_directory(out + "/valid") && make_directory(out + "/valid/catchall"));
             // With equal bytes the file counts as the copy wanted, and the call succeeds.
             put(out + "/valid/catchall/" + name, "hello");
         },
         true, ""},
        {"temporary names linked to the source",
         [](const std::string& out, const std::string&, const std::string& source) {
             for (const char* temp : {"/__temp__.bin", "/__temp__.0.bin", "/a__temp__.bin"})
                 ASSERT_EQ(::symlink(source.c_str(), (out + temp).c_str()), 0);
         },
         true, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A scratch folder for each case, so links planted by one are not met by the next.
        vok_test::temp_dir scratch;
        const std::string out = scratch.file("out");
        const std::string outside = scratch.file("outside");
        ASSERT_TRUE(make_directory(out) && make_directory(outside));
        scratch.write("outside/watched.txt", "watched");
        const std::string source = scratch.write("source.img", "the source image");
        k.plant(out, outside, source);
        context.copy_dir = uni::to_wide(out);
        // The context is shared by the cases, and the counts below are expected for one copy.
        context.copies_tried = context.copies_failed = 0;
        context.progress = 0;
        vok_test::fd_capture err(stderr);
        EXPECT_EQ(copy(unnamed), k.placed);
        const std::string said = err.text();
        EXPECT_EQ(tree_text(outside), "watched.txt=watched\n");
        EXPECT_EQ(vok_test::read_file(source), "the source image");
        EXPECT_EQ(context.copies_tried, 1u);
        EXPECT_EQ(context.copies_failed, k.placed ? 0u : 1u);
        // The captured text is compared whole: nothing at all may be said on success, and just
        // this one line on failure.
        EXPECT_EQ(said, k.placed ? "" : "prob copying unnamed data of record 40 into " + out + ": " + k.why + "\n");
        if (k.placed) {
            EXPECT_EQ(vok_test::read_file(out + "/valid/catchall/" + name), "hello");
        }
        // No temporary file is left behind; planted links stay links.
        for (const auto& file : files_below(out)) {
            struct stat st {};
            // lstat looks at the link itself; stat would follow it and describe the source.
            ASSERT_EQ(::lstat((out + "/" + file).c_str(), &st), 0);
            // Leaves out what the cases planted: symbolic links by their type, the hard link by
            // its count of two. A forgotten temporary file would be a regular one with a single
            // link.
            if (!S_ISLNK(st.st_mode) && st.st_nlink == 1) {
                EXPECT_EQ(file.find("__temp__."), std::string::npos) << file;
            }
        }
    }
}

TEST_F(extraction, FailedCopiesAreSaidAndCounted)
{
    struct failure_case {
        const char* what;
        std::function<void(const vok_test::temp_dir& scratch)> prepare;
        entry_stream_fn stream;
        std::string why;
    };
    // The cases fail at three stages: making the folder, reading the data and writing it. Each
    // gives its own reason at the end of the message.
    const std::vector<failure_case> cases = {
        {"a state folder that is a file",
         [](const vok_test::temp_dir& scratch) { scratch.write("out/valid", "a file"); },
         resident_stream, std::strerror(ENOTDIR)},
        {"unreadable data", [](const vok_test::temp_dir&) {}, failing_stream, "its data could not be read"},
        {"a full disk", [](const vok_test::temp_dir&) {}, large_stream, std::strerror(EFBIG)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        vok_test::temp_dir scratch;
        const std::string out = scratch.file("out");
        ASSERT_TRUE(make_directory(out));
        k.prepare(scratch);
        context.copy_dir = uni::to_wide(out);
        context.copies_tried = context.copies_failed = 0;
        context.progress = 0;
        vok_test::fd_capture err(stderr);
        bool placed = true;
        {
            // The limit holds for the whole process, so it gets a block of its own around the copy
            // and is lifted before the checks.
            file_size_limit limit(4096);
            placed = copy(unnamed, L"report.docx", k.stream);
        }
        EXPECT_FALSE(placed);
        EXPECT_EQ(err.text(), "prob copying unnamed data of record 40 into " + out + ": " + k.why + "\n");
        EXPECT_EQ(context.copies_failed, 1u);
        for (const auto& file : files_below(out)) EXPECT_EQ(file.find("__temp__."), std::string::npos) << file;
    }
}
