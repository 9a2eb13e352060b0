/*
 * Checks the rows that detect_exe_type and describe_exe_type write about a file: its type,
 * extension, path and the executable signature found in it. The fixture holds two small pattern
 * lists, for types and for executables, and one stream that both functions write to. A test makes
 * or picks a file, calls a helper and compares the text from take() with padded columns. The two
 * functions differ in column order and in their answer to an unknown type.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "walker/exe_type.h"
#include "walker/signature_lists.h"

namespace {

// Left-aligned in a field of at least `width` characters.
std::string pad(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

extended_pattern hex(const std::string& tokens, uint32_t place, const std::string& description)
{
    extended_pattern p;
    EXPECT_TRUE(parse_hex_pattern(tokens, true, p));
    p.match_place = place;
    p.description = description;
    return p;
}

const std::string k_long_exe = "Portable executable header seen";  // 31 characters

struct exe_type_test : ::testing::Test {
    vok_test::temp_dir dir;
    // Two descriptions hold a comma, which is also the separator. The rows below expect a
    // semicolon in its place, as in "Win32; PE exe", so that a description cannot split a column.
    std::vector<extended_pattern> types = {hex("4D 5A", 1, "Win32, PE exe"), hex("7F 45 4C 46", 1, "ELF bin"),
                                           hex("5A ?? 21", 5, "zed, bang")};
    // The test binary holds the PE bytes too (in this file's data), so the
    // ELF pattern comes first.
    std::vector<extended_pattern> executables = {hex("7F 45 4C 46", 5, "elf magic"), hex("50 45 00 00", 5, k_long_exe)};
    uint8_t buffer[64] = {};
    std::ostringstream out;

    bool detect(const std::string& path, uint32_t size)
    {
        return detect_exe_type(path.c_str(), buffer, size, types, executables, out, ",");
    }
    bool describe(const std::string& path, uint32_t size)
    {
        return describe_exe_type(path.c_str(), buffer, size, types, executables, out, ",");
    }
    // Empties the stream as well, so that a check sees just the text written since the last
    // take().
    std::string take()
    {
        std::string s = out.str();
        out.str("");
        return s;
    }
};

}  // namespace

TEST_F(exe_type_test, EmptyOrMissingFileWritesNothing)
{
    const std::string empty = dir.write("empty.exe", std::string());
    for (const auto& path : {empty, dir.file("absent.exe")}) {
        EXPECT_FALSE(detect(path, 64));
        EXPECT_FALSE(describe(path, 64));
        EXPECT_EQ(take(), "");
    }
    uint32_t size = 64;
    EXPECT_FALSE(read_file_prefix(nullptr, buffer, size));
    EXPECT_FALSE(read_file_prefix(empty.c_str(), buffer, size));
}

TEST_F(exe_type_test, SizeZeroExaminesNoSignature)
{
    // The content starts with the MZ pattern, but at size 0 the first column comes from the
    // extension, the text after the last dot: gz.
    const std::string with = dir.write("data.tar.gz", "MZ whatever");
    const std::string without = dir.write("dir.d/README", "MZ");
    const std::string plain = dir.write("README", "MZ");
    ASSERT_TRUE(detect(with, 0));
    EXPECT_EQ(take(), pad("gz", 30) + "," + pad("gz", 10) + "," + pad(with, 45) + ",\n");
    ASSERT_TRUE(detect(without, 0));  // a dot in a folder name counts
    EXPECT_EQ(take(), pad("d/README", 30) + "," + pad("d/README", 10) + "," + pad(without, 45) + ",\n");
    // The temporary folder's own path may hold a dot, which would count as the start of an
    // extension. Without a dot the row has one column fewer.
    if (plain.find('.') == std::string::npos) {
        ASSERT_TRUE(detect(plain, 0));
        EXPECT_EQ(take(), pad(" ", 10) + "," + pad(plain, 45) + ",\n");
    }
    EXPECT_FALSE(describe(with, 0));
    EXPECT_EQ(take(), "");
}

TEST_F(exe_type_test, UnknownType)
{
    const std::string path = dir.write("notes.txt", "plain text, nothing more");
    ASSERT_TRUE(detect(path, 64));
    EXPECT_EQ(take(), pad("unk", 30) + "," + pad("txt", 10) + "," + pad(path, 45) + ",\n");
    EXPECT_FALSE(describe(path, 64));
    EXPECT_EQ(take(), "");
}

TEST_F(exe_type_test, PortableExecutable)
{
    const std::string path = vok_test::source_path("tests/data/walker/pe32.exe");
    ASSERT_TRUE(detect(path, 64));
    EXPECT_EQ(take(), pad("Win32; PE exe", 15) + "," + pad("exe", 10) + "," + pad(path, 45) + "," + k_long_exe + "\n");
    // describe puts the path last, without padding, and cuts the executable text: 31 characters
    // become the first 25 and three dots, 28 in all, and two blanks fill the column to 30.
    ASSERT_TRUE(describe(path, 64));
    EXPECT_EQ(take(), pad("Win32; PE exe", 15) + "," + pad("exe", 10) + "," +
                          pad("Portable executable heade...", 30) + "," + path + "\n");
    // Without an executable list the executable field stays empty.
    executables.clear();
    ASSERT_TRUE(detect(path, 64));
    EXPECT_EQ(take(), pad("Win32; PE exe", 15) + "," + pad("exe", 10) + "," + pad(path, 45) + ",\n");
    ASSERT_TRUE(describe(path, 64));
    EXPECT_EQ(take(), pad("Win32; PE exe", 15) + "," + pad("exe", 10) + "," + pad(" ", 30) + "," + path + "\n");
}

TEST_F(exe_type_test, ElfOnlyDescribedAsExecutable)
{
    const std::string self = "/proc/self/exe";
    ASSERT_TRUE(detect(self, 64));
    EXPECT_EQ(take(), pad("ELF bin", 15) + "," + pad(" ", 10) + "," + pad(self, 45) + ",\n");
    // detect leaves the executable column empty for an ELF file, while describe names the pattern
    // it found.
    ASSERT_TRUE(describe(self, 64));
    EXPECT_EQ(take(), pad("ELF bin", 15) + "," + pad("", 10) + "," + pad("elf magic", 30) + "," + self + "\n");
}

TEST_F(exe_type_test, ExtensionCutAndShortFile)
{
    const std::string ten = dir.write("a.abcdefghij", "xZ?!");
    const std::string eleven = dir.write("a.abcdefghijk", "xZ?!");
    ASSERT_TRUE(describe(ten, 64));
    EXPECT_EQ(take(), pad("zed; bang", 15) + "," + "abcdefghij" + "," + pad(" ", 30) + "," + ten + "\n");
    ASSERT_TRUE(describe(eleven, 64));
    EXPECT_EQ(take(), pad("zed; bang", 15) + "," + pad("abcdef...", 10) + "," + pad(" ", 30) + "," + eleven + "\n");
    // Two bytes only: the three-byte pattern cannot match though the buffer is larger.
    const std::string two = dir.write("two.bin", "xZ");
    ASSERT_TRUE(detect(two, 64));
    EXPECT_EQ(take(), pad("unk", 30) + "," + pad("bin", 10) + "," + pad(two, 45) + ",\n");
    // size goes in as the room in the buffer and comes back as the number of bytes read.
    uint32_t size = 64;
    ASSERT_TRUE(read_file_prefix(two.c_str(), buffer, size));
    EXPECT_EQ(size, 2u);
}
