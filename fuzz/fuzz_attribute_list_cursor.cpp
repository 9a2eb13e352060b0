// The attribute-list cursor on an arbitrary list value under each stop rule:
// every entry and its name lie inside the list, and the walk always ends.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/format/cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const list_stop_rule rule = data[0] & 1 ? list_rules::whole_entries : list_rules::lenient;
    const std::vector<uint8_t> bytes(data + 1, data + size);  // exactly sized
    const byte_view list(bytes.data(), bytes.size());
    attribute_list_cursor c(list, rule);
    attribute_list_entry_view e;
    size_t count = 0;
    const uint8_t* end = bytes.data() + bytes.size();
    while (c.next(e)) {
        check(e.bytes().data() >= bytes.data() && e.bytes().data() + e.bytes().size() <= end);
        check(!e.bytes().empty());
        byte_view name;
        if (e.name(name) && !name.empty()) check(name.data() + name.size() <= e.bytes().data() + e.bytes().size());
        (void)e.record_reference();
        (void)e.attribute_id();
        ++count;
        check(count <= bytes.size());
    }
    check(!c.next(e));
    return 0;
}
