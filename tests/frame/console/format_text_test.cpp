/*
 * Checks vformat_text, which formats a va_list into a string and reports success as a bool. The
 * variadic wrappers below exist to build that list from plain arguments.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "frame/console/format_text.h"

namespace {

// The format is argument 2 and its values start at 3, which lets the compiler check them.
__attribute__((format(printf, 2, 3))) bool format_into(std::string& out, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const bool ok = vformat_text(out, format, ap);
    va_end(ap);
    return ok;
}

// Without the format check, so that a null format can be passed.
bool format_unchecked(std::string& out, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const bool ok = vformat_text(out, format, ap);
    va_end(ap);
    return ok;
}

// Formats twice from one argument list: the list must survive the first call.
bool format_twice(std::string& a, std::string& b, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // Using one list twice works only if vformat_text reads from a copy; a bare vsnprintf would
    // leave the list indeterminate.
    const bool ok = vformat_text(a, format, ap) && vformat_text(b, format, ap);
    va_end(ap);
    return ok;
}

TEST(FormatText, WholeTextHoweverLong)
{
    const std::string path(10000, 'p');
    std::string out;
    ASSERT_TRUE(format_into(out, "open %s failed: %d", path.c_str(), 13));
    EXPECT_EQ(out, "open " + path + " failed: 13");
}

TEST(FormatText, EmptyResultIsSuccessNullFormatIsNot)
{
    std::string out = "old";
    EXPECT_TRUE(format_into(out, "%s", ""));
    EXPECT_EQ(out, "");
    // Refilled so that the failing call is seen to clear it.
    out = "old";
    EXPECT_FALSE(format_unchecked(out, nullptr));
    EXPECT_EQ(out, "");
}

TEST(FormatText, ArgumentListIsNotConsumed)
{
    std::string a, b;
    ASSERT_TRUE(format_twice(a, b, "%s=%u", "x", 7u));
    EXPECT_EQ(a, "x=7");
    EXPECT_EQ(b, "x=7");
}

}  // namespace
