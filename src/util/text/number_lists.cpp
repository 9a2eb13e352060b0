/*
 * Turns typed lists into vectors of numbers or ranges. Each function cuts the text into pieces
 * with the shared splitters, gives every piece to a single-number reader and leaves out those the
 * reader refuses. A result can therefore hold fewer items than the text has pieces, and positions
 * need not match.
 */
#include "util/text/number_lists.h"

#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/split_join.h"

char parse_u64_list_first_of(std::vector<uint64_t>& values, const std::string& text, bool trim_items,
                             bool keep_empty, const std::string& delims) {
    values.clear();
    if (text.empty()) return 0;
    std::vector<std::string> pieces;
    char used = split_first_of(pieces, text, trim_items, keep_empty, delims);
    for (const auto& p : pieces) {
        uint64_t v = 0;
        // The reader refuses trailing blanks, so without trimming a piece such as "2 " can be
        // lost.
        if (parse_u64_text(p, v)) values.push_back(v);
    }
    return used;
}

bool parse_u64_ranges(std::vector<std::pair<uint64_t, uint64_t>>& ranges, const std::string& text,
                      char list_delim, char range_delim) {
    ranges.clear();
    if (text.empty()) return false;
    std::vector<std::string> pieces;
    split_string(text, list_delim, pieces, false, false, false);
    for (auto& piece : pieces) {
        trim(piece);
        size_t cut = piece.find(range_delim);
        std::string low = cut == std::string::npos ? piece : piece.substr(0, cut);
        std::string high = cut == std::string::npos ? piece : piece.substr(cut + 1);
        trim(low);
        trim(high);
        uint64_t lo = 0, hi = 0;
        if (!parse_u64_text(low, lo) || !parse_u64_text(high, hi)) continue;
        // The bounds are stored as typed, without ordering them: "9-3" gives (9,3).
        ranges.emplace_back(lo, hi);
    }
    // True tells only that the text was not empty; the list may still be empty.
    return true;
}

bool parse_long_words(const std::string& text, std::vector<int64_t>& values) {
    values.clear();
    if (text.empty()) return false;
    std::vector<std::string> words;
    split_words(text.c_str(), 0, words, true);
    for (auto& w : words) {
        int64_t v = 0;
        // parse_long edits the string it is given, so the words are walked by non-const reference.
        if (parse_long(w, v)) values.push_back(v);
    }
    return !values.empty();
}

bool parse_long_list(const std::string& text, std::vector<int64_t>& values, char delim) {
    if (delim == ' ') return parse_long_words(text, values);
    std::vector<std::string> pieces;
    split_string(text, delim, pieces, false, false, false);
    for (auto& p : pieces) {
        trim(p);
        int64_t v = 0;
        if (parse_long(p, v)) values.push_back(v);
    }
    return !values.empty();
}

bool parse_byte_words(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.empty()) return false;
    std::vector<std::string> words;
    split_words(text.c_str(), 0, words, true);
    for (const auto& w : words) {
        uint32_t v = 0;
        // Values above 255 keep their low 8 bits: "300" gives 44.
        if (parse_uint(w, v)) bytes.push_back(uint8_t(v));
    }
    return !bytes.empty();
}
