// Path to record on the made directory volume: every path fls prints, in
// any letter case, against fls and ifind; the accepted path forms; the trace
// lines of the cache; link print names of byte-built reparse points.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/dirs_volume.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/record_builder.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

// Wraps the two resolvers behind one call so that the same paths can be put to both. Neither
// follows links here nor writes a trace. Within one test the volume is shared, so cached lookups
// build on what earlier ones listed.
struct path_volume : dirs_volume_test {
    struct result {
        bool ok = false;
        uint64_t inode = 0, parent = 0;
        std::string resolved;
    };
    result find(const std::string& path, bool cached = true)
    {
        result r;
        if (cached) {
            std::wstring resolved;
            r.ok = find_inode_by_path(r.inode, r.parent, resolved, volume.get(), uni::to_wide(path), false, nullptr);
            r.resolved = uni::to_utf8(resolved);
        } else {
            std::wstring resolved;
            // This call is given no place for the parent, so the result's parent stays 0 and must
            // not be compared for uncached lookups.
            r.ok = find_inode_by_path_uncached(r.inode, resolved, nullptr, volume.get(), uni::to_wide(path), false);
            r.resolved = uni::to_utf8(resolved);
        }
        return r;
    }
};

// Mode 0 turns ASCII letters to upper case, mode 1 to lower case, and other modes change nothing.
// The bytes of a UTF-8 sequence lie outside both letter ranges, so a name with é stays valid but
// keeps that letter's case.
std::string swap_case(std::string s, int mode)
{
    for (auto& c : s) {
        if (mode == 0 && c >= 'a' && c <= 'z') c = char(c - 32);
        if (mode == 1 && c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

}  // namespace

// Every allocated path that fls -r -p prints resolves to fls's record, in
// upper and lower case too, and agrees with ifind -n.
TEST_F(path_volume, EveryFlsPathResolves)
{
    if (!vok_test::have_program("fls") || !vok_test::have_program("ifind"))
        VOK_SKIP() << "fls or ifind (sleuthkit) is not installed";
    const auto listed = fls_allocated_paths(ntfs_test::run_tool("fls", {"-r", "-p", image}));
    // ifind of every path outside many/ and of every tenth in it, read at once.
    std::vector<std::vector<std::string>> lookups;
    size_t n = 0;
    // The counter moves only for paths in many/, because the first test short-circuits for the
    // others. So the 10th, 20th, 30th and so on of those are taken. The loop below repeats this
    // condition and must stay the same, or results would be matched to the wrong paths.
    for (const auto& [path, record] : listed)
        if (path.rfind("many/", 0) != 0 || ++n % 10 == 0) lookups.push_back({"ifind", "-n", path, image});
    const auto found = vok_test::run_readers_cached(lookups, image);
    size_t checked = 0, looked_up = 0;
    // The count must start over for the second pass. If 205 were left in it, the fifth path of
    // many/ would be picked instead of the tenth.
    n = 0;
    for (const auto& [path, record] : listed) {
        std::string win = "\\" + path;
        for (auto& c : win)
            if (c == '/') c = '\\';
        // Twin.txt and twin.txt differ in case only: the lower record wins.
        const bool twin = path == "docs/twin.txt" || path == "docs/Twin.txt";
        for (int mode = 0; mode < 3; ++mode) {
            // Mode 2 keeps the spelling fls printed; the other two show that case does not matter
            // to the lookup.
            const auto r = find(mode == 2 ? win : swap_case(win, mode));
            ASSERT_TRUE(r.ok) << win << " mode " << mode;
            EXPECT_EQ(r.inode, twin ? 389u : record) << win << " mode " << mode;
        }
        if (path.rfind("many/", 0) != 0 || ++n % 10 == 0) {
            // Results are taken in the order the lookups were queued, with their own index, since
            // not every listed path has one.
            const auto& id = found[looked_up++];
            ASSERT_EQ(id.status, 0) << path << id.err;
            EXPECT_EQ(std::stoull(id.out), twin ? 389u : record) << path;
        }
        ++checked;
    }
    // An empty listing would pass the loop unchecked, so a least number of paths is required.
    EXPECT_GT(checked, 250u);
}

TEST_F(path_volume, PathForms)
{
    // For a failed row, inode and parent tell how far the walk came, and resolved is empty. With
    // \docs\LONGFI~1.DOC both are 66, since docs was found and the name in it was not.
    struct row {
        const char* path;
        bool ok;
        uint64_t inode;
        uint64_t parent;
        const char* resolved;
    };
    // A path that begins with a slash has its slashes converted, but a slash after a leading
    // backslash is not a separator. Doubled and trailing backslashes are dropped, blanks around a
    // name are ignored, 8.3 names do not match, and a stream suffix stays in the resolved text
    // without affecting the record. The bare root reports ~0 as its parent, a drive alone reports
    // 5.
    const row rows[] = {
        {"\\", true, 5, ~0ull, "\\"},
        {"/", true, 5, ~0ull, "\\"},
        {"C:", true, 5, 5, "C:"},
        {"C:\\", true, 5, 5, "C:"},
        {"\\docs\\\\report.txt\\", true, 378, 66, "\\docs\\report.txt"},
        {"/docs/mixedcase.txt", true, 379, 66, "\\docs\\mixedcase.txt"},
        {"\\docs/report.txt", false, 5, 5, ""},
        {"\\$Recycle.Bin", true, 84, 5, "\\$Recycle.Bin"},
        {"\\$recycle.bin", true, 84, 5, "\\$recycle.bin"},
        {"\\PROGRA~1", false, 5, 5, ""},
        {"\\docs\\LONGFI~1.DOC", false, 66, 66, ""},
        {"\\docs\\report.txt:Zone.Identifier", true, 378, 66, "\\docs\\report.txt:Zone.Identifier"},
        {"\\x:data", true, 5, 5, "\\x:data"},
        {"\\ docs \\report.txt", true, 378, 66, "\\ docs \\report.txt"},
        {"\\.\\docs", false, 5, 5, ""},
        {"\\..\\docs", false, 5, 5, ""},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy3\\docs\\report.txt", true, 378, 66,
         "\\docs\\report.txt"},
        {"\\\\?\\C:\\docs", false, 5, 5, ""},
        {"\\\\.\\snapid_01234567-89ab-cdef-0123-456789abcdef\\docs", true, 66, 5, "\\docs"},
        {"\\\\.\\snapid_0123\\docs", false, 5, 5, ""},
        {"\\docs\\report.txt\\deeper", false, 378, 378, ""},
        {"\\a\\b\\c\\d\\e\\deep.txt", true, 81, 72, "\\a\\b\\c\\d\\e\\deep.txt"},
        {"\\System Volume Information\\{3808876B-C176-4E48-B7AE-04046E6CC752}", true, 120, 117,
         "\\System Volume Information\\{3808876B-C176-4E48-B7AE-04046E6CC752}"},
    };
    for (const auto& r : rows) {
        // All rows run on one volume through the cached resolver, so later rows are answered
        // partly from directories that earlier ones listed.
        const auto got = find(r.path);
        EXPECT_EQ(got.ok, r.ok) << r.path;
        EXPECT_EQ(got.inode, r.inode) << r.path;
        EXPECT_EQ(got.parent, r.parent) << r.path;
        EXPECT_EQ(got.resolved, r.resolved) << r.path;
    }
    // The uncached resolver does not trim blanks.
    EXPECT_FALSE(find("\\ docs \\report.txt", false).ok);
    const auto u = find("\\Docs\\REPORT.txt", false);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(u.inode, 378u);
    // The resolved text keeps the caller's spelling, not the one stored on the volume, where the
    // names are docs and report.txt.
    EXPECT_EQ(u.resolved, "\\Docs\\REPORT.txt");
}

TEST_F(path_volume, Utf8FormLeavesOutputsAloneOnBadInput)
{
    // These values are recognisable, so the checks after the two refused calls show that nothing
    // was written to them.
    uint64_t inode = 77, parent = 88;
    std::string resolved = "keep";
    // An empty path and a null volume are both refused with false before any output is touched.
    EXPECT_FALSE(find_inode_by_utf8_path(inode, parent, resolved, volume.get(), "", false, nullptr));
    EXPECT_FALSE(find_inode_by_utf8_path(inode, parent, resolved, nullptr, "\\docs", false, nullptr));
    EXPECT_EQ(inode, 77u);
    EXPECT_EQ(parent, 88u);
    EXPECT_TRUE(find_inode_by_utf8_path(inode, parent, resolved, volume.get(), "\\DOCS\\résumé.txt", false, nullptr));
    EXPECT_EQ(inode, 75u);
    EXPECT_EQ(resolved, "keep");  // links not followed: not given back
    EXPECT_TRUE(find_inode_by_utf8_path(inode, parent, resolved, volume.get(), "\\RECYCLER", true, nullptr));
    EXPECT_EQ(inode, 105u);
    // With following on, the resolved path is given back, replacing "keep".
    EXPECT_EQ(resolved, "\\RECYCLER");
}

TEST_F(path_volume, ChildByName)
{
    uint64_t svi = 0, catalog = 0;
    // The record found here is the parent for the next lookup, so a failure has to end the test.
    // The names are given in lower case to show that the match ignores case.
    ASSERT_TRUE(find_child_by_name(5, "system volume information", svi, volume.get()));
    EXPECT_EQ(svi, 117u);
    ASSERT_TRUE(find_child_by_name(svi, "{3808876b-c176-4e48-b7ae-04046e6cc752}", catalog, volume.get()));
    EXPECT_EQ(catalog, 120u);
    uint64_t none = 9;
    // The 8.3 name of Program Files is not accepted, just as in a full path. A miss leaves the
    // output at 9.
    EXPECT_FALSE(find_child_by_name(5, "progra~1", none, volume.get()));
    EXPECT_FALSE(find_child_by_name(5, "absent", none, volume.get()));
    EXPECT_EQ(none, 9u);
}

TEST_F(path_volume, SecondLookupUsesTheCache)
{
    vok_test::temp_dir logs;
    const std::string log_path = logs.file("diags.txt");
    cmd_params log(0, false);
    log.debug_stream = new std::ofstream(log_path);
    log.debug_log_on = 1;
    uint64_t inode = 0, parent = 0;
    std::wstring resolved;
    // The order of these three lookups is what the trace shows: the first lists the root and
    // \docs, the second finds both in the cache, and the third misses in the cache without listing
    // \docs again.
    ASSERT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\docs\\report.txt", false, &log));
    ASSERT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\DOCS\\MixedCase.TXT", false, &log));
    EXPECT_FALSE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\docs\\absent", false, &log));
    // The stream is still open, so its buffer has to be written out before the file is read
    // through a second one.
    log.debug_stream->flush();
    std::ifstream f(log_path);
    std::stringstream text;
    text << f.rdbuf();
    // Records are printed in hexadecimal: 0x42 is 66, 0x17a is 378 and 0x17b is 379. The first
    // line of a lookup keeps the caller's spelling, while segments appear in lower case, the form
    // in which they are compared.
    const std::string expected =
        "->anal: \\docs\\report.txt\n"
        "->root dir\n"
        "->seg: docs\n"
        "->info: get children nodes\n"
        "->info: # children [27]\n"
        "->info: get children names\n"
        "->info: inode found for seg: docs : 0x42\n"
        "->seg: report.txt\n"
        "->info: get children nodes\n"
        "->info: # children [7]\n"
        "->info: get children names\n"
        "->info: inode found for seg: report.txt : 0x17a\n"
        "->anal: \\DOCS\\MixedCase.TXT\n"
        "->root dir\n"
        "->seg: docs\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: docs : 0x42\n"
        "->seg: mixedcase.txt\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: mixedcase.txt : 0x17b\n"
        "->anal: \\docs\\absent\n"
        "->root dir\n"
        "->seg: docs\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: docs : 0x42\n"
        "->seg: absent\n"
        "->info: cache lookup\n"
        "->err: no child nodes\n"
        "->inode not found for \\docs\\absent\n";
    EXPECT_EQ(text.str(), expected);
}

// The made volume's reparse points: \Documents and Settings, a junction to
// C:\Users; \docs_link, an absolute directory symbolic link to C:\docs that
// holds its print name first; \loop, a junction to C:\loop itself.
TEST_F(path_volume, LinksFollowedOrNot)
{
    struct row {
        const char* path;
        bool follow;
        bool ok;
        uint64_t inode;
        uint64_t parent;
        const char* resolved;
    };
    // A followed link puts its print name in place of the part walked so far, and the rest keeps
    // the caller's spelling, as BOB shows. The leading backslash of the input stays in front,
    // giving \C:\Users; a path that began with C: gets no such backslash. In the failed \loop
    // rows, 395 is the link's own record.
    const row rows[] = {
        {"\\Documents and Settings\\bob\\a.txt", true, true, 396, 392, "\\C:\\Users\\bob\\a.txt"},
        {"\\documents and settings\\BOB", true, true, 392, 391, "\\C:\\Users\\BOB"},
        {"\\Documents and Settings", true, true, 391, 5, "\\C:\\Users"},
        {"\\docs_link\\report.txt", true, true, 378, 66, "\\C:\\docs\\report.txt"},
        {"C:\\docs_link\\twin.txt", true, true, 389, 66, "C:\\docs\\twin.txt"},
        {"\\loop\\x", true, false, 395, 5, ""},  // restarts without end: bounded
        {"\\loop", true, false, 395, 5, ""},
        // Not followed: the link's own record, whose index lists nothing.
        {"\\Documents and Settings", false, true, 393, 5, "\\Documents and Settings"},
        {"\\Documents and Settings\\bob", false, false, 393, 393, ""},
        {"\\docs_link", false, true, 394, 5, "\\docs_link"},
        {"\\docs_link\\report.txt", false, false, 394, 394, ""},
        {"\\loop", false, true, 395, 5, "\\loop"},
    };
    for (const auto& r : rows) {
        result got;
        std::wstring resolved;
        // Called directly because find() does not let a row choose whether links are followed.
        got.ok = find_inode_by_path(got.inode, got.parent, resolved, volume.get(), uni::to_wide(r.path), r.follow,
                                    nullptr);
        EXPECT_EQ(got.ok, r.ok) << r.path << " follow " << r.follow;
        EXPECT_EQ(got.inode, r.inode) << r.path << " follow " << r.follow;
        EXPECT_EQ(got.parent, r.parent) << r.path << " follow " << r.follow;
        EXPECT_EQ(uni::to_utf8(resolved), r.resolved) << r.path << " follow " << r.follow;
        // The uncached resolver lands on the same record.
        uint64_t inode = 0;
        // The text still holds the cached resolver's answer, which would hide an uncached call
        // that wrote nothing.
        resolved.clear();
        EXPECT_EQ(find_inode_by_path_uncached(inode, resolved, nullptr, volume.get(), uni::to_wide(r.path), r.follow),
                  r.ok)
            << r.path << " follow " << r.follow;
        // For a path that does not resolve, only the return value of the two resolvers is
        // compared, not the record where the walk stopped.
        if (r.ok) {
            EXPECT_EQ(inode, r.inode) << r.path;
            EXPECT_EQ(uni::to_utf8(resolved), r.resolved) << r.path;
        }
    }
    // With following off the walk stops at the junction's empty index, which
    // is listed again on every visit; followed, it goes on from the root.
    vok_test::temp_dir logs;
    // The log is attached after the rows have run, so the root's children are already cached and
    // the trace opens with a cache lookup where a fresh volume would list them.
    cmd_params log(0, false);
    log.debug_stream = new std::ofstream(logs.file("diags.txt"));
    log.debug_log_on = 1;
    uint64_t inode = 0, parent = 0;
    std::wstring resolved;
    EXPECT_FALSE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\Documents and Settings\\bob", false,
                                    &log));
    EXPECT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\Documents and Settings\\bob", true,
                                   &log));
    log.debug_stream->flush();
    const std::string text = vok_test::read_file(logs.file("diags.txt"));
    // 0x189 is 393, the junction itself, 0x187 is 391, \Users, and 0x188 is 392, bob. After the
    // restart the segments come from the print name C:\Users followed by what was left of the
    // path; the drive gives no segment of its own.
    const std::string expected =
        "->anal: \\Documents and Settings\\bob\n"
        "->root dir\n"
        "->seg: documents and settings\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: documents and settings : 0x189\n"
        "->seg: bob\n"
        "->info: get children nodes\n"
        "->info: # children [0]\n"
        "->info: get children names\n"
        "->err: no child names\n"
        "->inode not found for \\Documents and Settings\\bob\n"
        "->anal: \\Documents and Settings\\bob\n"
        "->root dir\n"
        "->seg: documents and settings\n"
        "->info: cache lookup\n"
        "->info: restart segments [link]\n"
        "->seg: users\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: users : 0x187\n"
        "->seg: bob\n"
        "->info: cache lookup\n"
        "->info: inode found for seg: bob : 0x188\n";
    EXPECT_EQ(text, expected);
}

// What sleuthkit shows of the same records: fls and ifind name the link's
// own record, istat lists its $REPARSE_POINT, and the print name in the
// bytes icat gives is where the followed walk goes.
TEST_F(path_volume, LinksAgainstSleuthkit)
{
    for (const char* tool : {"fls", "ifind", "istat", "icat"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " (sleuthkit) is not installed";
    struct row {
        const char* link;
        const char* rest;
    } rows[] = {{"Documents and Settings", "\\bob\\a.txt"}, {"docs_link", "\\report.txt"}};
    // Without -r fls lists the root directory alone, which is enough because both links lie there.
    const auto listed = parse_fls(ntfs_test::run_tool("fls", {image}));
    for (const auto& r : rows) {
        uint64_t own = 0, parent = 0, followed = 0;
        std::wstring resolved;
        // Following is off, so this gives the link's own record, the one sleuthkit reports, and
        // not its target.
        ASSERT_TRUE(find_inode_by_path(own, parent, resolved, volume.get(), uni::to_wide("\\" + std::string(r.link)),
                                       false, nullptr));
        EXPECT_EQ(std::stoull(ntfs_test::run_tool("ifind", {"-n", std::string("/") + r.link, image})), own);
        bool in_fls = false;
        // The name, the record and the type must match on one and the same line; d/d is how fls
        // marks a directory.
        for (const auto& l : listed) in_fls |= l.name == r.link && l.record == own && l.type == "d/d";
        EXPECT_TRUE(in_fls) << r.link;
        // 192 is 0xC0, the attribute type of $REPARSE_POINT, and the same number selects that
        // attribute for icat below.
        EXPECT_NE(ntfs_test::run_tool("istat", {image, std::to_string(own)}).find("$REPARSE_POINT (192-"),
                  std::string::npos)
            << r.link;
        // The reparse data: tag, lengths and offsets, then the path buffer
        // (behind the Flags of a symbolic link).
        const std::string data = ntfs_test::run_tool("icat", {image, std::to_string(own) + "-192"});
        // The fixed fields read below end at byte 16, so a shorter output must stop the test
        // first.
        ASSERT_GE(data.size(), 16u) << r.link;
        const auto* d = reinterpret_cast<const uint8_t*>(data.data());
        const size_t buffer = le::u32(d) == 0xA000000C ? 20 : 16;
        // The name's offset counts from the path buffer, not from the start of the data, and both
        // values are in bytes. For docs_link, whose print name comes first, the offset is 0 and
        // C:\docs takes 14 bytes, so it lies at 20 to 33.
        const size_t at = buffer + le::u16(d + 12), len = le::u16(d + 14);
        ASSERT_LE(at + len, data.size());
        std::u16string print(len / 2, u'\0');
        // The bytes are copied instead of being read in place, since their position need not suit
        // the alignment of char16_t.
        std::memcpy(print.data(), d + at, len);
        std::string target = uni::to_utf8(std::wstring(print.begin(), print.end()));
        // The code below cuts two characters off the front as the drive, which is right only for a
        // target of this form.
        ASSERT_EQ(target.rfind("C:\\", 0), 0u) << target;
        ASSERT_TRUE(find_inode_by_path(followed, parent, resolved, volume.get(),
                                       uni::to_wide("\\" + std::string(r.link) + r.rest), true, nullptr));
        EXPECT_EQ(uni::to_utf8(resolved), "\\" + target + r.rest);
        // Sleuthkit knows no drive letters: C:\docs with \report.txt becomes \docs\report.txt and
        // then /docs/report.txt for ifind.
        std::string target_path = target.substr(2) + r.rest;
        for (auto& c : target_path)
            if (c == '\\') c = '/';
        EXPECT_EQ(std::stoull(ntfs_test::run_tool("ifind", {"-n", target_path, image})), followed) << target_path;
    }
}

// Reparse points built byte by byte: a junction and an absolute symbolic
// link (its path buffer behind a zero Flags field).
TEST(ReparsePrintName, JunctionAndSymbolicLink)
{
    auto make = [](uint32_t tag, bool with_flags) {
        // The two names differ, so a reader that took the substitute name in place of the print
        // name would fail the comparison.
        const std::u16string sub = u"\\??\\C:\\Users", print = u"C:\\Users";
        // The header takes 16 bytes; a symbolic link has four more for its Flags, left at zero,
        // before the names begin.
        std::vector<uint8_t> v(16 + (with_flags ? 4 : 0), 0);
        recb::put32(v, 0, tag);
        const auto s = recb::utf16(sub), p = recb::utf16(print);
        recb::put16(v, 8, 0);
        recb::put16(v, 10, uint16_t(s.size()));
        recb::put16(v, 12, uint16_t(s.size() + 2));
        recb::put16(v, 14, uint16_t(p.size()));
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
        v.push_back(0);
        v.insert(v.end(), p.begin(), p.end());
        v.push_back(0);
        v.push_back(0);
        // The data length can be set only once the names are in, and it leaves out the first 8
        // bytes. The junction's value is 60 bytes long, so the field holds 52; with Flags it is 64
        // and 56.
        recb::put16(v, 4, uint16_t(v.size() - 8));
        recb::record r(40);
        r.resident(0xC0, 3, u"", v);
        return r.b;
    };
    std::wstring name;
    const auto junction = make(0xA0000003, false);
    ASSERT_TRUE(reparse_print_name(junction.data(), uint32_t(junction.size()), name));
    EXPECT_EQ(name, L"C:\\Users");
    const auto link = make(0xA000000C, true);
    ASSERT_TRUE(reparse_print_name(link.data(), uint32_t(link.size()), name));
    EXPECT_EQ(name, L"C:\\Users");
    recb::record plain(41);
    // A record without a reparse point is an ordinary case and gives false.
    EXPECT_FALSE(reparse_print_name(plain.b.data(), uint32_t(plain.b.size()), name));
    // A value offset past the record is no link.
    auto bad = junction;
    // The record's first attribute starts at 0x38, and 0x14 into a resident attribute's header is
    // the offset of its value. 0xFF00 points far beyond the record, so the reader has to check it
    // before use.
    recb::put16(bad, 0x38 + 0x14, 0xFF00);
    EXPECT_FALSE(reparse_print_name(bad.data(), uint32_t(bad.size()), name));
}

// The prefix is cut by its form alone, with no volume at hand. A shadow copy device with no path
// behind it stays whole, and so do a drive path and a snapid without a full GUID. SNAPID in
// capitals is accepted.
TEST(SnapshotPrefix, CutAsText)
{
    EXPECT_EQ(strip_snapshot_prefix(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7\\Windows"), L"\\Windows");
    EXPECT_EQ(strip_snapshot_prefix(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7"),
              L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7");
    EXPECT_EQ(strip_snapshot_prefix(L"\\\\?\\C:\\Users"), L"\\\\?\\C:\\Users");
    EXPECT_EQ(strip_snapshot_prefix(L"\\\\.\\SNAPID_01234567-89ab-cdef-0123-456789abcdef\\Users\\x"), L"\\Users\\x");
    EXPECT_EQ(strip_snapshot_prefix(L"\\\\.\\snapid_0123\\Users"), L"\\\\.\\snapid_0123\\Users");
}

// The reader context turns its path filters into filters by record number
// when it opens its source.
TEST_F(path_volume, ReaderContextResolvesPathFilters)
{
    mft_entries_ctx ctx;
    ctx.image_path = uni::to_wide(image);
    // A star asks for the levels below a directory, and a number after it says how many; without a
    // number it means one, as the \a\*1 below shows.
    ctx.dir_path_filters = {L"\\a*", L"\\docs", L"\\absent*2", L"\\"};
    ctx.file_path_filters = {L"\\docs\\report.txt", L"\\Temp\\report_link.txt:Zone.Identifier", L"\\nothing"};
    // The filters have to be set before this call, which rewrites the path lists and fills the
    // filters by record.
    ASSERT_TRUE(ctx.open_source());
    EXPECT_EQ(ctx.dir_path_filters,
              (std::vector<std::wstring>{L"\\a\\*1", L"\\docs", L"\\absent", L"[root]"}));
    std::set<uint64_t> dirs;
    for (const auto& [record, f] : ctx.dir_filters) dirs.insert(record);
    // \a gives 68 and, one level down, 69 for \a\b; \docs gives 66 and the root 5. The absent
    // directory keeps its place in the path list, without its star, but adds no record.
    EXPECT_EQ(dirs, (std::set<uint64_t>{5, 66, 68, 69}));
    EXPECT_EQ(ctx.dir_filters.at(69).pattern, L"[root]\\a\\b\\");
    // The first two file filters name the same record, 378, through its two hard links, so they
    // share one entry, and \nothing adds none.
    ASSERT_EQ(ctx.inode_filters.size(), 1u);
    const auto& f = ctx.inode_filters.at(378);
    // The shared entry combines both requests: the plain path asks for the whole entry, and the
    // one with a suffix adds the stream name.
    EXPECT_EQ(f.whole_entry, 1);
    EXPECT_EQ(f.named_streams, 1);
    EXPECT_TRUE(f.names.count(L"Zone.Identifier"));
}
