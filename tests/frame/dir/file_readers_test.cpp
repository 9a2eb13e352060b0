// Line readers, chunk walks, copies, formatted appends, overwriting and the
// path resolver on uni::fileio handles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "dir_test_tree.h"
#include "frame/console/std_capture.h"
#include "frame/dir/file_readers.h"
#include "frame/io/fileio.h"

using namespace dir_test;

namespace {

// Copies by iterator range, so the size of the string decides the length and zero bytes inside it
// survive. The vectors serve as the contents of memory-backed handles.
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// F_OK asks for existence alone, not for permissions. The tests use it to prove that a refused
// call left no new file behind.
bool file_present(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// The current directory, changed for the life of the object.
class in_directory {
public:
    // The member initialiser runs before the body, so saved_ holds the directory from before the
    // chdir. A fatal ASSERT_ cannot stand in a constructor, hence EXPECT_EQ.
    explicit in_directory(const std::string& dir) : saved_(uni::current_directory()) {
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    // Locals are destroyed in reverse order, so an object declared after a temp_dir leaves the
    // directory before the temp_dir goes away.
    ~in_directory() { EXPECT_EQ(::chdir(saved_.c_str()), 0); }

private:
    std::string saved_;
};

}  // namespace

// The rows fit a reader that takes two adjacent end bytes, in any mix of \r and \n, as one line
// end. In "a\n\n\nb" the first two end "a" and the third ends an empty line; in "a\n\nb" the pair
// is used up and no empty line appears. Blanks and tabs around a line are trimmed.
TEST(ReadLines, LineEndsAndBlankLines) {
    struct row {
        std::string bytes;
        std::vector<std::string> lines;
        bool ok;
    } rows[] = {
        {"a\r\nb", {"a", "b"}, true},
        {"a\n\n\nb", {"a", "", "b"}, true},
        {"a\n\nb", {"a", "b"}, true},
        {"a\n\rb", {"a", "b"}, true},
        {"  x \t\r\n", {"x"}, true},
        {"only", {"only"}, true},
        {"\n", {""}, true},
    };
    for (const auto& r : rows) {
        uni::fileio f(bytes_of(r.bytes), false, false);
        // The old entry must vanish: read_lines replaces the list instead of adding to it.
        std::vector<std::string> lines = {"stale"};
        EXPECT_EQ(uni::read_lines(f, lines), r.ok);
        EXPECT_EQ(lines, r.lines);
    }
    // A handle that was never opened gives false, unlike readable input.
    uni::fileio closed;
    std::vector<std::string> lines;
    EXPECT_FALSE(uni::read_lines(closed, lines));
}

TEST(ReadLines, BlocksJoinLinesAcrossTheirBoundary) {
    // A line that straddles the first 64 KiB block, and a last line that ends
    // exactly at the end of a file of one whole block.
    std::string text(65530, 'a');
    // The newline sits at index 65530, so the first 65536-byte block ends after "bcdef" and the
    // second starts with "ghij". The reader has to carry the first part over. "last" has no
    // newline and must still be delivered.
    text += "\nbcdefghij\nlast";
    uni::fileio f(bytes_of(text), false, false);
    std::vector<std::string> lines;
    ASSERT_TRUE(uni::read_lines(f, lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 65530u);
    EXPECT_EQ(lines[1], "bcdefghij");
    EXPECT_EQ(lines[2], "last");

    // Two bytes plus 65534 make one full block with no newline at its end, so the last line must
    // come out although no further block follows. The list is reused from above, which again
    // relies on it being replaced.
    const std::string exact = "p\n" + std::string(65534, 'q');
    ASSERT_EQ(exact.size(), 65536u);
    uni::fileio g(bytes_of(exact), false, false);
    ASSERT_TRUE(uni::read_lines(g, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].size(), 65534u);
}

TEST(ReadLines, ALineLongerThanABlockEndsTheReading) {
    // 70000 bytes without a line end do not fit in one 65536-byte block. The call fails, yet lines
    // read before that point stay in the list, and "after" is never reached.
    std::string text = "first\n" + std::string(70000, 'L') + "\nafter\n";
    uni::fileio f(bytes_of(text), false, false);
    std::vector<std::string> lines;
    EXPECT_FALSE(uni::read_lines(f, lines));
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
}

TEST(ReadLines, AFileThatShrankUnderTheReaderIsAFailure) {
    vok_test::temp_dir t;
    std::string text;
    while (text.size() < 100000) text += "0123456789\n";
    // The loop stops at 9091 lines of 11 bytes, 100001 bytes in all, so the file needs two blocks
    // when it is opened.
    const std::string path = t.write("shrinks.txt", text);
    uni::fileio f(path, false, false);
    ASSERT_TRUE(f.is_open());
    // The cut comes after the open, so the handle was made for a longer file. 70000 bytes still
    // fill the first block, and the shortage appears in the second.
    ASSERT_EQ(::truncate(path.c_str(), 70000), 0);
    std::vector<std::string> lines;
    EXPECT_FALSE(uni::read_lines(f, lines));
    // 65536 / 11 is 5957, which covers 65527 bytes. The remaining 9 bytes are an unfinished line
    // and are not handed out.
    EXPECT_EQ(lines.size(), 65536u / 11);  // the complete lines of the first block
}

namespace {

// Gathers the results of a whole walk. lines runs on across calls while offsets gains one entry
// per call, so the two vectors have no common index.
struct batches {
    std::vector<std::string> lines;
    std::vector<uint64_t> offsets;
};

// The context pointer must point to a batches object, since the cast is unchecked. The loop goes
// by count, not by lines.size(). Returning 0 lets the walk go on to the next block.
int take_batch(uni::fileio&, void* context, std::vector<std::string>& lines, uint32_t count,
               uint64_t offset) {
    auto* b = static_cast<batches*>(context);
    for (uint32_t i = 0; i < count; ++i) b->lines.push_back(lines[i]);
    b->offsets.push_back(offset);
    return 0;
}

}  // namespace

TEST(ForEachLine, TextModeBomsLimitsAndTheLastLine) {
    // The third constructor argument is false here, and for_each_line refuses such a handle; the
    // other handles it walks pass true.
    uni::fileio binary(bytes_of("a\nb\n"), false, false);
    batches none;
    EXPECT_FALSE(uni::for_each_line(binary, take_batch, &none, true, false, false, -1, false));

    uni::fileio f(bytes_of("\xEF\xBB\xBF one \n\n two\r\nthree"), false, true);
    batches b;
    // With these flags the mark is removed, blanks are trimmed and the empty line is dropped. The
    // last line counts although no newline follows it.
    ASSERT_TRUE(uni::for_each_line(f, take_batch, &b, true, false, false, -1, true));
    EXPECT_EQ(b.lines, (std::vector<std::string>{"one", "two", "three"}));

    batches kept;
    // The same handle is walked again without a seek, so each walk starts at the beginning by
    // itself. Now the three mark bytes, the blanks and the empty line all stay, while the \r\n
    // after " two" is still removed.
    ASSERT_TRUE(uni::for_each_line(f, take_batch, &kept, false, true, false, -1, false));
    EXPECT_EQ(kept.lines, (std::vector<std::string>{"\xEF\xBB\xBF one ", "", " two", "three"}));

    batches limited;
    // The limit of 2 counts delivered lines: the empty line between "one" and "two" is dropped and
    // does not use it up. The other calls pass -1 for no limit.
    ASSERT_TRUE(uni::for_each_line(f, take_batch, &limited, true, false, false, 2, true));
    EXPECT_EQ(limited.lines, (std::vector<std::string>{"one", "two"}));

    // UTF-16LE with its mark, a surrogate pair included.
    std::string u16 = "\xFF\xFE";
    // 0xD83D and 0xDE00 together encode U+1F600: 0x10000 + (0x3D << 10) + 0x200. In UTF-8 that is
    // the single four-byte sequence F0 9F 98 80, so the halves must not be converted one by one.
    for (uint16_t unit : {uint16_t('h'), uint16_t('i'), uint16_t('\n'), uint16_t(0xD83D), uint16_t(0xDE00)}) {
        // Low byte first, to agree with the FF FE mark at the front.
        u16 += static_cast<char>(unit & 0xFF);
        u16 += static_cast<char>(unit >> 8);
    }
    uni::fileio w(bytes_of(u16), false, true);
    batches wide;
    ASSERT_TRUE(uni::for_each_line(w, take_batch, &wide, true, false, false, -1, true));
    EXPECT_EQ(wide.lines, (std::vector<std::string>{"hi", "\xF0\x9F\x98\x80"}));
}

TEST(ForEachLine, LinesAcrossMegabyteBlocks) {
    std::string text;
    int n = 0;
    while (text.size() < 0x100000 + 5000) text += "line" + std::to_string(n++) + "\n";
    text += "tail";
    uni::fileio f(bytes_of(text), false, true);
    batches b;
    ASSERT_TRUE(uni::for_each_line(f, take_batch, &b, false, false, false, -1, false));
    ASSERT_EQ(b.lines.size(), static_cast<size_t>(n) + 1);
    // The fatal form stops at the first wrong line instead of reporting some hundred thousand
    // mismatches.
    for (int i = 0; i < n; ++i) ASSERT_EQ(b.lines[i], "line" + std::to_string(i));
    EXPECT_EQ(b.lines.back(), "tail");
    // One callback per block, and the offset is where the block starts in the file.
    EXPECT_EQ(b.offsets, (std::vector<uint64_t>{0, 0x100000}));
}

TEST(ForEachLine, ProgressShowsThePercentOfEachBlock) {
    // With its newline the first line fills the first block exactly, so each of the two lines lies
    // in a block of its own.
    std::string text(0x100000 - 1, 'a');
    text += "\n";
    text += std::string(0x100000 / 4 - 1, 'b') + "\n";  // 1.25 MiB in all
    uni::fileio f(bytes_of(text), false, true);
    batches b;
    // Progress is drawn for a terminal only.
    vok_test::fd_capture cap(stderr, vok_test::onto_terminal);
    if (!cap.ok()) VOK_SKIP() << cap.why();
    ASSERT_TRUE(uni::for_each_line(f, take_batch, &b, false, false, true, -1, false));
    const std::string err = cap.text();
    EXPECT_EQ(b.lines.size(), 2u);
    // The percentage belongs to the start of a block, so the first one shows 0 and 100 need not
    // appear.
    EXPECT_NE(err.find("percent done 0"), std::string::npos) << err;
    EXPECT_NE(err.find("percent done 80"), std::string::npos) << err;  // 1 MiB of 1.25 MiB
}

namespace {

// The three vectors grow together, one entry per callback, so equal indexes describe the same
// chunk.
struct chunks {
    std::vector<std::string> data;
    std::vector<uint32_t> overlaps;
    std::vector<uint64_t> offsets;
};

// Building the string from pointer and count copies the bytes, zero bytes included, so the record
// does not depend on the buffer after the call returns.
int take_chunk(uni::fileio&, void* context, const uint8_t* buffer, uint32_t count, uint32_t overlap,
               uint64_t offset) {
    auto* c = static_cast<chunks*>(context);
    c->data.emplace_back(reinterpret_cast<const char*>(buffer), count);
    c->overlaps.push_back(overlap);
    c->offsets.push_back(offset);
    return 0;
}

}  // namespace

TEST(ForEachChunk, OverlappingChunksCoverTheFileOnce) {
    uni::fileio f(bytes_of("0123456789"), false, false);
    chunks c;
    // Chunks of 4 with an overlap of 1 advance by 3, giving starts 0, 3 and 6. The third chunk
    // reaches byte 10, the end, so no extra chunk holding just "9" follows.
    ASSERT_TRUE(uni::for_each_chunk(f, take_chunk, &c, 4, 1, 0));
    EXPECT_EQ(c.data, (std::vector<std::string>{"0123", "3456", "6789"}));
    EXPECT_EQ(c.offsets, (std::vector<uint64_t>{0, 3, 6}));
    EXPECT_EQ(c.overlaps, (std::vector<uint32_t>{1, 1, 1}));

    chunks small;
    // From offset 6 four bytes are left, which fit in one chunk of 100. With no neighbour to share
    // bytes with, the reported overlap is 0, not the requested 3.
    ASSERT_TRUE(uni::for_each_chunk(f, take_chunk, &small, 100, 3, 6));
    EXPECT_EQ(small.data, std::vector<std::string>{"6789"});
    EXPECT_EQ(small.overlaps, std::vector<uint32_t>{0});

    chunks past;
    // Starting exactly at the end is a success without a callback, whereas a closed handle is a
    // failure.
    EXPECT_TRUE(uni::for_each_chunk(f, take_chunk, &past, 4, 0, 10));
    EXPECT_TRUE(past.data.empty());
    uni::fileio closed;
    EXPECT_FALSE(uni::for_each_chunk(closed, take_chunk, &past, 4, 0, 0));
}

TEST(ForEachChunk, AFileThatShrankEndsTheWalkWithFalse) {
    vok_test::temp_dir t;
    const std::string path = t.write("shrinks.bin", std::string(100, 'x'));
    uni::fileio f(path, false, false);
    ASSERT_TRUE(f.is_open());
    ASSERT_EQ(::truncate(path.c_str(), 30), 0);
    chunks c;
    // The first chunk asks for 40 bytes and gets 30. Those 30 still reach the callback before the
    // walk returns false, so a callback may have seen data from a failed walk.
    EXPECT_FALSE(uni::for_each_chunk(f, take_chunk, &c, 40, 0, 0));
    EXPECT_EQ(c.data, std::vector<std::string>{std::string(30, 'x')});

    const std::string text_path = t.write("shrinks.txt", std::string(100, 'y'));
    uni::fileio g(text_path, false, true);
    ASSERT_TRUE(g.is_open());
    ASSERT_EQ(::truncate(text_path.c_str(), 10), 0);
    batches b;
    EXPECT_FALSE(uni::for_each_line(g, take_batch, &b, false, false, false, -1, false));
}

TEST(FileCopies, ToAStreamAndToAnotherFile) {
    uni::fileio f(bytes_of("abcdefghij"), false, false);
    std::ostringstream os;
    // Five bytes from offset 2 are "cdefg". Further down, a count of 100 from offset 7 is cut to
    // the three bytes left, while a start at offset 10, the end, fails.
    ASSERT_TRUE(uni::copy_to_stream(f, os, 2, 5, 2, false));
    EXPECT_EQ(os.str(), "cdefg");
    std::ostringstream rest;
    ASSERT_TRUE(uni::copy_to_stream(f, rest, 7, 100, 0, false));
    EXPECT_EQ(rest.str(), "hij");
    EXPECT_FALSE(uni::copy_to_stream(f, rest, 10, 1, 4, false));

    std::ostringstream broken;
    // The stream is already bad before the copy, so the failure must come from the state of the
    // output, not from the source.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(uni::copy_to_stream(f, broken, 0, 4, 2, false));

    vok_test::temp_dir t;
    uni::fileio target(t.file("copy.bin"), true, false);
    ASSERT_TRUE(target.is_open());
    // Takes 4 bytes from source offset 1 and puts them at target offset 3. The three bytes skipped
    // in the new file read as zeros.
    ASSERT_TRUE(uni::copy_to_file(f, target, 1, 4, 3, 3, false));
    // Closed before reading back, so that what was written is in the file.
    target.close();
    EXPECT_EQ(vok_test::read_file(t.file("copy.bin")), std::string("\0\0\0bcde", 7));

    uni::fileio closed_target;
    EXPECT_FALSE(uni::copy_to_file(f, closed_target, 0, 4, 0, 2, false));
    // Even with nothing to copy, a closed target is an error.
    EXPECT_FALSE(uni::copy_to_file(f, closed_target, 0, 0, 0, 2, false));
}

TEST(FileAppends, LinesPrintfFillAndHexDump) {
    // Starts empty and writable, and the refused calls in between must add nothing: the final
    // comparison covers the whole buffer.
    uni::fileio m(std::vector<uint8_t>{}, true, false);
    // Each line gets \r\n, the last one too, although this handle was made with false as its third
    // argument.
    ASSERT_TRUE(uni::append_lines(m, {"a", "b"}));
    EXPECT_FALSE(uni::append_lines(m, {}));
    ASSERT_TRUE(uni::append_printf(m, "%s=%03d;", "n", 7));
    EXPECT_FALSE(uni::append_printf(m, nullptr));
    EXPECT_FALSE(uni::append_fill(m, 'z', 0));
    ASSERT_TRUE(uni::append_fill(m, 'z', 1));
    ASSERT_TRUE(uni::append_fill(m, 'y', 3));
    EXPECT_EQ(std::string(m.buffer.begin(), m.buffer.end()), "a\r\nb\r\nn=007;zyyy");

    uni::fileio d(std::vector<uint8_t>{}, true, false);
    std::vector<uint8_t> sixteen;
    for (uint8_t c = 0x41; c <= 0x50; ++c) sixteen.push_back(c);
    // Sixteen bytes fill one row, with a text column. A length that is a multiple of 16 is
    // followed by a row with the next address and no bytes.
    ASSERT_TRUE(uni::append_hex_dump(d, sixteen, 0));
    EXPECT_EQ(std::string(d.buffer.begin(), d.buffer.end()),
              "0x000000 : 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP\n"
              "0x000010 : \n");

    uni::fileio crlf(std::vector<uint8_t>{}, true, true);
    const uint8_t some[] = {0x00, 0x7F, 0x20, 0xFF};
    // The address has at least six hex digits and grows when needed, here to seven. A short row
    // has no text column, and the third constructor argument, true here, makes the row end in
    // \r\n.
    ASSERT_TRUE(uni::append_hex_dump(crlf, some, 4, 0x1234567));
    EXPECT_EQ(std::string(crlf.buffer.begin(), crlf.buffer.end()), "0x1234567 : 00 7f 20 ff \r\n");
    // A null pointer with a length fails, while a length of zero succeeds.
    EXPECT_FALSE(uni::append_hex_dump(crlf, nullptr, 4, 0));
    EXPECT_TRUE(uni::append_hex_dump(crlf, some, 0, 0));
    EXPECT_TRUE(uni::append_hex_dump(crlf, std::vector<uint8_t>{}, 0));

    std::vector<uint8_t> seventeen(17, '.');
    seventeen[16] = 'A';
    uni::fileio e(std::vector<uint8_t>{}, true, false);
    // The last argument is the address of the first byte, so the rows are numbered 0x10 and 0x20.
    // The 17th byte stands alone in a short row.
    ASSERT_TRUE(uni::append_hex_dump(e, seventeen, 16));
    EXPECT_EQ(std::string(e.buffer.begin(), e.buffer.end()),
              "0x000010 : 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e 2e ................\n"
              "0x000020 : 41 \n");
}

TEST(FileSaves, MemoryBufferAndTheRestOfAFile) {
    vok_test::temp_dir t;
    uni::fileio m(bytes_of("memory"), false, false);
    ASSERT_TRUE(uni::save_to(m, t.file("saved")));
    EXPECT_EQ(vok_test::read_file(t.file("saved")), "memory");
    // An empty memory buffer is not saved and counts as a failure.
    uni::fileio empty_mem(std::vector<uint8_t>{}, false, false);
    EXPECT_FALSE(uni::save_to(empty_mem, t.file("nothing")));

    const std::string src = t.write("src", "0123456789");
    uni::fileio d(src, false, false);
    ASSERT_TRUE(d.is_open());
    // save_rest_to starts from the current position, so bytes 0 to 5 are left out.
    d.seek_set(6);
    ASSERT_TRUE(uni::save_rest_to(d, t.file("rest"), false, false));
    EXPECT_EQ(vok_test::read_file(t.file("rest")), "6789");

    // Back to the start, so that the rest is the whole file. The true flag then writes behind the
    // existing "head:" instead of replacing it.
    d.seek_set(0);
    t.write("appended", "head:");
    ASSERT_TRUE(uni::save_rest_to(d, t.file("appended"), true, false));
    EXPECT_EQ(vok_test::read_file(t.file("appended")), "head:0123456789");

    d.seek_end(0);
    // At the end of the source the last flag decides: false fails without creating the target,
    // true creates it empty. The check for absence must come between the two calls.
    EXPECT_FALSE(uni::save_rest_to(d, t.file("at_end"), false, false));
    EXPECT_FALSE(file_present(t.file("at_end")));
    ASSERT_TRUE(uni::save_rest_to(d, t.file("at_end"), false, true));
    EXPECT_EQ(vok_test::read_file(t.file("at_end")), "");
}

TEST(FileOverwrite, WipeAndStampExistingFilesOnly) {
    vok_test::temp_dir t;
    const std::string f = t.write("w", "secret");
    // Plain wiping keeps the length of 6, unlike the block form below.
    ASSERT_TRUE(uni::wipe_file(f));
    EXPECT_EQ(vok_test::read_file(f), std::string(6, '\0'));

    const std::string b = t.write("b", std::string(700, 'x'));
    // 700 bytes become 1024: the block form writes whole blocks and so lengthens the file.
    ASSERT_TRUE(uni::wipe_file_blocks(b));
    EXPECT_EQ(vok_test::read_file(b), std::string(1024, '\0'));

    const std::string s = t.write("s", std::string(8192, 'x'));
    // Every 4096 bytes get the tag followed by the block number, low byte first: 0 at offset 0 and
    // 1 at offset 4096. All other bytes become zero.
    ASSERT_TRUE(uni::stamp_file_blocks(s, bytes_of("STMP")));
    std::string expected(8192, '\0');
    // The explicit length of 8 is needed, since a string built from the bare literal would stop at
    // its first zero byte.
    expected.replace(0, 8, std::string("STMP\0\0\0\0", 8));
    expected.replace(4096, 8, std::string("STMP\1\0\0\0", 8));
    EXPECT_EQ(vok_test::read_file(s), expected);

    EXPECT_FALSE(uni::wipe_file(t.file("missing")));
    EXPECT_FALSE(uni::wipe_file_blocks(t.file("missing")));
    // The refused calls must not have created the file they were asked to overwrite.
    EXPECT_FALSE(file_present(t.file("missing")));
    EXPECT_FALSE(uni::wipe_file_blocks(t.write("empty", "")));
}

TEST(ResolvePath, AgainstTheCurrentDirectory) {
    vok_test::temp_dir t;
    make_dir(t.file("u"));
    // Working one level below the temp folder keeps the parent used by "../" inside the test's own
    // tree.
    in_directory here(t.file("u"));
    // Expected values use the directory as the library reports it, because its spelling can differ
    // from t.file("u") when a symbolic link lies on the way.
    const std::string cwd = uni::current_directory();
    ASSERT_FALSE(cwd.empty());
    const std::string parent = cwd.substr(0, cwd.rfind('/'));

    EXPECT_EQ(uni::resolve_path("docs/x.txt", '/'), cwd + "/docs/x.txt");
    EXPECT_EQ(uni::resolve_path("./x.txt", '/'), cwd + "/x.txt");
    EXPECT_EQ(uni::resolve_path("x.txt", '/'), cwd + "/x.txt");
    // The quotes go first; what is left is absolute and needs no directory in front.
    EXPECT_EQ(uni::resolve_path("\"/tmp/a\"", '/'), "/tmp/a");
    EXPECT_EQ(uni::resolve_path("../y.txt", '/'), parent + "/y.txt");
    // Blanks alone give an empty result, not the current directory.
    EXPECT_EQ(uni::resolve_path("  ", '/'), "");
    EXPECT_EQ(uni::resolve_path("/a//b///c", '/'), "/a//b///c");  // absolute: unchanged
    EXPECT_EQ(uni::resolve_path("d//e", '/'), cwd + "/d/e");
    // Widening char by char matches real decoding just for ASCII, so this check needs a current
    // directory with an ASCII name.
    EXPECT_EQ(uni::resolve_path_wide(L"w.txt", '/'), std::wstring(cwd.begin(), cwd.end()) + L"/w.txt");
    EXPECT_EQ(uni::current_directory_wide(), std::wstring(cwd.begin(), cwd.end()));
}

TEST(ByteOrderMarkTests, EachMarkAndShortBuffers) {
    const uint8_t u8[] = {0xEF, 0xBB, 0xBF, 0x41};
    const uint8_t u16le[] = {0xFF, 0xFE};
    const uint8_t u16be[] = {0xFE, 0xFF};
    const uint8_t u32be[] = {0x00, 0x00, 0xFE, 0xFF};
    // Shares its first two bytes with the UTF-32BE mark and differs in the order of the last two,
    // so all four must be compared.
    const uint8_t u2143[] = {0x00, 0x00, 0xFF, 0xFE};
    const uint8_t utf7[] = {'+', '/', 'v'};
    const uint8_t ebcdic[] = {0xDD, 0x73, 0x66, 0x73};
    const uint8_t scsu[] = {0x0E, 0xFE, 0xFF};
    const uint8_t bocu[] = {0xFB, 0xEE, 0x28};
    EXPECT_TRUE(uni::is_bom_utf8(u8, 4));
    // Two bytes are too few for a three-byte mark, even though they match so far.
    EXPECT_FALSE(uni::is_bom_utf8(u8, 2));
    EXPECT_TRUE(uni::is_bom_utf16le(u16le, 2));
    EXPECT_FALSE(uni::is_bom_utf16le(u16be, 2));
    EXPECT_TRUE(uni::is_bom_utf16be(u16be, 2));
    EXPECT_TRUE(uni::is_bom_utf32be(u32be, 4));
    EXPECT_FALSE(uni::is_bom_utf32be(u2143, 4));
    EXPECT_TRUE(uni::is_bom_ucs4_2143(u2143, 4));
    EXPECT_TRUE(uni::is_bom_utf7(utf7, 3));
    EXPECT_TRUE(uni::is_bom_utf_ebcdic(ebcdic, 4));
    EXPECT_TRUE(uni::is_bom_scsu(scsu, 3));
    EXPECT_TRUE(uni::is_bom_bocu1(bocu, 3));
    // Null must be tested before the bytes are read, whatever the length says.
    EXPECT_FALSE(uni::is_bom_bocu1(nullptr, 3));
}

TEST(FileReaderStubs, ClearTheirOutputs) {
    // Both lists start filled, otherwise the check for emptiness would prove nothing.
    std::vector<std::string> a = {"1"}, b = {"2"};
    EXPECT_EQ(uni::stub_clear_string_lists(a, b, "x"), 0);
    EXPECT_TRUE(a.empty() && b.empty());
    std::map<uint64_t, uint64_t> m = {{1, 2}};
    EXPECT_EQ(uni::stub_clear_u64_map(m), 0);
    EXPECT_TRUE(m.empty());
}

TEST(ZoneIdentifier, NameBesideTheFile) {
    vok_test::temp_dir t;
    const std::string f = t.write("dl.exe", "MZ");
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(uni::list_zone_identifier(names, f));
    EXPECT_TRUE(names.empty());
    // Here the stream name is an ordinary file name with a colon, beside the file itself. Before
    // it exists the call returns false and still empties the list.
    t.write("dl.exe:Zone.Identifier", "[ZoneTransfer]");
    ASSERT_TRUE(uni::list_zone_identifier(names, f));
    EXPECT_EQ(names, std::vector<std::string>{f + ":Zone.Identifier"});
}
