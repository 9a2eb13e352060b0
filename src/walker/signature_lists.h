#pragma once
// Byte-signature patterns built from text: wildcard names ("?" one
// character), byte-token lines ("??" one byte) and signature-list files of
// named records ("[name]", "signature = 4D 5A ?? ...", "ep_only = true").
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/context/filter_records.h"

// Each "?" is one byte of any value, every other character one literal byte.
// Returns the pattern's valid flag (a non-zero minimum length).
bool pattern_from_wildcard(const std::string& text, extended_pattern& pattern);
// For UTF-16LE names: each character is two bytes (its low 16 bits, low byte
// first), each "?" two bytes of any value.
bool pattern_from_wildcard(const std::wstring& text, extended_pattern& pattern);
// Words of the text; a word beginning with "?" is one byte of any value. With
// hex the others read as hexadecimal, else by parse_uint; the low 8 bits count.
bool parse_hex_pattern(const std::string& text, bool hex, extended_pattern& pattern);

// A signature list held in memory; without all only the records that belong
// at a PE entry point (place 2) are kept. True when out holds a pattern.
bool parse_signature_list(const uint8_t* data, uint32_t size, bool all, std::vector<extended_pattern>& out);
// A list file (1 byte to 256 MiB) at a UTF-8 path; the first form keeps the
// entry-point records only.
bool load_signature_file(const char* path, std::vector<extended_pattern>& out);
bool load_signature_file(const std::string& path, std::vector<extended_pattern>& out, bool all);
// A list file sorted by place into three lists (cleared first unless append).
bool load_signature_patterns(std::vector<extended_pattern>& at_entry, std::vector<extended_pattern>& anywhere,
                             std::vector<extended_pattern>& at_start, const std::string& path, bool all,
                             bool append);
