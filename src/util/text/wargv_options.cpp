/*
 * Takes options out of an argument vector by editing it in place. The public functions differ only
 * in how many output strings they hand to take, which does the search, the copying and the
 * removal. One call handles one occurrence, so a repeated option needs repeated calls.
 */
#include "util/text/wargv_options.h"

#include <initializer_list>

#include "util/text/case_trim.h"

namespace {

// Finds the option, copies its n values, removes n + 1 entries.
bool take(const std::wstring& name, int32_t& argc, wchar_t** argv, std::initializer_list<std::wstring*> values) {
    if (!argv) return false;
    const int32_t n = int32_t(values.size());
    for (int32_t i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        std::wstring entry = argv[i], wanted = name;
        if (!equals_nocase_wide(entry, wanted)) continue;
        // The first match settles the result: without room for its values the call fails and the
        // vector stays as it was. With argc 3 and n 1, a match at i = 2 fails because 2 + 1 >= 3.
        if (i + n >= argc) return false;
        int32_t k = i + 1;
        for (std::wstring* v : values) *v = argv[k] ? argv[k] : L"", ++k;
        // With argc 5, n 1 and a match at 1, entries 3 and 4 move to 1 and 2, and argc becomes 3.
        for (int32_t j = i; j + n + 1 < argc; ++j) argv[j] = argv[j + n + 1];
        argc -= n + 1;
        return true;
    }
    return false;
}

}  // namespace

bool take_option_wargv(const std::wstring& name, int32_t& argc, wchar_t** argv) { return take(name, argc, argv, {}); }

bool get_option_value_wargv(const std::wstring& name, std::wstring& value, int32_t& argc, wchar_t** argv) {
    value.clear();
    return take(name, argc, argv, {&value});
}

bool get_option_value2_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, int32_t& argc,
                             wchar_t** argv) {
    std::wstring a, b;
    if (!take(name, argc, argv, {&a, &b})) return false;
    v1 = a, v2 = b;
    return true;
}

bool get_option_value3_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, std::wstring& v3,
                             int32_t& argc, wchar_t** argv) {
    std::wstring a, b, c;
    if (!take(name, argc, argv, {&a, &b, &c})) return false;
    v1 = a, v2 = b, v3 = c;
    return true;
}

bool get_option_value4_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, std::wstring& v3,
                             std::wstring& v4, int32_t& argc, wchar_t** argv) {
    std::wstring a, b, c, d;
    if (!take(name, argc, argv, {&a, &b, &c, &d})) return false;
    v1 = a, v2 = b, v3 = c, v4 = d;
    return true;
}
