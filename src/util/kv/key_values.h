#pragma once
// Readers of small structured texts: key=value lines (Zone.Identifier
// streams), URL query strings and arrays of brace-delimited objects.
#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using key_value_map = std::map<std::string, std::string>;

// One pair per line holding "="; the first "=" splits; a repeated key keeps
// its first value. True when the map holds a pair.
bool parse_key_values(key_value_map& out, const std::vector<uint8_t>& bytes);
bool parse_url_query(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& url);
// The texts of the top-level objects of an array of objects.
bool split_object_array(std::list<std::string>& objects, const std::string& text);
// The JSON reader passes its record list, which the split leaves alone.
template <class Records>
bool split_object_array(Records& /*records*/, std::list<std::string>& objects, const std::string& text)
{
    return split_object_array(objects, text);
}
// "k":"v" pairs in key order, separated by the separator and one blank.
void write_quoted_map_pairs(std::ostream& out, const key_value_map& map, char separator);
