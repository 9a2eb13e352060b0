// The attribute cursor on an arbitrary record under every stop rule: each
// attribute and every window its view hands out (value, name, runs) lies
// inside the record, and the walk always ends.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/format/cursors.h"

namespace {

bool inside(const byte_view& outer, const byte_view& inner) {
    return inner.empty() || (inner.data() >= outer.data() && inner.size() <= outer.size() &&
                             size_t(inner.data() - outer.data()) <= outer.size() - inner.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 256 * 1024) return 0;
    // Layout: u8 rule bits, u16 maximum length (0: none), then the record.
    attribute_stop_rule rule;
    rule.header_room = data[0] & 1 ? 16 : 8;
    rule.min_length = data[0] & 2 ? 16 : 1;
    rule.inside_area = !(data[0] & 4);
    const uint32_t max = uint32_t(data[1] | (data[2] << 8));
    if (max) rule.max_length = max;
    const std::vector<uint8_t> bytes(data + 3, data + size);  // exactly sized
    const byte_view record(bytes.data(), bytes.size());
    auto c = data[0] & 8 ? attribute_cursor(record, data[0] >> 4, rule) : attribute_cursor::of_record(record, rule);
    attribute_view a;
    size_t count = 0, last = 0;
    while (c.next(a)) {
        check(inside(record, a.bytes()));
        check(count == 0 || c.offset() > last);
        last = c.offset();
        byte_view w;
        if (a.value(w)) check(inside(a.bytes(), w));
        if (a.name(w)) check(inside(a.bytes(), w));
        if (a.runs(w)) check(inside(a.bytes(), w));
        ++count;
        check(count <= bytes.size());
    }
    check(!c.next(a));
    return 0;
}
