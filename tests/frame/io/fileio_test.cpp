// The uni file handle: descriptor and memory files, refused file kinds,
// sizes, reads and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "frame/options/file_stats.h"
#include "support/deep_tree.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Number of descriptors this process has open.
int open_descriptors() {
    int n = 0;
    // F_GETFD fails on a number that isn't open, so each success counts one descriptor. Numbers
    // from 1024 up are not looked at, which is enough for comparing a count before and after.
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// Binding creates the socket's entry in the file system, and the entry stays after the descriptor
// is closed, so the tests get a path of that kind with nobody listening. The path has to fit
// sun_path (108 bytes with its terminator on Linux), as snprintf cuts a longer one.
std::string make_socket(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(s);
    return path;
}

TEST(Fileio, FifoAndSocketAreRefusedAsInput) {
    vok_test::temp_dir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sock = make_socket(dir.path() + "/sock");
    // Counted after the fixtures are made, so that a refused open which keeps its descriptor shows
    // up as a difference at the end.
    const int before = open_descriptors();
    for (const std::string& p : {fifo, sock}) {
        SCOPED_TRACE(p);
        // A plain blocking open of a FIFO for reading waits until a writer comes, and there is
        // none here. The call therefore has to return with -1 instead of hanging the test.
        EXPECT_EQ(uni::open_file(p, O_RDONLY, 0), -1);
        EXPECT_EQ(uni::open_file(p, O_RDWR, 0), -1);
        uni::fileio f;
        EXPECT_FALSE(f.open(p, false, false, false));
        EXPECT_FALSE(f.is_open());
        EXPECT_FALSE(f.open(p, true, false, true));
        bytes out;
        EXPECT_FALSE(uni::fileio::read_all(out, p, 0xFFFFFFFF));
    }
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(uni::is_directory(sock));
    EXPECT_TRUE(uni::is_directory(dir.path()));
}

TEST(Fileio, CreateTruncatesInPlaceWithoutCreateKeeps) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("ten", "0123456789");
    // The same inode number at the end shows that the file was emptied in place; a new file put at
    // the name would also read as empty, but other hard links and open descriptors would keep the
    // old content.
    const uint64_t inode = uni::file_inode_number_utf8(p);
    {
        uni::fileio f;
        ASSERT_TRUE(f.open(p, true, false, false));
        EXPECT_EQ(f.cached_size(), 10u);
    }
    EXPECT_EQ(vok_test::read_file(p), "0123456789");
    {
        uni::fileio f;
        ASSERT_TRUE(f.open(p, true, false, true));
        EXPECT_EQ(f.cached_size(), 0u);
    }
    EXPECT_EQ(vok_test::read_file(p), "");
    EXPECT_EQ(uni::file_inode_number_utf8(p), inode);
}

TEST(Fileio, CreatedFilesAreNotWritableByOthers) {
    vok_test::temp_dir dir;
    // With the mask at 0 the permissions seen are those the handle itself asks for. Under a common
    // mask of 022, a creation with 0666 would come out as 0644 too and the test could not tell.
    const mode_t old = ::umask(0);
    uni::fileio f;
    // Results are kept and asserted after the mask is put back, because a failing ASSERT returns
    // at once and would leave mask 0 to the tests that follow.
    const bool ok = f.open(dir.path() + "/new", true, false, true);
    uni::fileio g;
    const bool ok2 = g.open_append(dir.path() + "/appended", false);
    ::umask(old);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(ok2);
    struct stat st;
    ASSERT_EQ(::stat((dir.path() + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((dir.path() + "/appended").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Fileio, PathLosesTrailingSlashes) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("x", "abc");
    uni::fileio f;
    // The system itself refuses a regular file named with a trailing slash, so the open succeeds
    // because the slashes are removed first; the stored path shows the shortened name.
    ASSERT_TRUE(f.open(p + "//", false, false, false));
    EXPECT_EQ(f.path, uni::to_wide(p));
    EXPECT_EQ(f.cached_size(), 3u);
}

TEST(Fileio, ReadAtBounds) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("f", "abcdefgh");
    uni::fileio f(p, false, false);
    ASSERT_TRUE(f.is_open());
    // The 1 is a marker: a read of length 0 succeeds and must leave it in place.
    bytes out = {1};
    EXPECT_FALSE(f.read_at(out, 4, 8));  // offset equal to the size
    EXPECT_TRUE(f.read_at(out, 0, 2));
    EXPECT_EQ(out, bytes{1});  // untouched
    // A length reaching past the end is cut to what is there: 100 bytes asked at offset 5 of 8
    // give the last 3.
    EXPECT_TRUE(f.read_at(out, 100, 5));
    EXPECT_EQ(out, to_bytes("fgh"));
    std::string text;
    EXPECT_TRUE(f.read_at(text, 3, 1));
    EXPECT_EQ(text, "bcd");
    char buf[16] = {};
    // In this form the length goes in as the number wanted and comes back as the number read: 10
    // asked at offset 6 of 8 gives 2.
    uint32_t len = 10;
    EXPECT_TRUE(f.read_at(buf, len, 6));
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(std::string(buf, 2), "gh");
    // 2^32 cut to 32 bits would be 0 and look like an empty read that succeeds. The call has to
    // fail instead, and it reports 0 bytes.
    uint64_t big = 0x100000000ull;
    EXPECT_FALSE(f.read_at(buf, big, 0));
    EXPECT_EQ(big, 0u);
    len = 3;
    // Reading at the end of the file is a success with length 0, so a caller has to look at the
    // length to know that it is done.
    EXPECT_TRUE(f.read(buf, len));  // on from the end of the last read
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(f.seek_set(1), 1);
    len = 3;
    EXPECT_TRUE(f.read(buf, len));
    EXPECT_EQ(std::string(buf, len), "bcd");
}

TEST(Fileio, ReadErrorIsAFailure) {
    vok_test::temp_dir dir;
    uni::fileio f;
    ASSERT_TRUE(f.open(dir.path(), false, false, false));
    // Offset 0 has to lie below the cached size; otherwise read_at could answer false from its
    // bounds check, as it does for an offset equal to the size, and the system's failing read
    // would not be tried.
    f.cached = 4096;  // a directory descriptor refuses read()
    bytes out;
    EXPECT_FALSE(f.read_at(out, 100, 0));
    EXPECT_TRUE(out.empty());
    char buf[8];
    uint32_t len = 8;
    EXPECT_FALSE(f.read_at(buf, len, 0));
    EXPECT_EQ(len, 0u);
}

TEST(Fileio, LargeFilesAreSizedIn64Bits) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/sparse";
    {
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_NE(fd, -1);
        // The low 32 bits of this size are 10, so a size kept in 32 bits would show as 10. The
        // file is nearly all hole and takes little disk space; "tail" fills its last 4 bytes, from
        // 2^32 + 6 to 2^32 + 10.
        ASSERT_EQ(::ftruncate(fd, 0x100000000ll + 10), 0);
        ASSERT_EQ(::pwrite(fd, "tail", 4, 0x100000000ll + 6), 4);
        ::close(fd);
    }
    uni::fileio f(p, false, false);
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.cached_size(), 0x100000000ull + 10);
    bytes out;
    EXPECT_TRUE(f.read_at(out, 100, 0x100000000ull + 6));
    EXPECT_EQ(out, to_bytes("tail"));
    // The limit keeps this from reading 4 GiB into memory: the first 16 bytes of the hole are
    // enough, and stopping at the limit is not a failure.
    EXPECT_TRUE(uni::fileio::read_all(out, p, 16));
    EXPECT_EQ(out.size(), 16u);
}

TEST(Fileio, ReadAllOfAnEmptyFileFails) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("empty", "");
    bytes out = {1};
    EXPECT_FALSE(uni::fileio::read_all(out, p, 0xFFFFFFFF));
    // A failed read_all empties the vector, so a caller doesn't find the bytes of an earlier file
    // in it.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(uni::fileio::read_all(out, "", 10));
    const std::string q = dir.write("q", "hello");
    // A limit of 0 fails even on a file with content: a read_all that yields no bytes counts as a
    // failure, whatever the cause.
    EXPECT_FALSE(uni::fileio::read_all(out, q, 0));
    EXPECT_TRUE(uni::fileio::read_all(out, q, 0xFFFFFFFF));
    EXPECT_EQ(out, to_bytes("hello"));
    std::string text;
    EXPECT_TRUE(uni::read_file_text(text, q, 2));
    EXPECT_EQ(text, "he");
}

TEST(Fileio, AppendAndWriteAtOnADescriptor) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/w";
    uni::fileio f;
    ASSERT_TRUE(f.open(p, true, false, true));
    // The overloads differ on empty input: a pointer with length 0 succeeds and writes nothing,
    // while an empty vector is refused, as is a null pointer with a length.
    EXPECT_TRUE(f.append("abc", 0));
    EXPECT_FALSE(f.append(nullptr, 3));
    EXPECT_FALSE(f.append(bytes{}));
    EXPECT_TRUE(f.append("abcdef", 6));
    EXPECT_EQ(f.cached_size(), 6u);
    // Arguments are data, length, offset. XY replaces bytes 1 and 2 and leaves the size at 6; END
    // at offset 6 starts right at the end and grows the file to 9.
    EXPECT_TRUE(f.write_at("XY", 2, 1));
    EXPECT_TRUE(f.write_at(to_bytes("END"), 6));
    EXPECT_EQ(f.cached_size(), 9u);
    f.close();
    EXPECT_EQ(vok_test::read_file(p), "aXYdefEND");
    EXPECT_FALSE(f.append("x", 1));  // closed
}

TEST(Fileio, MemoryFiles) {
    uni::fileio m(to_bytes("12345"), true, false);
    EXPECT_TRUE(m.is_open());
    // This handle starts with its position behind the given bytes, not at 0.
    EXPECT_EQ(m.mem_pos, 5u);
    // The write begins on the last of the 5 bytes and runs past them: "1234" stays, "abc" follows,
    // and both size and position become 4 + 3 = 7.
    EXPECT_TRUE(m.write_at("abc", 3, 4));
    EXPECT_EQ(m.buffer, to_bytes("1234abc"));
    EXPECT_EQ(m.mem_pos, 7u);
    EXPECT_EQ(m.cached_size(), 7u);
    // Offset 10 lies past the 7 bytes held. No gap is filled with zeros: the byte lands at the
    // end, at index 7.
    EXPECT_TRUE(m.write_at("Z", 1, 10));
    EXPECT_EQ(m.buffer, to_bytes("1234abcZ"));
    // A write inside the buffer keeps what follows it, but moves the position to just after the
    // written byte.
    EXPECT_TRUE(m.write_at("q", 1, 0));
    EXPECT_EQ(m.buffer, to_bytes("q234abcZ"));
    EXPECT_EQ(m.mem_pos, 1u);
    m.truncate(7);
    // The argument counts backwards from the end: 7 - 3 = 4. A distance longer than the file stops
    // at the start, as the 10 below shows.
    EXPECT_EQ(m.seek_end(3), 4);
    EXPECT_EQ(m.seek_end(10), 0);
    EXPECT_EQ(m.seek_set(4), 4);
    // Moving 5 on from 4 would reach 9, past the 7 bytes, so it is refused and the position stays
    // where it was.
    EXPECT_EQ(m.seek_cur(5), -1);
    EXPECT_EQ(m.tell(), 4);
    bytes out;
    EXPECT_TRUE(m.read_at(out, 2, 1));
    EXPECT_EQ(out, to_bytes("23"));
    // The size going from 7 to 8 shows that the byte went to the end; written at the position
    // inside the buffer, it would have replaced a byte and left the size alone.
    EXPECT_TRUE(m.append("!", 1));
    EXPECT_EQ(m.cached_size(), 8u);
    platform::file_facts facts;
    EXPECT_TRUE(m.stat(facts));
    EXPECT_EQ(facts.size, 8u);
    EXPECT_TRUE(m.chmod("600"));
    EXPECT_FALSE(m.open("/tmp/x", false, false, false));  // a memory file stays one
    m.close();
    EXPECT_FALSE(m.is_open());
    // After close the same object can be opened again, here as four zero bytes with the position
    // at the start.
    EXPECT_TRUE(m.open_memory(uint64_t(4), false, false));
    EXPECT_EQ(m.buffer, bytes(4, 0));
    EXPECT_EQ(m.mem_pos, 0u);
}

TEST(Fileio, ClosedHandleAnswers) {
    uni::fileio f;
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.size(), 0u);
    // Size and tell answer 0 on a closed handle, just as they can on an open one; seek_set tells
    // the two apart with -1.
    EXPECT_EQ(f.tell(), 0);
    EXPECT_EQ(f.seek_set(0), -1);
    EXPECT_EQ(f.get_ostream(), nullptr);
    bytes out;
    EXPECT_FALSE(f.read_at(out, 1, 0));
    EXPECT_FALSE(f.open("", false, false, false));
    platform::file_facts facts;
    EXPECT_FALSE(f.stat(facts));
    EXPECT_FALSE(f.chmod("644"));
}

TEST(Fileio, ResetLeavesTheStreamAlive) {
    vok_test::temp_dir dir;
    uni::fileio f;
    ASSERT_TRUE(f.open(dir.path() + "/r", true, false, true));
    uni::fileio_output* s = f.get_ostream();
    ASSERT_NE(s, nullptr);
    *s << "pending";
    // Noted before reset, which leaves the handle closed but the descriptor to the caller; the
    // test closes it itself further down.
    const int fd = f.fd;
    f.reset();
    EXPECT_EQ(f.stream, nullptr);
    EXPECT_FALSE(f.is_open());
    // "pending" was still in the stream's buffer, and reset did not flush it to the file.
    EXPECT_EQ(vok_test::read_file(dir.path() + "/r"), "");
    // Has to come before the delete: the stream's buffer still points at the handle, which has
    // been reset by now.
    s->buf.target = nullptr;  // the handle no longer takes the bytes
    delete s;
    ::close(fd);
    EXPECT_EQ(uni::flush_log_and_fail(f), -1);
}

TEST(Fileio, StatFunctions) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("s", "12345");
    platform::file_facts facts;
    // The system's own stat fails on a regular file with a trailing slash, so the slash has to be
    // dropped first.
    EXPECT_TRUE(uni::stat_path(facts, p + "/"));
    EXPECT_EQ(facts.size, 5u);
    EXPECT_EQ(uni::stat_cstr(p.c_str(), facts), 0);
    EXPECT_EQ(uni::stat_cstr((dir.path() + "/none").c_str(), facts), -1);
    // 0 is the answer for a file that can't be looked up, so two missing files would compare as
    // equal by this number.
    EXPECT_EQ(uni::file_inode_number_utf8(dir.path() + "/none"), 0u);
    EXPECT_NE(uni::file_inode_number_utf8(p), 0u);
}

}  // namespace

namespace {

TEST(Fileio, ChmodTakesOctalText) {
    vok_test::temp_dir dir;
    uni::fileio f;
    ASSERT_TRUE(f.open(dir.path() + "/m", true, false, true));
    // The text is read as octal. Taken as decimal, 600 would be octal 1130 and the permission bits
    // below would come out as 0130.
    EXPECT_TRUE(f.chmod("600"));
    struct stat st;
    ASSERT_EQ(::stat((dir.path() + "/m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Fileio, OpenAppendKeepsContentAndWritesAtTheEnd) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("log", "first\n");
    {
        uni::fileio f;
        ASSERT_TRUE(f.open_append(p, true));
        // "first\n" is 6 bytes, so the position is at the end as soon as the file is open, before
        // anything is written.
        EXPECT_EQ(f.tell(), 6);
        std::ostringstream line;
        line << "second\n";
        EXPECT_TRUE(f.append_text(line));
        // An empty stream is a success that adds nothing, unlike an append of an empty vector.
        EXPECT_TRUE(f.append_text(std::ostringstream()));
    }
    EXPECT_EQ(vok_test::read_file(p), "first\nsecond\n");
}

TEST(Fileio, TruncateAndRefresh) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("t", "0123456789");
    uni::fileio f;
    ASSERT_TRUE(f.open(p, true, false, false));
    f.truncate(4);
    EXPECT_EQ(f.cached_size(), 10u);  // until refreshed
    // Truncating cuts the file but not the remembered size; refresh_size asks again, stores the
    // new size and returns it. Code that truncates a file on disk has to call it before relying on
    // cached_size.
    EXPECT_EQ(f.refresh_size(), 4);
    EXPECT_EQ(f.seek_end(0), 4);
}

TEST(Fileio, WriteFdFullyDeliversEveryByteOrFails) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Small enough for a pipe's buffer (64 KiB by default on Linux). The same thread writes
    // everything before it reads, so a longer text could block forever.
    const std::string text(3000, 'q');
    EXPECT_TRUE(uni::write_fd_fully(ends[1], text.data(), text.size()));
    EXPECT_TRUE(uni::write_fd_fully(ends[1], text.data(), 0));
    ::close(ends[1]);
    std::string got;
    char buf[512];
    // The loop ends because the writing end was closed above; with it open, read would wait for
    // more instead of returning 0.
    for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(got, text);
    EXPECT_FALSE(uni::write_fd_fully(-1, text.data(), 1));
}

}  // namespace

// Files reached through their open folder answer as through their whole path.
TEST(FolderFiles, SameAnswersAsWholePaths) {
    vok_test::temp_dir dir;
    const std::string a = dir.write("one/a.bin", std::string("alpha"));
    const std::string b = dir.write("one/b.bin", std::string(70000, 'b'));
    const std::string c = dir.write("two/c.bin", std::string("gamma!"));
    // Around the block that small files are read into whole.
    const std::string block = dir.write("one/block.bin", std::string(64 * 1024, 'k'));
    const std::string under = dir.write("one/under.bin", std::string(64 * 1024 - 1, 'u'));
    const std::string empty = dir.write("one/empty.bin", std::string());
    // Around page boundaries, where a local file system may cut a read on a
    // page it cannot read, so one answer there is not taken as the end.
    std::string pattern;
    // The 23-letter cycle doesn't divide a page: 4096 % 23 is 2, so the second page starts with
    // 'c' where the first starts with 'a'. A page read twice or skipped therefore changes the
    // content.
    for (int i = 0; i < 8193; ++i) pattern += static_cast<char>('a' + i % 23);
    const std::string page = dir.write("one/page.bin", pattern.substr(0, 4096));
    const std::string pages = dir.write("one/pages.bin", pattern.substr(0, 8192));
    const std::string page_over = dir.write("one/page_over.bin", pattern.substr(0, 4097));
    const std::string pages_over = dir.write("one/pages_over.bin", pattern);
    const std::string fifo = dir.path() + "/one/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int before = open_descriptors();
    {
        uni::folder_files folder;
        // The order matters: two files of one folder, one of another, then the first again, so the
        // object has to change folders and come back. The entries at the end are ones that lead to
        // no regular file.
        const std::string cases[] = {a, b, c, a, block, under, empty, page, pages, page_over, pages_over,
                                     dir.path() + "/one/missing", fifo,
                                     dir.path() + "/none/x", dir.path() + "/one/", "relative-missing", "/"};
        for (const std::string& p : cases) {
            SCOPED_TRACE(p);
            bytes whole, near;
            const bool whole_ok = uni::fileio::read_all(whole, p, 1 << 20);
            EXPECT_EQ(folder.read_all(near, p, 1 << 20), whole_ok);
            EXPECT_EQ(near, whole);
            // Equal answers would also come from two reads cut short at the same place, so these
            // files are checked against their known content and length as well.
            if (p == page || p == pages || p == page_over || p == pages_over) {
                EXPECT_EQ(std::string(near.begin(), near.end()), pattern.substr(0, near.size()));
                EXPECT_EQ(near.size(), p == page ? 4096u : p == pages ? 8192u : p == page_over ? 4097u : 8193u);
            }
            platform::file_facts whole_st, near_st;
            const bool stat_ok = uni::stat_path(whole_st, p);
            EXPECT_EQ(folder.stat(near_st, p), stat_ok);
            EXPECT_EQ(near_st.size, whole_st.size);
            EXPECT_EQ(near_st.mtime_sec, whole_st.mtime_sec);
            EXPECT_EQ(near_st.ino, whole_st.ino);
        }
        bytes cut;
        // The file has 70000 bytes, more than each limit, so the result is as long as the limit:
        // below the 64 KiB block, exactly on it, and one byte into the next.
        for (const uint64_t limit : {1000ULL, 64ULL * 1024, 64ULL * 1024 + 1}) {
            EXPECT_TRUE(folder.read_all(cut, b, limit));
            EXPECT_EQ(cut.size(), limit);
        }
    }
    // The folder handle goes with the object.
    EXPECT_EQ(open_descriptors(), before);
}

// Files are taken as themselves: a link in a file's place is not read and
// its status is its own; below the anchor no folder is followed when a
// link; the file the examiner names may be a link; no path is too long.
TEST(FolderFiles, LinksAreTakenAsThemselvesAndPathsHaveNoLengthBound) {
    vok_test::temp_dir dir;
    const std::string own = dir.write("outside/own.bin", std::string(12345, 'o'));
    dir.write("tree/sid/$IABC", "index");
    dir.write("outside/$IOWN", "elsewhere");
    const std::string link = dir.file("tree/sid/$RLNK");
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/folder").c_str()), 0);
    // The anchor is reached through a link on purpose: "named" leads to "tree" and is followed,
    // while the links inside the tree, to a file and to a folder, are not.
    ASSERT_EQ(::symlink(dir.file("tree").c_str(), dir.file("named").c_str()), 0);

    uni::folder_files folder;
    folder.set_anchor(dir.file("named"));
    bytes got;
    EXPECT_TRUE(folder.read_all(got, dir.file("named/sid/$IABC"), 1 << 20));
    EXPECT_EQ(std::string(got.begin(), got.end()), "index");
    errno = 0;
    EXPECT_FALSE(folder.read_all(got, dir.file("named/sid/$RLNK"), 1 << 20));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(folder.open_file(dir.file("named/sid/$RLNK")), -1);
    EXPECT_EQ(errno, ELOOP);
    platform::file_facts st;
    ASSERT_TRUE(folder.stat(st, dir.file("named/sid/$RLNK")));
    EXPECT_EQ(st.type(), platform::link_type);
    // A link's own size is the length of the path it holds; 12345 would mean that the status came
    // from the target.
    EXPECT_NE(st.size, 12345u);
    // A folder link below the anchor leads nowhere.
    EXPECT_FALSE(folder.read_all(got, dir.file("named/folder/$IOWN"), 1 << 20));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(folder.stat(st, dir.file("named/folder/$IOWN")));
    EXPECT_EQ(errno, ELOOP);

    // Without an anchor the folders are as named; the file still is itself,
    // unless it is the one the examiner named.
    folder.set_anchor("");
    EXPECT_TRUE(folder.read_all(got, dir.file("named/folder/$IOWN"), 1 << 20));
    EXPECT_FALSE(folder.read_all(got, link, 1 << 20));
    // This setting lifts the refusal for the file itself, for reads and status alike: the same
    // link that failed a line earlier now gives the target's 12345 bytes.
    folder.follow_named(true);
    EXPECT_TRUE(folder.read_all(got, link, 1 << 20));
    EXPECT_EQ(got.size(), 12345u);
    ASSERT_TRUE(folder.stat(st, link));
    EXPECT_EQ(st.size, 12345u);
    folder.follow_named(false);

    // A file past PATH_MAX, with and without an anchor.
    vok_test::deep_tree deep(dir.file("tree"), std::string(40, 'd'), 5000, "$IDEEP", "deep bytes");
    ASSERT_TRUE(deep.made());
    for (const std::string& anchor : {dir.file("tree"), std::string()}) {
        SCOPED_TRACE(anchor);
        folder.set_anchor(anchor);
        // The whole path is longer than the system takes in one call (PATH_MAX, 4096 on Linux), so
        // opening it in one go would fail with ENAMETOOLONG; the folder has to be reached in
        // shorter steps.
        EXPECT_TRUE(folder.read_all(got, deep.path() + "/$IDEEP", 1 << 20));
        EXPECT_EQ(std::string(got.begin(), got.end()), "deep bytes");
        ASSERT_TRUE(folder.stat(st, deep.path() + "/$IDEEP"));
        EXPECT_EQ(st.size, 10u);
    }
}

// The folder a file is reached through is the one held open for the
// reads of its folder's files: a folder renamed away and replaced meanwhile
// is still the one answered for, until the files of another folder are
// asked; a bare name's is the current folder.
TEST(FolderFiles, TheFolderOfAFileIsTheOneItsReadsGoThrough) {
    vok_test::temp_dir dir;
    dir.write("one/a.bin", std::string("alpha"));
    dir.write("one/b.bin", std::string("beta"));
    dir.write("two/c.bin", std::string("gamma"));
    const auto ino_of = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return static_cast<uint64_t>(st.st_ino);
    };
    // Taken before anything is renamed: an inode number stays with its folder when the name
    // changes, so it tells the old "one" from the new.
    const uint64_t one = ino_of(dir.file("one")), two = ino_of(dir.file("two")), here = ino_of(".");
    uni::folder_files folder;
    platform::file_facts st;
    ASSERT_TRUE(folder.folder_stat(st, dir.file("one/a.bin")));
    EXPECT_EQ(st.ino, one);
    EXPECT_EQ(st.type(), platform::folder_type);
    ASSERT_EQ(::rename(dir.file("one").c_str(), dir.file("old").c_str()), 0);
    // Makes a second folder at the old name. The first still exists as "old", so the two can't
    // share an inode number.
    dir.write("one/b.bin", std::string("another b"));
    const uint64_t new_one = ino_of(dir.file("one"));
    ASSERT_TRUE(folder.folder_stat(st, dir.file("one/b.bin")));
    EXPECT_EQ(st.ino, one);
    ASSERT_TRUE(folder.stat(st, dir.file("one/b.bin")));
    // 4 is the length of "beta" in the renamed folder; the file now at that path, "another b", has
    // 9 bytes.
    EXPECT_EQ(st.size, 4u);
    // Asking about a file in "two" gives up the held folder, so the next question about "one"
    // looks the name up afresh and finds the new folder.
    ASSERT_TRUE(folder.folder_stat(st, dir.file("two/c.bin")));
    EXPECT_EQ(st.ino, two);
    ASSERT_TRUE(folder.folder_stat(st, dir.file("one/b.bin")));
    EXPECT_EQ(st.ino, new_one);
    ASSERT_TRUE(folder.folder_stat(st, "bare-name"));
    EXPECT_EQ(st.ino, here);
    EXPECT_FALSE(folder.folder_stat(st, dir.file("none/x")));
}

// A name the outputs were judged against gives, when opened for reading,
// only the file it gave then: another file renamed in at the name, or one
// at a name that held nothing, is refused and said once.
TEST(Fileio, NamesReadGiveWhatWasJudged) {
    vok_test::temp_dir dir;
    const std::string image = dir.write("ev.img", std::string("evidence"));
    const std::string decoy = dir.write("decoy.img", std::string("decoy"));
    const std::string absent = dir.file("later.img");
    platform::file_facts judged;
    ASSERT_TRUE(platform::stat_path(image, judged));
    // Default-made facts stand for a name that held nothing when judged. A file that appears there
    // later is refused just like a replaced one.
    uni::expect_inputs({{image, judged}, {absent, platform::file_facts()}});
    int fd = uni::open_file(image, O_RDONLY, 0);
    EXPECT_NE(fd, -1);
    ::close(fd);
    ASSERT_EQ(::rename(image.c_str(), dir.file("moved.img").c_str()), 0);
    ASSERT_EQ(::rename(decoy.c_str(), image.c_str()), 0);
    dir.write("later.img", std::string("made since"));
    testing::internal::CaptureStderr();
    // Two rounds over two names make four refused opens, but the count further down expects two
    // messages.
    for (int i = 0; i < 2; ++i) {
        for (const std::string& name : {image, absent}) {
            errno = 0;
            EXPECT_EQ(uni::open_file(name, O_RDONLY, 0), -1) << name;
            // ESTALE lets a caller tell this refusal from a file that is simply missing.
            EXPECT_EQ(errno, ESTALE) << name;
        }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string tail = ": another file is at that name than when the outputs were judged against it\n";
    EXPECT_NE(said.find("prob opening " + image + tail), std::string::npos) << said;
    EXPECT_NE(said.find("prob opening " + absent + tail), std::string::npos) << said;
    // Once for each name, however often it is opened.
    size_t lines = 0;
    for (size_t at = said.find(tail); at != std::string::npos; at = said.find(tail, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << said;
    // Other names, and the names once nothing is expected, open as ever.
    fd = uni::open_file(dir.file("moved.img"), O_RDONLY, 0);
    EXPECT_NE(fd, -1);
    ::close(fd);
    // The expectations belong to no object here and would outlast the test, so they are cleared by
    // an empty list. The decoy now at the image's name can then be opened.
    uni::expect_inputs({});
    fd = uni::open_file(image, O_RDONLY, 0);
    EXPECT_NE(fd, -1);
    ::close(fd);
}
