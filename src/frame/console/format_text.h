#pragma once
// printf-style formatting into a string as long as the text needs: a long
// evidence path in a message or log line is never cut off.
#include <cstdarg>
#include <string>

// The whole formatted text into out; false, with out empty, for a null format
// or one the C library cannot render. args is not consumed (it is copied).
bool vformat_text(std::string& out, const char* format, va_list args);
