#pragma once
// Readers of address and hexadecimal byte texts: IPv6 and IPv4 addresses,
// byte lists in the separator styles users type, runs of hex digits, the hex
// column of a dump and a GUID written as 32 digits. Values too wide for a
// byte keep their low 8 bits (IPv6 groups their low 16).
#include <cstdint>
#include <string>
#include <vector>

// The Windows GUID record: Data1..Data3 native, Data4 as stored.
struct guid_record {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

// "::" is widened in the caller's text to the missing groups; each group
// gives two bytes, high first. An empty text gives 16 zero bytes.
bool parse_ipv6_text(std::string& text, std::vector<uint8_t>& bytes);
// Four groups at '.', ':' or '-'; group 1 most significant unless swapped.
bool parse_ipv4_text(const char* text, uint32_t& value, bool swap);
// Groups at the first of blank, comma, colon, dash; "0x4d" or "4d" each.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes);
// An unbroken run of digits, two per byte ("4d5a90").
bool parse_hex_digits(const std::string& text, std::vector<uint8_t>& bytes);
// At most 80 characters of groups at '.', ':' or '-'; hex when the first
// group is "0x.."/"x.." or any group holds a hex letter, else decimal.
bool parse_hex_list(const char* text, std::vector<uint8_t>& bytes);
bool parse_hex_list_exact(const char* text, uint8_t* buffer, int32_t count);
bool parse_hex_list_exact_wide(const wchar_t* text, uint8_t* buffer, int32_t count);
// The hex column of a dump: located on the first line between its first two
// runs of two blanks, read at the same place on every line.
bool parse_hex_dump_text(std::vector<uint8_t>& bytes, const std::string& text);
std::vector<uint8_t>& hex_pairs_to_bytes(std::vector<uint8_t>& bytes, const std::string& text);
// Exactly 32 digits in the order of the dashed GUID text; blanks are
// inserted into the caller's text.
void parse_guid_hex32(guid_record& guid, std::string& text);
