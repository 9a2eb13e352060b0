// Lines of structure dumps: offset, padded label, value, note.
#include <gtest/gtest.h>

#include <sstream>

#include "util/dump/field_dump.h"

// The value returned is the field's size in bytes, which leads to the next offset: 0x28 plus 2 is
// 0x2A in the last pair. A final argument of 0 means the natural size, 4 or 8.
TEST(FieldDump, NumberForms) {
    std::ostringstream os;
    EXPECT_EQ(debug_output(os, "Signature", (uint32_t)0x454C4946, 0x10, 12, "FILE", 0), 4u);
    EXPECT_EQ(os.str(), "00000010 : Signature   : 454c4946 [FILE]\n");

    std::ostringstream o64;
    EXPECT_EQ(debug_output(o64, "Lsn", (uint64_t)0xABC, 0, 4, nullptr, 0), 8u);
    EXPECT_EQ(o64.str(), "00000000 : Lsn : 0000000000000abc\n");

    std::ostringstream two;
    EXPECT_EQ(debug_output(two, "Seq", (uint64_t)0x1F, 0x28, 3, nullptr, 2), 2u);
    // The size sets the least number of digits, two for a byte, and does not cut: 0x1F is padded
    // to 001f, while 0x123456 keeps six digits although 2 is returned.
    EXPECT_EQ(debug_output(two, "Big", (uint64_t)0x123456, 0x2A, 3, nullptr, 2), 2u);
    EXPECT_EQ(two.str(), "00000028 : Seq: 001f\n0000002a : Big: 123456\n");
}

TEST(FieldDump, TextAndByteForms) {
    std::ostringstream os;
    // With size 0 the text form returns 8, not the text's length of 3.
    EXPECT_EQ(debug_output(os, "Name", std::string("abc"), 0x100, 6, "n", 0), 8u);
    EXPECT_EQ(debug_output_u8(os, "Flag", 0x0A, 0x101, 6, nullptr), 1u);
    EXPECT_EQ(debug_output(os, "LongerThanWidth", std::string("x"), 0, 4, nullptr, 3), 3u);
    EXPECT_EQ(os.str(),
              "00000100 : Name  : abc [n]\n"
              "00000101 : Flag  : 0a\n"
              "00000000 : LongerThanWidth: x\n");
}

TEST(FieldDump, NullLabelAndDisabledTarget) {
    std::ostringstream os;
    EXPECT_EQ(debug_output(os, nullptr, (uint32_t)1, 0, 4, nullptr, 0), 0u);
    EXPECT_EQ(debug_output(os, nullptr, (uint64_t)1, 0, 4, nullptr, 0), 0u);
    EXPECT_EQ(debug_output(os, nullptr, std::string("x"), 0, 4, nullptr, 0), 0u);
    EXPECT_EQ(debug_output_u8(os, nullptr, 1, 0, 4, nullptr), 0u);
    // The disabled target still holds a real stream, so the empty text below shows that the flag
    // alone stops output.
    dump_target off{false, &os};
    EXPECT_EQ(dump_u8_field(off, "B", 1, 0, 1, nullptr), 0u);
    dump_target no_stream{true, nullptr};
    EXPECT_EQ(dump_u8_field(no_stream, "B", 1, 0, 1, nullptr), 0u);
    EXPECT_EQ(os.str(), "");
    dump_target on{true, &os};
    EXPECT_EQ(dump_u8_field(on, "B", 0xff, 0, 1, nullptr), 1u);
    EXPECT_EQ(os.str(), "00000000 : B: ff\n");
}

TEST(FieldDump, U64HexText) {
    std::string out;
    EXPECT_EQ(u64_hex_text(out, 1), "0x0000000000000001");
    // Reusing out shows that a call replaces earlier text rather than adding to it.
    EXPECT_EQ(u64_hex_text(out, 0x0123456789ABCDEFULL), "0x0123456789abcdef");
}

// Every form leaves the stream in hexadecimal with the fill of its value.
TEST(FieldDump, StreamStateAfterEachForm) {
    const struct {
        const char* name;
        uint32_t (*write)(std::ostream&);
        const char* line;
        char fill;
    } forms[] = {
        {"u32", [](std::ostream& os) { return debug_output(os, "A", (uint32_t)0x1F, 0x10, 2, nullptr, 0); },
         "00000010 : A : 0000001f\n", '0'},
        {"u64", [](std::ostream& os) { return debug_output(os, "A", (uint64_t)0x1F, 0x10, 2, nullptr, 1); },
         "00000010 : A : 1f\n", '0'},
        {"text", [](std::ostream& os) { return debug_output(os, "A", std::string("v"), 0x10, 2, "n", 0); },
         "00000010 : A : v [n]\n", ' '},
        {"u8", [](std::ostream& os) { return debug_output_u8(os, "A", 0x1F, 0x10, 2, nullptr); },
         "00000010 : A : 1f\n", ' '},
    };
    for (const auto& f : forms) {
        std::ostringstream os;
        f.write(os);
        EXPECT_EQ(os.str(), f.line) << f.name;
        // Code that later prints decimal numbers to the same stream must set std::dec itself. The
        // fill differs even among hex values: '0' after the 32-bit and 64-bit forms, a space after
        // the byte form.
        EXPECT_TRUE(os.flags() & std::ios::hex) << f.name;
        EXPECT_EQ(os.fill(), f.fill) << f.name;
    }
}
