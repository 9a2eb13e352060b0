// Arbitrary bytes as a FILE record: the record and attribute text dumps, the
// attribute searches and the pseudo-attribute, and the detail dump of every
// attribute item the record yields; nothing may be read past the bytes.
#include <cstdint>
#include <sstream>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/tools/attribute_dump.h"
#include "ntfs/tools/record_dumps.h"
#include "util/bytes/le_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 70000) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> record(data + 1, data + size);
    const uint32_t n = uint32_t(record.size());
    const uint8_t* r = record.data();
    std::ostringstream out;

    dump_file_record(r, int32_t(n), out, (mode & 1) != 0);
    write_si_time_lines(r, n, out);
    if (n >= 22) dump_record_attributes(r, le::u16(r + 20), n, out);
    dump_attribute_runs(out, r, n);
    write_attribute_text(out, r, n);

    const uint8_t* found = nullptr;
    find_attribute_by_type(r, int32_t(0x10 << (mode >> 5)), &found, n);
    const uint8_t* cursor = r;
    seek_attribute_by_type(&cursor, 0x80, n);
    uint64_t attribute_size = 0;
    get_attribute_size(r, n, &attribute_size);

    _test_attribute_stats pseudo;
    if (make_file_record_attribute(pseudo, 7, r, n)) dump_attribute_stats(pseudo, out, nullptr);
    // Every attribute the walk can place, as items and as text.
    uint64_t at = n >= 22 ? le::u16(r + 20) : n;
    for (int guard = 0; at + 16 <= n && guard < 4096; ++guard) {
        const uint32_t length = le::u32(r + at + 4);
        if (length < 16 || at + length > n) break;
        write_attribute_text(out, r + at, uint32_t(n - at));
        _test_attribute_stats item;
        if (attribute_stats_from_header(item, 7, 7, r + at, length)) {
            dump_attribute_stats(item, out, nullptr);
            write_cluster_runs(item, out, "  ");
            count_for_attribute_type(item, (mode & 2) != 0);
        }
        at += length;
    }
    check(out.good());
    return 0;
}
