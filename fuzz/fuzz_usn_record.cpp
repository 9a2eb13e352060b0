// USN records of every version read at every 8-byte step of the input, with
// their flag texts.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "disk/usn_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // nothing to copy from
    // A copy of exactly the input, so reads past it are caught.
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t off = 0; off < size; off += 8) {
        const uint8_t* p = bytes.data() + off;
        uint64_t left = size - off;
        usn_entry a(reinterpret_cast<const usn_record_type2*>(p), left, off);
        usn_entry b(reinterpret_cast<const usn_record_type3*>(p), left, off);
        usn_entry c(reinterpret_cast<const usn_record_type4*>(p), left, off);
        usn_entry_less(a, b);
        usn_reason_to_string(a.reason | b.reason, off & 8);
        usn_source_info_to_string(c.source_info);
        usn_file_attributes_to_string(a.file_attributes);
        std::ostringstream os;
        usn_record_dump_format(os, p, uint32_t(left), (off & 16) != 0);
        if (left >= 60) reinterpret_cast<const usn_record_type2*>(p)->valid(left, 1 << 20);
        if (left >= 76) reinterpret_cast<const usn_record_type3*>(p)->valid(left, 1 << 20);
    }
    return 0;
}
