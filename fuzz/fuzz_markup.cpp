// Markup text reaches the escapes, element readers, the splitter and the link
// finder from files the user names: every one must stay inside its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/markup/markup_escape.h"
#include "util/markup/markup_links.h"
#include "util/markup/markup_text.h"
#include "util/markup/xml_fragments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto len = static_cast<int32_t>(size);

    const std::string xml = escape_xml_text(text);
    for (unsigned char c : xml)
        if ((c < 32 || c > 126) && c != '\r' && c != '\n') __builtin_trap();
    std::string html;
    escape_html_text(html, text);

    std::vector<uint8_t> buf(data, data + size);
    int32_t n = len;
    filter_xml_element(buf.data(), n, "script");
    if (n < 0 || n > len) __builtin_trap();

    std::string element, rest = text, out, name, value;
    extract_xml_element(element, rest, "b");
    remove_parenthesized(text, out);
    get_parenthesized(text, out);
    const std::string z = text.c_str();  // the NUL-terminated readers see up to the first NUL
    get_quoted_attribute(z.c_str(), len, "src", value);
    get_nth_attribute(z.c_str(), len, 2, name, value);
    get_element_text(z.c_str(), len, "p", value);

    std::vector<std::string> segs;
    split_markup(text.data(), len, segs, (size & 1) != 0);
    normalize_markup_tags(segs);
    std::vector<std::wstring> wsegs;
    split_markup_utf16(data, len, wsegs);
    normalize_markup_tags_wide(wsegs);

    link_map links;
    extract_links(text.data(), len, links);
    // A "<" inside an open tag restarts the tag's position but not its text, so
    // an offset may lie past the value; the span's size is always counted.
    for (const auto& [v, span] : links)
        if (span.second < 0 || static_cast<int64_t>(v.size()) > span.second) __builtin_trap();
    std::vector<std::string> values;
    extract_link_values(text.data(), len, values);
    return 0;
}
