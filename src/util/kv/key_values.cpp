/*
 * Splits small structured texts into pairs or object texts, and writes pairs back in quoted form.
 * The readers clear their outputs first and return false when nothing was found, so results of an
 * earlier call never remain.
 */
#include "util/kv/key_values.h"

#include "util/cell/text_escapes.h"
#include "util/cell/text_lines.h"
#include "util/text/split_join.h"

bool parse_key_values(key_value_map& out, const std::vector<uint8_t>& bytes)
{
    out.clear();
    if (bytes.empty()) return false;
    std::vector<std::string> lines;
    buffer_to_lines(bytes, lines);
    for (const std::string& line : lines) {
        // Lines without "=", such as a section header, are skipped; "a=b=c" gives key "a" and
        // value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace(line.substr(0, eq), line.substr(eq + 1));  // first line wins
    }
    return !out.empty();
}

bool parse_url_query(std::vector<std::string>& keys, std::vector<std::string>& values, const std::string& url)
{
    keys.clear();
    values.clear();
    if (url.empty()) return false;
    std::string decoded;
    // When decoding reports failure, the URL is searched as given.
    if (!percent_decode(decoded, url, 0, std::string())) decoded = url;
    size_t q = decoded.find('?');
    if (q == std::string::npos) return false;
    std::string query = decoded.substr(q + 1);
    if (query.empty()) return false;
    std::vector<std::string> items;
    split_string(query, '&', items, true, true, false);
    for (const std::string& item : items) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            keys.push_back(item);
            // An item without "=" still gets an empty value, so keys[i] and values[i] belong
            // together. Repeated keys are kept.
            values.emplace_back();
        } else {
            keys.push_back(item.substr(0, eq));
            values.push_back(item.substr(eq + 1));
        }
    }
    return !keys.empty();
}

bool split_object_array(std::list<std::string>& objects, const std::string& text)
{
    objects.clear();
    if (text.empty()) return false;
    size_t bracket = text.find('[');
    size_t brace = text.find('{');
    // Without a "[" ahead of the first "{", the whole text counts as one object and is returned
    // unchanged.
    if (bracket == std::string::npos || (brace != std::string::npos && brace < bracket)) {
        objects.push_back(text);
        return true;
    }
    if (brace == std::string::npos) return false;

    // An object ends when as many braces have closed as opened: in [{"a":{"b":1}},{"c":2}] the
    // counts meet at 2 after the inner object's parent closes, then at 1 for the second object.
    // One still open at the end of the text is dropped.
    size_t opens = 0, closes = 0, start = 0, end = 0;
    for (size_t i = brace; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            if (opens == closes) start = i;
            ++opens;
        } else if (c == '}') {
            // Counting a stray "}" would put closes ahead of opens, and the next "{" would no
            // longer mark a start.
            if (opens == 0) continue;  // a closing brace before any object
            ++closes;
            end = i + 1;
            if (opens == closes) {
                objects.push_back(text.substr(start, end - start));
                opens = closes = 0;
            }
        }
    }
    return !objects.empty();
}

void write_quoted_map_pairs(std::ostream& out, const key_value_map& map, char separator)
{
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out << separator << ' ';
        first = false;
        out << '"' << key << "\":\"" << value << '"';
    }
}
