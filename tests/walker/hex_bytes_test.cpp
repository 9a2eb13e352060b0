/*
 * Checks the text that write_hex_bytes puts out and the stream state it leaves behind.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "walker/hex_bytes.h"

TEST(WalkerHexBytes, TwoDigitsAndABlankEach)
{
    const uint8_t bytes[] = {0x00, 0x1f, 0xab};
    std::ostringstream out;
    write_hex_bytes(out, bytes, 3);
    EXPECT_EQ(out.str(), "00 1f ab ");
    // The stream stays hexadecimal with fill '0'.
    out << std::setw(3) << 10;
    EXPECT_EQ(out.str(), "00 1f ab 00a");

    // Neither a null pointer with a count nor a count of zero writes anything.
    std::ostringstream none;
    write_hex_bytes(none, nullptr, 3);
    write_hex_bytes(none, bytes, 0);
    EXPECT_EQ(none.str(), "");
}
