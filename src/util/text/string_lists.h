#pragma once
// Operations on string lists: interleaving names with values, removing
// duplicates in order, taking one list from another, a named pair of
// parallel lists; and a check that the C library knows a locale name.
#include <cstdint>
#include <string>
#include <vector>

// '-a', '1', '-b' from names '-a', '-b' and values '1', ''. False for lists
// of different lengths or an empty name (output emptied).
bool interleave_names_values(std::vector<std::string>& out, const std::vector<std::string>& names,
                             const std::vector<std::string>& values);
void dedupe_strings(std::vector<std::string>& items);
void dedupe_wstrings(std::vector<std::wstring>& items);
// Appends what is left, in descending byte order (lowercased with nocase).
bool subtract_string_list(const std::vector<std::string>& items, const std::vector<std::string>& removals,
                          std::vector<std::string>& out, bool nocase);

struct named_list_pair {
    std::string name;
    bool lists_set = false;
    std::vector<std::string> first;
    std::vector<std::string> second;
};
// Takes the name and both lists only when the first is not empty and both
// have the same size; always 0.
int32_t set_name_and_lists(named_list_pair& pair, const std::string& name, const std::vector<std::string>& first,
                           const std::vector<std::string>& second);

bool is_locale_name_valid(const char* name);
