#include "vss/vss_lookup.h"

#include <set>
#include <vector>

#include "ntfs/records/file_names.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/case_trim.h"


// The records of "System Volume Information" are few and low; a walk over
// the records that names each record's parent finds them without an index.
bool vss_find_child(CNtfs* volume, uint64_t dir, const std::string& name, uint64_t& out) {
    out = 0;
    if (!volume || !volume->is_valid()) return false;
    const uint64_t count = volume->get_record_count();
    std::vector<uint8_t> record;
    for (uint64_t r = 0; r < count; ++r) {
        if (!read_record_fixed_up(volume, record, r)) continue;
        if (record.size() < 24 || !(record[22] & 1)) continue;  // not in use
        std::string chosen;
        std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
        const uint8_t* attribute = nullptr;
        if (!choose_record_file_name(record.data(), uint32_t(record.size()), chosen, parents, &attribute,
                                     uint32_t(record.size())))
            continue;
        bool under = false;
        for (auto p : parents) under = under || reference_record(p) == dir;
        if (under && compare_strings(chosen.c_str(), name.c_str(), true) == 0) {
            out = r;
            return true;
        }
    }
    return false;
}
