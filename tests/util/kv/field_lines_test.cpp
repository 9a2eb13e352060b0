/*
 * Checks the exact layout of field lines: a relative and an absolute offset in hexadecimal, a
 * padded label and the value.
 */
#include "util/kv/field_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(FieldLines, Layout)
{
    std::ostringstream os;
    // The result equals the length of the value, 3 for "512". The label width includes the colon:
    // 17 characters and 3 blanks make 20.
    EXPECT_EQ(write_field_line(os, 0x1c, 0x7c1c, 20, "bytes per sector", "512"), 3u);
    EXPECT_EQ(os.str(), "0x01c : 007c1c : bytes per sector:   512\n");
}

TEST(FieldLines, WidthsAreMinimums)
{
    std::ostringstream os;
    write_field_line(os, 0x1234, 0x1234567, 4, "long label", "v");
    EXPECT_EQ(os.str(), "0x1234 : 1234567 : long label:v\n");
}

TEST(FieldLines, AtBase)
{
    std::ostringstream os;
    // The absolute offset is the sum, 0x7c00 + 0x1c = 0x7c1c, and comes first here.
    EXPECT_EQ(write_field_line_at(os, 0x1c, 0x7c00, 8, "oem", "NTFS    "), 8u);
    EXPECT_EQ(os.str(), "0x007c1c : 01c : oem:    NTFS    \n");
    // The stream stays in hexadecimal.
    os.str("");
    os << 255;
    EXPECT_EQ(os.str(), "ff");
}

}  // namespace
