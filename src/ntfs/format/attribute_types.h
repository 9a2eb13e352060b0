/*
 * Gives attribute type codes names for use in comparisons and maps a code back to its $-prefixed
 * name for display. Everything is a compile-time constant, so including it in many sources adds no
 * state and needs no set-up.
 */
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
// Not a multiple of 0x10 like the types above, and larger than each of them, so it cannot be
// mistaken for an attribute in a sequence sorted by type.
inline constexpr uint32_t end = 0xFFFFFFFFu;

// The name NTFS gives a type ($AttrDef's), or null for a type it has none for.
constexpr const char* type_name(uint32_t type)
{
    // The returned strings are literals: callers never free them, but must handle null, which the
    // end marker also yields.
    switch (type) {
    case standard_information: return "$STANDARD_INFORMATION";
    case attribute_list: return "$ATTRIBUTE_LIST";
    case file_name: return "$FILE_NAME";
    case object_id: return "$OBJECT_ID";
    case security_descriptor: return "$SECURITY_DESCRIPTOR";
    case volume_name: return "$VOLUME_NAME";
    case volume_information: return "$VOLUME_INFORMATION";
    case data: return "$DATA";
    case index_root: return "$INDEX_ROOT";
    case index_allocation: return "$INDEX_ALLOCATION";
    case bitmap: return "$BITMAP";
    case reparse_point: return "$REPARSE_POINT";
    case ea_information: return "$EA_INFORMATION";
    case ea: return "$EA";
    // Has a name but no constant above, hence the bare number.
    case 0xF0: return "$PROPERTY_SET";
    case logged_utility_stream: return "$LOGGED_UTILITY_STREAM";
    default: return nullptr;
    }
}
}  // namespace ntfs_attr
