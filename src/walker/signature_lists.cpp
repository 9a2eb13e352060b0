/*
 * Turns text into byte patterns made of chunks, each a run of literal bytes followed by a gap of
 * bytes that may hold any value. Wildcard names, token lines and signature records all feed one
 * builder, which must be finished before its last run reaches the pattern. A list file is read
 * whole into memory, split into lines and gathered into one reused record, which is handed out
 * once it has both chunks and a place. The place then decides which of the caller's three lists
 * receives it.
 */
#include "walker/signature_lists.h"

#include "frame/io/fileio.h"
#include "util/cell/text_lines.h"
#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/split_join.h"

namespace {

// Keeps a file's size well inside the uint32_t length of the read and the signed line splitter's
// range.
constexpr uint64_t k_list_limit = 0x10000000;

// Literal bytes collect into a run; wildcard bytes into a pending count that
// becomes the gap of the run before them when the next literal byte comes.
struct run_builder {
    extended_pattern& pattern;
    std::vector<uint8_t> run;
    uint32_t pending = 0;

    void wildcard(uint32_t bytes) { pending += bytes; }
    void literal(uint8_t byte)
    {
        if (pending > 0) {
            pattern.append_chunk(run, int(pending));
            run.clear();
            pending = 0;
        }
        run.push_back(byte);
    }
    void finish()
    {
        // The run is empty here only when no literal byte came, so wildcards alone add no chunk;
        // after a literal, trailing ones become the last chunk's gap.
        if (!run.empty()) pattern.append_chunk(run, int(pending));
        run.clear();
        pending = 0;
    }
};

bool finish_valid(extended_pattern& pattern)
{
    pattern.valid = pattern.minimum_length() != 0 ? 1 : 0;
    return pattern.valid != 0;
}

// Unsigned hexadecimal with an optional "0x"; reading stops at the first
// character that is no hex digit, and no digit reads 0.
uint32_t hex_token(const std::string& token)
{
    size_t i = 0;
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) i = 2;
    uint32_t value = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            break;
        // Digits beyond eight push the highest out of the value; callers keep only the low byte,
        // so "14D" ends as 4D.
        value = (value << 4) | digit;
    }
    return value;
}

// A start position of 0 lets rfind match at the first character only, so the rest of the line is
// not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool read_list_file(const std::string& path, std::vector<uint8_t>& data)
{
    uni::fileio file;
    if (!file.open(path, false, false, false)) return false;
    const uint64_t size = file.size();
    // Checked before the buffer is sized, so an empty or oversized file costs no allocation.
    bool ok = size >= 1 && size <= k_list_limit;
    if (ok) {
        try {
            data.assign(size_t(size), 0);
        } catch (...) {
            ok = false;
        }
    }
    if (ok) {
        uint32_t length = uint32_t(size);
        // The length is compared again after the read, so a short read counts as failure.
        ok = file.read_at(data.data(), length, 0) && length == size;
    }
    file.close();
    return ok;
}

}  // namespace

bool pattern_from_wildcard(const std::string& text, extended_pattern& pattern)
{
    pattern.reset();
    run_builder b{pattern, {}, 0};
    for (const char c : text) {
        if (c == '?')
            b.wildcard(1);
        else
            b.literal(uint8_t(c));
    }
    b.finish();
    return finish_valid(pattern);
}

bool pattern_from_wildcard(const std::wstring& text, extended_pattern& pattern)
{
    pattern.reset();
    run_builder b{pattern, {}, 0};
    for (const wchar_t c : text) {
        if (c == L'?') {
            b.wildcard(2);
        } else {
            // "A?" gives the literals 41 00 and then a gap of 2, so gaps stay whole UTF-16 units.
            const uint32_t unit = uint32_t(c) & 0xFFFF;
            b.literal(uint8_t(unit & 0xFF));
            b.literal(uint8_t(unit >> 8));
        }
    }
    b.finish();
    return finish_valid(pattern);
}

bool parse_hex_pattern(const std::string& text, bool hex, extended_pattern& pattern)
{
    pattern.reset();
    std::vector<std::string> words;
    if (text.empty() || !split_words(text, words) || words.empty()) return false;
    run_builder b{pattern, {}, 0};
    for (const auto& w : words) {
        if (w.empty()) continue;
        if (w[0] == '?') {
            b.wildcard(1);
            continue;
        }
        // Reset for each word, so an unreadable one becomes a literal 00 and not the previous
        // word's value.
        uint32_t value = 0;
        if (hex)
            value = hex_token(w);
        else
            parse_uint(w, value);  // 0 when nothing reads
        b.literal(uint8_t(value & 0xFF));
    }
    b.finish();
    return finish_valid(pattern);
}

bool parse_signature_list(const uint8_t* data, uint32_t size, bool all, std::vector<extended_pattern>& out)
{
    out.clear();
    std::vector<std::string> lines;
    // The upper bound keeps the cast to int32_t below from turning negative.
    if (!data || size == 0 || size > 0x7FFFFFFFu) return false;
    if (!split_buffer_lines(data, int32_t(size), lines)) return false;
    extended_pattern record;
    // Called after either kind of line, so "signature" and "ep_only" may come in any order and the
    // second one completes the record. A record the filter rejects is reset too, so its chunks do
    // not run into the next one.
    auto complete = [&]() {
        if (record.chunks.empty() || record.match_place == 0) return;
        if (all || record.match_place == 2) {
            out.push_back(record);
            out.back().valid = 1;
        }
        record.reset();
    };
    for (auto& line : lines) {
        trim(line);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::string name;
            // Brackets are dropped wherever they stand: "[A [b]]" names the record "A b".
            for (const char c : line)
                if (c != '[' && c != ']') name.push_back(c);
            trim(name);
            record.description = name;
            continue;
        }
        if (starts_with(line, "signature")) {
            const size_t eq = line.find('=');
            // A line without "=" ends the parsing, but records completed before it are kept and
            // still count as success.
            if (eq == std::string::npos) break;
            std::string tokens_text = line.substr(eq + 1);
            trim(tokens_text);
            if (tokens_text.empty()) continue;
            std::vector<std::string> tokens;
            split_string(tokens_text, ' ', tokens, false, false, false);
            run_builder b{record, {}, 0};
            bool any_token = false;
            for (const auto& t : tokens) {
                if (t.empty()) continue;
                any_token = true;
                if (t[0] == '?')
                    b.wildcard(1);
                else
                    b.literal(uint8_t(hex_token(t) & 0xFF));
            }
            b.finish();
            if (any_token) complete();
            continue;
        }
        if (starts_with(line, "ep_only")) {
            if (line.find('=') == std::string::npos) break;
            // The first place set holds until the record is reset. A value with neither word gives
            // 1, which load_signature_patterns sorts into at_start.
            if (record.match_place == 0) {
                if (line.find("true") != std::string::npos)
                    record.match_place = 2;
                else if (line.find("false") != std::string::npos)
                    record.match_place = 5;
                else
                    record.match_place = 1;
            }
            complete();
            continue;
        }
        complete();
    }
    return !out.empty();
}

bool load_signature_file(const char* path, std::vector<extended_pattern>& out)
{
    out.clear();
    // Must come before the conversion, since building a std::string from a null pointer is
    // undefined.
    if (!path) return false;
    return load_signature_file(std::string(path), out, false);
}

bool load_signature_file(const std::string& path, std::vector<extended_pattern>& out, bool all)
{
    out.clear();
    std::vector<uint8_t> data;
    if (path.empty() || !read_list_file(path, data)) return false;
    return parse_signature_list(data.data(), uint32_t(data.size()), all, out) && !out.empty();
}

bool load_signature_patterns(std::vector<extended_pattern>& at_entry, std::vector<extended_pattern>& anywhere,
                             std::vector<extended_pattern>& at_start, const std::string& path, bool all,
                             bool append)
{
    if (!append) {
        at_entry.clear();
        anywhere.clear();
        at_start.clear();
    }
    // Loaded apart from the caller's lists, so a failed load with append leaves them as they were;
    // without append they are already empty by then. Unless all is set, only place 2 arrives here
    // and just at_entry can grow.
    std::vector<extended_pattern> list;
    if (!load_signature_file(path, list, all)) return false;
    for (const auto& p : list) {
        if (p.match_place == 2)
            at_entry.push_back(p);
        else if (p.match_place == 5)
            anywhere.push_back(p);
        else
            at_start.push_back(p);
    }
    return true;
}
