// Links on an NTFS volume made by ntfs-3g (relative and absolute Windows
// links, a junction, WSL links), read through a read-only mount and through
// a `cp -a` export on every host road: each link's row carries the link's
// own facts, a link in an index file's place is said and not read, and
// nothing outside the evidence is read: the test's own file and folder,
// which the links name, never show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

// Already quoted for the shell, because each road below pastes it into a command line.
const std::string vok = sh_quoted(VOK_EXE);
const std::string sid = "S-1-5-21-7-1001";

// Widens ASCII only: each character is followed by a zero byte, so "C:" becomes 43 00 3A 00. The
// braces append both characters, where a C string would stop at the zero.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// Low byte first, for values below 65536. u32le splits its value into two such halves, so
// 0xA000000C is written 0C 00 00 A0.
std::string u16le(uint32_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string u32le(uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }

// Reparse buffers as Windows writes them.
std::string windows_link(const std::string& target, bool relative) {
    // Both names are the same text, stored one after the other, so the second starts at t.size().
    // Lengths count bytes, not characters: a target of 26 characters gives 52, and a body of 8 + 4
    // + 104 = 116 bytes.
    const std::string t = utf16(target);
    const std::string body = u16le(0) + u16le(uint32_t(t.size())) + u16le(uint32_t(t.size())) +
                             u16le(uint32_t(t.size())) + u32le(relative ? 1 : 0) + t + t;
    return u32le(0xA000000C) + u16le(uint32_t(body.size())) + u16le(0) + body;
}

std::string junction(const std::string& target) {
    // Unlike the symbolic link, a junction has no flags field and its two names differ. Each ends
    // in a two-byte zero that its length leaves out, hence the + 2 in the second offset: for
    // "C:\Users\bob" s is 32 bytes and p starts at 34.
    const std::string s = utf16("\\??\\" + target), p = utf16(target);
    const std::string body = u16le(0) + u16le(uint32_t(s.size())) + u16le(uint32_t(s.size() + 2)) +
                             u16le(uint32_t(p.size())) + s + std::string(2, '\0') + p + std::string(2, '\0');
    return u32le(0xA0000003) + u16le(uint32_t(body.size())) + u16le(0) + body;
}

std::string wsl_link(const std::string& target) {
    // The target is stored as plain bytes, with neither terminator nor length of its own; where it
    // ends follows from the body size in the header.
    const std::string body = u32le(2) + target;
    return u32le(0xA000001D) + u16le(uint32_t(body.size())) + u16le(0) + body;
}

bool put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

std::string bytes_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Deleted path and size of every row of a "-csv -no_whitespace" report.
std::vector<std::string> path_sizes(const std::string& report) {
    std::vector<std::string> rows;
    const std::vector<std::string> lines = e2e::lines_of(report);
    // Rows start at the third line. They are sorted because the roads may list them in different
    // orders, so the expected lists must be in byte order too: "C:\dir 0x00" comes before
    // "C:\dir/a.txt 0x01", as a space sorts before a slash.
    for (size_t line = 2; line < lines.size(); ++line) {
        const std::vector<std::string> f = e2e::split_fields(lines[line], ',');
        if (f.size() > 7) rows.push_back(f[7] + " " + f[5]);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TEST(HostLinksE2e, LinksOnAMountAndAnExportAreReadAsLinks) {
    VOK_NEEDS("fuse");
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount", "cp", "find"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    vok_test::temp_dir dir;
    const std::string D = real(dir.path()), image = D + "/ev.img", m = D + "/m";
    // The examiner's own: a file, an index-shaped file and a folder, from
    // 2001, which no row may ever show.
    const std::string own = D + "/own.bin", own_index = D + "/$IOWN.txt", own_folder = D + "/own-folder";
    // 12345 is 0x3039, one of the strings searched for in every report at the end.
    ASSERT_TRUE(put(own, std::string(12345, 'o')));
    ASSERT_TRUE(put(own_index, bytes_of(app_test::make_i_v2("C:\\examiner\\own\\file.txt", 12345))));
    ASSERT_EQ(::mkdir(own_folder.c_str(), 0755), 0);
    ASSERT_TRUE(put(own_folder + "/secret.txt", "secret"));
    // Dated only after secret.txt is written, since making a file in the folder would renew the
    // folder's time.
    ASSERT_EQ(shell("touch -h -d '2001-02-03 04:05:06' " + sh_quoted(own) + " " + sh_quoted(own_index) + " " +
                    sh_quoted(own_folder) + " " + sh_quoted(own_folder + "/secret.txt")).status, 0);

    const auto made = shell("truncate -s 16M " + sh_quoted(image) + " && mkntfs -F -Q -q " + sh_quoted(image) +
                            " 2>/dev/null");
    if (made.status != 0) VOK_SKIP() << "the volume could not be made: " << made.err;
    {
        // The block ends this mount before the same image is mounted again, read-only, at the same
        // point.
        mounted_at rw(m, "ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m), true);
        ASSERT_TRUE(rw.mounted) << rw.why;
        const std::string folder = m + "/$Recycle.Bin/" + sid;
        ASSERT_EQ(shell("mkdir -p " + sh_quoted(folder + "/$RDIR01") + " " + sh_quoted(m + "/Users/bob")).status, 0);
        ASSERT_TRUE(put(m + "/Users/bob/linked.txt", "linked text"));
        // Each id names a pair: "REL.txt" gives $IREL.txt here and $RREL.txt below. The 777 put in
        // every index file matches no expected size, so a size taken from there would show.
        const struct {
            const char* id;
            const char* deleted;
        } items[] = {{"REL.txt", "C:\\rel.txt"}, {"ABS.txt", "C:\\abs.txt"}, {"JCT", "C:\\jct"},
                     {"WSL.txt", "C:\\wsl.txt"}, {"DIR01", "C:\\dir"}};
        for (const auto& item : items)
            ASSERT_TRUE(put(folder + "/$I" + item.id, bytes_of(app_test::make_i_v2(item.deleted, 777))));
        ASSERT_TRUE(put(folder + "/$RDIR01/a.txt", "a"));
        // A junction sits on a folder, the other links on empty files; all must exist before their
        // reparse data can be set.
        ASSERT_EQ(::mkdir((folder + "/$RJCT").c_str(), 0755), 0);
        for (const char* name : {"$RREL.txt", "$RABS.txt", "$RWSL.txt", "$IWLI.txt", "$RDIR01/etc"}) {
            ASSERT_TRUE(put(folder + "/" + name, ""));
        }
        // The relative target climbs from the SID folder to the volume's root. The WSL targets
        // leave the volume for the examiner's own files, so following one would bring those into a
        // report.
        const struct {
            std::string name, reparse;
        } links[] = {
            {"$RREL.txt", windows_link("..\\..\\Users\\bob\\linked.txt", true)},
            {"$RABS.txt", windows_link("\\??\\C:\\Users\\bob\\linked.txt", false)},
            {"$RJCT", junction("C:\\Users\\bob")},
            {"$RWSL.txt", wsl_link(own)},
            {"$IWLI.txt", wsl_link(own_index)},
            {"$RDIR01/etc", wsl_link(own_folder)},
        };
        for (const auto& l : links) {
            const std::string path = folder + "/" + l.name;
            // The length is passed explicitly because the buffer is full of zero bytes.
            ASSERT_EQ(::setxattr(path.c_str(), "system.ntfs_reparse_data", l.reparse.data(), l.reparse.size(), 0), 0)
                << l.name << ": " << std::strerror(errno);
        }
    }

    // Read-only, as a read-write FUSE mount would be refused before anything is read.
    mounted_at ro(m, "ntfs-3g -o ro " + sh_quoted(image) + " " + sh_quoted(m), true);
    ASSERT_TRUE(ro.mounted) << ro.why;
    // ntfs-3g shows them as links.
    struct stat st {};
    // lstat looks at the link itself. Were it shown as a plain file, the checks below would prove
    // nothing about links.
    ASSERT_EQ(::lstat((m + "/$Recycle.Bin/" + sid + "/$RWSL.txt").c_str(), &st), 0);
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    const std::string ex = D + "/export";
    // With -a the links are copied as links, so those in the export still name the examiner's
    // files.
    ASSERT_EQ(shell("cp -a " + sh_quoted(m) + " " + sh_quoted(ex)).status, 0);

    // Every link's row: the link's own size (none); the folder's, none; the
    // one file in the deleted folder, its byte.
    const std::vector<std::string> expected = {
        "C:\\abs.txt 0x00", "C:\\dir 0x00",      "C:\\dir/a.txt 0x01", "C:\\dir/etc 0x00",
        "C:\\jct 0x00",     "C:\\rel.txt 0x00", "C:\\wsl.txt 0x00"};
    // The -partition roads differ in one row only: the deleted folder ends in a slash.
    const std::vector<std::string> expected_walk = {
        "C:\\abs.txt 0x00", "C:\\dir/ 0x00",     "C:\\dir/a.txt 0x01", "C:\\dir/etc 0x00",
        "C:\\jct 0x00",     "C:\\rel.txt 0x00", "C:\\wsl.txt 0x00"};
    const std::string link_index = "/$Recycle.Bin/" + sid + "/$IWLI.txt";
    struct road {
        std::string label, command, index_link;
        const std::vector<std::string>* rows;
    };
    const std::vector<road> roads = {
        {"-partition on the read-only mount", vok + " -partition " + sh_quoted(m), m + link_index, &expected_walk},
        {"-partition on the export", vok + " -partition " + sh_quoted(ex), ex + link_index, &expected_walk},
        {"-enumdir of the export", vok + " -enumdir " + sh_quoted(ex) + " -num_subdirs 9", ex + link_index, &expected},
        {"-enumdir of the mount", vok + " -enumdir " + sh_quoted(m) + " -num_subdirs 9", m + link_index, &expected},
        {"-pipe of the export", "find " + sh_quoted(ex) + " -print0 | " + vok + " -pipe", ex + link_index, &expected},
    };
    for (const road& r : roads) {
        SCOPED_TRACE(r.label);
        // The options land on the last command, which is vok on the -pipe road too, and its status
        // is the one returned.
        const auto got = shell(r.command + " -csv -no_whitespace -quiet");
        EXPECT_EQ(got.status, 1);
        // Compared whole, so the skipped link must be the only thing said; $IWLI.txt also gives no
        // row.
        EXPECT_EQ(got.err, "prob reading index file: " + r.index_link + ": a symbolic link, skipped\n");
        EXPECT_EQ(path_sizes(got.out), *r.rows) << got.out;
        for (const char* never : {"examiner", "secret", "2001-02-03", "0x3039"})
            EXPECT_EQ(got.out.find(never), std::string::npos) << never << "\n" << got.out;
    }
    // Unmounted before dir goes, with a failure reported by the test; the destructor then finds
    // nothing left to do.
    ro.release();
}
