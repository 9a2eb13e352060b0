/*
 * Builds base64 from bytes, styled lists from words and a command line from arguments. The three
 * jobs are independent of each other; the word list takes its separator and case from helpers
 * driven by the same flags that carry its count.
 */
#include "util/text/base64_join.h"

#include "util/cell/value_rows.h"
#include "util/streams/byte_vectors.h"

bool base64_encode(const uint8_t* data, int32_t length, std::vector<char>& out, bool wrap, bool nul_terminate,
                   bool crlf) {
    out.clear();
    if (!data || length <= 0) return false;
    // Rounds up to whole groups of three: 4 bytes give 4 * (6 / 3) = 8 characters. The reserve
    // adds two per full line, two for the closing CR LF and one for the NUL.
    size_t chars = 4 * ((size_t(length) + 2) / 3);
    out.reserve(chars + 2 * (chars / 76) + 3);
    const char* a = base64_alphabet;
    uint32_t line = 0;
    int32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out.insert(out.end(), {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]});
        line += 4;
        // The counter grows by 4, so it first reaches 73 or more at 76, after 57 input bytes.
        if (wrap && line >= 73) {
            line = 0;
            if (crlf) out.insert(out.end(), {'\r', '\n'});
        }
    }
    int32_t left = length - i;
    // One leftover byte fills two characters and two bytes fill three; '=' pads the group to four.
    if (left == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out.insert(out.end(), {a[v >> 18], a[(v >> 12) & 63], '=', '='});
    } else if (left == 2) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out.insert(out.end(), {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='});
    }
    if (crlf) out.insert(out.end(), {'\r', '\n'});
    if (nul_terminate) out.push_back('\0');
    return true;
}

std::string join_words_list(int32_t flags, const char* const* words, uint32_t given) {
    uint32_t n = uint32_t(flags) & value_style::count_mask;
    // The count in flags may exceed the words supplied; clamping keeps reads inside the array.
    if (n > given) n = given;
    const char* sep = separator_of(uint32_t(flags));
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        std::string w = words[i] ? words[i] : "";
        apply_case(w, uint32_t(flags), i == 0);
        out += w;
        if (i + 1 < n) out += sep;
    }
    return out;
}

bool join_command_line(std::string& out, int32_t count, const char* const* arguments) {
    // These calls leave out as it was, whereas a negative count empties it and succeeds.
    if (count == 0 || !arguments) return false;
    out.clear();
    if (count < 0) return true;
    for (int32_t i = 0; i < count; ++i) {
        std::string a = arguments[i] ? arguments[i] : "";
        if (i > 0) out.push_back(' ');
        if (a.find(' ') != std::string::npos)
            out += "\"" + a + "\"";
        else
            out += a;
    }
    return true;
}
