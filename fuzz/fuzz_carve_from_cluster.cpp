// The cluster carver over arbitrary buffers: the first byte picks the
// cluster and record sizes, the rest is one exact-size buffer, so that any
// read past the bytes given is caught.
#include <cstdint>
#include <sstream>
#include <vector>

#include "app/carve/carving.h"
#include "app/options/trash_options.h"
#include "fuzz_check.h"
#include "memory_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    static const uint8_t device_bytes[4096] = {};
    static memory_device device(device_bytes, sizeof device_bytes);
    const uint8_t steer = data[0];
    std::vector<uint8_t> buffer(data + 1, data + size);

    trash_options options;
    std::ostringstream results;
    options.m_results_stream = &results;
    options.m_source = device.get();
    options.m_cluster_bytes = 512u << (steer % 8);  // 512 .. 65536
    options.m_record_size = (steer & 0x08) ? 4096 : 1024;
    options.m_append = (steer & 0x10) ? 1 : 0;
    options.m_use_index_lookup = (steer & 0x20) ? 1 : 0;
    options.m_source_label = "fuzz";

    carve_context context{};
    context.volume = device.get();
    context.context = &options;
    context.data = buffer.empty() ? nullptr : buffer.data();
    context.length = uint32_t(buffer.size());
    context.offset = 0x1000;
    context.index = 1;
    check(carve_from_cluster(&context) == 0);

    check(options.m_carved.size() <= 1);
    for (const trash_entry& window : options.m_carved) {
        check(!window.carved_data.empty() && window.carved_data.size() <= buffer.size());
        check(window.offset >= 0x1000 && window.offset - 0x1000 + window.carved_data.size() == buffer.size());
    }
    for (const _inode_attributes& e : options.m_entries) {
        check(e.record_offset >= 0x1000 && e.record_offset - 0x1000 + 1024 <= buffer.size());
        check(!e.parents.empty());
    }
    // The same bytes again add no record.
    const size_t entries = options.m_entries.size();
    carve_from_cluster(&context);
    check(options.m_entries.size() == entries);
    // The records were filed from a copy: the buffer is as given.
    check(std::equal(buffer.begin(), buffer.end(), data + 1));
    options.m_source = nullptr;
    return 0;
}
