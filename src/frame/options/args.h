#pragma once
// Argument vectors: the words of the command line with the program path at
// index 0. Each parser takes out what it knows; the rest is left over. Names
// match when they have the same length and are equal after ASCII lower-casing;
// the first match wins; a failed lookup changes nothing.
#include <cstdint>
#include <string>
#include <vector>

using arg_vector = std::vector<std::string>;
using warg_vector = std::vector<std::wstring>;

// The name test of every lookup below.
bool same_option_name(const std::string& a, const std::string& b);

bool has_option(const std::string& name, const arg_vector& args, bool from_index_1 = false);
bool take_option(const std::string& name, arg_vector& args, bool keep = false);
// `packed` holds up to eight characters, the first in the most significant
// byte that holds one; only 'a' to 'z' are kept.
bool take_packed_option(uint64_t packed, arg_vector& args, bool keep = false);
bool take_option_text(const std::string& name, std::string& out, arg_vector& args);
bool get_option_value(const char* name, std::string& out, arg_vector& args);
bool get_option_value(const std::string& name, std::string& out, arg_vector& args);
bool get_option_values(const std::string& name, std::string& out1, std::string& out2,
                       arg_vector& args);
bool get_option_values(const std::string& name, std::string& out1, std::string& out2,
                       std::string& out3, arg_vector& args);
bool peek_option_value(const std::string& name, std::string& out, const arg_vector& args,
                       bool from_index_1 = false);

// Raw argument arrays; the search starts at index 1.
bool take_option_argv(const std::string& name, int32_t* count, char** argv, bool keep = false);
bool has_option_argv(const std::string& name, int32_t* count, char** argv);
bool get_option_value_argv(const std::string& name, std::string& out, int32_t* count, char** argv);
bool peek_option_value_argv(const std::string& name, std::string& out, int32_t* count, char** argv);
bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            int32_t* count, char** argv);
bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            std::string& out3, int32_t* count, char** argv);
bool get_option_values_argv(const std::string& name, std::string& out1, std::string& out2,
                            std::string& out3, std::string& out4, int32_t* count, char** argv);

// Wide argument vectors.
bool has_option_wide(const std::string& name, const warg_vector& args, bool from_index_1 = false);
bool take_option_wide(const std::string& name, warg_vector& args, bool keep = false);
bool take_packed_option_wide(uint64_t packed, warg_vector& args, bool keep = false);
bool get_option_value_wide(const std::string& name, std::wstring& out, warg_vector& args);
bool get_option_values_wide(const std::string& name, std::wstring& out1, std::wstring& out2,
                            warg_vector& args);

bool args_to_vector(arg_vector& args, int32_t count, const char* const* argv);
bool erase_arg(int32_t index, arg_vector& args);
bool erase_arg_wide(int32_t index, warg_vector& args);
void args_to_wide(const arg_vector& args, warg_vector& out);
void strings_to_wide(warg_vector& out, const arg_vector& args);
bool args_to_wide_vector(warg_vector& out, int32_t count, const char* const* argv);
void widen_cstring(const char* text, std::wstring& out);
// Lower-cases both arguments in place, then compares them.
bool equals_nocase(std::string& a, std::string& b);
