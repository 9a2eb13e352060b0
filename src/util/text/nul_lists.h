#pragma once
// Lists out of raw buffers that are not line text: NUL-separated narrow or
// UTF-16 strings, counted string lists, and markup cut into tags or texts.
// The "up to the terminator" lengths (-1, 0xFFFFFFFF) are for the program's
// own buffers, never for bytes read from evidence.
#include <cstdint>
#include <string>
#include <vector>

// Appends; every NUL ends one string (even an empty one), a final string
// needs none. -1: the one string up to the first NUL.
void split_nul_separated(const uint8_t* data, std::vector<std::string>& out, int32_t length);
// 0xFFFFFFFF: up to the first NUL unit among the first 513, else nothing.
bool split_utf16_nul_list(std::vector<std::wstring>& out, const uint16_t* units, uint32_t length);
// -1 as above. A run of NUL units ends the list with stop_at_double_nul, else
// is passed over.
void split_utf16_multi_sz(const uint16_t* units, std::vector<std::wstring>& out, int32_t length,
                          bool stop_at_double_nul);
// A count prefix, then that many counted strings; answers the bytes consumed.
uint32_t read_counted_string_list(std::vector<std::string>& out, const uint8_t* data, uint32_t length);
// "<...>" pieces (a '>' outside a tag gives an empty item); appends.
bool collect_markup_tag_texts(const uint8_t* data, int32_t length, std::vector<std::string>& out);
// Trimmed non-empty texts before each '>'; appends.
bool collect_markup_texts(const uint8_t* data, int32_t length, std::vector<std::string>& out);
