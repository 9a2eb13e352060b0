// The shadow-copy catalog parse and the store information copy over
// arbitrary bytes, with the dumps of every entry found.
#include <cstdint>
#include <sstream>

#include "fuzz_check.h"
#include "vss/vss_catalog.h"
#include "vss/vss_text.h"

// One parse is held to its contract: a refused catalog leaves both maps empty, an accepted one has
// a header under key 0. The snapshots found are then filled from the same bytes and dumped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    vss_header_map headers;
    vss_snapshot_map snapshots;
    const bool ok = parse_vss_catalog(headers, snapshots, data, uint32_t(size));
    check(ok || (headers.empty() && snapshots.empty()));
    if (ok) check(headers.count(0) == 1);
    for (auto& [key, entry] : snapshots) {
        // Each offset must leave 128 bytes before the end: with 1000 bytes of input the largest
        // one allowed is 872.
        check(entry.info.type1_offset + 128 <= size && entry.info.type2_offset + 128 <= size &&
              entry.info.type3_offset + 128 <= size);
        check(entry.has_type1 || entry.has_type2 || entry.has_type3);
        check(make_store_file_name(entry).size() == 76);
        copy_store_information(entry, data, uint32_t(size));
        std::ostringstream out;
        dump_vss_snapshot(entry, out);
        check(!out.str().empty());
    }
    vss_snap_catalog_entry alone;
    copy_store_information(alone, data, uint32_t(size));
    // The limit is exact, whatever the bytes hold: 195 leave the flag clear, 196 set it.
    check(alone.store_info_loaded == (size >= 196));
    return 0;
}
