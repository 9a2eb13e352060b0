/*
 * Cuts elements, attribute values and bracketed pieces out of text by plain searches for fixed
 * strings, without parsing the markup. Functions with output strings clear them first, so old
 * content never survives a miss. filter_xml_element works on raw bytes instead, through a work
 * buffer that is copied back at the end. The file functions read the whole file, change the bytes
 * in memory and only then write.
 */
#include "util/markup/xml_fragments.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "util/streams/file_bytes.h"
#include "util/text/case_trim.h"
#include "util/text/replace_cut.h"

namespace {

// One body serves both character widths; the delimiters come in as strings because a literal has
// one fixed width. The open tag is searched without its end, so attributes may follow the name,
// and a longer name with the same beginning matches too.
template <class Str>
bool extract_element(Str& element, Str& text, const Str& name, const Str& lt, const Str& close_open,
                     const Str& gt)
{
    element.clear();
    if (text.empty() || name.empty()) return false;
    const size_t open = text.find(lt + name);
    if (open == Str::npos) return false;
    const Str close = close_open + name + gt;
    const size_t end = text.find(close, open + name.size());
    if (end == Str::npos) return false;
    const size_t stop = end + close.size();
    // Both tags are known by now, so a failed call leaves text whole. With name b, "a<b>x</b>c"
    // has open 1, end 5 and stop 9: element gets the eight characters in between and text becomes
    // "ac".
    element = text.substr(open, stop - open);
    text = text.substr(0, open) + text.substr(stop);
    return true;
}

}  // namespace

bool extract_xml_element(std::string& element, std::string& text, const std::string& name)
{
    return extract_element<std::string>(element, text, name, "<", "</", ">");
}

bool extract_xml_element_wide(std::wstring& element, std::wstring& text, const std::wstring& name)
{
    return extract_element<std::wstring>(element, text, name, L"<", L"</", L">");
}

// Each pass erases at least one "(", so the loop ends although the search restarts from the front.
// "a(b(c)d)e" loses "(b(c)" and becomes "ad)e". An unclosed "(" stops the loop, and what is left
// stays in result even when the return value is false.
bool remove_parenthesized(const std::string& text, std::string& result)
{
    result.clear();
    if (text.empty() || text.find('(') == std::string::npos) return false;
    result = text;
    bool removed = false;
    for (size_t open = result.find('('); open != std::string::npos; open = result.find('(')) {
        const size_t close = result.find(')', open);
        if (close == std::string::npos) break;
        result.erase(open, close - open + 1);
        removed = true;
    }
    return removed;
}

// The outermost pair counts, so "a(b(c)d)e" gives "b(c)d". An empty pair is a miss, since the
// return value only tells whether result holds something.
bool get_parenthesized(const std::string& text, std::string& result)
{
    result.clear();
    if (text.empty()) return false;
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && open < close)
        result = text.substr(open + 1, close - open - 1);
    return !result.empty();
}

// Bytes outside the elements go to work one by one, those inside are skipped. depth counts the "<"
// seen since the open tag, so the "/>" of an inner tag is not taken for the end of the element.
// buffer is written only at the end, so every comparison reads unchanged input.
bool filter_xml_element(uint8_t* buffer, int32_t& size, const char* name)
{
    if (!buffer || size <= 0 || !name) return false;
    const size_t n = static_cast<size_t>(size);
    std::vector<uint8_t> work;
    try {
        work.resize(n);
    } catch (...) {
        return false;
    }
    const std::string open = std::string("<") + name;
    const std::string close = std::string("</") + name + ">";
    const size_t lo = open.size();
    const size_t lc = close.size();
    size_t i = 0, written = 0;
    bool inside = false, removed = false;
    int64_t depth = 0;
    while (i < n) {
        // A rest shorter than the close tag cannot hold one and is copied as it stands, even with
        // an element still open. This also keeps the open tag comparison inside the buffer: a name
        // of 6 letters makes lo 7 and lc 9, so at most 8 bytes are copied here.
        if (n - i < lc) {
            std::memcpy(work.data() + written, buffer + i, n - i);
            written += n - i;
            break;
        }
        if (buffers_equal_nocase(buffer + i, open.data(), static_cast<int32_t>(lo))) {
            // Past the name and the one character after it; the close tag is
            // longer than the open tag plus one, so i stays inside the buffer.
            i += lo + 1;
            inside = removed = true;
        } else if (!inside) {
            work[written++] = buffer[i++];
            depth = 0;
            continue;
        }
        if (buffer[i] == '<') ++depth;
        // At depth 0 the "/>" belongs to the element itself. In "<b a/>text" with name b, i is 3
        // after the open tag, meets the "/" at 4 and goes on at 6.
        if (buffer[i] == '/' && i + 1 < n && buffer[i + 1] == '>') {
            if (depth == 0) {
                inside = false;
                i += 2;
                continue;
            }
            --depth;
        }
        // i may have moved past an open tag in this same pass, so the remaining length is tested
        // again.
        if (inside && n - i >= lc && buffers_equal_nocase(buffer + i, close.data(), static_cast<int32_t>(lc))) {
            depth = 0;
            inside = false;
            i += lc;
        } else {
            ++i;
        }
    }
    if (removed && written > 0) std::memcpy(buffer, work.data(), written);
    size = static_cast<int32_t>(written);
    return true;
}

// text is read up to its terminating zero; length only limits where the closing quote may stand.
// In a href="x" the name href is found at 2, "=" at 6 and the quotes at 7 and 9.
bool get_quoted_attribute(const char* text, int32_t length, const char* name, std::string& value)
{
    value.clear();
    if (!text || length == 0 || !name) return false;
    const std::string t(text);
    const size_t at = t.find(name);
    if (at == std::string::npos) return false;
    const size_t eq = t.find('=', at);
    if (eq == std::string::npos) return false;
    const size_t q1 = t.find('"', eq);
    if (q1 == std::string::npos) return false;
    const size_t q2 = t.find('"', q1 + 1);
    if (q2 == std::string::npos) return false;
    if (static_cast<int64_t>(q2) > static_cast<int64_t>(length)) return false;
    value = t.substr(q1 + 1, q2 - q1 - 1);
    return true;
}

// Finds the n-th "=" first, then steps over one quoted value at a time until it gets there, which
// leaves pos just behind the previous value. For <a x="1" y="2"> and n = 2, nth is 10, pos moves
// from 3 to 8, and the cut from 8 to 10 holds the name y with its leading blank.
bool get_nth_attribute(const char* tag, int32_t length, int32_t n, std::string& name, std::string& value)
{
    name.clear();
    value.clear();
    if (!tag || length == 0 || n < 1) return false;
    const std::string t(tag);
    if (t.size() < 2 || t[0] != '<' || t[1] == ' ') return false;
    const size_t gt = t.find('>');
    if (gt == std::string::npos) return false;
    size_t nth = 0;
    for (int32_t k = 0; k < n; ++k) {
        nth = t.find('=', k == 0 ? 1 : nth + 1);
        if (nth == std::string::npos) return false;
    }
    if (nth >= gt) return false;
    const size_t blank = t.find(' ');
    if (blank == std::string::npos) return false;
    size_t pos = blank + 1;
    for (;;) {
        const size_t eq = t.find('=', pos);
        if (eq == nth) break;
        if (eq == std::string::npos || eq >= gt) return false;
        const size_t q1 = t.find('"', eq);
        if (q1 == std::string::npos) return false;
        const size_t q2 = t.find('"', q1 + 1);
        if (q2 == std::string::npos || q2 + 1 >= gt) return false;
        pos = q2 + 1;
    }
    name = without_char(t.substr(pos, nth - pos), ' ');
    const size_t q1 = t.find('"', nth);
    const size_t q2 = q1 == std::string::npos ? q1 : t.find('"', q1 + 1);
    if (q2 == std::string::npos || q2 >= gt) {
        // The name was set before the value was checked, so it is cleared to leave both outputs
        // empty on failure.
        name.clear();
        return false;
    }
    value = t.substr(q1 + 1, q2 - q1 - 1);
    return true;
}

// The close tag is searched from the end of the open tag, so attributes stay out of result. An
// element with nothing in it gives true and an empty result.
bool get_element_text(const char* text, int32_t length, const char* name, std::string& result)
{
    result.clear();
    if (!text || length == 0 || !name) return false;
    const std::string t(text);
    const size_t open = t.find(std::string("<") + name);
    if (open == std::string::npos) return false;
    const size_t gt = t.find('>', open);
    if (gt == std::string::npos) return false;
    const size_t close = t.find(std::string("</") + name + ">", gt);
    if (close == std::string::npos) return false;
    result = t.substr(gt + 1, close - gt - 1);
    return true;
}

bool strip_script_file(const char* input_path, const char* output_path, bool in_place)
{
    if (!input_path) return false;
    std::vector<uint8_t> bytes;
    if (!file_bytes::read_file(input_path, bytes)) return false;
    int32_t size = static_cast<int32_t>(bytes.size());
    if (!filter_xml_element(bytes.data(), size, "script")) size = 0;  // an empty file stays empty
    const size_t keep = static_cast<size_t>(size);
    // in_place wins when an output path is given as well.
    if (in_place) return file_bytes::replace_file(input_path, bytes.data(), keep);
    if (output_path) return file_bytes::write_file(output_path, bytes.data(), keep);
    return file_bytes::write_all(STDOUT_FILENO, bytes.data(), keep);
}

bool remove_text_in_file(const char* path, const char* text, bool nocase)
{
    if (!path || !text) return false;
    std::vector<uint8_t> bytes;
    if (!file_bytes::read_file(path, bytes)) return false;
    uint32_t size = static_cast<uint32_t>(bytes.size());
    uint8_t* buf = nullptr;
    try {
        buf = new uint8_t[size ? size : 1];
    } catch (...) {
        return false;
    }
    if (size) std::memcpy(buf, bytes.data(), size);
    // The file is replaced only after the removal reported success. buf is freed just below, so a
    // return added in between would leak it.
    const bool ok = remove_all_from_buffer(buf, size, text, nocase) && file_bytes::replace_file(path, buf, size);
    delete[] buf;
    return ok;
}

bool erase_first_in_buffer(char* buffer, const char* text, bool nocase)
{
    if (!buffer || !text) return false;
    std::string copy(buffer);
    std::string what(text);
    if (!erase_first(copy, what, nocase)) return false;
    // The extra byte is the terminating zero, without which the old tail would still show behind
    // the shortened text.
    std::memcpy(buffer, copy.c_str(), copy.size() + 1);
    return true;
}
