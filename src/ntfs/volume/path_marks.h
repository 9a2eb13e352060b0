#pragma once
// Limits and the marker of a path that cannot be completed. They sit below
// every walk that builds paths from parent references (the collection's and
// the link graph's), so that both mark a cycle the same way.
#include <cstdint>

inline constexpr uint32_t k_max_path_depth = 1024;
inline constexpr const wchar_t* k_path_corrupted = L"<path corrupted>";
