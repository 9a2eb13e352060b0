/*
 * Finds attribute values in HTML text by plain character scanning, without building a tree. A
 * buffer is first cut into tags, each kept with its position, and scan_attribute then looks for
 * one attribute name inside a tag. The extract functions run these two steps in turn and append to
 * the caller's container, so the results of several buffers can gather in one. They return whether
 * that container holds anything, except that a buffer yielding no tags gives false at once.
 */
#include "util/markup/markup_links.h"

#include <algorithm>
#include <cstring>

#include "util/text/ascii_fold.h"

namespace {

constexpr size_t k_max_attribute_name = 256;

bool equal_nocase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (text_detail::ascii_lower(a[i]) != text_detail::ascii_lower(b[i])) return false;
    return true;
}

// The attribute search shared by both readers: value gets the value, eq the
// index of its "=" and size the characters examined after it. False when the
// value is missing or runs past the end; value keeps what was gathered.
bool scan_attribute(const char* text, size_t len, const char* name, std::string& value, size_t& eq,
                    uint64_t& size)
{
    const size_t n = std::strlen(name);
    // Refuses a text no longer than the name, which also keeps len - n below from wrapping around.
    if (static_cast<int64_t>(static_cast<int32_t>(len)) <= static_cast<int64_t>(n)) return false;
    size_t p = 0;
    while (p < len - n && !equal_nocase(text + p, name, n)) ++p;
    // Reaching len - n means no match: the name must leave at least one character after it for the
    // equals sign.
    if (p >= len - n) return false;
    const void* hit = std::memchr(text + p, '=', len - p);
    if (!hit) return false;
    eq = static_cast<size_t>(static_cast<const char*>(hit) - text);
    size_t i = eq + 1;
    // Skipped blanks and the opening quote count towards size, because the span starts right after
    // the equals sign.
    while (i < len && text[i] == ' ') {
        ++size;
        ++i;
    }
    if (i >= len) return false;
    const char quote = (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
    if (quote) {
        ++size;
        ++i;
    }
    for (; i < len; ++i) {
        const char c = text[i];
        if (!quote) {
            if (c == ' ' || c == '\r') return true;
            value.push_back(c);
            ++size;
            continue;
        }
        ++size;
        if (c == quote) return true;
        // Line ends inside a quoted value are left out of value but were counted above, so size
        // can exceed the length of value.
        if (c != '\r' && c != '\n') value.push_back(c);
    }
    return false;
}

template <class Sink>
bool collect_tags(const char* buffer, int32_t length, Sink sink)
{
    if (!buffer || length < 1) return false;
    std::string text;
    int32_t position = 0;
    bool inside = false;
    for (int32_t i = 0; i < length; ++i) {
        const char c = buffer[i];
        if (c == '<') {
            position = i + 1;
            inside = true;
            text.push_back(c);
        } else if (inside) {
            text.push_back(c);
        }
        // The bracket was appended above, so a tag reaches the sink with both ends; one still open
        // at the end of the buffer is never handed on.
        if (c == '>') {
            sink(text, position);
            text.clear();
            position = 0;
            inside = false;
        }
    }
    return true;
}

template <class Find>
bool extract_values(const char* buffer, int32_t length, std::vector<std::string>& values, Find find)
{
    std::vector<markup_tag> tags;
    if (!collect_markup_tags(buffer, length, tags)) return false;
    std::string value;
    for (const markup_tag& tag : tags)
        if (find(tag.first, value)) values.push_back(value);
    return !values.empty();
}

}  // namespace

string_offset_size::string_offset_size(const std::string& found, uint64_t at, uint64_t length)
    : text(found), offset(at), size(length)
{
}

bool collect_markup_tags(const char* buffer, int32_t length, std::vector<markup_tag>& tags)
{
    if (!collect_tags(buffer, length, [&](const std::string& t, int32_t pos) { tags.emplace_back(t, pos); }))
        return false;
    return !tags.empty();
}

bool find_tag_attribute(const markup_tag& tag, uint64_t length, const char* name, string_offset_size& result)
{
    if (!name || std::strlen(name) > k_max_attribute_name) return false;
    result.text.clear();
    result.offset = result.size = 0;
    // The caller's length is cut to the tag's own text so that the scan cannot read beyond it.
    const size_t len = static_cast<size_t>(std::min<uint64_t>(length, tag.first.size()));
    size_t eq = 0;
    uint64_t size = 0;
    if (!scan_attribute(tag.first.data(), len, name, result.text, eq, size)) return false;
    // When a buffer begins with <a href="x">, the tag position is 1 and the equals sign has index
    // 7, so offset is 8 and size is 3, both quotes included.
    result.offset = static_cast<uint64_t>(static_cast<int64_t>(tag.second) + static_cast<int64_t>(eq));
    result.size = size;
    return true;
}

bool get_attribute_value(const char* text, uint64_t length, const char* name, std::string& value)
{
    // Tested before value is cleared, so a null or overlong name leaves the caller's string as it
    // was.
    if (!name || std::strlen(name) > k_max_attribute_name) return false;
    value.clear();
    if (!text) return false;
    size_t eq = 0;
    uint64_t size = 0;
    return scan_attribute(text, static_cast<size_t>(length), name, value, eq, size);
}

bool extract_links(const char* buffer, int32_t length, link_map& links)
{
    std::vector<markup_tag> tags;
    if (!collect_markup_tags(buffer, length, tags)) return false;
    string_offset_size found;
    for (const markup_tag& tag : tags) {
        if (find_tag_attribute(tag, tag.first.size(), "href", found) ||
            find_tag_attribute(tag, tag.first.size(), "src", found))
            links.emplace(found.text, std::make_pair(static_cast<int32_t>(found.offset),
                                                     static_cast<int32_t>(found.size)));
    }
    return !links.empty();
}

bool extract_src_values(const char* buffer, int32_t length, std::vector<std::string>& values)
{
    return extract_values(buffer, length, values, [](const std::string& t, std::string& v) {
        return get_attribute_value(t.c_str(), t.size(), "src", v);
    });
}

bool extract_href_values(const char* buffer, int32_t length, std::vector<std::string>& values)
{
    return extract_values(buffer, length, values, [](const std::string& t, std::string& v) {
        return get_attribute_value(t.c_str(), t.size(), "href", v);
    });
}

bool extract_link_values(const char* buffer, int32_t length, std::vector<std::string>& values)
{
    return extract_values(buffer, length, values, [](const std::string& t, std::string& v) {
        // When the href scan fails, the src scan starts by clearing whatever the first one
        // gathered.
        return get_attribute_value(t.c_str(), t.size(), "href", v) ||
               get_attribute_value(t.c_str(), t.size(), "src", v);
    });
}
