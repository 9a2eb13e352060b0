#pragma once
// Byte classes of texts read from evidence.
#include <string>

// True for a non-empty text of printable ASCII (0x20..0x7E), CR, LF or tab.
bool is_printable_text(const std::string& text);
