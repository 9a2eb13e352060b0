/*
 * Pins the exact text and file output of qe::binary_data, a byte buffer that either owns a copy or
 * views the caller's bytes, and of the hex_view functions that print buffers, vectors and UTF-16
 * lines. The display flags held by the buffer choose the form, both for streams and for save_file,
 * so tests set them before rendering. Start and count select bytes of the buffer, while the base
 * only affects printed offsets. Expected lines are spelled out to the last space, because the
 * character column must stay aligned on short lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/hexview/hex_view.h"
#include "util/hexview/qe_hex_view.h"

namespace {

std::vector<uint8_t> counting(size_t n, uint8_t from = 0) {
    std::vector<uint8_t> v(n);
    // The sum wraps at 256, so counting(300) runs from 0 to 255 and then from 0 to 43.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
    return v;
}

std::string rendered(const qe::binary_data& d) {
    std::ostringstream os;
    write_binary_data(os, d);
    return os.str();
}

std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string utf16(const std::string& s) {
    std::string v;
    // Low byte first with a zero high byte, so "A" gives 41 00; this holds for ASCII text only.
    for (char c : s) v += std::string(1, c) + '\0';
    return v;
}

}  // namespace

TEST(BinaryData, ConstructionOwnershipAndEdits) {
    qe::binary_data empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.display_flags(), 2u);
    EXPECT_EQ(empty.m_owns, 1);
    // A null source gives an empty buffer that owns its storage, despite the length of 5 and the
    // request not to copy.
    qe::binary_data null_view(nullptr, 5, false);
    EXPECT_EQ(null_view.size(), 0u);
    EXPECT_EQ(null_view.m_owns, 1);

    std::vector<uint8_t> src = {1, 2, 3};
    qe::binary_data copy(src, true), view(src, false);
    src[0] = 9;
    EXPECT_EQ(copy(0), 1);
    EXPECT_EQ(view(0), 9);  // a view reads the caller's bytes
    EXPECT_FALSE(view.push_back(4));
    EXPECT_FALSE(view.clear());
    EXPECT_FALSE(view.erase(0, 1));
    EXPECT_EQ(view.size(), 3u);

    qe::binary_data filled(4, uint8_t(0xAB));
    EXPECT_EQ(filled.size(), 4u);
    EXPECT_EQ(filled(3), 0xAB);
    qe::binary_data zeros(2u);
    EXPECT_EQ(zeros(1), 0);
    zeros(1) = 7;
    EXPECT_EQ(zeros(1), 7);

    EXPECT_FALSE(copy.append(nullptr, 2));
    const uint8_t more[] = {4, 5};
    EXPECT_TRUE(copy.append(more, 2));
    EXPECT_TRUE(copy.push_back(6));
    EXPECT_EQ(copy.size(), 6u);
    EXPECT_FALSE(copy.erase(6, 1));  // index equal to the size
    // Removes indexes 1 and 2 of 1 2 3 4 5 6. A count that runs past the end, like the 100 below,
    // is cut to what remains.
    EXPECT_TRUE(copy.erase(1, 2));
    EXPECT_EQ(copy.m_copy, (std::vector<uint8_t>{1, 4, 5, 6}));
    EXPECT_TRUE(copy.erase(0, 100));
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_TRUE(copy.m_copy.empty());
}

TEST(BinaryDataDeath, IndexPastTheEndStops) {
    qe::binary_data d(3u);
    // The statement runs in a child process and its error output is matched, so the pattern
    // depends on the wording of the condition and on the operator and file names in the message.
    EXPECT_DEATH(d(3), "index < m_num_data.*operator\\(\\).*qe_hex_view");
}

TEST(BinaryData, WholeBufferForms) {
    qe::binary_data empty;
    EXPECT_EQ(rendered(empty), "\n");  // flags 2: one line end
    empty.set_display_flags(0);
    EXPECT_EQ(rendered(empty), "");
    empty.set_display_flags(6);
    EXPECT_EQ(rendered(empty), "");

    std::vector<uint8_t> b17 = counting(17, 0x41);
    qe::binary_data d17(b17, false);
    d17.set_display_flags(6);
    // On the second line, 51 and the 48 spaces fill the same 50 columns as a full line's hex part,
    // which puts Q under A.
    EXPECT_EQ(rendered(d17),
              "0000 0000:  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
              "0000 0010:  51" +
                  std::string(1 + 46 + 1, ' ') + "Q\n");

    std::vector<uint8_t> b512(512, 0);
    qe::binary_data d512(b512, false);
    d512.set_display_flags(6);
    std::string text = rendered(d512);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
    // A full line has 79 characters: 12 for the offset, 48 for the hex pairs with their middle
    // gap, 2 spaces, 16 characters and the line end. The last line starts at 31 * 16 = 0x1f0.
    EXPECT_EQ(text.rfind("0000 01f0:  ", std::string::npos), text.size() - 79);

    std::vector<uint8_t> b16 = counting(16);
    qe::binary_data plain(b16, false);
    EXPECT_EQ(rendered(plain), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n\n");
    plain.set_display_flags(0);
    EXPECT_EQ(rendered(plain), std::string(b16.begin(), b16.end()));

    std::string letters = "abcdefghijklmnopqrst";
    qe::binary_data text_lines(letters.data(), uint32_t(letters.size()), false);
    text_lines.set_display_flags(4);
    EXPECT_EQ(rendered(text_lines), "0000 0000:  abcd efgh ijkl mnop   qrst\n");
}

TEST(BinaryData, RangeForms) {
    std::vector<uint8_t> b64 = counting(64, 0x30);
    qe::binary_data d(b64, false);
    // Offsets follow two rules. The hex form starts at the base itself, so start 32 with base
    // 0x900 shows 0900; the text form adds the index, so start 1 with base 0x100 shows 0101. Flags
    // 0 print nothing here, though the whole-buffer form writes raw bytes. In the last row 63 +
    // 0xFFFFFFFF would wrap to 62 in 32 bits.
    const struct {
        uint16_t flags;
        uint32_t start, count;
        uint64_t base;
        std::string out;
    } cases[] = {
        {6, 32, 16, 0x900, "0000 0900:  50 51 52 53 54 55 56 57  58 59 5a 5b 5c 5d 5e 5f  PQRSTUVWXYZ[\\]^_\n"},
        {3, 60, 16, 0, "6c 6d 6e 6f" + std::string(1 + 37 + 1, ' ') + "lmno\n"},  // no offsets, clamped
        {2, 62, 9, 0, "6e 6f \n\n"},  // a line end after index 63, then the final one
        {5, 1, 5, 0x100, "0000 0101:  1234 5\n"},  // text, grouped, base + index
        {0xC, 1, 5, 0x100, "0000 0101:  12345\n"},
        {1, 2, 3, 0, "234"},
        {8, 2, 3, 0, "234"},
        {0, 0, 64, 0, ""},  // neither 0x1 nor 0x8
        {4, 0, 64, 0, ""},
        {6, 64, 16, 0, ""},  // start at the end
        {6, 65, 16, 0, ""},  // start past the end
        {6, 63, 0xFFFFFFFF, 0, "0000 0000:  6f" + std::string(48, ' ') + "o\n"},  // count sum beyond 32 bits
    };
    for (const auto& c : cases) {
        d.set_display_flags(c.flags);
        std::ostringstream os;
        write_binary_data_range(d, os, c.start, c.count, c.base);
        EXPECT_EQ(os.str(), c.out) << c.flags << " " << c.start;
    }
}

TEST(BinaryData, LoadAndSaveFiles) {
    std::string dir = ::testing::TempDir();
    std::string path = dir + "/bd_load.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";

    qe::binary_data d;
    EXPECT_TRUE(d.load_file(path.c_str(), 2, 3));
    EXPECT_EQ(d.m_copy, (std::vector<uint8_t>{'2', '3', '4'}));
    // In 32 bits 8 + 0xFFFFFFFF would wrap to 7; the count is cut to the two bytes left instead.
    EXPECT_TRUE(d.load_file(path.c_str(), 8, 0xFFFFFFFF));  // offset + count beyond 32 bits
    EXPECT_EQ(d.m_copy, (std::vector<uint8_t>{'8', '9'}));
    EXPECT_TRUE(d.load_file(path.c_str(), 5, 0));
    EXPECT_EQ(d.size(), 0u);
    d.push_back('x');
    // A failed load keeps what the buffer held, here the single x.
    EXPECT_FALSE(d.load_file(path.c_str(), 10, 1));  // offset equal to the length
    EXPECT_EQ(d.size(), 1u);
    EXPECT_FALSE(d.load_file((dir + "/bd_missing").c_str(), 0, 1));
    std::vector<uint8_t> src = {1};
    qe::binary_data view(src, false);
    EXPECT_FALSE(view.load_file(path.c_str(), 0, 1));

    std::vector<uint8_t> raw = counting(300);
    qe::binary_data out(raw, true);
    out.set_display_flags(0);
    std::string saved = dir + "/bd_saved.bin";
    ASSERT_TRUE(out.save_file(saved.c_str()));
    EXPECT_EQ(read_file(saved), std::string(raw.begin(), raw.end()));
    struct stat st {};
    ASSERT_EQ(stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);
    out.set_display_flags(2);
    ASSERT_TRUE(out.save_file(saved.c_str()));  // truncated and rewritten as hex text
    EXPECT_EQ(read_file(saved).substr(0, 6), "00 01 ");
    EXPECT_FALSE(out.save_file((dir + "/no_dir/x").c_str()));
}

TEST(HexViews, SizeLimitAndOffsets) {
    std::vector<uint8_t> big(0x1000001, 0x41);
    std::ostringstream over;
    hex_view_buffer(big.data(), uint32_t(big.size()), over, 0, 0);
    EXPECT_EQ(over.str(), "size to big to output: size 0x1000001\n");
    std::ostringstream at;
    hex_view_buffer(big.data(), 0x1000000, at, 0, 0);
    std::string t = at.str();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 0x100000);

    // The disabled target points at over, so its unchanged text shows that not even the size
    // message is written.
    dump_target off{false, &over};
    hex_view_to_target(off, big.data(), uint32_t(big.size()), 0);
    dump_target no_stream{true, nullptr};
    hex_view_to_target(no_stream, big.data(), 4, 0);
    EXPECT_EQ(over.str(), "size to big to output: size 0x1000001\n");
    std::ostringstream target_out;
    dump_target on{true, &target_out};
    hex_view_to_target(on, big.data(), 2, 0x7C00);
    EXPECT_EQ(target_out.str(), "0000 7c00:  41 41" + std::string(1 + 3 * 14 + 1 + 1, ' ') + "AA\n");
}

TEST(HexViews, VectorsFillsAndCallbacks) {
    // When the bytes from start on are all equal, one summary line replaces the hex lines. Earlier
    // bytes do not count: {0, 0, 1} from 2 is a run of one. The summary prints the base as given,
    // 0x10 there, without adding start.
    const struct {
        std::vector<uint8_t> bytes;
        uint64_t start, base;
        std::string out;
    } cases[] = {
        {std::vector<uint8_t>(512, 0), 0, 0x200, "0x000200 : value 0x00 : 0x200 bytes\n"},
        {{0, 0, 0}, 0, 0, "0x000000 : value 0x00 : 0x03 bytes\n"},
        {{0, 0, 1}, 2, 0x10, "0x000010 : value 0x01 : 0x01 bytes\n"},
        {{0, 0, 1}, 0, 0, "0000 0000:  00 00 01" + std::string(1 + 3 * 13 + 1 + 1, ' ') + "...\n"},
        {{0, 0, 1}, 3, 0, ""},
        {{}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        hex_view_vector_or_fill(c.bytes, os, c.start, c.base);
        EXPECT_EQ(os.str(), c.out);
    }

    // Static, so the lambdas can fill it without a capture; it outlives the test, hence the clear
    // before use.
    static std::vector<uint64_t> seen;
    seen.clear();
    std::vector<uint8_t> b40 = counting(40);
    qe::binary_data d(b40, false);
    std::ostringstream os;
    os << std::dec;
    // The count of 1000 is cut to 40 bytes. For each line the callback gets the trailing 7, the
    // line's first index and the end: 0, 16 and 32, with end 40.
    hex_view_lines(os, d, 0, 1000, 0, true, [](uint64_t ctx, uint64_t line, uint64_t end) {
        seen.insert(seen.end(), {ctx, line, end});
    }, 7);
    EXPECT_EQ(seen, (std::vector<uint64_t>{7, 0, 40, 7, 16, 40, 7, 32, 40}));
    EXPECT_TRUE(os.flags() & std::ios::dec);  // format flags restored
    seen.clear();
    std::string out;
    hex_view_buffer_text(b40.data(), 40, out, 32, 0x20, [](uint64_t, uint64_t line, uint64_t end) {
        seen.insert(seen.end(), {line, end});
    });
    EXPECT_EQ(seen, (std::vector<uint64_t>{32, 40}));
    EXPECT_EQ(out.substr(0, 12), "0000 0020:  ");

    std::ostringstream raw;
    hex_view_raw(b40.data(), 40, raw, 36, 0, false);
    EXPECT_EQ(raw.str(), "24 25 26 27" + std::string(1 + 3 * 12 + 1 + 1, ' ') + "$%&'\n");
    std::ostringstream none;
    hex_view_raw(nullptr, 40, none, 0, 0, true);
    hex_view_vector(b40, none, 40, 0);
    EXPECT_EQ(none.str(), "");
}

TEST(HexViews, Utf16Lines) {
    const uint8_t one[] = {0x41};
    std::ostringstream os;
    hex_view_buffer_utf16(one, 1, os, 0, 0);
    EXPECT_EQ(os.str(), utf16("0000 0000 41 " + std::string(46, ' ') + " A") + std::string("\r\0\n\0", 4));
    std::ostringstream high;
    qe::binary_data d(one, 1, false);
    hex_view_utf16(high, d, 0, 99, 0x100000000ull);
    // These 30 bytes are 15 UTF-16 characters, just the offset column: a base above 32 bits adds a
    // third group of four digits in front.
    EXPECT_EQ(high.str().substr(0, 30), utf16("0001 0000 0000 41 "). substr(0, 30));
}
