/*
 * Pulls the values of given keys out of JSON-like text by searching for quoted key names and
 * nearby punctuation, without building a tree. parse_json_records splits the text into records and
 * runs get_json_values on each, while get_json_arrays is a separate search for arrays of objects.
 * Matching ignores case: positions are found in a lowered copy and used to cut the original
 * record, so lowering must keep every byte in its place.
 */
#include "util/json/json_records.h"

#include <list>

#include "util/kv/key_values.h"
#include "util/text/case_trim.h"

namespace {

constexpr size_t npos = std::string::npos;

std::string quoted_lower(const std::string& key)
{
    std::string p = "\"" + key + "\"";
    return to_lower(p);
}

// End of the value that starts at s, or npos when nothing after s can end one.
size_t value_end(const std::string& rec, size_t s)
{
    const size_t comma_quote = rec.find(",\"", s);
    // A brace right before the comma closes a nested object and is left out: in
    // {"a":{"b":1},"c":2} the value of b ends after the 1.
    if (comma_quote != npos) return (comma_quote > 0 && rec[comma_quote - 1] == '}') ? comma_quote - 1 : comma_quote;
    const size_t comma = rec.find(',', s);
    if (comma != npos) {
        const size_t q1 = rec.find('"', s);
        if (q1 != npos && q1 < comma) {
            const size_t q2 = rec.find('"', q1 + 1);
            // The comma lies between two quotes and so belongs to the text: "Doe, Jane" is kept
            // whole, up to and including its closing quote.
            if (q2 != npos && q2 >= comma) return q2 + 1;
        }
        return comma;
    }
    return rec.find('}', s);
}

// Empties values, then sizes it to the keys with a lowercased copy of the
// record beside it; false for an empty record or key list.
bool start_values(std::vector<std::string>& values, const std::vector<std::string>& keys, const std::string& record,
                  std::string& lower)
{
    values.clear();
    if (record.empty() || keys.empty()) return false;
    values.assign(keys.size(), std::string());
    lower = record;
    to_lower(lower);
    return true;
}

}  // namespace

void json_object::clear()
{
    names.clear();
    values.clear();
    name_index.clear();
}

// Values line up with keys by index; a key that is empty or not found leaves an empty string in
// its slot. The result says only that there was something to search, not that a key was found.
bool get_json_values(std::vector<std::string>& values, const std::vector<std::string>& keys,
                     const std::string& record)
{
    std::string lower;
    if (!start_values(values, keys, record, lower)) return false;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].empty()) continue;
        // One match decides: when no colon follows it, or nothing after its colon
        // ends a value, no later match can do better.
        const size_t at = lower.find(quoted_lower(keys[k]));
        if (at == npos) continue;
        const size_t colon = lower.find(':', at);
        if (colon == npos) continue;
        const size_t s = colon + 1;
        // For {"Name":"Bob","Age":5} and key name, the colon is at 7, the value starts at 8 and
        // ends at 13, which cuts "Bob" with its quotes.
        const size_t e = value_end(record, s);
        if (e == npos) continue;
        std::string v = record.substr(s, e > s ? e - s : 0);
        strip_quotes(v);
        values[k] = v;
    }
    return true;
}

// Accepts a key only when its array ends in an object, and tries later matches of the key when one
// does not fit. True means at least one key was filled.
bool get_json_arrays(std::vector<std::string>& values, const std::vector<std::string>& keys,
                     const std::string& record)
{
    std::string lower;
    if (!start_values(values, keys, record, lower)) return false;
    bool any = false;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].empty()) continue;
        const std::string p = quoted_lower(keys[k]);
        for (size_t at = lower.find(p); at != npos; at = lower.find(p, at + 1)) {
            const size_t colon = lower.find(':', at);
            if (colon == npos) break;
            // The pattern includes both quotes, so this allows at most two characters between the
            // key and its colon; the bracket test below allows one after the colon.
            if (colon - at > p.size() + 2) continue;
            const size_t open = lower.find('[', colon);
            if (open == npos) break;
            if (open - colon >= 3) continue;
            const size_t close = lower.find(']', open);
            if (close == npos) break;
            const size_t brace = lower.rfind('}', close);
            // Up to four characters may stand between the last brace and the bracket. A brace in
            // front of the quoted key is always at least 6 away, so an earlier object cannot make
            // an empty array pass.
            if (brace == npos || close - brace >= 6) continue;
            // The cut starts at the quoted key, not at the bracket, and stops before the closing
            // one.
            std::string v = record.substr(at, close - at);
            strip_quotes(v);
            values[k] = v;
            any = true;
            break;
        }
    }
    return any;
}

bool parse_json_records(std::vector<json_object>& objects, const std::vector<std::string>& keys,
                        const std::string& text)
{
    objects.clear();
    std::list<std::string> records;
    if (!split_object_array(objects, records, text) || records.empty()) return false;
    objects.reserve(records.size());
    for (const std::string& rec : records) {
        objects.emplace_back();
        json_object& obj = objects.back();
        // A record that yields no values still keeps its place as an object without names, so
        // objects stay in step with the records.
        if (!get_json_values(obj.values, keys, rec)) continue;
        obj.names.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(obj.values.size()));
        for (size_t i = 0; i < obj.names.size(); ++i) {
            std::string lower = obj.names[i];
            // Indexed by the lowered name, while names keeps the caller's spelling; the number is
            // the position in both names and values.
            obj.name_index.emplace(to_lower(lower), static_cast<uint32_t>(i));
        }
    }
    return !objects.empty();
}
