#pragma once
// Link targets of HTML text: the "href" and "src" values of its tags, with
// where each value stands in the scanned buffer.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A tag's text from "<" through ">" and the position after its "<".
using markup_tag = std::pair<std::string, int32_t>;
// Link value to (offset, size) of its span; equal values all kept, in order.
using link_map = std::multimap<std::string, std::pair<int32_t, int32_t>>;

struct string_offset_size {
    std::string text;
    std::string aux_text1;
    std::string aux_text2;
    uint64_t aux_value1 = 0;
    uint64_t aux_value2 = 0;
    uint64_t offset = 0;
    uint64_t size = 0;

    string_offset_size() = default;
    string_offset_size(const std::string& found, uint64_t at, uint64_t length);
};

// Appends the complete tags of the buffer (a ">" outside a tag appends an
// empty one at position 0); true when tags holds one afterwards.
bool collect_markup_tags(const char* buffer, int32_t length, std::vector<markup_tag>& tags);
// The value of the attribute name (case-insensitive, names up to 256
// characters) in the first length characters of a tag, with its span counted
// from just after the "=" in the scanned buffer.
bool find_tag_attribute(const markup_tag& tag, uint64_t length, const char* name, string_offset_size& result);
bool get_attribute_value(const char* text, uint64_t length, const char* name, std::string& value);
// "href", else "src", of every tag into links (not cleared first).
bool extract_links(const char* buffer, int32_t length, link_map& links);
bool extract_src_values(const char* buffer, int32_t length, std::vector<std::string>& values);
bool extract_href_values(const char* buffer, int32_t length, std::vector<std::string>& values);
bool extract_link_values(const char* buffer, int32_t length, std::vector<std::string>& values);
