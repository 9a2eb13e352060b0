#pragma once
// NTFS attribute type codes, with the one end marker that closes a record's
// attribute sequence.
#include <cstdint>

namespace ntfs_attr {
inline constexpr uint32_t standard_information = 0x10;
inline constexpr uint32_t attribute_list = 0x20;
inline constexpr uint32_t file_name = 0x30;
inline constexpr uint32_t object_id = 0x40;
inline constexpr uint32_t security_descriptor = 0x50;
inline constexpr uint32_t volume_name = 0x60;
inline constexpr uint32_t volume_information = 0x70;
inline constexpr uint32_t data = 0x80;
inline constexpr uint32_t index_root = 0x90;
inline constexpr uint32_t index_allocation = 0xA0;
inline constexpr uint32_t bitmap = 0xB0;
inline constexpr uint32_t reparse_point = 0xC0;
inline constexpr uint32_t ea_information = 0xD0;
inline constexpr uint32_t ea = 0xE0;
inline constexpr uint32_t logged_utility_stream = 0x100;
inline constexpr uint32_t end = 0xFFFFFFFFu;
}  // namespace ntfs_attr
