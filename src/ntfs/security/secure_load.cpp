// $Secure of a volume: its $SDS stream read through the copiers.
#include <sstream>

#include "frame/options/cmd_params.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/security/secure_streams.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/qe_time.h"
#include "util/text/case_trim.h"

namespace {

// Loads the $SDS stream of record 9, either decoded into a security_cache or as raw entry bytes.
// Both loaders clear their output, gather the record's attributes once the volume validates, read
// the matching data stream whole into memory and hand it to the $SDS decoders. The first match
// decides: a failed read or a stream without usable entries gives false, and no later attribute is
// tried.
constexpr uint64_t secure_record = 9;
constexpr uint32_t type_data = 0x80;

// A named stream of $Secure read whole.
bool read_stream(CNtfs* v, _test_attribute_stats& a, std::vector<uint8_t>& out) {
    out.clear();
    // A resident value is already at hand and is just copied; otherwise the clusters go through
    // the copier into a string stream. An empty result counts as failure on both paths.
    if (a.head.key.non_resident == 0) {
        out = a.resident_value;
        return !out.empty();
    }
    std::ostringstream bytes, second;
    cmd_params options(qe::time::now().filetime, true);
    if (!copy_attribute_to_stream(v, a, bytes, second, false, false, &options)) return false;
    const std::string s = bytes.str();
    out.assign(s.begin(), s.end());
    return !out.empty();
}

bool secure_attributes(CNtfs* v, std::vector<_test_attribute_stats>& attributes) {
    if (!v || !v->validate(nullptr)) return false;
    return collect_attributes(*v, secure_record, attributes, false);
}

// The strings are taken by value, so folding leaves the attribute's own name unchanged.
bool names_equal_folded(std::string a, std::string b) {
    to_lower(a);
    to_lower(b);
    return a == b;
}

}  // namespace

bool load_sds(CNtfs* volume, security_cache& cache) {
    cache.clear();
    std::vector<_test_attribute_stats> attributes;
    if (!secure_attributes(volume, attributes)) return false;
    for (auto& a : attributes) {
        if (a.head.key.type != type_data || a.attribute_name != "$SDS") continue;
        std::vector<uint8_t> sds;
        if (!read_stream(volume, a, sds)) return false;
        return sds_to_cache(sds, cache);
    }
    return false;
}

bool load_sds_entries(CNtfs* volume, std::vector<std::vector<uint8_t>>& entries) {
    entries.clear();
    std::vector<_test_attribute_stats> attributes;
    if (!secure_attributes(volume, attributes)) return false;
    for (auto& a : attributes) {
        if (a.head.key.type != type_data || a.attribute_name.empty() || !names_equal_folded(a.attribute_name, "$SDS"))
            continue;
        std::vector<uint8_t> sds;
        if (!read_stream(volume, a, sds)) return false;
        return sds_to_entries(sds, entries);
    }
    return false;
}
