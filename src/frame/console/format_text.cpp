/*
 * Renders a printf-style format in two passes, one that measures the text and one that writes it
 * into a string of that size. Each pass uses up its own copy of the arguments.
 */
#include "frame/console/format_text.h"

#include <cstdio>

bool vformat_text(std::string& out, const char* format, va_list args)
{
    out.clear();
    if (!format) return false;
    va_list measure;
    va_copy(measure, args);
    const int r = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (r < 0) return false;
    if (r == 0) return true;
    out.resize(static_cast<size_t>(r));
    va_list again;
    va_copy(again, args);
    // The terminating NUL lands on out[r], which the string already holds.
    std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return true;
}
