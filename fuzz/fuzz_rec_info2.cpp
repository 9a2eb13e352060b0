// INFO2 reader on arbitrary bytes, as a named index file and as carved data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/records/trash_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const int32_t n = static_cast<int32_t>(size);
    _inode_attributes facts;
    facts.name = "INFO2";
    std::vector<trash_entry> named, carved;
    const bool any_named = add_info2_records(named, bytes.data(), n, false, &facts, false);
    const bool any_carved = add_info2_records(carved, bytes.data(), n, false, &facts, true);
    // The strict test accepts a subset of what the lenient one accepts.
    if (carved.size() > named.size()) std::abort();
    if (any_carved && !any_named) std::abort();
    // At most one record per slot, plus a trailing part.
    const size_t slots = size >= 16 ? (size - 16) / 800 + 1 : 0;
    if (named.size() > slots) std::abort();
    for (const trash_entry& e : named) {
        if (e.version != 0 || e.drive_num == 0 || !e.index_inode.file_data.empty()) std::abort();
    }
    if (size >= 16) check_info2_record(bytes.data() + 16, n - 16, true);
    return 0;
}
