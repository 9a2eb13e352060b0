#include "util/cell/line_ends.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "util/text/case_trim.h"
#include "util/text/utf_codec.h"

namespace {

// The visible token of a control byte, by its ASCII name; a terminal would act on the raw byte (ESC starts a sequence that can
// rewrite the screen), so no text form may carry one.
const char* control_token(unsigned c) {
    static const char* const names[32] = {"[NUL]", "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]",
                                          "[BS]",  "[TAB]", "[LF]",  "[VT]",  "[FF]",  "[CR]",  "[SO]",  "[SI]",
                                          "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]", "[SYN]", "[ETB]",
                                          "[CAN]", "[EM]",  "[SUB]", "[ESC]", "[FS]",  "[GS]",  "[RS]",  "[US]"};
    return c < 32 ? names[c] : "[DEL]";
}

template <class C>
bool is_control(C c) {
    const auto u = static_cast<std::make_unsigned_t<C>>(c);
    return u < 0x20 || u == 0x7F;
}

// C1 controls (U+0080..U+009F) by their usual abbreviations; U+009B is a
// control sequence introducer to several terminals, as ESC [ is.
const char* c1_token(unsigned c) {
    static const char* const names[32] = {"[PAD]", "[HOP]", "[BPH]", "[NBH]", "[IND]", "[NEL]", "[SSA]", "[ESA]",
                                          "[HTS]", "[HTJ]", "[VTS]", "[PLD]", "[PLU]", "[RI]",  "[SS2]", "[SS3]",
                                          "[DCS]", "[PU1]", "[PU2]", "[STS]", "[CCH]", "[MW]",  "[SPA]", "[EPA]",
                                          "[SOS]", "[SGC]", "[SCI]", "[CSI]", "[ST]",  "[OSC]", "[PM]",  "[APC]"};
    return names[c - 0x80];
}

bool is_c1(wchar_t c) { return static_cast<uint32_t>(c) >= 0x80 && static_cast<uint32_t>(c) <= 0x9F; }

// Length of the well-formed UTF-8 sequence at s[i], or 0 for a byte that
// begins none. Encoded surrogates are taken: a lone UTF-16 unit is written
// so on purpose.
size_t utf8_sequence(std::string_view s, size_t i) {
    return uni::detail::utf8_sequence_length(reinterpret_cast<const uint8_t*>(s.data()) + i, s.size() - i, true);
}

// A lone UTF-16 unit of a name, kept as its three bytes (ED A0..BF xx) by
// the decoders: no UTF-8 reader takes them, so the forms show the unit.
bool is_encoded_surrogate(std::string_view s, size_t i) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           static_cast<unsigned char>(s[i + 1]) >= 0xA0 && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
           (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// "[U+D800]": upper-case hex, four digits.
template <class S>
void append_unit(S& out, uint32_t unit) {
    static const char digits[] = "0123456789ABCDEF";
    using C = typename S::value_type;
    out += C('[');
    out += C('U');
    out += C('+');
    for (int shift = 12; shift >= 0; shift -= 4) out += C(digits[(unit >> shift) & 0xF]);
    out += C(']');
}

void append_invalid_byte(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    out += "[0x";
    out += digits[c >> 4];
    out += digits[c & 0xF];
    out += ']';
}

// Whether the 8 bytes at p are all printable ASCII (0x20 to 0x7E): each of
// the three tests finds whether any byte is below 0x20, above 0x7F or 0x7F.
bool printable_ascii8(const char* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t below = (w - 0x20 * ones) & ~w & high;
    const uint64_t del = w ^ (0x7F * ones);
    return ((below | (w & high) | ((del - ones) & ~del & high))) == 0;
}

// Bytes that need a marker: controls, C1 controls, and bytes of no valid
// UTF-8 sequence.
bool needs_marking(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Printable ASCII, nearly every byte of a name, needs no more look.
        if (i + 8 <= text.size() && printable_ascii8(text.data() + i)) {
            i += 8;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            ++i;
            continue;
        }
        if (is_control(text[i]) || is_encoded_surrogate(text, i)) return true;
        const size_t n = utf8_sequence(text, i);
        if (n == 0) return true;
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
        i += n;
    }
    return false;
}

template <class S>
void append_token(S& out, const char* token) {
    using C = typename S::value_type;
    for (const char* p = token; *p; ++p) out += C(*p);
}

// Control bytes next to one another: CR LF and LF CR are one marker each.
template <class S>
size_t append_control(S& out, const S& text, size_t i) {
    using C = typename S::value_type;
    const C c = text[i];
    const bool has_next = i + 1 < text.size();
    if (c == C('\r') && has_next && text[i + 1] == C('\n')) {
        append_token(out, "[CRLF]");
        return 2;
    }
    if (c == C('\n') && has_next && text[i + 1] == C('\r')) {
        append_token(out, "[LFCR]");
        return 2;
    }
    append_token(out, control_token(static_cast<unsigned>(c)));
    return 1;
}

std::string& mark_narrow(std::string& text) {
    if (!needs_marking(text)) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_control(text[i])) {
            i += append_control(out, text, i);
            continue;
        }
        if (is_encoded_surrogate(text, i)) {
            append_unit(out, 0xD000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu));
            i += 3;
            continue;
        }
        const size_t n = utf8_sequence(text, i);
        if (n == 0) {
            append_invalid_byte(out, c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += c1_token(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    text = std::move(out);
    return text;
}

std::wstring& mark_wide(std::wstring& text) {
    const auto marked = [](wchar_t c) { return is_control(c) || is_c1(c) || is_surrogate(static_cast<uint32_t>(c)); };
    if (std::none_of(text.begin(), text.end(), marked)) return text;
    std::wstring out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        if (is_control(text[i])) {
            i += append_control(out, text, i);
        } else if (is_c1(text[i])) {
            append_token(out, c1_token(static_cast<unsigned>(text[i])));
            ++i;
        } else if (is_surrogate(static_cast<uint32_t>(text[i]))) {
            append_unit(out, static_cast<uint32_t>(text[i++]));
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
    return text;
}

template <class S, class Trim>
bool join_args_impl(S& out, int32_t& count, const std::vector<S>& args, bool requote,
                    bool quote_values, Trim trim_fn) {
    using C = typename S::value_type;
    out.clear();
    count = static_cast<int32_t>(args.size());
    if (args.empty()) return false;
    for (size_t i = 0; i < args.size(); ++i) {
        const S& a = args[i];
        if (a.empty()) continue;
        if (i != 0) out += C(' ');
        const bool has_blank = a.find(C(' ')) != S::npos;
        if (!requote) {
            if (has_blank) {
                out += C('"');
                out += a;
                out += C('"');
            } else {
                out += a;
            }
            continue;
        }
        if (has_blank || (quote_values && i != 0 && a[0] != C('-'))) {
            out += C('"');
            for (C c : a)
                if (c != C('"')) out += c;
            out += C('"');
        } else {
            out += a;
        }
    }
    trim_fn(out);
    return true;
}

}  // namespace

std::string& show_line_endings(std::string& text) { return mark_narrow(text); }

std::wstring& show_line_endings_wide(std::wstring& text) { return mark_wide(text); }

bool holds_control_bytes(const std::string& text) { return needs_marking(text); }

std::string& mark_invalid_utf8(std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = utf8_sequence(text, i);
        if (n == 0) break;
        i += n;
    }
    if (i == text.size()) return text;
    std::string out(text, 0, i);
    out.reserve(text.size() + 16);
    while (i < text.size()) {
        const size_t n = utf8_sequence(text, i);
        if (n == 0) {
            append_invalid_byte(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    text = std::move(out);
    return text;
}

bool one_character(std::string_view text) { return !text.empty() && utf8_sequence(text, 0) == text.size(); }

std::string shown_evidence_text(std::string_view text) {
    std::string out(text);
    show_line_endings(out);
    return out;
}

bool lf_to_crlf(const uint8_t* data, uint32_t length, std::string& out) {
    if (!data || length == 0) return false;
    bool lf_only = false, other = false;
    for (uint32_t i = 0; i < length && !other; ++i) {
        const uint8_t c = data[i];
        const bool has_next = i + 1 < length;
        if (c == '\r') {
            if (has_next && data[i + 1] == '\n') ++i;  // CR LF
            other = true;
        } else if (c == '\n') {
            if (has_next && data[i + 1] == '\r') {
                other = true;  // LF CR
                ++i;
            } else {
                lf_only = true;
            }
        }
    }
    if (other || !lf_only) return false;
    out.clear();
    out.reserve(length + length / 16 + 16);
    for (uint32_t i = 0; i < length; ++i) {
        if (data[i] == '\n') out += '\r';
        out += static_cast<char>(data[i]);
    }
    return true;
}

bool join_args_quoted(std::string& out, int32_t& count, const std::vector<std::string>& args) {
    return join_args_impl(out, count, args, false, false, [](std::string& s) { trim(s); });
}

bool join_args_quoted_wide(std::wstring& out, int32_t& count, const std::vector<std::wstring>& args) {
    return join_args_impl(out, count, args, false, false, [](std::wstring& s) { trim_wide(s); });
}

bool join_args_requoted(std::string& out, int32_t& count, const std::vector<std::string>& args,
                        bool quote_values) {
    return join_args_impl(out, count, args, true, quote_values, [](std::string& s) { trim(s); });
}

namespace {

void append_doubled(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
}

}  // namespace

namespace {

// Whether any of the 8 bytes at p is LF, CR or d: a byte equal to one of
// them leaves a zero byte in its xor, which the borrow test finds.
bool holds_split_byte8(const char* p, uint64_t d) {
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t lf = w ^ (ones * '\n'), cr = w ^ (ones * '\r'), de = w ^ d;
    return (((lf - ones) & ~lf) | ((cr - ones) & ~cr) | ((de - ones) & ~de)) & high;
}

}  // namespace

bool csv_cell_needs_quotes(std::string_view text, const std::string& delimiter) {
    if (text.empty()) return false;
    if (text[0] == '"') return true;
    // Searched a character at a time with memchr, not with find_first_of
    // (a search of the set for every byte); a short cell, the most of them,
    // in one pass eight bytes a step, cheaper than the three calls.
    const auto holds = [&text](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    if (delimiter.size() == 1 && text.size() >= 32) return holds('\n') || holds('\r') || holds(delimiter[0]);
    if (delimiter.size() == 1) {
        const char d = delimiter[0];
        const uint64_t spread = 0x0101010101010101ull * static_cast<unsigned char>(d);
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8)
            if (holds_split_byte8(text.data() + i, spread)) return true;
        for (; i < text.size(); ++i)
            if (text[i] == '\n' || text[i] == '\r' || text[i] == d) return true;
        return false;
    }
    if (holds('\n') || holds('\r')) return true;
    return !delimiter.empty() && text.find(delimiter) != std::string_view::npos;
}

void append_csv_cell(std::string& line, std::string_view text, const std::string& delimiter) {
    if (!csv_cell_needs_quotes(text, delimiter)) {
        line += text;
        return;
    }
    line += '"';
    append_doubled(line, text);
    line += '"';
}

std::string& quote_csv_cell(std::string& text, const std::string& delimiter) {
    if (!csv_cell_needs_quotes(text, delimiter)) return text;
    std::string out;
    out.reserve(text.size() + 8);
    append_csv_cell(out, text, delimiter);
    text = std::move(out);
    return text;
}

std::string& double_inner_quotes(std::string& quoted) {
    if (quoted.size() < 3 || quoted.find('"', 1) == quoted.size() - 1) return quoted;
    std::string out;
    out.reserve(quoted.size() + 8);
    out += quoted[0];
    append_doubled(out, std::string_view(quoted).substr(1, quoted.size() - 2));
    out += quoted.back();
    quoted = std::move(out);
    return quoted;
}
