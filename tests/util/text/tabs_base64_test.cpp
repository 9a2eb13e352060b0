/*
 * Checks tab expansion, Base64 encoding and the word and command-line joiners by comparing exact
 * output bytes. The small helpers turn strings into byte pointers and UTF-16LE text, and read
 * whole files back. Tab expansion is tried on 8-bit text, on UTF-16 and through files in the test
 * temp directory. Base64 is compared with fixed strings first, then handed to Python through
 * temporary files and a shell command.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text/base64_join.h"
#include "util/text/split_join.h"
#include "util/text/tab_expand.h"

namespace {
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// Seeds the output with a marker and puts "false:" before it on failure, so one string comparison
// shows both the result and whether the output was touched.
std::string expanded(const std::string& in, uint32_t width) {
    std::string out = "untouched";
    if (!expand_tabs(U(in), uint32_t(in.size()), width, out, false)) return "false:" + out;
    return out;
}
std::string utf16(const std::string& s) {
    std::string v;
    // Adding the character '\0' really appends a zero byte, so "a" becomes 61 00. This widening is
    // right for ASCII only.
    for (char c : s) v += std::string(1, c) + '\0';
    return v;
}
std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

TEST(Tabs, ColumnsBlankCountsAndLineEnds) {
    const struct {
        std::string in;
        uint32_t width;
        std::string out;
    } cases[] = {
        {"a\tb", 4, "a    b"},
        {"\tx", 4, "    x"},
        {"ab\t\tc", 4, "ab" + std::string(7, ' ') + "c"},
        {"x\r\n\ty", 4, "x\r\n    y"},
        {"x\n\ty", 4, "x\n    y"},
        {"x\r\ty", 4, "x\r    y"},
        {"a\tb", 0, "a    b"},  // width 0 is 4
        {"abcd\te", 4, "abcd    e"},
        {"\tabc\t", 4, "    abc "},  // at a width multiple with blanks already given: one blank
        {"a\tb", 8, "a" + std::string(8, ' ') + "b"},
    };
    // The first tab of a line gives the full width whatever its column: four blanks after "a" and
    // four after "abcd". Later tabs can be shorter, as two tabs after "ab" give seven blanks in
    // all.
    for (const auto& c : cases) EXPECT_EQ(expanded(c.in, c.width), c.out) << c.in;
    EXPECT_EQ(expanded("no tabs", 4), "false:untouched");
    EXPECT_EQ(expanded("", 4), "false:untouched");
}

TEST(Tabs, Utf16Text) {
    std::string in = utf16("a\tb");
    std::string out = "keep";
    // The 8-bit calls above replace the output, while the UTF-16 path adds to what is there, hence
    // the "keep" in front.
    EXPECT_TRUE(expand_tabs(U(in), uint32_t(in.size()), 4, out, true));
    EXPECT_EQ(out, "keep" + utf16("a    b"));  // appended as UTF-16LE
    out.clear();
    // Five units make the 10 bytes passed; the temporary string lives until the call has returned.
    EXPECT_TRUE(expand_tabs_utf16(U(utf16("x\r\n\ty")), 10, 4, out));
    EXPECT_EQ(out, utf16("x\r\n    y"));
    std::string odd = utf16("\ta") + "Z";  // an odd last byte is no unit
    out.clear();
    EXPECT_TRUE(expand_tabs_utf16(U(odd), uint32_t(odd.size()), 4, out));
    EXPECT_EQ(out, utf16("    a"));
}

TEST(Tabs, WholeFiles) {
    std::string dir = ::testing::TempDir();
    std::string in = dir + "/tabs_in.txt", out = dir + "/tabs_out.txt", copy = dir + "/tabs_copy.txt";
    std::ofstream(in, std::ios::binary) << "a\tb\n";
    // Removes a leftover from an earlier run, so the mode checked below belongs to a newly created
    // file.
    std::remove(out.c_str());
    EXPECT_TRUE(expand_tabs_in_file(in, out, 0, false));
    EXPECT_EQ(read_file(out), "a    b\n");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);  // never group- or world-writable
    std::ofstream(in, std::ios::binary | std::ios::trunc) << "plain\n";
    // Text without tabs makes expand_tabs return false, but the file form succeeds and copies it
    // unchanged.
    EXPECT_TRUE(expand_tabs_in_file(in, copy, 4, false));
    EXPECT_EQ(read_file(copy), "plain\n");
    // Without this the copy made above would still exist and the stat check after the failing call
    // would prove nothing.
    std::remove(copy.c_str());
    EXPECT_FALSE(expand_tabs_in_file(dir + "/no_such_input", copy, 4, false));
    EXPECT_NE(stat(copy.c_str(), &st), 0);  // no output for a missing input
    EXPECT_FALSE(expand_tabs_in_file(in, dir + "/no_such_dir/x", 4, false));
}

TEST(Base64, Rfc4648VectorsAndWraps) {
    const struct {
        const char* in;
        const char* out;
    } vectors[] = {{"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},  {"foobar", "Zm9vYmFy"}};
    std::vector<char> out;
    for (const auto& v : vectors) {
        EXPECT_TRUE(base64_encode(U(v.in), int32_t(std::string(v.in).size()), out, false, false, false));
        EXPECT_EQ(std::string(out.begin(), out.end()), v.out);
    }
    EXPECT_FALSE(base64_encode(nullptr, 3, out, false, false, false));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(base64_encode(U("x"), 0, out, false, false, false));

    // 57 bytes fill one line exactly: 57 / 3 * 4 = 76 characters. The full line gets its CR LF and
    // the end of the text another, so two follow; byte 58 starts a second line, "QQ==".
    std::string b57(57, 'A'), b58(58, 'A');
    EXPECT_TRUE(base64_encode(U(b57), 57, out, true, false, true));
    std::string t(out.begin(), out.end());
    EXPECT_EQ(t.size(), 76u + 4u);
    EXPECT_EQ(t.substr(76), "\r\n\r\n");
    EXPECT_TRUE(base64_encode(U(b58), 58, out, true, false, true));
    t.assign(out.begin(), out.end());
    EXPECT_EQ(t.substr(76), "\r\nQQ==\r\n");
    EXPECT_TRUE(base64_encode(U(b58), 58, out, true, false, false));  // wrap alone: one line
    EXPECT_EQ(out.size(), 80u);
    // The fifth argument adds a closing NUL after the CR LF: 58 bytes give 20 groups, 80
    // characters, plus three bytes.
    EXPECT_TRUE(base64_encode(U(b58), 58, out, false, true, true));
    t.assign(out.begin(), out.end());
    EXPECT_EQ(t.size(), 80u + 3u);
    EXPECT_EQ(t.substr(80), std::string("\r\n\0", 3));
}

TEST(Joiners, WordsAndCommandLines) {
    // The low bits carry the number of words and the high bits choose letter case and separator.
    EXPECT_EQ(join_words(3 | 0x10000000 | 0x00800000, "my", "file", "name"), "my_file_name");
    EXPECT_EQ(join_words(3 | 0x20000000, "my", "file", "name"), "MyFileName");
    EXPECT_EQ(join_words(3 | 0x40000000 | 0x08000000, "my", "file", "name"), "MyFILENAME");
    EXPECT_EQ(join_words(3 | int32_t(0x80000000) | 0x01000000, "my", "file", "name"), "my file name");
    // An empty word still gets its separator.
    EXPECT_EQ(join_words(2 | 0x00200000, "a", ""), "a|");
    EXPECT_EQ(join_words(0, "a"), "");
    EXPECT_EQ(join_words(15 | 0x02000000, "a", "b"), "a/b");  // never more words than given

    const char* args[] = {"copy", "my file", "dest"};
    std::string out = "x";
    EXPECT_TRUE(join_command_line(out, 3, args));
    EXPECT_EQ(out, "copy \"my file\" dest");
    // Only the argument with a space was quoted above. Here the empty argument leaves two adjacent
    // spaces, and a tab or quotes bring no quoting.
    const char* gap[] = {"a", "", "b\t\"c\""};
    EXPECT_TRUE(join_command_line(out, 3, gap));
    EXPECT_EQ(out, "a  b\t\"c\"");
    EXPECT_FALSE(join_command_line(out, 0, args));
    EXPECT_FALSE(join_command_line(out, 2, nullptr));
    // A negative count succeeds with an empty result, unlike a count of zero.
    EXPECT_TRUE(join_command_line(out, -1, args));
    EXPECT_EQ(out, "");

    std::vector<std::string> parts;
    EXPECT_TRUE(split_arg_list(parts, 3, args, ' '));
    EXPECT_EQ(parts, (std::vector<std::string>{"copy", "my file", "dest"}));
}

// Python's base64 module as an independent reader of our text.
TEST(Base64, ReadBackByPython) {
    if (std::system("python3 -c 'import base64' >/dev/null 2>&1") != 0) VOK_SKIP() << "python3 not available";
    std::string dir = ::testing::TempDir();
    // The sizes cover the three padding cases and both sides of the line limits at 57 and 114
    // bytes.
    for (size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 114u, 115u, 300u}) {
        std::string data;
        // 37 is odd, so the values repeat only after 256 steps and the 300-byte input holds every
        // byte value.
        for (size_t i = 0; i < n; ++i) data.push_back(char((i * 37 + n) & 0xFF));
        std::vector<char> plain, wrapped;
        ASSERT_TRUE(base64_encode(U(data), int32_t(n), plain, false, false, false));
        ASSERT_TRUE(base64_encode(U(data), int32_t(n), wrapped, true, false, true));
        std::string raw_path = dir + "/b64_raw.bin", plain_path = dir + "/b64_plain.txt",
                    wrapped_path = dir + "/b64_wrapped.txt";
        std::ofstream(raw_path, std::ios::binary) << data;
        std::ofstream(plain_path, std::ios::binary) << std::string(plain.begin(), plain.end());
        std::ofstream(wrapped_path, std::ios::binary) << std::string(wrapped.begin(), wrapped.end());
        // Encoding agrees byte for byte; the wrapped text decodes to the data
        // and holds only 76-character lines ended by CR LF.
        std::string cmd =
            "python3 -c 'import base64,sys\n"
            "raw=open(sys.argv[1],\"rb\").read(); p=open(sys.argv[2],\"rb\").read(); w=open(sys.argv[3],\"rb\").read()\n"
            "assert p==base64.b64encode(raw)\n"
            "assert base64.b64decode(w.replace(b\"\\r\\n\",b\"\"))==raw\n"
            "lines=w.split(b\"\\r\\n\")\n"
            "assert lines[-1]==b\"\" and all(len(l)<=76 for l in lines)\n"
            "assert all(len(l)==76 for l in lines[:-2])\n' '" +
            raw_path + "' '" + plain_path + "' '" + wrapped_path + "'";
        // A failed assert makes Python exit with a nonzero status. The script leaves the last two
        // pieces out of the exact length check: for 57 bytes the split gives one full line and two
        // empty pieces.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << n;
    }
}
