// The results stream and its block writes, the byte-sum sink, standard
// input lines, standard output and the discarding streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "support/test_support.h"

namespace {

// Reads the file back through read_file, so it counts only bytes that have already reached the
// file; text still pending in a stream does not show.
uint64_t file_size(const std::string& p) { return vok_test::read_file(p).size(); }

TEST(ResultsStream, BlockBoundary) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/results.txt";
    uni::fileio f;
    ASSERT_TRUE(f.open(p, true, true, true));
    uni::fileio_output* out = f.get_ostream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(f.get_ostream(), out);  // one stream per handle

    // 262143 is one byte short of 262144 (256 KiB), so this fill leaves the block open and the
    // next single character completes it.
    const std::string block(262143, 'r');
    out->write(block.data(), static_cast<std::streamsize>(block.size()));
    *out << std::flush;
    out->flush();
    EXPECT_EQ(file_size(p), 0u);  // flushing writes nothing
    *out << 'x';
    // The 'x' is byte 262144 and completes the block, which goes out at once, without a flush or a
    // close.
    EXPECT_EQ(file_size(p), 262144u);
    EXPECT_TRUE(out->good());
    f.close();
    EXPECT_EQ(file_size(p), 262144u);  // nothing was pending
    const std::string content = vok_test::read_file(p);
    EXPECT_EQ(content.back(), 'x');
}

TEST(ResultsStream, RemainderGoesOutAtClose) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/r";
    {
        uni::fileio f;
        ASSERT_TRUE(f.open(p, true, true, true));
        *f.get_ostream() << "0123456789" << std::endl;
        // std::endl flushes as well, yet the eleven bytes stay pending until the handle closes.
        EXPECT_EQ(file_size(p), 0u);
    }  // the destructor closes the handle
    EXPECT_EQ(vok_test::read_file(p), "0123456789\n");
}

TEST(ResultsStream, ManyBlocksInOrder) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/big";
    uni::fileio f;
    ASSERT_TRUE(f.open(p, true, true, true));
    uni::fileio_output* out = f.get_ostream();
    std::string expected;
    // Each line is 13 characters plus its digits, 1788890 bytes in all: six full blocks of 262144
    // and a remainder of 216026. Lines straddle the block boundaries, so a lost, repeated or
    // reordered block would show in the comparison.
    for (int i = 0; i < 100000; ++i) {
        const std::string line = "row " + std::to_string(i) + " | value\n";
        *out << line;
        expected += line;
    }
    // The close has to come before the file is read back, because the remainder is written only
    // then; its result covers that last write too.
    EXPECT_TRUE(f.close_checked());
    EXPECT_EQ(vok_test::read_file(p), expected);
}

TEST(ResultsStream, OverAClosedFileFails) {
    uni::fileio closed;
    uni::fileio_output out(&closed, 64);
    EXPECT_EQ(out.attached, 0);
    // The stream can be built over a handle that was never opened, with attached at 0; the failure
    // shows as badbit on the first output.
    out << "text";
    EXPECT_TRUE(out.bad());
}

TEST(ResultsStream, DiskFullIsReported) {
    uni::fileio f;
    // /dev/full is a Linux device that opens normally and fails each write with "no space left".
    // Where it does not exist the test is skipped.
    if (!f.open("/dev/full", true, true, false)) VOK_SKIP() << "/dev/full absent";
    uni::fileio_output* out = f.get_ostream();
    ASSERT_NE(out, nullptr);
    *out << std::string(300000, 'z');
    // 300000 characters exceed one block of 262144, so a write is tried during the insertion and
    // its failure is visible here, before any close.
    EXPECT_TRUE(out->bad());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(uni::finish_results_file(f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob writing results file\n");
    // The handle is closed even though finishing failed, so the caller has nothing left to clean
    // up.
    EXPECT_FALSE(f.is_open());
}

// Five characters never fill a block, so no write happens while the text is inserted. The error
// first arises when finish_results_file sends the remainder, and it must be reported there just
// the same.
TEST(ResultsStream, DiskFullAtCloseIsReported) {
    uni::fileio f;
    if (!f.open("/dev/full", true, true, false)) VOK_SKIP() << "/dev/full absent";
    *f.get_ostream() << "short";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(uni::finish_results_file(f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob writing results file\n");
}

TEST(ResultsStream, CompleteFileFinishesQuietly) {
    vok_test::temp_dir dir;
    uni::fileio f;
    ASSERT_TRUE(f.open(dir.path() + "/ok", true, true, true));
    *f.get_ostream() << "fine\n";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(uni::finish_results_file(f));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vok_test::read_file(dir.path() + "/ok"), "fine\n");
}

// A block writer that takes at most three bytes per call.
class trickle : public uni::streambuf_generic_output<char> {
public:
    explicit trickle(uint64_t n) : streambuf_generic_output<char>(n) {}
    // The flush has to happen here: once the base destructor runs, this class's generic_write can
    // no longer be reached and got is already destroyed.
    ~trickle() override { flush(); }
    // Returns how many bytes were taken, which may be fewer than count; the base then calls again
    // with the rest. A block of eight arrives as 3, 3 and 2.
    int32_t generic_write(const char* data, uint32_t count) override {
        const uint32_t n = count < 3 ? count : 3;
        got.append(data, n);
        ++calls;
        return static_cast<int32_t>(n);
    }
    std::string got;
    int calls = 0;
};

TEST(GenericOutput, ShortWritesAreContinued) {
    trickle t(8);
    std::ostream os(&t);
    // Ten characters against a block of eight: "abcdefgh" goes out when the block is full, and
    // "ij" waits for the explicit flush.
    os << "abcdefghij";
    EXPECT_EQ(t.got, "abcdefgh");  // the block of eight went out in three calls
    EXPECT_EQ(t.calls, 3);
    t.flush();
    EXPECT_EQ(t.got, "abcdefghij");
}

TEST(StatsStream, AddsByteValues) {
    uni::fileio_stats stats;
    uni::fileio_stats_output* out = stats.get_ostream();
    ASSERT_NE(out, nullptr);
    *out << "abc";
    // The characters are still held by the stream, and the sum moves only when release_ostream
    // hands them over.
    EXPECT_EQ(stats.sum, 0u);
    stats.release_ostream();
    // 97 + 98 + 99 = 294.
    EXPECT_EQ(stats.sum, 294u);
    EXPECT_EQ(stats.stream, nullptr);
    const uint8_t two[] = {0x01, 0xFF};
    EXPECT_TRUE(stats.append(two, 2));
    // Bytes count as unsigned and add to the running sum: 294 + 1 + 255 = 550.
    EXPECT_EQ(stats.sum, 550u);
    EXPECT_FALSE(stats.append(two, 0));
    EXPECT_FALSE(stats.append(nullptr, 2));
    stats.reset();
    EXPECT_EQ(stats.sum, 0u);
}

// Writes by explicit length, so NULs in the text survive, and rewinds so that reading starts at
// the first byte. The caller owns the returned FILE and closes it.
FILE* input_of(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// With true the line end is removed, be it "\r\n" or "\n"; with false it is kept. A last line
// without an end still counts as a line, and only the read after it returns false and empties the
// string.
TEST(StdinStream, LinesWithAndWithoutLineEnds) {
    FILE* in = input_of("x\r\ny\nlast");
    uni::stdin_stream s(in, false);
    std::string line;
    EXPECT_TRUE(s.read(line, true));
    EXPECT_EQ(line, "x");
    EXPECT_TRUE(s.read(line, false));
    EXPECT_EQ(line, "y\n");
    EXPECT_TRUE(s.read(line, true));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(s.read(line, true));
    EXPECT_EQ(line, "");
    s.close();
    EXPECT_FALSE(s.read(line, true));
    std::fclose(in);
}

TEST(StdinStream, LongLineArrivesWhole) {
    // 5000 characters, more than the 4096 that buffer_size reports in ResetForgetsWithoutFreeing,
    // so the line has to be joined from several pieces.
    const std::string long_path = "/" + std::string(4999, 'p');
    FILE* in = input_of(long_path + "\r\nnext\n");
    uni::stdin_stream s(in, false);
    std::string line;
    EXPECT_TRUE(s.read(line, true));
    EXPECT_EQ(line, long_path);
    EXPECT_TRUE(s.read(line, true));
    EXPECT_EQ(line, "next");
    std::fclose(in);
}

TEST(StdinStream, WideAndByteLines) {
    FILE* in = input_of("\xC3\xA4x\n\nraw\n");
    uni::stdin_stream s(in, false);
    std::wstring w;
    EXPECT_TRUE(s.read(w, true));
    EXPECT_EQ(w, std::wstring(L"\u00E4x"));
    // An empty line still returns true; the result tells the end of input, not the emptiness of
    // the text.
    EXPECT_TRUE(s.read(w, true));
    EXPECT_EQ(w, L"");
    std::vector<uint8_t> b;
    EXPECT_TRUE(s.read_bytes(b, false));
    EXPECT_EQ(b, (std::vector<uint8_t>{'r', 'a', 'w', '\n'}));
    EXPECT_FALSE(s.read_next());
    std::fclose(in);
}

// A list that holds a NUL is read as "xargs -0" reads one: only NULs end
// items, so names with line ends in them arrive whole; without a NUL, lines.
TEST(StdinStream, WholeListsByNulsOrByLines) {
    struct row {
        const char* what;
        std::string input;
        bool strip;
        std::vector<std::string> items;
    };
    // Inputs with NULs pass their length, since a plain literal would end at the first NUL. In the
    // 20-byte row two adjacent NULs yield an empty item, "/z" counts without a closing NUL, and
    // strip leaves the "\r\n" inside an item alone.
    const std::vector<row> rows = {
        {"lines", "a\r\n\r\nb\nlast", true, {"a", "", "b", "last"}},
        {"lines kept with their ends", "a\r\nb\nlast", false, {"a\r\n", "b\n", "last"}},
        {"NULs", std::string("/x/$I\nL\0/y/$Ib\r\n\0\0/z", 20), true, {"/x/$I\nL", "/y/$Ib\r\n", "", "/z"}},
        {"one NUL at the end", std::string("a\nb\0", 4), true, {"a\nb"}},
        {"a NUL only", std::string("\0", 1), true, {""}},
        {"nothing", "", true, {}},
    };
    for (const row& r : rows) {
        FILE* in = input_of(r.input);
        uni::stdin_stream s(in, false);
        // The old entry must be gone afterwards: read_list replaces the contents, even when the
        // input is empty and the result is an empty list with true.
        std::vector<std::string> items = {"stale"};
        EXPECT_TRUE(s.read_list(items, r.strip)) << r.what;
        EXPECT_EQ(items, r.items) << r.what;
        std::fclose(in);
    }
    // A long list arrives whole, past any block of the reader.
    std::string big;
    // The NUL is added as a one-character string, because appending the literal "\0" would add
    // nothing. The list comes to 348890 bytes.
    for (int i = 0; i < 20000; ++i) big += "/evidence/$I" + std::to_string(i) + std::string(1, '\0');
    FILE* in = input_of(big);
    uni::stdin_stream s(in, false);
    std::vector<std::string> items;
    EXPECT_TRUE(s.read_list(items, true));
    ASSERT_EQ(items.size(), 20000u);
    EXPECT_EQ(items.back(), "/evidence/$I19999");
    std::fclose(in);
    // A closed reader gives nothing.
    s.close();
    EXPECT_FALSE(s.read_list(items, true));
    EXPECT_TRUE(items.empty());
}

TEST(StdinStream, RawReads) {
    FILE* in = input_of("abcdefgh\n");
    uni::stdin_stream s(in, false);
    char buf[5];
    // len goes in as the size of the buffer and comes out as the characters stored; one place is
    // kept for the terminating NUL, so 5 becomes 4.
    uint32_t len = sizeof(buf);
    EXPECT_TRUE(s.read_into(buf, len));
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(buf), "abcd");
    // Continues in the middle of the line where read_into stopped, and keeps the line end.
    EXPECT_TRUE(s.read_next());
    EXPECT_EQ(std::string(s.line_buffer), "efgh\n");
    EXPECT_TRUE(uni::stdin_ready(s));
    std::fclose(in);
}

TEST(StdinStream, ResetForgetsWithoutFreeing) {
    uni::stdin_stream s(stdin, true);
    // reset only drops the pointer, so the test keeps its own copy and frees the array itself.
    char* buffer = s.line_buffer;
    EXPECT_EQ(s.buffer_size, 4096u);
    s.reset();
    EXPECT_EQ(s.line_buffer, nullptr);
    EXPECT_EQ(s.open, 0);
    EXPECT_EQ(s.buffer_size, 0u);
    delete[] buffer;
}

TEST(StdoutStream, WritesEveryByte) {
    vok_test::temp_dir dir;
    const std::string p = dir.path() + "/out";
    // Descriptor 1 points to the file until saved is put back. The results are kept in variables
    // and checked afterwards, so that no test output lands in the file.
    const int saved = ::dup(1);
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(fd, 1);
    bool zero, text, vec;
    {
        // The scope destroys the stream while descriptor 1 still leads to the file.
        uni::stdout_stream s;
        zero = s.write("abc", 0);
        text = s.write(std::string("hello "));
        vec = s.write(std::vector<uint8_t>{'w', 'o'});
        // Wide text goes out as UTF-8: U+00E4 becomes the bytes C3 A4.
        s.write(std::wstring(L"\u00E4"));
    }
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    EXPECT_FALSE(zero);
    EXPECT_TRUE(text);
    EXPECT_TRUE(vec);
    EXPECT_EQ(vok_test::read_file(p), "hello wo\xC3\xA4");
}

TEST(StdoutStream, ClosedStreamWritesNothing) {
    uni::stdout_stream s;
    EXPECT_TRUE(s.is_open());
    s.detach();
    EXPECT_FALSE(s.is_open());
    EXPECT_FALSE(s.write("x", 1));
    s.reset();
    EXPECT_EQ(s.fd, -1);
}

TEST(NullStreams, DiscardAnything) {
    std::ostream& n = global_null_out();
    n << std::string(100000, 'a') << 12345 << std::endl;
    // A sink that refused characters would set badbit, so good() after this much output shows that
    // everything was accepted.
    EXPECT_TRUE(n.good());
    uni::basic_nullstream<char> b;
    for (int i = 0; i < 10; ++i) b << std::string(10000, 'b');
    EXPECT_TRUE(b.good());
}

}  // namespace
