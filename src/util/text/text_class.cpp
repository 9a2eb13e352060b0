/*
 * Checks a text byte by byte and stops at the first unfit one.
 */
#include "util/text/text_class.h"

bool is_printable_text(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!((c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n' || c == '\t')) return false;
    return true;
}
