#pragma once
// Creation time, clock sequence and node of a version-1 UUID stored in the
// Windows GUID layout (first three fields little-endian).
#include <cstdint>
#include <vector>

// Reads 16 bytes. False, with every output cleared, for a version other than
// 1 or a time before 1601.
bool uuid_v1_fields(uint64_t& filetime, uint16_t& clock_sequence, std::vector<uint8_t>& node,
                    const uint8_t* uuid);
// The UUID at offset; with offset 0 a leading '{' is stepped over.
bool uuid_v1_fields_at(uint64_t& filetime, uint16_t& clock_sequence, std::vector<uint8_t>& node,
                       const std::vector<uint8_t>& bytes, uint32_t offset);
