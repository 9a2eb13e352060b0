#pragma once
// Where an attribute's name may lie: between the header's fixed fields and
// the value or run list. A name length or offset that points anywhere else
// would read other bytes (the value, the run list, the header) as a stream
// name; such an attribute is damaged, and its readers pass over it.
#include <algorithm>
#include <cstddef>

#include "ntfs/format/record_views.h"

// A data stream's name is shown as the stream's. Writers put the value or
// run list at the first multiple of 8 past the name (past the header when
// there is none); one that lies further on follows a name whose length or
// offset was changed, the rest of the name between them. Padding bytes are
// not judged: some writers leave bytes there.
[[gnu::always_inline]] inline bool data_name_whole(const attribute_view& a)
{
    if (a.type() != 0x80) return true;
    size_t end = 0, data = 0;
    if (a.non_resident()) {
        end = attribute_view::non_resident_header + (a.holds_compressed_size() ? 8 : 0);
        data = a.runs_offset();
    } else {
        // An empty value has no place to keep.
        if (a.value_length() == 0) return true;
        end = attribute_view::resident_header;
        data = a.value_offset();
    }
    if (a.name_length() != 0 && a.name_offset() != 0)
        end = std::max(end, a.name_offset() + 2 * size_t(a.name_length()));
    return data <= ((end + 7) & ~size_t(7));
}

[[gnu::always_inline]] inline bool attribute_name_in_place(const attribute_view& a)
{
    if (!a.name_inside()) return false;
    if (!data_name_whole(a)) return false;
    if (a.name_length() == 0 || a.name_offset() == 0) return true;
    const size_t at = a.name_offset(), end = at + 2 * size_t(a.name_length());
    if (a.non_resident()) return at >= attribute_view::non_resident_header && end <= a.runs_offset();
    return at >= attribute_view::resident_header && (a.value_length() == 0 || end <= a.value_offset());
}
