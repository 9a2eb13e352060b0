// Stream helpers, file streams by name form, counted strings, byte vectors
// and byte encodings.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/streams/byte_vectors.h"
#include "util/streams/counted_string.h"
#include "util/streams/file_streams.h"
#include "util/streams/stream_ops.h"

namespace {

using bytes = std::vector<uint8_t>;

// The '*' fill is set first to show that write_spaces ignores it. Afterwards the stream's fill is
// left as a blank: width 4 puts three blanks before the 7, which with the three already written
// makes six.
TEST(StreamOps, WriteSpaces) {
    std::ostringstream os;
    os.fill('*');
    write_spaces(os, 3);
    EXPECT_EQ(os.str(), "   ");
    write_spaces(os, 0);
    EXPECT_EQ(os.str(), "   ");
    os << std::setw(4) << 7;
    EXPECT_EQ(os.str(), "      7");
}

TEST(StreamOps, Hex16) {
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i);
    std::ostringstream os;
    write_hex16(b, os);
    EXPECT_EQ(os.str(), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
    std::ostringstream line;
    write_hex16_line(b, line);
    EXPECT_EQ(line.str(), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n");
}

TEST(StreamOps, RewindAndPosition) {
    std::ostringstream os;
    os << "abc";
    EXPECT_EQ(put_position(os), 3u);
    EXPECT_TRUE(rewind_put_position(os, 5));
    EXPECT_EQ(put_position(os), 0u);
    // Moving the put position does not shorten the buffer, so "X" replaces 'a' and "bc" stays.
    os << "X";
    EXPECT_EQ(os.str(), "Xbc");
    EXPECT_TRUE(rewind_put_position(os, 0));
    // A failed stream makes rewind_put_position return false, while put_position answers 0 where
    // the standard tellp would give -1. A 0 therefore does not tell a failed stream from one at
    // its start.
    os.setstate(std::ios::failbit);
    EXPECT_FALSE(rewind_put_position(os, 1));
    EXPECT_EQ(put_position(os), 0u);
    std::wostringstream w;
    w << L"abcd";
    EXPECT_TRUE(rewind_put_position_wide(w, 2));
    w << L"Z";
    EXPECT_EQ(w.str(), L"abZd");
}

TEST(FileStreams, NameForms) {
    vok_test::temp_dir dir;
    const std::string p = dir.write("a.txt", "old content");
    {
        // The inner scope destroys the stream, which flushes and closes it before read_file looks
        // at the file.
        uni::ofstream out;
        uni::open_ofstream(out, std::wstring(p.begin(), p.end()), std::ios::out | std::ios::app);
        ASSERT_TRUE(out.good());
        out << "new";
    }
    EXPECT_EQ(vok_test::read_file(p), "new");  // truncated whatever the mode
    {
        uni::ofstream out;
        // Unlike open_ofstream above, the stream's own open keeps the append mode, so "+more"
        // lands after "new".
        out.open(p, std::ios::out | std::ios::app);
        out << "+more";
    }
    EXPECT_EQ(vok_test::read_file(p), "new+more");
    const std::string u = dir.path() + "/\xC3\xA4.txt";
    {
        uni::ofstream out(std::wstring(L"") + std::wstring(dir.path().begin(), dir.path().end()) + L"/\u00E4.txt");
        out << "wide";
    }
    EXPECT_EQ(vok_test::read_file(u), "wide");
    bytes utf16;
    for (char c : dir.path()) {
        utf16.push_back(static_cast<uint8_t>(c));
        utf16.push_back(0);
    }
    for (uint16_t unit : {uint16_t('/'), uint16_t(0xE4), uint16_t('.'), uint16_t('t'), uint16_t('x'), uint16_t('t')}) {
        utf16.push_back(static_cast<uint8_t>(unit & 0xFF));
        utf16.push_back(static_cast<uint8_t>(unit >> 8));
    }
    uni::ifstream in(uni::utf16_name{utf16});
    std::string got;
    in >> got;
    EXPECT_EQ(got, "wide");
    // A plain byte vector is taken as a UTF-8 name; the utf16_name wrapper is what marks bytes as
    // UTF-16.
    uni::ifstream by_bytes(bytes(u.begin(), u.end()));
    EXPECT_TRUE(by_bytes.good());
}

TEST(FileStreams, LoneSurrogateNameFails) {
    // The bytes 00 D8 form the unit 0xD800, a high surrogate with no low one after it. No name
    // results, so the stream stays closed with its fail state set.
    uni::ifstream in(uni::utf16_name{{0x00, 0xD8}});
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(in.fail());
}

TEST(FileStreams, WideNameEndsAtAnInvalidCharacter) {
    std::wstring w = L"ab";
    // 0x110000 is one past the last code point, U+10FFFF. The conversion ends there instead of
    // skipping it, so "cd" is lost as well.
    w += static_cast<wchar_t>(0x110000);
    w += L"cd";
    EXPECT_EQ(uni::wide_name_to_utf8(w), "ab");
}

TEST(PlainClears, StatAndStringSet) {
    platform::file_facts f;
    f.dev = 1;
    f.mode = 2;
    f.ino = 3;
    f.size = 4;
    f.mtime_sec = 5;
    f.mtime_nsec = 6;
    f.btime_sec = 7;
    // This is not a full reset: mtime_nsec and btime_sec keep their old values.
    uni::clear_stat(&f);
    EXPECT_EQ(f.dev + f.mode + f.ino + f.size, 0u);
    EXPECT_EQ(f.mtime_sec, 0);
    EXPECT_EQ(f.mtime_nsec, 6u);
    EXPECT_EQ(f.btime_sec, 7);
    uni::clear_stat(nullptr);
    std::set<std::string> s = {"a"};
    EXPECT_EQ(uni::clear_string_set(s), 0);
    EXPECT_TRUE(s.empty());
}

// One row: the encoded bytes, the text expected from them and the number of bytes reported as
// consumed.
struct counted_case {
    bytes in;
    std::string text;
    uint32_t used;
};

TEST(CountedString, Table) {
    // A first byte with its high bit set starts a 15-bit length: (0x81 & 0x7F) << 8 | 0x00 = 256,
    // so 2 + 256 = 258 bytes are consumed. As a varint, further down, the same two bytes mean 128.
    bytes long_one = {0x81, 0x00};
    long_one.insert(long_one.end(), 256, 'z');
    const counted_case cases[] = {
        {{0x03, 'a', 'b', 'c'}, "abc", 4},
        {{0x80, 0x03, 'a', 'b', 'c'}, "abc", 5},
        {long_one, std::string(256, 'z'), 258},
        {{0x05, 'a', 'b'}, "", 1},
        {{0x80}, "", 0},
        {{0x00, 'a'}, "", 1},
        {{0x00}, "", 1},
        {{}, "", 0},
    };
    for (const auto& c : cases) {
        // The junk shows that the output is replaced even when nothing can be read. A body that is
        // too short costs just its prefix (5 announced, 2 present, 1 used); a cut prefix, {0x80},
        // costs nothing.
        std::string out = "junk";
        EXPECT_EQ(read_counted_string(out, c.in), c.used);
        EXPECT_EQ(out, c.text);
    }
}

TEST(ByteVectors, SixteenByteValues) {
    _16_byte_block v;
    v.words[0] = 5;
    set_16_bytes(v, nullptr);
    EXPECT_EQ(v.words[0] + v.words[1], 0u);
    const uint8_t src[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2};
    load_16_bytes(v, src);
    EXPECT_EQ(v.words[0], 1u);
    EXPECT_EQ(v.words[1], 2u);
    copy_16_bytes(v, bytes(15, 9));
    EXPECT_EQ(v.words[0], 1u);  // too short: unchanged
    copy_16_bytes(v, bytes(16, 0));
    EXPECT_EQ(v.words[0], 0u);
    clear_16_bytes(v);
    vector_header h{&v, &v, &v};
    init_empty_vector(h);
    EXPECT_EQ(h.begin, nullptr);
}

TEST(ByteVectors, MakeFillAndEdit) {
    bytes v;
    zero_fill_vector_32(v);
    EXPECT_EQ(v, bytes(32, 0));
    zero_fill_vector_20(v);
    EXPECT_EQ(v.size(), 20u);
    zero_fill_vector_16(v);
    EXPECT_EQ(v.size(), 16u);
    EXPECT_EQ(make_zero_vector(3), bytes(3, 0));
    EXPECT_TRUE(make_zero_vector(-1).empty());
    const uint8_t raw[] = {9, 8, 7};
    assign_bytes(v, raw, 2);
    EXPECT_EQ(v, (bytes{9, 8}));
    EXPECT_EQ(bytes_to_vector(raw, 3), (bytes{9, 8, 7}));
    static const uint8_t raw16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    digest_to_vector_16(v, raw16);
    EXPECT_EQ(v[15], 16);
    EXPECT_EQ(v.size(), 16u);
    EXPECT_EQ(string_bytes_to_vector(v, "ab"), (bytes{'a', 'b'}));
    EXPECT_EQ(copy_vector(std::vector<int>{1, 2}), (std::vector<int>{1, 2}));

    bytes r = {0x01, 0xFF, 0x02, 0xFF};
    EXPECT_EQ(remove_byte_count(r, 0xFF), 2u);
    EXPECT_EQ(r, (bytes{0x01, 0x02}));
    bytes empty;
    EXPECT_EQ(remove_byte_count(empty, 1), 0u);
    bytes t = {0x01, 0x00, 0x02, 0x00, 0x00};
    EXPECT_TRUE(trim_trailing_zero_bytes(t));
    EXPECT_EQ(t, (bytes{0x01, 0x00, 0x02}));
}

TEST(ByteEncodings, Varints) {
    uint64_t v = 7;
    // Seven-bit groups, high group first: 0x81 gives 1 and announces another byte, 0x00 gives 0,
    // so (1 << 7) | 0 = 128.
    const uint8_t a[] = {0x81, 0x00};
    EXPECT_TRUE(decode_varint_be(v, a, 2));
    EXPECT_EQ(v, 128u);
    const uint8_t b[] = {0x7F};
    EXPECT_TRUE(decode_varint_be(v, b, 1));
    EXPECT_EQ(v, 127u);
    const uint8_t c[] = {0x81, 0x01};
    EXPECT_TRUE(decode_varint_le(v, c, 2));
    EXPECT_EQ(v, 129u);
    // Eight bytes give 7 bits each and the ninth gives all 8, 8 * 7 + 8 = 64, so nine 0xFF bytes
    // fill the whole value in either order.
    const uint8_t ff[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(decode_varint_be(v, ff, 9));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_TRUE(decode_varint_le(v, ff, 9));
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_FALSE(decode_varint_be(v, nullptr, 3));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(decode_varint_le(v, a, 0));
    EXPECT_TRUE(decode_varint_be(v, ff, 2));  // cut short: the groups read count
    EXPECT_EQ(v, 0x3FFFu);
}

TEST(ByteEncodings, MultiString) {
    bytes out;
    wstrings_to_multi_sz({L"a", L"bc"}, out);
    // Units are written low byte first, each string ends with a NUL unit and one more ends the
    // list: 4 + 6 + 2 = 12 bytes. An empty list gets no terminator at all.
    EXPECT_EQ(out, (bytes{0x61, 0, 0, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0}));
    wstrings_to_multi_sz({}, out);
    EXPECT_TRUE(out.empty());
}

TEST(ByteEncodings, CountedStringWriters) {
    bytes out = {1};
    // In spite of the name the buffer is replaced: the leading 1 is gone afterwards.
    EXPECT_TRUE(append_counted_string(out, "abc", false));
    EXPECT_EQ(out, (bytes{3, 'a', 'b', 'c'}));
    // 200 does not fit in seven bits, so the length takes two bytes: 0x80 | (200 >> 8) = 0x80,
    // then 200 & 0xFF = 0xC8.
    EXPECT_TRUE(append_counted_string(out, std::string(200, 'x'), false));
    ASSERT_EQ(out.size(), 202u);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0xC8);
    std::string back;
    EXPECT_EQ(read_counted_string(back, out), 202u);
    EXPECT_EQ(back, std::string(200, 'x'));
    // 32768 needs 16 bits and the two-byte prefix holds 15; the call fails and leaves the buffer
    // empty.
    EXPECT_FALSE(append_counted_string(out, std::string(32768, 'x'), false));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(append_counted_string_list(out, {"a", "bc"}, false));
    EXPECT_EQ(out, (bytes{2, 1, 'a', 2, 'b', 'c'}));
    EXPECT_FALSE(append_counted_string_list(out, {std::string(40000, 'y')}, false));
}

TEST(ByteEncodings, GuidText) {
    bytes out;
    // The first three groups are stored low byte first, the last two as written: 00112233 becomes
    // 33 22 11 00, but 8899 stays 88 99.
    EXPECT_TRUE(guid_text_to_bytes("00112233-4455-6677-8899-aabbccddeeff", out));
    EXPECT_EQ(out, (bytes{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD,
                          0xEE, 0xFF}));
    EXPECT_FALSE(guid_text_to_bytes("0011", out));
    // The bad pair ends the reading, yet the call succeeds: the two groups before it are stored
    // and the other ten bytes are zero.
    EXPECT_TRUE(guid_text_to_bytes("00112233-4455-zz77-8899-aabbccddeeff", out));
    EXPECT_EQ(out, (bytes{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ByteEncodings, Base64) {
    EXPECT_EQ(base64_value('A'), 0u);
    EXPECT_EQ(base64_value('z'), 51u);
    EXPECT_EQ(base64_value('9'), 61u);
    EXPECT_EQ(base64_value('+'), 62u);
    EXPECT_EQ(base64_value('/'), 63u);
    // '=' yields the same 63 as '/', so this value alone cannot tell padding from data.
    EXPECT_EQ(base64_value('='), 63u);
    bytes out;
    EXPECT_TRUE(base64_decode("QUJD", 4, out));
    EXPECT_EQ(out, (bytes{'A', 'B', 'C'}));
    EXPECT_TRUE(base64_decode("QQ==", 4, out));
    EXPECT_EQ(out, (bytes{'A'}));
    EXPECT_TRUE(base64_decode("QU JD", 5, out));
    EXPECT_EQ(out, (bytes{'A', 'B', 'C'}));
    EXPECT_TRUE(base64_decode("QUI", 3, out));  // unpadded tail
    EXPECT_EQ(out, (bytes{'A', 'B'}));
    EXPECT_FALSE(base64_decode(nullptr, 4, out));
    EXPECT_FALSE(base64_decode("QUJD", 0, out));
    EXPECT_TRUE(is_base64_text("QUJDQQ==", 8, true));
    EXPECT_FALSE(is_base64_text("QUJ", 3, false));
    // The flag decides whether a foreign character matters: the same '!' is refused with true and
    // passes with false.
    EXPECT_FALSE(is_base64_text("QU!DQU==", 8, true));
    EXPECT_TRUE(is_base64_text("QU!DQU==", 8, false));
    EXPECT_FALSE(is_base64_text("QUJD", 4, false));  // r == 1, no '='
}

}  // namespace
