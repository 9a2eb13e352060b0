#pragma once
// Entry filters of the MFT reader context: one filter on names, extensions,
// paths, records, directories or signature classes with its display texts,
// and one byte pattern with fixed and open gaps.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct filter_metadata {
    // What a filter selects. Bit 0x8000 may be added to any kind; it is a
    // mark for pruning filter maps and does not change the meaning.
    enum : uint32_t {
        kind_extension = 0,
        kind_partial_name = 1,
        kind_path_name = 2,
        kind_record = 3,
        kind_dir_path = 4,
        kind_dir_record = 5,
        kind_signature = 6,
        kind_dir_path_b = 7,
        kind_name = 8,
        kind_mark = 0x8000,
        kind_unset = 0x1234,
    };

    uint64_t inode = ~0ull;
    uint8_t whole_entry = 0;        // the entry itself, not only named streams
    uint8_t named_streams = 0;      // the streams listed in names
    uint8_t has_stream_part = 0;    // the text after a ':' went into names
    uint8_t substring_match_a = 0;
    uint8_t substring_match_b = 0;
    std::wstring pattern;
    std::set<std::wstring> names;
    uint32_t kind = kind_unset;
    std::string path_text;
    std::string name_text;
    std::string description;
    uint64_t spare_a = 0;
    uint64_t spare_b = 0;
    std::string path_utf8;

    filter_metadata() = default;
    // Pattern filters; the two-argument form sets both match flags for kind 1.
    filter_metadata(const std::wstring& text, uint32_t kind);
    filter_metadata(const std::wstring& text, uint8_t match_a, uint8_t match_b, uint32_t kind);
    // Record filters (kind 3 for a file, 5 for a directory).
    filter_metadata(uint64_t record, const std::wstring& path, uint32_t kind);

    // Fills path_text, name_text and description by kind; false only for an
    // unknown signature class.
    bool describe();

private:
    void set_pattern(const std::wstring& text);
};

// Elements in order, each a literal chunk or a placeholder ("-"), each
// followed by a gap of bytes of any content. The three vectors always have
// one entry per element.
struct extended_pattern {
    std::vector<std::string> chunks;
    std::vector<uint8_t> chunk_is_literal;
    std::vector<uint16_t> gaps;     // 65535 after a literal chunk: any number of bytes
    uint32_t reserved_a = 0;        // carried by copies, otherwise unused
    uint32_t reserved_b = 0;
    uint32_t match_place = 0;       // 1 buffer start, 2 PE entry point, else anywhere
    std::string description;
    uint8_t valid = 0;

    extended_pattern() = default;
    extended_pattern(const extended_pattern&) = default;
    extended_pattern& operator=(const extended_pattern& other);

    // One element: the bytes as a literal chunk, or a placeholder when they
    // are empty; the gap is kept in 16 bits. Empty bytes with gap 0 add
    // nothing (false).
    bool append_chunk(const std::vector<uint8_t>& bytes, int gap);
    // The state of a new pattern.
    void reset() { *this = extended_pattern(); }
    // Sum of the literal chunk lengths and the gaps, in 32 bits, over the
    // elements that all three vectors describe.
    uint32_t minimum_length() const;
};

// Erases the filters whose kind carries the mark bit 0x8000 (which true) or
// does not (which false).
void prune_filter_map(std::multimap<std::wstring, filter_metadata>& filters, bool which);
