#pragma once
// ASCII-only case folding of one narrow or wide character; internal to the
// text core. The process stays in the C locale, where tolower/toupper change
// only these letters, and no wide or negative value may reach them.

namespace text_detail {

template <class C>
constexpr C ascii_lower(C c) {
    return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c + 32) : c;
}

template <class C>
constexpr C ascii_upper(C c) {
    return (c >= C('a') && c <= C('z')) ? static_cast<C>(c - 32) : c;
}

template <class S>
S& lower_in_place(S& s) {
    for (auto& c : s) c = ascii_lower(c);
    return s;
}

}  // namespace text_detail
