#pragma once
// Options taken out of a wide argument vector (count and array of wide
// C strings, entry 0 the program): the first entry equal to the name,
// ignoring ASCII case, is removed with its values; later pointers move down.
#include <cstdint>
#include <string>

bool take_option_wargv(const std::wstring& name, int32_t& argc, wchar_t** argv);
// value is emptied first.
bool get_option_value_wargv(const std::wstring& name, std::wstring& value, int32_t& argc, wchar_t** argv);
// The outputs stay untouched when the option or a value is missing.
bool get_option_value2_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, int32_t& argc,
                             wchar_t** argv);
bool get_option_value3_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, std::wstring& v3,
                             int32_t& argc, wchar_t** argv);
bool get_option_value4_wargv(const std::wstring& name, std::wstring& v1, std::wstring& v2, std::wstring& v3,
                             std::wstring& v4, int32_t& argc, wchar_t** argv);
