#include "util/cell/line_ends.h"

#include <algorithm>
#include <type_traits>

#include "util/text/case_trim.h"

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

template <class S>
void append_token(S& out, const char* token) {
    using C = typename S::value_type;
    for (const char* p = token; *p; ++p) out += C(*p);
}

template <class S>
S& mark_line_ends(S& text) {
    using C = typename S::value_type;
    size_t i = 0;
    while (i < text.size() && !is_control(text[i])) ++i;
    if (i == text.size()) return text;
    S out;
    out.reserve(text.size() + 16);
    out.append(text, 0, i);
    for (; i < text.size(); ++i) {
        const C c = text[i];
        const bool has_next = i + 1 < text.size();
        if (c == C('\r') && has_next && text[i + 1] == C('\n')) {
            append_token(out, "[CRLF]");
            ++i;
        } else if (c == C('\n') && has_next && text[i + 1] == C('\r')) {
            append_token(out, "[LFCR]");
            ++i;
        } else if (is_control(c)) {
            append_token(out, control_token(static_cast<unsigned>(c)));
        } else {
            out += c;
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

std::string& show_line_endings(std::string& text) { return mark_line_ends(text); }

std::wstring& show_line_endings_wide(std::wstring& text) { return mark_line_ends(text); }

bool holds_control_bytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return is_control(c); });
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

bool csv_cell_needs_quotes(std::string_view text, const std::string& delimiter) {
    return (!text.empty() && text[0] == '"') || text.find_first_of("\r\n") != std::string_view::npos ||
           (!delimiter.empty() && text.find(delimiter) != std::string_view::npos);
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
