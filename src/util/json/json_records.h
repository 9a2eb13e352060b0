#pragma once
// A light reader for flat JSON records: the text of each wanted field of each
// record, found by its quoted name, without a parse tree (no escapes, numbers
// or nesting are decoded).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct json_object {
    std::vector<std::string> names;                // the wanted names, caller's order
    std::vector<std::string> values;               // value text per name, "" when absent
    std::map<std::string, uint32_t> name_index;    // lowercased name to its first position

    void clear();
};

// One object per balanced "{...}" span of text; true when there is one.
bool parse_json_records(std::vector<json_object>& objects, const std::vector<std::string>& keys,
                        const std::string& text);
// The text after each key's colon in one record (keys matched ignoring case).
bool get_json_values(std::vector<std::string>& values, const std::vector<std::string>& keys,
                     const std::string& record);
// For keys whose value is an array of objects: the text from the key's
// opening quote up to the closing "]"; true when a key got a value.
bool get_json_arrays(std::vector<std::string>& values, const std::vector<std::string>& keys,
                     const std::string& record);
