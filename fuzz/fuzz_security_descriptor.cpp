// Self-relative security descriptors: text, one-line text, ACL walks, the
// $SDS entry decoder and the field dumps over the same bytes.
#include <cstdint>
#include <sstream>

#include "ntfs/security/sd_dump.h"
#include "ntfs/security/sd_text.h"
#include "ntfs/security/security_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const uint32_t n = uint32_t(size);
    std::ostringstream os;
    sd_to_text(os, data, n, "  ");
    sd_to_compact_text(os, data, n, true, true);

    // The same bytes as an $SDS entry (header and descriptor).
    _SECURITY_IDENTIFIER si;
    si.init(data, n);

    // Dumps of the parts that the header names, each bounded by the rest.
    dump_sd_header(os, data, n);
    if (n >= 20) {
        for (int part = 0; part < 4; ++part) {
            uint32_t at = uint32_t(data[4 + 4 * part]) | uint32_t(data[5 + 4 * part]) << 8;
            if (at >= n) continue;
            if (part < 2) {
                dump_sid(os, data + at, n - at);
                sid_to_text(os, data + at, n - at, true);
            } else {
                dump_acl_header(os, data + at, n - at);
                if (n - at > 8) dump_ace(os, data + at + 8, n - at - 8, at + 8);
            }
        }
    }
    return 0;
}
