#pragma once
// The one rule of whether an attribute's header frames what it holds, for
// every reader that judges a record (the walker's and the lister's record
// checks, vok's): a type and form NTFS knows, a name, a value or a run list
// each in its place inside the attribute. Said in the words the readers
// print, or null when the header is sound. Inline: every attribute of every
// record a scan reads passes here.
#include <cstddef>
#include <cstdint>

#include "ntfs/format/attribute_name_place.h"
#include "ntfs/format/record_views.h"

// The attribute's own bytes (at most its length) in `a`; its length was
// checked by the caller's walk (at least a resident header, 8-aligned).
[[gnu::always_inline]] inline const char* attribute_framing_problem(const attribute_view& a)
{
    // The times, attributes and version fields of NTFS 1.2.
    constexpr uint32_t k_standard_information_least = 0x30;
    const size_t length = a.bytes().size();
    if (length < attribute_view::resident_header) return "too short for its form";
    const uint32_t type = a.type();
    if (type < 0x10 || (type & 0xF) != 0) return "its type";
    const uint8_t form = a.bytes().u8_or(8);
    if (form > 1) return "its form";
    // $STANDARD_INFORMATION, $FILE_NAME and $INDEX_ROOT are always resident,
    // $INDEX_ALLOCATION never.
    if (form == 1 ? (type == 0x10 || type == 0x30 || type == 0x90) : type == 0xA0) return "its form";
    if (form == 1 && length < attribute_view::non_resident_header) return "too short for its form";
    if (!a.name_inside()) return "its name lies past it";
    // Every index has a name ($I30 and the others).
    if ((type == 0x90 || type == 0xA0) && a.name_length() == 0) return "its name";
    // A name is no part of the header: one said to start inside it (or
    // nowhere, at 0) is a length or an offset that lost its place.
    const size_t header = form == 1 ? attribute_view::non_resident_header : attribute_view::resident_header;
    if (a.name_length() != 0 && a.name_offset() < header) return "its name's offset";
    // The name stands before the run list or the value, never over it: a
    // name length the damage raised reads their first bytes as a name.
    if (a.name_length() != 0) {
        const size_t name_end = a.name_offset() + 2 * size_t(a.name_length());
        if (form == 1 ? name_end > a.runs_offset() : a.value_length() != 0 && name_end > a.value_offset())
            return "its name's length";
    }
    // A data stream's value or run list stands right behind its name (or
    // the header): further on, a length or an offset was changed.
    const char* misplaced_data = a.name_length() != 0 ? "its name's length"
                                 : form == 1          ? "its run list"
                                                      : "its value's offset";
    if (form == 1) {
        if (a.runs_offset() < attribute_view::non_resident_header || a.runs_offset() > length)
            return "its run list lies past it";
        return data_name_whole(a) ? nullptr : misplaced_data;
    }
    if (a.value_offset() < attribute_view::resident_header) return "its value's offset";
    byte_view value;
    if (!a.value(value)) return "its value lies past it";
    // A resident attribute ends with its value, padded to 8 bytes: more room
    // says the value's length was lost.
    if ((size_t(a.value_offset()) + value.size() + 7) / 8 * 8 != length) return "its value's length";
    // Values too short for their type's fixed fields: the times, or the name
    // and parent, are not there; a name of no namespace.
    if (type == 0x10 && value.size() < k_standard_information_least) return "its value is too short";
    if (type == 0x30) {
        const file_name_view name(value);
        if (!name.whole()) return "its value is too short";
        if (name.name_space() > 3) return "its value's namespace";
    }
    return data_name_whole(a) ? nullptr : misplaced_data;
}

// An attribute without a name: the one unnamed $DATA of a record is the file's
// contents, and every other $DATA a named stream.
[[gnu::always_inline]] inline bool attribute_unnamed(const attribute_view& a) { return a.name_length() == 0; }
