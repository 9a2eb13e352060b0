// The index-entry cursor on an arbitrary index node (header and entries)
// under stop rules chosen by the first byte: every entry, its key and its
// child pointer lie inside the node, and the walk always ends.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/format/cursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const uint8_t mode = data[0];
    index_stop_rule rule = mode & 1 ? index_rules::keys_only : index_rules::with_last;
    // The other bits of the first byte set the remaining rule values.
    if (mode & 2) rule = index_rules::any_length;
    rule.key = index_stop_rule::key_room((mode >> 2) % 3);
    if (mode & 0x10) rule.entry_room = 88;
    if (mode & 0x20) rule.zero_reference_ends = true;
    if (mode & 0x40) rule.budget = size / 3;
    if (mode & 0x80) rule.max_length = rule.max_key_length = 0x200;
    const std::vector<uint8_t> bytes(data + 1, data + size);  // exactly sized
    const byte_view node(bytes.data(), bytes.size());
    const byte_view area = index_entry_cursor::entry_area(node);
    check(area.empty() || (area.data() >= node.data() && area.data() + area.size() <= node.data() + node.size()));
    index_entry_cursor c(area, rule);
    index_entry_view e;
    size_t count = 0;
    bool saw_last = false;
    while (c.next(e)) {
        check(!saw_last || rule.last == index_stop_rule::last_entry::walk_on);
        check(e.bytes().data() >= area.data() && e.bytes().data() + e.bytes().size() <= area.data() + area.size());
        check(e.bytes().size() >= rule.min_length && !e.bytes().empty());
        check(c.offset() < rule.budget && area.size() - c.offset() >= rule.entry_room);
        byte_view key;
        if (e.key(key) && !key.empty()) check(key.data() + key.size() <= e.bytes().data() + e.bytes().size());
        uint64_t vcn = 0;
        (void)e.subnode_vcn(vcn);
        saw_last = e.is_last();
        ++count;
        check(count <= bytes.size());
    }
    check(!c.next(e));
    return 0;
}
