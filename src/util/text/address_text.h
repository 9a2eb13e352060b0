#pragma once
// Text of network addresses, decimal values and durations.
#include <cstdint>
#include <string>

// 4 bytes dotted decimal, 6 a MAC and 8 an EUI-64 as lower-case hex pairs
// joined by ':'; other lengths give "" and false.
bool net_address_to_text(const uint8_t* bytes, int32_t length, std::string& out);
// First octet in the most significant byte.
bool ipv4_to_text(uint32_t address, std::string& out);
bool ipv4_to_text_wide(uint32_t address, std::wstring& out);
// Big-endian 16-bit groups (byte_length / 2 of them); the first run of zero
// groups becomes "::". False (out untouched) for null or a length of 0.
bool ipv6_to_text(const uint8_t* groups, int32_t byte_length, std::string& out);

std::string double_to_text_fixed2(double value);
double round_to_hundredths(double value);
// The integral part, then the fraction at `precision` significant digits
// without its leading "0" (3.25 -> "3.25", 7.0 -> "7").
std::string& double_to_text(std::string& out, uint32_t precision, double value);

// "1 day 1 hour 1 min 1 sec"; "" for 0 and 0xFFFFFFFF.
std::string duration_text(uint32_t seconds);
std::string dash_line(uint32_t count);
