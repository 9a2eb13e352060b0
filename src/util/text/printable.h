#pragma once
// Printable-text tests and small text and byte helpers. Printable means the
// bytes 0x20..0x7E; some tests also accept TAB, LF and CR, as noted.
#include <cstdint>
#include <string>
#include <vector>

// Every byte printable or TAB/LF/CR; false for an empty text.
bool is_printable_text(const std::string& text);
bool is_printable_bytes(const std::vector<uint8_t>& bytes);
// Leading printable bytes (TAB, LF and CR end the prefix).
int32_t printable_prefix_length(const std::vector<uint8_t>& bytes);
int32_t copy_printable_prefix(const uint8_t* data, std::string& out, int32_t n);
// At most n bytes up to the first zero byte; a byte that is not kept becomes
// `replacement`, or is dropped when that is 0.
bool filter_printable(std::string& out, const uint8_t* data, int32_t n, bool keep_line_ends, uint8_t replacement);

int32_t count_char(const std::string& text, char c);
bool all_strings_empty(const std::vector<std::string>& list);
bool is_all_zero(const std::vector<uint8_t>& bytes);
std::string& make_blanks(std::string& out, int32_t n);
// Keeps '-', '.', digits, ASCII letters and '_'; a run of anything else
// between kept characters becomes one '_'.
std::string& to_identifier(std::string& out, const std::string& in);

// Low 8 bits of each code point.
void wide_to_low_bytes(const std::wstring& in, std::string& out);
// buffer holds at least max + 1 characters; null when the text is longer.
wchar_t* copy_to_wbuffer(const std::string& in, wchar_t* buffer, int32_t max);
uint64_t bytes_to_u64_le(const std::vector<uint8_t>& bytes);
uint32_t utf16_trimmed_byte_length(const std::vector<uint16_t>& units);
void clear_byte_vector(std::vector<uint8_t>& bytes);
// RFC 1001 first-level decoding of 32 characters: a 15-byte name and a suffix.
bool decode_netbios_name(const char* encoded, std::string& name, uint8_t& suffix);
// The serial number of a Windows device instance ID ("USB\VID_..&PID_..\SERIAL",
// "..#PID_..#SERIAL#..."), and that serial without its "&n" instance suffix.
bool parse_device_serial(std::string& serial, std::string& serial_base, std::string& separator,
                         const std::string& instance_id);
