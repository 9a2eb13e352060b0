#include "util/cell/line_ends.h"

#include "util/text/case_trim.h"

namespace {

template <class S>
S& mark_line_ends(S& text, const S& crlf, const S& lfcr, const S& lf, const S& cr) {
    using C = typename S::value_type;
    if (text.empty()) return text;
    const auto first_lf = text.find(C('\n'));
    if (first_lf == S::npos) {
        if (text.find(C('\r')) == S::npos) return text;
        S out;
        out.reserve(text.size() + 16);
        for (C c : text) {
            if (c == C('\r'))
                out += cr;
            else
                out += c;
        }
        text = std::move(out);
        return text;
    }
    S out;
    out.reserve(text.size() + 32);
    size_t start = 0;
    for (size_t i = first_lf; i != S::npos; i = text.find(C('\n'), start)) {
        if (i > start && text[i - 1] == C('\r')) {
            out.append(text, start, i - 1 - start);
            out += crlf;
            start = i + 1;
        } else if (i + 1 < text.size() && text[i + 1] == C('\r')) {
            out.append(text, start, i - start);
            out += lfcr;
            start = i + 2;
        } else {
            out.append(text, start, i - start);
            out += lf;
            start = i + 1;
        }
        if (start >= text.size()) break;
    }
    if (start < text.size()) out.append(text, start, S::npos);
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

std::string& show_line_endings(std::string& text) {
    static const std::string crlf = "[CRLF]", lfcr = "[LFCR]", lf = "[LF]", cr = "[CR]";
    return mark_line_ends(text, crlf, lfcr, lf, cr);
}

std::wstring& show_line_endings_wide(std::wstring& text) {
    static const std::wstring crlf = L"[CRLF]", lfcr = L"[LFCR]", lf = L"[LF]", cr = L"[CR]";
    return mark_line_ends(text, crlf, lfcr, lf, cr);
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
