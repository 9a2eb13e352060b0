#pragma once
// Where an attribute's name may lie: between the header's fixed fields and
// the value or run list. A name length or offset that points anywhere else
// would read other bytes (the value, the run list, the header) as a stream
// name; such an attribute is damaged, and its readers pass over it.
#include <cstddef>

#include "ntfs/format/record_views.h"

inline bool attribute_name_in_place(const attribute_view& a)
{
    if (!a.name_inside()) return false;
    if (a.name_length() == 0 || a.name_offset() == 0) return true;
    const size_t at = a.name_offset(), end = at + 2 * size_t(a.name_length());
    if (a.non_resident()) return at >= attribute_view::non_resident_header && end <= a.runs_offset();
    return at >= attribute_view::resident_header && (a.value_length() == 0 || end <= a.value_offset());
}
