/*
 * Finds options in an argument list and, when asked, removes them together with the values that
 * follow. The vector functions, narrow and wide, share find_match and take_values; the raw argv
 * functions go through find_argv, values_argv and remove_argv, which do the same on a pointer
 * array and its count. Because a consumed option leaves the list, indexes found earlier no longer
 * hold after a successful take. The rest of the code converts argument lists between these forms
 * and erases single entries.
 */
#include "frame/options/args.h"

#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

// Compared in place: an option name is tested against every argument.
template <class S>
bool same_folded(const S& a, const S& b) {
    // Unequal lengths end the test early, which also keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (to_lower_char(static_cast<wchar_t>(a[i])) != to_lower_char(static_cast<wchar_t>(b[i]))) return false;
    return true;
}

bool same_nocase_wide(const std::wstring& a, const std::wstring& b) { return same_folded(a, b); }

// Index of the first item from `from` that matches, or -1.
template <class Vec, class Same, class Name>
int64_t find_match(const Name& name, const Vec& args, size_t from, Same same) {
    // A start beyond the end runs no iteration, so an empty vector searched from index 1 gives -1.
    for (size_t i = from; i < args.size(); ++i)
        if (same(args[i], name)) return static_cast<int64_t>(i);
    return -1;
}

// Copies the k arguments after the first match into outs, in order, and with consume set erases
// option and values together. A value is not inspected: in "-a -b", asking for the value of "-a"
// yields "-b".
template <class Vec, class Same, class Name, class Str>
bool take_values(const Name& name, Vec& args, size_t from, Same same, Str* const* outs, size_t k,
                 bool consume) {
    const int64_t i = find_match(name, args, from, same);
    // All k values must exist before anything is written, so a failure leaves outs and args as
    // they were. With three arguments and k = 1, a match at 1 passes (2 < 3) and a match at 2
    // fails (3 >= 3). Looking for a later match would not help, since it has even fewer arguments
    // behind it.
    if (i < 0 || static_cast<uint64_t>(i) + k >= args.size()) return false;
    for (size_t j = 0; j < k; ++j) *outs[j] = args[static_cast<size_t>(i) + 1 + j];
    // The end of the range is exclusive: i = 1 and k = 2 erase indexes 1, 2 and 3. The values were
    // copied out above, so this must stay last.
    if (consume) args.erase(args.begin() + i, args.begin() + i + 1 + static_cast<int64_t>(k));
    return true;
}

// Reads the bytes from the top down and skips zero bytes, so a short name needs no padding rule:
// 0x6162 gives "-ab". A value without any lower-case letter gives just "-".
std::string unpack_name(uint64_t packed) {
    std::string name = "-";
    for (int shift = 56; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((packed >> shift) & 0xFF);
        if (c >= 'a' && c <= 'z') name += c;
    }
    return name;
}

// Argument arrays: search from index 1; removal shifts the later pointers down.
int32_t find_argv(const std::string& name, int32_t* count, char** argv) {
    // A null count or array reads as "not found". Null entries inside the array are passed over
    // without ending the search.
    if (!count || !argv) return -1;
    for (int32_t i = 1; i < *count; ++i)
        if (argv[i] && same_option_name(argv[i], name)) return i;
    return -1;
}

// With a count of 5, index 1 and n = 2, entries 3 and 4 move to 1 and 2 and the count becomes 3.
// Slots past the new count keep their old pointers, so readers must go by the count.
void remove_argv(int32_t index, int32_t* count, char** argv, int32_t n) {
    for (int32_t i = index; i + n < *count; ++i) argv[i] = argv[i + n];
    *count -= n;
}

bool values_argv(const std::string& name, std::string* const* outs, int32_t k, int32_t* count,
                 char** argv, bool consume) {
    const int32_t i = find_argv(name, count, argv);
    // The test for i < 0 has to come first: count may be null in that case and is read only after
    // it.
    if (i < 0 || static_cast<int64_t>(i) + k >= *count) return false;
    for (int32_t j = 0; j < k; ++j) {
        // A std::string cannot be assigned from a null pointer, so a null entry is delivered as an
        // empty value.
        const char* v = argv[i + 1 + j];
        *outs[j] = v ? v : "";
    }
    if (consume) remove_argv(i, count, argv, k + 1);
    return true;
}

}  // namespace

bool same_option_name(const std::string& a, const std::string& b) { return same_folded(a, b); }

// from_index_1 leaves the program path out of the search, so that a program named like an option
// is not taken for one.
bool has_option(const std::string& name, const arg_vector& args, bool from_index_1) {
    return find_match(name, args, from_index_1 ? 1 : 0, same_option_name) >= 0;
}

// With keep set this is a pure test; otherwise just the first match goes, and a repeated option
// needs another call.
bool take_option(const std::string& name, arg_vector& args, bool keep) {
    const int64_t i = find_match(name, args, 0, same_option_name);
    if (i < 0) return false;
    if (!keep) erase_arg(static_cast<int32_t>(i), args);
    return true;
}

bool take_packed_option(uint64_t packed, arg_vector& args, bool keep) {
    return take_option(unpack_name(packed), args, keep);
}

// Hands back the argument as the user typed it: looking up "-abc" can return "-ABC". The text is
// copied before the erase destroys it.
bool take_option_text(const std::string& name, std::string& out, arg_vector& args) {
    const int64_t i = find_match(name, args, 0, same_option_name);
    if (i < 0) return false;
    out = args[static_cast<size_t>(i)];
    erase_arg(static_cast<int32_t>(i), args);
    return true;
}

bool get_option_value(const char* name, std::string& out, arg_vector& args) {
    // Checked here because building a std::string from a null pointer is undefined.
    if (!name) return false;
    return get_option_value(std::string(name), out, args);
}

bool get_option_value(const std::string& name, std::string& out, arg_vector& args) {
    std::string* outs[] = {&out};
    return take_values(name, args, 0, same_option_name, outs, 1, true);
}

bool get_option_values(const std::string& name, std::string& out1, std::string& out2,
                       arg_vector& args) {
    std::string* outs[] = {&out1, &out2};
    return take_values(name, args, 0, same_option_name, outs, 2, true);
}

bool get_option_values(const std::string& name, std::string& out1, std::string& out2,
                       std::string& out3, arg_vector& args) {
    std::string* outs[] = {&out1, &out2, &out3};
    return take_values(name, args, 0, same_option_name, outs, 3, true);
}

// The last argument, false, is what permits the const_cast: take_values then skips its erase and
// reads the caller's vector without changing it.
bool peek_option_value(const std::string& name, std::string& out, const arg_vector& args,
                       bool from_index_1) {
    std::string* outs[] = {&out};
    arg_vector& unchanged = const_cast<arg_vector&>(args);  // not consumed
    return take_values(name, unchanged, from_index_1 ? 1 : 0, same_option_name, outs, 1, false);
}

bool take_option_argv(const std::string& name, int32_t* count, char** argv, bool keep) {
    const int32_t i = find_argv(name, count, argv);
    if (i < 0) return false;
    if (!keep) remove_argv(i, count, argv, 1);
    return true;
}

// Passing keep as true means that neither the count nor the pointers change.
bool has_option_argv(const std::string& name, int32_t* count, char** argv) {
    return take_option_argv(name, count, argv, true);
}

bool get_option_value_argv(const std::string& name, std::string& out, int32_t* count, char** argv) {
    std::string* outs[] = {&out};
    return values_argv(name, outs, 1, count, argv, true);
}

bool peek_option_value_argv(const std::string& name, std::string& out, int32_t* count, char** argv) {
    std::string* outs[] = {&out};
    return values_argv(name, outs, 1, count, argv, false);
}

bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            int32_t* count, char** argv) {
    std::string* outs[] = {&out1, &out2};
    return values_argv(name, outs, 2, count, argv, true);
}

bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            std::string& out3, int32_t* count, char** argv) {
    std::string* outs[] = {&out1, &out2, &out3};
    return values_argv(name, outs, 3, count, argv, true);
}

bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            std::string& out3, std::string& out4, int32_t* count, char** argv) {
    std::string* outs[] = {&out1, &out2, &out3, &out4};
    return values_argv(name, outs, 4, count, argv, true);
}

bool has_option_wide(const std::string& name, const warg_vector& args, bool from_index_1) {
    // The name is widened once, before the search, and not again for each argument.
    return find_match(uni::to_wide(name), args, from_index_1 ? 1 : 0, same_nocase_wide) >= 0;
}

bool take_option_wide(const std::string& name, warg_vector& args, bool keep) {
    const int64_t i = find_match(uni::to_wide(name), args, 0, same_nocase_wide);
    if (i < 0) return false;
    if (!keep) erase_arg_wide(static_cast<int32_t>(i), args);
    return true;
}

bool take_packed_option_wide(uint64_t packed, warg_vector& args, bool keep) {
    return take_option_wide(unpack_name(packed), args, keep);
}

bool get_option_value_wide(const std::string& name, std::wstring& out, warg_vector& args) {
    std::wstring* outs[] = {&out};
    return take_values(uni::to_wide(name), args, 0, same_nocase_wide, outs, 1, true);
}

bool get_option_values_wide(const std::string& name, std::wstring& out1, std::wstring& out2,
                            warg_vector& args) {
    std::wstring* outs[] = {&out1, &out2};
    return take_values(uni::to_wide(name), args, 0, same_nocase_wide, outs, 2, true);
}

// Appends to what args already holds. The result says whether args is non-empty afterwards, not
// whether this call added something. Null entries become empty strings, so positions still agree
// with argv.
bool args_to_vector(arg_vector& args, int32_t count, const char* const* argv) {
    if (argv)
        for (int32_t i = 0; i < count; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return !args.empty();
}

bool erase_arg(int32_t index, arg_vector& args) {
    // The negative test precedes the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<uint64_t>(index) >= args.size()) return false;
    args.erase(args.begin() + index);
    return true;
}

bool erase_arg_wide(int32_t index, warg_vector& args) {
    if (index < 0 || static_cast<uint64_t>(index) >= args.size()) return false;
    args.erase(args.begin() + index);
    return true;
}

void args_to_wide(const arg_vector& args, warg_vector& out) {
    out.clear();
    for (const auto& a : args) out.push_back(uni::to_wide(a));
}

// Unlike args_to_wide, an empty source leaves out untouched, so earlier contents survive.
void strings_to_wide(warg_vector& out, const arg_vector& args) {
    if (args.empty()) return;
    out.resize(args.size());
    for (size_t i = 0; i < args.size(); ++i) out[i] = uni::to_wide(args[i]);
}

bool args_to_wide_vector(warg_vector& out, int32_t count, const char* const* argv) {
    if (argv)
        for (int32_t i = 0; i < count; ++i) out.push_back(uni::to_wide(std::string(argv[i] ? argv[i] : "")));
    return !out.empty();
}

// Widens byte by byte without decoding, so a two-byte UTF-8 character becomes two wide characters.
// Null or empty text leaves out as it was.
void widen_cstring(const char* text, std::wstring& out) {
    if (!text || !*text) return;
    out.clear();
    for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<signed char>(*p));
}

// Callers that still need the original spelling must pass copies.
bool equals_nocase(std::string& a, std::string& b) {
    to_lower(a);
    to_lower(b);
    return a == b;
}
